#include "mediator/Mediator.h"

int Mediator::enumerateControllers() {
    return 1;  // arrives with the controller actions
}

void Mediator::pollControllers() {
    // arrives with the controller actions
}

void Mediator::processControllerActions() {
    // arrives with the controller actions
}

void Mediator::applyAxisAction(OrraControllerMap& /*map*/, OrraInputMap& /*input*/) {
    // arrives with the controller actions
}

void Mediator::applyButtonAction(OrraControllerMap& /*map*/, OrraInputMap& /*input*/) {
    // arrives with the controller actions
}

void Mediator::applyTranslationDelta(const double* /*delta*/, const double* /*rotation*/) {
    // arrives with the controller actions
}

void Mediator::adjustInputParam(OrraInputMap* /*input*/, int /*which*/, float /*delta*/) {
    // arrives with the controller actions
}

OrraInputMap* Mediator::findInputByName(const OrraControllerMap& /*map*/,
                                        const std::string& /*inputName*/) {
    return nullptr;  // arrives with the controller actions
}

OrraInputMap* Mediator::findInputByAxisAction(const OrraControllerMap& /*map*/,
                                              const std::string& /*actionName*/) {
    return nullptr;  // arrives with the controller actions
}

OrraInputMap* Mediator::inputAt(int /*mapIndex*/, int /*inputIndex*/) {
    return nullptr;  // arrives with the controller actions
}

void Mediator::setScale(float /*x*/, float /*y*/, float /*z*/) {
    // arrives with the controller actions
}

std::array<float, 3> Mediator::getScale() const {
    return {scale[0], scale[1], scale[2]};
}

void Mediator::setTranslationSmoothing(float /*value*/) {
    // arrives with the controller actions
}

void Mediator::setRotationSmoothing(float /*value*/) {
    // arrives with the controller actions
}
