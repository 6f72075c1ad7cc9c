#include "mediator/LiveMode.h"

#include "mediator/ControllerService.h"
#include "mediator/MainThreadQueue.h"
#include "mediator/Mediator.h"

int LiveMode::goLive() {
    if (!mediator_.isConnected()) {
        Mediator::log("[Orra Dialog] Must Connect before going Live.");
        return kNotConnected;
    }
    if (state_ != State::Off) {
        return 0;
    }
    live_ = true;
    if (!mocapChannels_) {
        // The host callbacks move the camera while live is set.
        state_ = State::Live;
        return 0;
    }
    if (mediator_.beginCaptureServer() != 0) {
        Mediator::log("[Orra Dialog] MST startup error : 1");
        live_ = false;
        return kServerNotStarted;
    }
    state_ = State::Starting;
    (void)advance();
    return 0;
}

LiveMode::State LiveMode::advance() {
    if (state_ != State::Starting) {
        return state_;
    }
    switch (mediator_.captureServerStart()) {
        case Mediator::CaptureStart::Pending:
            break;
        case Mediator::CaptureStart::Failed:
            Mediator::log("[Orra Dialog] MST startup error : 1");
            live_ = false;
            state_ = State::Off;
            break;
        case Mediator::CaptureStart::Listening:
            Mediator::log("[Orra Dialog] MST started.");
            // Without a camera there is nothing to attach; a camera whose transform cannot be
            // opened stays still, which shows.
            (void)mediator_.attachCameraChannels("");
            state_ = State::Live;
            break;
    }
    return state_;
}

int LiveMode::leaveLive() {
    live_ = false;
    const State was = state_;
    state_ = State::Off;
    if (!mocapChannels_ || was == State::Off) {
        return 0;
    }
    // Stopping undefines the device, which lets go of whatever stayed attached.
    (void)mediator_.detachCameraChannels("");
    const int code = mediator_.stopCaptureServer();
    if (code == 0) {
        Mediator::log("[Orra Dialog] MST stopped.");
    } else {
        Mediator::log("[Orra Dialog] Error stopping MST : %d", code);
    }
    return code;
}

void LiveMode::toggle() {
    if (state_ != State::Off) {
        (void)leaveLive();
    } else {
        (void)goLive();
    }
}

void LiveMode::requestToggle() {
    if (orra::mediator::MainThreadQueue::onMainThread()) {
        toggle();
        return;
    }
    (void)mediator_.controllers().hostWork().post([this] { toggle(); });
}

int LiveMode::switchCamera(const std::string& name) {
    // The channels belong to the device the running capture server defines in the host; with no
    // server running there is no device, and the host would refuse every attach and detach. Going
    // live attaches the camera chosen meanwhile.
    const bool moveChannels = mocapChannels_ && mediator_.captureServerRunning();
    suspended_ = true;
    if (moveChannels) {
        (void)mediator_.detachCameraChannels("");
    }
    const int selected = mediator_.selectCamera(name);
    if (moveChannels) {
        // A camera deleted since keeps the previous selection, whose channels go back on.
        (void)mediator_.attachCameraChannels(selected == 0 ? name : std::string());
    }
    suspended_ = false;
    return selected;
}

void LiveMode::switchRigidBody(int32_t id) {
    if (state_ == State::Off) {
        mediator_.settings().setRigidBodyId(id);
        return;
    }
    (void)leaveLive();
    mediator_.settings().setRigidBodyId(id);
    (void)goLive();
}

bool LiveMode::setUseMocapChannels(bool on) {
    if (on != mocapChannels_ &&
        (state_ != State::Off || live_ || mediator_.captureServerRunning())) {
        return false;
    }
    mocapChannels_ = on;
    return true;
}

void LiveMode::toggleTrackingSuspended() {
    bool was = suspended_.load();
    while (!suspended_.compare_exchange_weak(was, !was)) {
    }
}
