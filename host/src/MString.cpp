/*
 * Implements the string type on a std::string member. It covers construction from a counted
 * buffer, assignment, and appending of text and numbers. Concatenation copies the string and
 * reuses the append operators, so formatting and null handling live in one place. It also offers
 * inclusive substrings and splitting into a string array. A null C string counts as empty
 * everywhere, and numbers are appended as decimal text.
 */
#include <maya/MString.h>

#include <maya/MStatus.h>
#include <maya/MStringArray.h>

#include <cstdio>

namespace {

// Uses printf's %g, which keeps six significant digits and drops trailing zeros: 2.0 gives "2",
// 0.1 gives "0.1" and 1234567.0 gives "1.23457e+06".
std::string formatNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

}  // namespace

// Copies exactly length bytes, so embedded zero bytes are kept and no terminator is needed; a null
// pointer or a length of zero or less leaves the string empty.
MString::MString(const char* text, int length) {
    if (text != nullptr && length > 0) {
        text_.assign(text, static_cast<std::size_t>(length));
    }
}

MString& MString::operator=(const char* text) {
    text_ = text != nullptr ? text : "";
    return *this;
}

MString& MString::operator+=(const MString& other) {
    text_ += other.text_;
    return *this;
}

MString& MString::operator+=(const char* other) {
    if (other != nullptr) {
        text_ += other;
    }
    return *this;
}

MString& MString::operator+=(double value) {
    text_ += formatNumber(value);
    return *this;
}

MString& MString::operator+=(int value) {
    text_ += std::to_string(value);
    return *this;
}

MString& MString::operator+=(unsigned int value) {
    text_ += std::to_string(value);
    return *this;
}

// Each binary operator works on a copy of this string and applies the matching +=, so the left
// operand is never changed.
MString MString::operator+(const MString& other) const {
    MString result(*this);
    return result += other;
}

MString MString::operator+(const char* other) const {
    MString result(*this);
    return result += other;
}

MString MString::operator+(double value) const {
    MString result(*this);
    return result += value;
}

MString MString::operator+(int value) const {
    MString result(*this);
    return result += value;
}

// end is inclusive: on "hello", substring(1, 3) takes 3 - 1 + 1 = 3 characters, giving "ell". An
// end past the last character is clipped by substr. A negative start, an end before start, or a
// start at or past the length gives an empty string.
MString MString::substring(int start, int end) const {
    if (start < 0 || end < start || static_cast<std::size_t>(start) >= text_.size()) {
        return MString();
    }
    const std::string part =
        text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
    return MString(part.c_str(), static_cast<int>(part.size()));
}

// begin may equal the size so that a final piece after the last separator is still taken. For
// example, "a,,b," split on ',' gives only "a" and "b", and an empty string gives no parts.
MStatus MString::split(char separator, MStringArray& parts) const {
    parts.clear();
    std::size_t begin = 0;
    while (begin <= text_.size()) {
        std::size_t end = text_.find(separator, begin);
        if (end == std::string::npos) {
            end = text_.size();
        }
        // Like the host, empty pieces between separators are dropped.
        if (end > begin) {
            const std::string part = text_.substr(begin, end - begin);
            parts.append(MString(part.c_str(), static_cast<int>(part.size())));
        }
        begin = end + 1;
    }
    return MStatus::kSuccess;
}

// Lets a C string come first in a concatenation by wrapping it in an MString.
MString operator+(const char* left, const MString& right) {
    return MString(left) + right;
}

std::ostream& operator<<(std::ostream& out, const MString& text) {
    return out << text.asChar();
}
