/*
 * Finds the animation curve feeding a node's attribute by following the plug's incoming
 * connections, with a null object for any failure.
 */
#include "mediator/CurveDriving.h"

#include <maya/MFn.h>
#include <maya/MFnDagNode.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MStatus.h>

namespace orra::mediator {

MObject curveDriving(const MObject& node, const char* attribute) {
    MStatus status;
    MFnDagNode fn(node, &status);
    if (!status) {
        return MObject();
    }
    MPlug plug = fn.findPlug(attribute, true, &status);
    if (!status) {
        return MObject();
    }
    MPlugArray sources;
    // Only incoming connections are collected, since a curve drives the attribute from the source
    // side.
    plug.connectedTo(sources, true, false, &status);
    for (unsigned int i = 0; i < sources.length(); ++i) {
        MObject source = sources[i].node();
        // The first source that is an animation curve wins; other drivers, such as expressions,
        // are skipped.
        if (source.hasFn(MFn::kAnimCurve)) {
            return source;
        }
    }
    return MObject();
}

}  // namespace orra::mediator
