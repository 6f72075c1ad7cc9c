#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace orra::mediator {

// Copies text into a fixed text buffer, cut to fit (at most N - 1 bytes) and zero-terminated.
// Returns false when the text had to be cut.
template <std::size_t N>
bool copyText(char (&buffer)[N], std::string_view text) {
    static_assert(N > 0, "a text buffer holds at least its terminating zero");
    const std::size_t length = text.size() < N ? text.size() : N - 1;
    if (length > 0) {
        std::memmove(buffer, text.data(), length);
    }
    buffer[length] = '\0';
    return length == text.size();
}

}  // namespace orra::mediator
