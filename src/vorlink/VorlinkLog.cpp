#include "vorlink/VorlinkLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kLogBufferBytes = 2048;

// One handler for the whole process, shared by every core; atomic so that a receiving
// thread can log while the owner swaps the handler.
std::atomic<VorlinkLogHandler> gHandler{nullptr};

}  // namespace

void SetVorlinkLogHandler(VorlinkLogHandler handler) {
    gHandler.store(handler);
}

VorlinkLogHandler GetVorlinkLogHandler() {
    return gHandler.load();
}

void LogMessage(int level, const char* format, ...) {
    VorlinkLogHandler handler = gHandler.load();
    if (handler == nullptr) {
        return;
    }
    char text[kLogBufferBytes];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) {
        text[0] = '\0';
    }
    handler(level, text);
}
