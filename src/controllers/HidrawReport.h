#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orra::controllers {

// Writes one HID output report to a hidraw node (an existing file; nothing is created).
// 0 written, 2 the node cannot be opened, 3 the write failed or was short.
int writeHidReport(const std::string& node, const uint8_t* report, size_t size);

}  // namespace orra::controllers
