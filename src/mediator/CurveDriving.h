#pragma once

#include <maya/MObject.h>

namespace orra::mediator {

// The animation curve driving node.attribute, or a null object. Main thread.
MObject curveDriving(const MObject& node, const char* attribute);

}  // namespace orra::mediator
