#pragma once

#include <cstddef>
#include <string>

namespace orra::controllers {

// text cut to at most limit bytes without splitting a character. A text that is valid UTF-8 is
// cut before the first character that does not fit; any other text (a profile written in an 8-bit
// code page) has one byte per character and is cut at limit.
std::string cutText(const std::string& text, std::size_t limit);

// Well-formed UTF-8 sequences only (no stray continuation byte, no truncated sequence).
bool isUtf8(const std::string& text);

}  // namespace orra::controllers
