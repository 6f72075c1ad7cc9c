// Profile file bytes: read them, write the result back, and read that again. Whatever the bytes,
// reading gives a result code, what was read survives a write and a second read unchanged
// (texts in an 8-bit code page included), and writing that again gives the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "controllers/ControllerProfile.h"

namespace {

std::string scratchPath(const char* name) {
    return "/tmp/orra-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
        const std::string written = contents(output);
        ControllerProfile back;
        if (back.ReadProfile(output) != 0 || !sameMaps(profile, back) ||
            back.WriteProfile(output) != 0 || contents(output) != written) {
            std::abort();
        }
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
    return 0;
}
