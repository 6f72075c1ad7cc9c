#include <maya/MAnimControl.h>
#include <maya/MDagPath.h>
#include <maya/MFnCamera.h>
#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTime.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "controllers/ParamReader.h"
#include "mediator/ControllerActionIds.h"
#include "mediator/ControllerService.h"
#include "mediator/LiveMode.h"
#include "mediator/MainThreadQueue.h"
#include "mediator/Mediator.h"
#include "motion/Smoothing.h"
#include "pose/PosePipeline.h"

const char ControllerService::buttonActionNames[kButtonActionCount][kActionNameSize] = {
    "<none>",
    "Play",
    "Pause",
    "Stop",
    "Record",
    "Rewind",
    "MelCommand",
    "Suspend Tracking",
    "Scale Translation +/-",
    "FOV +/-",
    "Reset Offset",
    "Change Camera",
    "Toggle Live",
    "ToggleAxisAction"};

const char ControllerService::axisActionNames[kAxisActionCount][kActionNameSize] = {
    "<none>",          "Pan Right/Left",   "Pan Up/Down",    "Dolly In/Out",
    "FocalLength +/-", "Orbit Offset +/-", "Focal Distance", "WheelModifier"};

namespace {

using namespace orra::actions;

using orra::pose::kDegreesToRadians;
constexpr double kHalfPi = 1.5707963267948966;
// Shaped stick values are centimetres per hundred units; the factor is kept in single precision.
constexpr double kShapedToCentimetres = 0.01f;

const char* const kTranslationActionNames[] = {"Pan Right/Left", "Pan Up/Down", "Dolly In/Out"};

using orra::controllers::formatParamNumber;
using orra::controllers::ParamReader;
using orra::controllers::toFloat;
using orra::controllers::trimmed;

// Results are not examined: a failing script reports itself in the host's output. Scripts may
// only run on the host's main thread; from another thread (the capture server's) the host's idle
// queue takes them there.
void runScript(const std::string& script) {
    if (orra::mediator::MainThreadQueue::onMainThread()) {
        (void)MGlobal::executeCommand(MString(script.c_str()), true, false);
    } else {
        (void)MGlobal::executeCommandOnIdle(MString(script.c_str()), true);
    }
}

enum class Lens { FocalLength, CenterOfInterest, FocusDistance };

// Main thread: adds amount to one lens value of the camera at path; nothing when it cannot be
// opened.
void adjustLens(const MDagPath& path, Lens lens, double amount) {
    MStatus status;
    MFnCamera camera(path, &status);
    if (!status) {
        return;
    }
    switch (lens) {
        case Lens::FocalLength:
            (void)camera.setFocalLength(camera.focalLength() + amount);
            break;
        case Lens::CenterOfInterest:
            (void)camera.setCenterOfInterest(camera.centerOfInterest() + amount);
            break;
        case Lens::FocusDistance:
            (void)camera.setFocusDistance(camera.focusDistance() + amount);
            break;
    }
}

OrraControllerMap* profileMapLike(ControllerProfile* profile_, const OrraControllerMap& map) {
    if (profile_ == nullptr) {
        return nullptr;
    }
    for (OrraControllerMap& own : profile_->ControllerMaps) {
        if (own.Name == map.Name) {
            return &own;
        }
    }
    return nullptr;
}

std::string cutParam(const std::string& text) {
    return text.size() > OrraInputMap::kMaxTextLength ? text.substr(0, OrraInputMap::kMaxTextLength)
                                                      : text;
}

}  // namespace

ControllerService::ControllerService(Mediator& mediator)
    : mediator_(mediator),
      controllers_(std::make_unique<ControllerSet>()),
      profile_(std::make_unique<ControllerProfile>()) {
    controllers_->SetReporter(
        [](const std::string& line) { Mediator::log("[Mediator] %s", line.c_str()); });
}

ControllerService::~ControllerService() = default;

const char* ControllerService::buttonActionName(int32_t actionId) {
    return actionId >= 0 && actionId < kButtonActionCount ? buttonActionNames[actionId] : nullptr;
}

const char* ControllerService::axisActionName(int32_t actionId) {
    return actionId >= 0 && actionId < kAxisActionCount ? axisActionNames[actionId] : nullptr;
}

int ControllerService::enumerateControllers() {
    const std::lock_guard<std::recursive_mutex> lock(profileMutex_);
    if (!controllers_) {
        return -1;
    }
    // Enumeration releases every device the association names.
    deviceMaps_.clear();
    const int result = controllers_->EnumerateControllers();
    if (result != 0) {
        Mediator::log("[Mediator] Error %d enumerating controllers.", result);
        return result;
    }
    if (controllers_->Devices().empty()) {
        Mediator::log("[Mediator] No controllers detected.");
        return 1;
    }
    return 0;
}

void ControllerService::pollControllers() {
    const std::lock_guard<std::recursive_mutex> lock(profileMutex_);
    pollControllersLocked();
}

void ControllerService::pollControllersLocked() {
    for (const ControllerDeviceMap& entry : deviceMaps_) {
        const std::shared_ptr<ControllerDevice> device = entry.device.lock();
        if (!device || entry.map == nullptr) {
            continue;
        }
        // A failed poll keeps the map's values; the next poll tries again.
        (void)device->PollController(entry.map);
    }
}

void ControllerService::processControllerActions() {
    std::unique_lock<std::recursive_mutex> lock(profileMutex_);
    std::unique_lock<std::recursive_mutex>* const outer = actionsLock_;
    actionsLock_ = &lock;
    // Put back on every way out, so no dangling hold is left behind.
    struct Restore {
        std::unique_lock<std::recursive_mutex>*& slot;
        std::unique_lock<std::recursive_mutex>* value;
        ~Restore() { slot = value; }
    } restore{actionsLock_, outer};
    processControllerActionsLocked();
}

void ControllerService::runActionScriptLocked(const std::string& script) {
    // The lock is let go while the script runs: a script may run the launch command, which
    // reloads the profile. The actions that follow find the new profile, by position.
    if (actionsLock_ != nullptr && actionsLock_->owns_lock()) {
        actionsLock_->unlock();
        runScript(script);
        actionsLock_->lock();
        return;
    }
    runScript(script);
}

void ControllerService::processControllerActionsLocked() {
    actionThisPoll_ = false;
    // By position, not by iterator: an action may replace the profile under this loop.
    for (int index = 0; profile_; ++index) {
        OrraControllerMap* own = profile_->ControllerMapAt(index);
        if (own == nullptr) {
            break;
        }
        // Which device shows this map's lights is looked up after the actions, which may have
        // replaced the profile; the reference then reads as gone.
        const ControllerMapRef lightsFor(own);
        // Actions work on a copy, so toggle states reach the lights below without being kept in
        // the profile; parameter and action changes go to the profile's own inputs.
        OrraControllerMap copy = *own;
        for (OrraInputMap& input : copy.InputMaps) {
            if (input.Type == kAxisInput) {
                applyAxisAction(copy, input);
            } else if (input.Type == kButtonInput && input.PreviousValue == 0 &&
                       input.CurrentValue == 1) {
                applyButtonAction(copy, input);
            }
        }
        if (refreshControllerFeedback_) {
            // The device paired with this map, not the first of its type: two identical pads
            // each show their own states.
            if (const OrraControllerMap* paired = lightsFor.get()) {
                for (const ControllerDeviceMap& entry : deviceMaps_) {
                    if (entry.map.get() == paired) {
                        if (const std::shared_ptr<ControllerDevice> device = entry.device.lock()) {
                            device->ApplyIndicators(copy);
                        }
                        break;
                    }
                }
            }
            refreshControllerFeedback_ = false;
        }
    }
    actionLastPoll_ = actionThisPoll_;
}

void ControllerService::applyAxisAction(OrraControllerMap& map, OrraInputMap& input) {
    if (input.ActionID == 0 || axisActionName(input.ActionID) == nullptr) {
        return;
    }
    // Off the main thread the camera cannot be opened here: stick moves of the offset need no
    // camera, and lens changes are checked where they run, on the main thread.
    if (orra::mediator::MainThreadQueue::onMainThread()) {
        MStatus status;
        MFnCamera camera(mediator_.cameraPath(), &status);
        if (!status) {
            return;
        }
    }
    const ActionSettings settings = mediator_.settings().actions();
    const int32_t centre = settings.axisRange / 2;
    const int32_t halfSpan = settings.axisRange - centre;
    if (halfSpan <= 0) {
        return;
    }

    float gain = 0.0f;
    int32_t curve = 0;
    ParamReader reader(input.Param);
    if (reader.readFloat(&gain)) {
        (void)reader.readInt(&curve);
    }

    // 64 bits: input values and the dead zone are any int32.
    const int64_t d = static_cast<int64_t>(input.CurrentValue) - centre;
    const int64_t zone = settings.deadZone;
    if ((d < 0 ? -d : d) <= zone) {
        return;
    }
    const int64_t moved = d < 0 ? d + zone : d - zone;
    const double n = static_cast<double>(moved) / halfSpan;
    double t = n;
    switch (curve) {
        case 1:
            t = n * n * n;
            break;
        case 2:
            t = n * n * n * n;
            break;
        case 3:
            t = std::sin(n * kHalfPi);
            break;
        default:
            break;
    }
    const double u = curve == 0 ? gain * static_cast<double>(moved) : gain * t * halfSpan;
    const double v = u * kShapedToCentimetres;

    switch (input.ActionID) {
        case kPanRightLeft:
        case kPanUpDown:
        case kDollyInOut: {
            double delta[3] = {0.0, 0.0, 0.0};
            delta[input.ActionID - kPanRightLeft] = v;
            double rotation[3] = {mediator_.motion().lastRotation()[0],
                                  mediator_.motion().lastRotation()[1],
                                  mediator_.motion().lastRotation()[2]};
            if (settings.offsetTranslationMode == kOffsetLocalOnStart) {
                // A continuous move keeps the heading it started with.
                if (!actionLastPoll_) {
                    for (int k = 0; k < 3; ++k) {
                        latchedRotation_[k] = toFloat(mediator_.motion().lastRotation()[k]);
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    rotation[k] = latchedRotation_[k];
                }
            }
            applyTranslationDelta(delta, rotation, settings.offsetTranslationMode);
            break;
        }
        case kFocalLength:
        case kOrbitOffset:
        case kFocalDistance: {
            const Lens lens = input.ActionID == kFocalLength   ? Lens::FocalLength
                              : input.ActionID == kOrbitOffset ? Lens::CenterOfInterest
                                                               : Lens::FocusDistance;
            const double amount = input.ActionID == kFocalLength ? v : u;
            (void)hostWork_.post(
                [this, lens, amount] { adjustLens(mediator_.cameraPath(), lens, amount); });
            break;
        }
        case kWheelModifier: {
            std::string first;
            std::string second;
            float step = 0.0f;
            ParamReader words(input.Param);
            if (!words.readWord(&first) || !words.readWord(&second) || !words.readFloat(&step)) {
                return;
            }
            const int64_t change = static_cast<int64_t>(input.CurrentValue) - input.PreviousValue;
            if (change == 0) {
                return;
            }
            const float stepped = step * static_cast<float>(change);
            const std::string target = first + " " + second;
            if (target == "Scale All") {
                const std::array<float, 3> scale = mediator_.settings().scale();
                mediator_.settings().setScale(scale[0] + stepped, scale[1] + stepped,
                                              scale[2] + stepped);
                raise(PanelNotice::TransformChanged);
            } else if (target == "Translate All") {
                for (const char* name : kTranslationActionNames) {
                    adjustInputParam(findInputByAxisAction(map, name), 1, stepped);
                }
                raise(PanelNotice::ParamsChanged);
            } else if (OrraInputMap* other = findInputByName(map, target)) {
                adjustInputParam(other, 1, stepped);
                raise(PanelNotice::ParamsChanged);
            }
            break;
        }
        default:
            break;
    }
}

void ControllerService::applyButtonAction(OrraControllerMap& map, OrraInputMap& input) {
    switch (input.ActionID) {
        case kPlay:
            // playToggle follows this button, not the host's playback, so after "Pause" or
            // "Stop" the next press may stop again.
            if (playToggle_) {
                runActionScriptLocked("play -state off;");
                playToggle_ = false;
                input.ToggleState = 0;
            } else {
                runActionScriptLocked("play -forward true;");
                playToggle_ = true;
                input.ToggleState = 1;
            }
            refreshControllerFeedback_ = true;
            break;
        case kPause:
        case kStop:
            runActionScriptLocked("play -state off;");
            break;
        case kRecord: {
            // With mocap channels the recording is the host's; recordingDevice remembers it, so
            // that presses alternate as they do for a take of our own. It turns at the press: the
            // host work runs later on the main thread, and a second press before then must find
            // the first one's state.
            bool stopping = false;
            if (mediator_.liveMode().usesMocapChannels()) {
                stopping = mediator_.recordingDevice_.load();
                while (!mediator_.recordingDevice_.compare_exchange_weak(stopping, !stopping)) {
                }
            } else {
                stopping = mediator_.recordingKeys_.load();
            }
            // The only failure, a missing name record, is logged where it happens; the button's
            // light follows the press either way.
            (void)hostWork_.post([this, stopping] {
                if (stopping) {
                    (void)MAnimControl::stop();
                    (void)mediator_.stopRecording();
                } else {
                    (void)MAnimControl::playForward();
                    if (mediator_.startRecording() != 0 &&
                        mediator_.liveMode().usesMocapChannels()) {
                        mediator_.recordingDevice_ = false;
                    }
                }
            });
            input.ToggleState = stopping ? 0 : 1;
            refreshControllerFeedback_ = true;
            break;
        }
        case kRewind:
            (void)hostWork_.post(
                [] { (void)MAnimControl::setCurrentTime(MAnimControl::minTime()); });
            break;
        case kMelCommand:
            // Running the operator's own script is this action's job.
            runActionScriptLocked(input.Param);
            break;
        case kSuspendTracking:
            mediator_.liveMode().toggleTrackingSuspended();
            break;
        case kScaleTranslation: {
            float step = 0.0f;
            ParamReader reader(input.Param);
            (void)reader.readFloat(&step);
            const std::array<float, 3> scale = mediator_.settings().scale();
            mediator_.settings().setScale(scale[0] + step, scale[1] + step, scale[2] + step);
            raise(PanelNotice::TransformChanged);
            break;
        }
        case kFov: {
            float step = 0.0f;
            ParamReader reader(input.Param);
            (void)reader.readFloat(&step);
            (void)hostWork_.post(
                [this, step] { adjustLens(mediator_.cameraPath(), Lens::FocalLength, step); });
            break;
        }
        case kResetOffset: {
            float values[3] = {0.0f, 0.0f, 0.0f};
            ParamReader reader(input.Param);
            const bool read = reader.readFloat(&values[0]) && reader.readFloat(&values[1]) &&
                              reader.readFloat(&values[2]);
            if (read) {
                mediator_.settings().setOffset(values[0], values[1], values[2]);
            } else {
                mediator_.settings().setOffset(0.0, 0.0, 0.0);
            }
            raise(PanelNotice::TransformChanged);
            break;
        }
        case kChangeCamera: {
            // Only the camera's name is taken: a profile comes from another machine, and the rest
            // of the text would run as script on every camera switch. The view looks through the
            // selected camera's full path, as its short name may be shared by cameras in other
            // groups.
            std::string name;
            ParamReader reader(input.Param);
            if (!reader.readWord(&name)) {
                break;
            }
            (void)hostWork_.post([this, name] {
                // The same switch as the panel's, then the view looks through the new camera.
                if (mediator_.liveMode().switchCamera(name) == 0) {
                    runScript(std::string("lookThru ") +
                              mediator_.cameraPath().fullPathName().asChar());
                    raise(PanelNotice::CameraChanged);
                }
            });
            break;
        }
        case kToggleLive:
            // What the panel's Live button does, on the host's main thread.
            mediator_.liveMode().requestToggle();
            break;
        case kToggleAxisAction: {
            // name, first id, first parameter, second id, second parameter
            std::vector<std::string> fields;
            std::size_t start = 0;
            while (fields.size() < 5) {
                const std::size_t comma = input.Param.find(',', start);
                fields.push_back(trimmed(input.Param.substr(start, comma - start)));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
            if (fields.size() < 5) {
                return;
            }
            for (const std::string& field : fields) {
                if (field.empty()) {
                    return;
                }
            }
            int32_t firstId = 0;
            int32_t secondId = 0;
            ParamReader firstReader(fields[1]);
            ParamReader secondReader(fields[3]);
            if (!firstReader.readInt(&firstId) || !secondReader.readInt(&secondId)) {
                return;
            }
            OrraInputMap* target = findInputByName(map, fields[0]);
            if (target == nullptr) {
                return;
            }
            if (target->ActionID == firstId) {
                target->ActionID = secondId;
                target->Param = cutParam(fields[4]);
            } else {
                target->ActionID = firstId;
                target->Param = cutParam(fields[2]);
            }
            raise(PanelNotice::ParamsChanged);
            raise(PanelNotice::ActionsChanged);
            break;
        }
        default:
            break;
    }
}

void ControllerService::applyTranslationDelta(const double delta[3], const double rotation[3]) {
    applyTranslationDelta(delta, rotation, mediator_.settings().actions().offsetTranslationMode);
}

void ControllerService::applyTranslationDelta(const double delta[3], const double rotation[3],
                                              int32_t mode) {
    if (mode == kOffsetGlobal) {
        mediator_.settings().addToOffset(delta);
    } else {
        float c[3];
        float s[3];
        for (int k = 0; k < 3; ++k) {
            const float radians = toFloat(toFloat(rotation[k]) * kDegreesToRadians);
            c[k] = std::cos(radians);
            s[k] = std::sin(radians);
        }
        const float cx = c[0], sx = s[0], cy = c[1], sy = s[1], cz = c[2], sz = s[2];
        const float rows[3][3] = {{cy * cz, cy * sz, -sy},
                                  {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                                  {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy}};
        const float d[3] = {toFloat(delta[0]), toFloat(delta[1]), toFloat(delta[2])};
        double turned[3];
        for (int k = 0; k < 3; ++k) {
            turned[k] = d[0] * rows[0][k] + d[1] * rows[1][k] + d[2] * rows[2][k];
        }
        mediator_.settings().addToOffset(turned);
    }
    actionThisPoll_ = true;
    raise(PanelNotice::TransformChanged);
}

void ControllerService::adjustInputParam(OrraInputMap* input, int which, float delta) {
    if (input == nullptr) {
        return;
    }
    float numbers[2] = {0.0f, 0.0f};
    int count = 0;
    ParamReader reader(input->Param);
    while (count < 2 && reader.readFloat(&numbers[count])) {
        ++count;
    }
    const int index = which == 1 ? 0 : 1;
    if (index >= count) {
        return;
    }
    float& number = numbers[index];
    number = number >= 0.0f ? number + delta : number - delta;
    std::string text = formatParamNumber(numbers[0]);
    if (count == 2) {
        text += " " + formatParamNumber(numbers[1]);
    }
    input->Param = cutParam(text);
}

OrraInputMap* ControllerService::findInputByName(const OrraControllerMap& map,
                                                 const std::string& inputName) {
    OrraControllerMap* own = profileMapLike(profile_.get(), map);
    if (own == nullptr) {
        return nullptr;
    }
    for (OrraInputMap& input : own->InputMaps) {
        if (input.Name == inputName) {
            return &input;
        }
    }
    return nullptr;
}

OrraInputMap* ControllerService::findInputByAxisAction(const OrraControllerMap& map,
                                                       const std::string& actionName) {
    OrraControllerMap* own = profileMapLike(profile_.get(), map);
    if (own == nullptr) {
        return nullptr;
    }
    for (OrraInputMap& input : own->InputMaps) {
        const char* name = axisActionName(input.ActionID);
        if (name != nullptr && actionName == name) {
            return &input;
        }
    }
    return nullptr;
}

OrraInputMap* ControllerService::inputAt(int mapIndex, int inputIndex) {
    const std::lock_guard<std::recursive_mutex> lock(profileMutex_);
    if (!profile_) {
        return nullptr;
    }
    OrraControllerMap* map = profile_->ControllerMapAt(mapIndex);
    if (map == nullptr || inputIndex < 0 ||
        static_cast<std::size_t>(inputIndex) >= map->InputMaps.size()) {
        return nullptr;
    }
    return &map->InputMaps[static_cast<std::size_t>(inputIndex)];
}
