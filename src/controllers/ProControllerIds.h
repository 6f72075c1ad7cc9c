#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orra::platform {
class SettingsStore;
}

namespace orra::controllers {

// The USB ids of the maker's Pro hand controller. They are settings ("ProControllerVendorId",
// "ProControllerProductIds"); with none set, no device is the Pro controller.
struct ProControllerIds {
    static constexpr size_t kMaxProductIds = 8;

    uint16_t vendor = 0;
    std::vector<uint16_t> products;  // empty: nothing matches

    // combined: vendor in the low 16 bits, product in the high 16 bits.
    bool matches(uint32_t combined) const;

    // Reads both keys: the vendor id as one number, the product ids as numbers separated by
    // commas or blanks (decimal, or hexadecimal with "0x"). A missing or malformed value gives
    // ids that match nothing.
    static ProControllerIds fromSettings(const orra::platform::SettingsStore& settings);
    // Parses the two setting texts as fromSettings does; false when malformed.
    static bool parse(const std::string& vendorText, const std::string& productText,
                      ProControllerIds* ids);
};

}  // namespace orra::controllers
