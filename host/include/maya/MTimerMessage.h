#pragma once

#include <maya/MMessage.h>

class MTimerMessage : public MMessage {
  public:
    // Calls func every period seconds from the host's loop, on the main thread. A period that is
    // not a positive finite number fails with kInvalidParameter and returns 0.
    static MCallbackId addTimerCallback(float period, MMessage::MElapsedTimeFunction func,
                                        void* clientData = NULL, MStatus* ReturnStatus = NULL);
};
