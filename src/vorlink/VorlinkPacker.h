#pragma once

// The server side of the stream formats: packs frames and model definitions for any protocol
// version from 1.0 on. Written independently of the unpackers so that each checks the other;
// the simulator streams with it.

#include <cstdint>
#include <vector>

#include "vorlink/DataDescriptions.h"
#include "vorlink/MocapFrameOfData.h"

// What older layouts carry that the frame record does not keep.
struct FramePackOptions {
    int legacyMarkersPerBody = 0;  // markers listed inside each rigid body, protocol before 3
    float latency = 0.0f;          // protocol before 3
    float legacyTimestamp = 0.0f;  // the 4-byte timestamp before 2.7
};

// Writes the VLK_FRAMEOFDATA payload of frame (end-of-data marker included) into payload,
// replacing its content. Counts are written as they are; entries are taken up to each array's
// capacity, and out-of-line arrays only when present.
void PackFrame(const MocapFrameOfData& frame, const uint8_t* protocolVersion,
               std::vector<uint8_t>& payload, const FramePackOptions& options = {});

// Writes the VLK_MODELDEF payload of table into payload, replacing its content.
void PackModelDefinitions(const DataDescriptions& table, const uint8_t* protocolVersion,
                          std::vector<uint8_t>& payload);
