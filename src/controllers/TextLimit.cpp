/*
 * Checks whether text has the byte structure of UTF-8, and cuts text to a byte limit without
 * splitting a multi-byte sequence when it does.
 */
#include "controllers/TextLimit.h"

namespace orra::controllers {

namespace {

// Length of the sequence a lead byte starts; 0 for a continuation byte or an invalid lead.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // Only the bit pattern of the lead byte decides the length.
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
        // A sequence that would run past the end of the text fails.
        if (length == 0 || length > text.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(static_cast<unsigned char>(text[i + k]))) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string cutText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // Text that is not UTF-8 is cut at exactly limit bytes.
    if (isUtf8(text)) {
        // text[limit] exists because size > limit; backing up to its lead byte drops that whole
        // sequence: "aé" (bytes 61 C3 A9) with limit 2 stops at 1 and gives "a".
        while (end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) {
            --end;
        }
    }
    return text.substr(0, end);
}

}  // namespace orra::controllers
