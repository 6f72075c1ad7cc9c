#pragma once

#include <maya/MStatus.h>
#include <maya/MTypes.h>

class MMessage {
  public:
    typedef void (*MBasicFunction)(void* clientData);
    // elapsedTime: seconds since the callback's previous call; lastTime: seconds the previous
    // call took.
    typedef void (*MElapsedTimeFunction)(float elapsedTime, float lastTime, void* clientData);

    // Fails with kNotFound for an id that is not registered (or no longer).
    static MStatus removeCallback(MCallbackId id);
};
