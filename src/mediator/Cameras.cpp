#include "mediator/Mediator.h"

int Mediator::refreshCameraList() {
    return 0;  // arrives with camera selection
}

int Mediator::selectCamera(const std::string& /*name*/) {
    return 1;  // arrives with camera selection
}
