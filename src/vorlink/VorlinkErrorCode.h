#pragma once

struct MocapFrameOfData;

// Results of the tracking client. BadAddress stays inside address conversion; callers see
// Network for it.
enum class VorlinkErrorCode : int {
    Ok = 0,
    Internal = 1,
    External = 2,
    Network = 3,
    UnrecognizedRequest = 4,
    BadAddress = 5,
    InvalidState = 6,
};

// Called on a receiving thread with the core's frame buffer, which is reused for the next
// frame: copy what you keep before returning, and return quickly.
using VorlinkFrameHandler = void (*)(MocapFrameOfData* frame, void* user);
