// Profile file bytes: read them, print the result, and read that again, all in memory through the
// functions the file reading and writing share. Whatever the bytes, reading gives a result code,
// what was read survives a print and a second read unchanged (texts in an 8-bit code page
// included), and printing that again gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "controllers/ControllerProfile.h"

namespace {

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
    // A read that fails leaves the maps there were.
    ControllerProfile profile;
    profile.ControllerMaps.emplace_back().Name = "before";
    const int read =
        profile.ReadProfileText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read < 0 || read > 2 ||
        (read != 0 &&
         (profile.ControllerMaps.size() != 1 || profile.ControllerMaps.front().Name != "before"))) {
        std::abort();
    }
    if (read == 0) {
        std::string written;
        if (profile.WriteProfileText(&written) != 0) {
            std::abort();
        }
        ControllerProfile back;
        std::string again;
        if (back.ReadProfileText(written) != 0 || !sameMaps(profile, back) ||
            back.WriteProfileText(&again) != 0 || again != written) {
            std::abort();
        }
    }
    return 0;
}
