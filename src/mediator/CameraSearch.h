#pragma once

#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MFnDagNode.h>
#include <maya/MItDag.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <string>

namespace orra::mediator {

// Calls visit(path, nodeName) for every camera shape of the scene, breadth-first, until it
// returns false. Main thread.
template <typename Visit>
void forEachCamera(Visit visit) {
    MStatus status;
    MItDag it(MItDag::kBreadthFirst, MFn::kCamera, &status);
    if (!status) {
        return;
    }
    for (; !it.isDone(); it.next()) {
        MDagPath path;
        if (!it.getPath(path)) {
            continue;
        }
        MFnDagNode node(path, &status);
        if (!status) {
            continue;
        }
        if (!visit(path, std::string(node.name().asChar()))) {
            return;
        }
    }
}

}  // namespace orra::mediator
