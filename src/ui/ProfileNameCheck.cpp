/*
 * Rejects any name holding "..", a control byte (below 0x20, or 0x7f) or a path or reserved
 * file-name character; every other name, even the empty one, passes.
 */
#include "ui/ProfileNameCheck.h"

#include <cstring>

bool isAcceptableProfileName(const std::string& name) {
    if (name.find("..") != std::string::npos) {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
        if (std::strchr("/\\<>:\"|?*", c) != nullptr) {
            return false;
        }
    }
    return true;
}
