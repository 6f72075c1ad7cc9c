#include "HostWindowHooks.h"

#include <map>
#include <mutex>

namespace standin {
namespace {

struct Hooks {
    // Guards both fields. Output calls run under it, so clearing the hooks waits for them; the
    // dock call does not (it runs window code that may add output lines itself).
    std::mutex mutex;
    WindowHooks* hooks = nullptr;
    std::map<std::string, DockRequest> docks;  // by content layout
};

Hooks& hooks() {
    // Never destroyed: output lines may come while static objects are torn down.
    static Hooks* instance = new Hooks();
    return *instance;
}

}  // namespace

void setWindowHooks(WindowHooks* windowHooks) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().hooks = windowHooks;
}

namespace detail {

void noteDockControl(const DockRequest& settings) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().docks[settings.layout] = settings;
}

void forgetLayout(const std::string& layout) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().docks.erase(layout);
}

bool dockInWindow(const std::string& control, const std::string& layout) {
    WindowHooks* window = nullptr;
    DockRequest request;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        window = hooks().hooks;
        auto it = hooks().docks.find(layout);
        if (it != hooks().docks.end()) {
            request = it->second;
        }
    }
    if (window == nullptr) {
        return true;
    }
    request.control = control;
    request.layout = layout;
    return window->dock(request);
}

void notifyOutput(const OutputLine& line) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    if (hooks().hooks != nullptr) {
        hooks().hooks->output(line);
    }
}

}  // namespace detail
}  // namespace standin
