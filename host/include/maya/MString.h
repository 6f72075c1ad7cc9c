/*
 * Owned 8-bit text wrapping std::string: built from C text, joined with + and +=, compared with
 * MStrings or C text, cut with substring and split into arrays.
 */
#pragma once

#include <ostream>
#include <string>

class MStatus;
class MStringArray;

// Host string: 8-bit text, copied by value.
class MString {
  public:
    MString() = default;
    // A null pointer becomes the empty string instead of reaching std::string, where it would be
    // undefined.
    MString(const char* text) : text_(text != nullptr ? text : "") {}
    MString(const char* text, int length);
    MString(const MString&) = default;
    MString& operator=(const MString&) = default;
    MString& operator=(const char* text);

    // The pointer belongs to this string and stays good only until the string is changed or
    // destroyed.
    const char* asChar() const { return text_.c_str(); }
    unsigned int length() const { return static_cast<unsigned int>(text_.size()); }
    // Counts bytes, the same as length(), so a multibyte character counts more than once.
    unsigned int numChars() const { return length(); }

    MString& operator+=(const MString& other);
    MString& operator+=(const char* other);
    MString& operator+=(double value);
    MString& operator+=(int value);
    MString& operator+=(unsigned int value);
    MString operator+(const MString& other) const;
    MString operator+(const char* other) const;
    MString operator+(double value) const;
    MString operator+(int value) const;

    bool operator==(const MString& other) const { return text_ == other.text_; }
    // A null C string compares equal only to an empty MString.
    bool operator==(const char* other) const { return text_ == (other != nullptr ? other : ""); }
    bool operator!=(const MString& other) const { return !(*this == other); }
    bool operator!=(const char* other) const { return !(*this == other); }

    // Inclusive character range [start, end]; an out-of-range request gives an empty string.
    MString substring(int start, int end) const;
    MStatus split(char separator, MStringArray& parts) const;

  private:
    std::string text_;
};

MString operator+(const char* left, const MString& right);
std::ostream& operator<<(std::ostream& out, const MString& text);
