#pragma once

#include <maya/MMessage.h>
#include <maya/MString.h>

class MEventMessage : public MMessage {
  public:
    // Known events: "timeChanged". Another name fails with kInvalidParameter and returns 0.
    static MCallbackId addEventCallback(const MString& event, MMessage::MBasicFunction func,
                                        void* clientData = NULL, MStatus* ReturnStatus = NULL);
};
