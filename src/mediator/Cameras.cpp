#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MFnDagNode.h>
#include <maya/MItDag.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <mutex>

#include "mediator/CameraSearch.h"
#include "mediator/Mediator.h"

using orra::mediator::forEachCamera;

int Mediator::refreshCameraList() {
    cameraNames_.clear();
    forEachCamera([this](const MDagPath&, const std::string& name) {
        cameraNames_.push_back(name);
        return true;
    });
    return static_cast<int>(cameraNames_.size());
}

int Mediator::selectCamera(const std::string& name) {
    if (name.empty()) {
        // The path is kept: only the name says whether a camera is selected.
        std::lock_guard<std::mutex> lock(cameraMutex_);
        cameraName_.clear();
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
        cameraPath_ = path;
        cameraName_ = name;
        found = true;
        return false;
    });
    return found ? 0 : 1;
}

bool Mediator::hasCamera() const {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    return !cameraName_.empty();
}

std::string Mediator::cameraName() const {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    return cameraName_;
}

MDagPath Mediator::cameraPath() const {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    return cameraPath_;
}
