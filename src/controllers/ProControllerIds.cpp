/*
 * Parses the Pro controller's vendor id and product id list from settings text and tests a
 * device's combined vendor/product word against them. fromSettings needs both keys to read and
 * then calls parse. parse fills a local copy and hands it over only when everything reads, so on
 * any failure callers keep default ids that match nothing.
 */
#include "controllers/ProControllerIds.h"

#include <algorithm>

#include "platform/SettingsStore.h"

namespace orra::controllers {

namespace {

constexpr const char* kVendorKey = "ProControllerVendorId";
constexpr const char* kProductsKey = "ProControllerProductIds";

// One 16-bit id: decimal, or hexadecimal with "0x". The whole token must be the number. A
// leading zero is a decimal digit like any other: ids are written "0100" as often as "0x0100".
bool parseId(const std::string& token, uint16_t* id) {
    // "0x" alone is not taken as hexadecimal; it then fails as decimal on the 'x'.
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    const std::string digits = hex ? token.substr(2) : token;
    if (digits.empty() || digits.size() > 16) {
        return false;
    }
    uint32_t value = 0;
    for (const char c : digits) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * (hex ? 16u : 10u) + digit;
        // Checked after each digit, so value stays at most 0xFFFF before the next multiply and
        // cannot wrap: "65535" reads, "65536" fails on its last digit.
        if (value > 0xFFFFu) {
            return false;
        }
    }
    *id = static_cast<uint16_t>(value);
    return true;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // Only spaces and tabs are trimmed; a surrounding newline leaves the id unreadable.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool ProControllerIds::matches(uint32_t combined) const {
    const auto vendorId = static_cast<uint16_t>(combined & 0xFFFFu);
    // Example: vendor 0x0100 and product 0x0200 arrive as 0x02000100.
    const auto productId = static_cast<uint16_t>(combined >> 16);
    // Empty products fail first, so default ids match nothing, vendor 0 included.
    return !products.empty() && vendorId == vendor &&
           std::find(products.begin(), products.end(), productId) != products.end();
}

bool ProControllerIds::parse(const std::string& vendorText, const std::string& productText,
                             ProControllerIds* ids) {
    ProControllerIds parsed;
    if (!parseId(trimmed(vendorText), &parsed.vendor)) {
        return false;
    }
    std::string token;
    // The appended comma flushes the last token without a separate step after the loop.
    const std::string text = productText + ",";
    for (char c : text) {
        // Empty tokens are ignored, so runs of separators are harmless: "1,, 2" gives two ids.
        if (c == ',' || c == ' ' || c == '\t') {
            if (!token.empty()) {
                uint16_t product = 0;
                // A ninth id makes the whole text malformed instead of being dropped.
                if (!parseId(token, &product) || parsed.products.size() == kMaxProductIds) {
                    return false;
                }
                parsed.products.push_back(product);
                token.clear();
            }
        } else if (token.size() <= 16) {
            token += c;
        } else {
            return false;
        }
    }
    // Text made only of separators gives no ids and counts as malformed.
    if (parsed.products.empty()) {
        return false;
    }
    *ids = parsed;
    return true;
}

ProControllerIds ProControllerIds::fromSettings(const orra::platform::SettingsStore& settings) {
    std::string vendorText;
    std::string productText;
    ProControllerIds ids;
    if (settings.readString(kVendorKey, &vendorText) &&
        settings.readString(kProductsKey, &productText)) {
        // A malformed value leaves ids that match nothing.
        (void)parse(vendorText, productText, &ids);
    }
    return ids;
}

}  // namespace orra::controllers
