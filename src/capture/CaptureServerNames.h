#pragma once

#include <cstddef>

// The capture server's name record: the name it publishes its endpoint under (also the prefix of
// its messages) and the device name the host scripts define, attach and record. It is the start
// argument of the capture-server thread, which only reads it.
struct CaptureServerNames {
    static constexpr std::size_t kTextSize = 260;  // bytes, terminating zero included

    char serverName[kTextSize] = "Halcyra";
    char deviceName[kTextSize] = "Lumis";
};
