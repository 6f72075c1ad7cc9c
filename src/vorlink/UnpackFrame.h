#pragma once

#include <cstdint>

#include "vorlink/MocapFrameOfData.h"

// The value UnpackFrame returns on failure; no successful unpack consumes so few bytes.
constexpr int kUnpackFrameFailed = 1;

// Unpacks a VLK_FRAMEOFDATA payload of nDataBytes bytes, laid out for the server's protocol
// version (four numbers, major first), into frame. Never reads outside the payload.
// Returns the number of payload bytes consumed (the trailing 4-byte end-of-data marker
// counted, not read), or kUnpackFrameFailed with an Error log line for a malformed frame
// (counts above a record's capacity, a read past the payload). On failure the frame is
// partly filled and must not be delivered. A missing payload, a missing frame or an unknown
// major version (0) fail without a message.
// Reuses the frame's marker and skeleton arrays when they are large enough.
int UnpackFrame(const uint8_t* payload, int nDataBytes, const uint8_t* protocolVersion,
                MocapFrameOfData* frame);
