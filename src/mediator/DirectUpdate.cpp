#include "mediator/Mediator.h"

void Mediator::updateCameraDirect() {
    // arrives with the direct camera update
}

std::array<double, 3> Mediator::getOffset() const {
    return {offset[0], offset[1], offset[2]};
}

bool Mediator::hasCamera() const {
    return cameraName[0] != '\0';
}
