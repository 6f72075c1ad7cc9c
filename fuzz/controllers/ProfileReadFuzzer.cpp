// Profile file bytes: read them, write the result back, and read that again. Whatever the bytes,
// reading gives a result code, and what was read survives a write and a second read unchanged.
// The second read is checked only when every text is valid UTF-8: the library reads a file
// without an encoding as UTF-8, and a stray lead byte swallows the character after it (a
// closing quote included), which no writer can undo.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "controllers/ControllerProfile.h"

namespace {

std::string scratchPath(const char* name) {
    return "/tmp/orra-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

// Well-formed UTF-8 (overlong forms and surrogates are let through: the library copies them).
bool validUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool utf8Texts(const ControllerProfile& profile) {
    for (const OrraControllerMap& map : profile.ControllerMaps) {
        if (!validUtf8(map.Name) || !validUtf8(map.TypeName) || !validUtf8(map.GUID)) {
            return false;
        }
        for (const OrraInputMap& input : map.InputMaps) {
            if (!validUtf8(input.Name) || !validUtf8(input.Param) || !validUtf8(input.GUID)) {
                return false;
            }
        }
    }
    return true;
}

bool sameMaps(const ControllerProfile& a, const ControllerProfile& b) {
    if (a.ControllerMaps.size() != b.ControllerMaps.size()) {
        return false;
    }
    auto other = b.ControllerMaps.begin();
    for (const OrraControllerMap& map : a.ControllerMaps) {
        if (map.ID != other->ID || map.Name != other->Name || map.TypeName != other->TypeName ||
            map.GUID != other->GUID || map.InputMaps.size() != other->InputMaps.size()) {
            return false;
        }
        for (size_t i = 0; i < map.InputMaps.size(); ++i) {
            const OrraInputMap& x = map.InputMaps[i];
            const OrraInputMap& y = other->InputMaps[i];
            if (x.ID != y.ID || x.Type != y.Type || x.ActionID != y.ActionID ||
                x.dwType != y.dwType || x.Name != y.Name || x.Param != y.Param ||
                x.GUID != y.GUID) {
                return false;
            }
        }
        ++other;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = scratchPath("in.xml");
    static const std::string output = scratchPath("out.xml");
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ControllerProfile profile;
    const int read = profile.ReadProfile(input);
    if (read < 0 || read > 2) {
        std::abort();
    }
    if (read == 0) {
        if (profile.WriteProfile(output) != 0) {
            std::abort();
        }
        ControllerProfile back;
        if (utf8Texts(profile) && (back.ReadProfile(output) != 0 || !sameMaps(profile, back))) {
            std::abort();
        }
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
    return 0;
}
