#pragma once

// The Param texts of a profile's inputs: how actions read their numbers and words, and how an
// edited number is written back. The panel edits the same texts. Any thread; no state.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace orra::controllers {

// Single precision as the hardware rounds it: values beyond its range become infinite.
float toFloat(double value);

bool isBlank(char c);
// text without leading and trailing blanks.
std::string trimmed(const std::string& text);

// Reads a Param text the way the profile format's "%f", "%d" and "%s" fields are read: blanks
// skipped, one field after the other, stopping at the first that does not read. Profiles travel
// between machines, so numbers always use the decimal point whatever the process's locale, a
// number too large for its type reads as unreadable (or saturated, for integers) instead of
// undefined, and words have no length limit to overrun.
class ParamReader {
  public:
    explicit ParamReader(const std::string& text)
        : at_(text.data()), end_(text.data() + text.size()) {}

    bool readFloat(float* value) {
        const char* start = numberStart();
        if (start == nullptr) {
            return false;
        }
        double parsed = 0.0;
        const auto [next, error] = std::from_chars(start, end_, parsed);
        // "inf" and "nan" would carry into the offset and the scale and stay there.
        if (error != std::errc() || next == start || !std::isfinite(parsed)) {
            return false;
        }
        *value = toFloat(negative_ ? -parsed : parsed);
        at_ = next;
        return true;
    }

    bool readInt(int32_t* value) {
        const char* start = numberStart();
        if (start == nullptr) {
            return false;
        }
        long long parsed = 0;
        const auto [next, error] = std::from_chars(start, end_, parsed);
        if (next == start || (error != std::errc() && error != std::errc::result_out_of_range)) {
            return false;
        }
        constexpr long long kMax = std::numeric_limits<int32_t>::max();
        if (error == std::errc::result_out_of_range || parsed > kMax || parsed < -kMax - 1) {
            parsed = negative_ ? -kMax - 1 : kMax;
        } else if (negative_) {
            parsed = -parsed;
        }
        *value = static_cast<int32_t>(parsed);
        at_ = next;
        return true;
    }

    bool readWord(std::string* word) {
        skipBlanks();
        const char* start = at_;
        while (at_ < end_ && !isBlank(*at_)) {
            ++at_;
        }
        if (at_ == start) {
            return false;
        }
        word->assign(start, at_);
        return true;
    }

  private:
    void skipBlanks() {
        while (at_ < end_ && isBlank(*at_)) {
            ++at_;
        }
    }
    // Skips blanks and one sign (from_chars takes no '+'); nullptr when a second sign follows.
    const char* numberStart() {
        skipBlanks();
        negative_ = false;
        const char* start = at_;
        if (start < end_ && (*start == '+' || *start == '-')) {
            negative_ = *start == '-';
            ++start;
            if (start < end_ && (*start == '+' || *start == '-')) {
                return nullptr;
            }
        }
        return start;
    }

    const char* at_;
    const char* end_;
    bool negative_ = false;
};

// "%3.2f", with the decimal point whatever the locale.
std::string formatParamNumber(float value);

}  // namespace orra::controllers
