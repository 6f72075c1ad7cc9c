/*
 * Helpers for Param texts: narrowing doubles to float without undefined behaviour, trimming
 * blanks, and formatting a number with two decimals.
 */
#include "controllers/ParamReader.h"

namespace orra::controllers {

// Single precision as the hardware rounds it: values beyond its range become infinite.
float toFloat(double value) {
    // Checked before the cast, since converting a double outside float's range is undefined in
    // C++.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    // The end > begin bound keeps an all-blank text from being scanned again; it yields "".
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string formatParamNumber(float value) {
    char text[64];
    // Fixed with two decimals and always '.', from the exact stored value: 1.005f sits just below
    // 1.005 and prints "1.00".
    const auto [end, error] = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                            std::chars_format::fixed, 2);
    if (error != std::errc()) {
        return "0.00";
    }
    return std::string(text, end);
}

}  // namespace orra::controllers
