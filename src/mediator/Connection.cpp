#include "mediator/Mediator.h"

int Mediator::connect(const std::string& /*serverAddress*/, const std::string& /*localAddress*/,
                      int /*connectionType*/) {
    return 1;  // arrives with the tracking connection
}

int Mediator::disconnect() {
    return 0;  // arrives with the tracking connection
}

bool Mediator::isConnected() const {
    return false;  // arrives with the tracking connection
}

int Mediator::refreshRigidBodies() {
    return 0;  // arrives with the tracking connection
}

void Mediator::flushFrameQueue() {
    // arrives with the tracking connection
}
