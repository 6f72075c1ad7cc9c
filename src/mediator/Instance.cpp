#include "mediator/Mediator.h"

// The plug-in's one Mediator: built when the library loads, before the host calls
// initializePlugin, and destroyed when it unloads, after uninitializePlugin. It lives in this
// file alone so that programs linking the Mediator's code for their own instances (tests) do not
// get a second, module-level one.
namespace {
Mediator theMediator;
}

Mediator& Mediator::instance() {
    return theMediator;
}
