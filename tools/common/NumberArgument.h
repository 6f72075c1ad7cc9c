#pragma once

// Whole-number command-line and file fields for the tools: the whole text must be a decimal
// integer within [min, max].

#include <cerrno>
#include <cstdlib>

namespace orra::tools {

inline bool ParseInteger(const char* text, long long min, long long max, long long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace orra::tools
