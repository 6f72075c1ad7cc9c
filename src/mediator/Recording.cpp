#include "mediator/Mediator.h"

int Mediator::startRecording() {
    return -1;  // arrives with recording
}

int Mediator::stopRecording() {
    return -1;  // arrives with recording
}
