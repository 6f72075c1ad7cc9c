#pragma once

#include <cstdint>
#include <string>

namespace orra::controllers {

// A COM-style GUID. Profiles store GUIDs as braced text, so the text form is the one that matters.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const Guid& other) const;
    bool operator!=(const Guid& other) const { return !(*this == other); }
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters, upper-case hexadecimal.
std::string guidToText(const Guid& guid);

// Parses the braced form (either case of hexadecimal digit). false on anything else; guid
// untouched.
bool guidFromText(const std::string& text, Guid* guid);

// A stable name-based GUID (RFC 9562 version 8 layout) made from the given bytes: the same input
// always gives the same GUID, so a controller in the same port keeps its identity between runs.
Guid nameBasedGuid(const std::string& name);

}  // namespace orra::controllers
