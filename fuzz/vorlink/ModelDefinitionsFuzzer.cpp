// UnpackModelDefinitions over arbitrary payloads. The first byte chooses the protocol major
// version; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vorlink/DataDescriptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t version[4] = {static_cast<uint8_t>(data[0] % 5), 0, 0, 0};
    size_t payloadBytes = size - 1;
    if (payloadBytes > 100000) {
        payloadBytes = 100000;
    }
    std::unique_ptr<uint8_t[]> payload(new uint8_t[payloadBytes > 0 ? payloadBytes : 1]);
    for (size_t i = 0; i < payloadBytes; ++i) {
        payload[i] = data[1 + i];
    }
    std::unique_ptr<DataDescriptions> table(
        UnpackModelDefinitions(payload.get(), static_cast<int>(payloadBytes), version));
    if (table && (table->count < 0 || table->count > kMaxDataDescriptions)) {
        __builtin_trap();
    }
    return 0;
}
