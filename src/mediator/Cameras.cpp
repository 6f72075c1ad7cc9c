#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MFnDagNode.h>
#include <maya/MItDag.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <mutex>

#include "mediator/CameraSearch.h"
#include "mediator/FixedText.h"
#include "mediator/Mediator.h"

using orra::mediator::forEachCamera;

int Mediator::refreshCameraList() {
    cameraNames.clear();
    cameraIndices.clear();
    forEachCamera([this](const MDagPath&, const std::string& name) {
        // A repeated name (cameras of the same name in different groups) maps to
        // its last place.
        cameraIndices[name] = static_cast<int32_t>(cameraNames.size());
        cameraNames.push_back(name);
        return true;
    });
    return static_cast<int>(cameraNames.size());
}

int Mediator::selectCamera(const std::string& name) {
    if (name.empty()) {
        // The path is kept: only the name says whether a camera is selected.
        std::lock_guard<std::mutex> lock(cameraMutex_);
        cameraName[0] = '\0';
        return 0;
    }
    // A name that does not fit the buffer would be stored cut and then name
    // another node (or none); no camera shape is selected by it.
    if (name.size() >= kCameraNameSize) {
        return 1;
    }
    bool found = false;
    forEachCamera([&](const MDagPath& path, const std::string& nodeName) {
        if (nodeName != name) {
            return true;
        }
        std::lock_guard<std::mutex> lock(cameraMutex_);
        cameraPath = path;
        orra::mediator::copyText(cameraName, name);
        found = true;
        return false;
    });
    return found ? 0 : 1;
}
