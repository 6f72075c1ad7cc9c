#include "mediator/Mediator.h"

int Mediator::attachCameraChannels(const std::string& /*cameraName*/) {
    return 1;  // arrives with the device-channel live mode
}

int Mediator::detachCameraChannels(const std::string& /*cameraName*/) {
    return 1;  // arrives with the device-channel live mode
}

int Mediator::startCaptureServer() {
    return 1;  // arrives with the device-channel live mode
}

int Mediator::stopCaptureServer() {
    return 0;  // arrives with the device-channel live mode
}
