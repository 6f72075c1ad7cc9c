// Take files' lines (a take log line, a samples line): whatever the bytes, reading gives an
// answer, and a line that reads prints as a line that reads back to the same value and prints the
// same again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediator/Mediator.h"
#include "mediator/TakeArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    TakeEntry entry;
    if (TakeArchive::parseEntry(line, &entry)) {
        const std::string printed = TakeArchive::formatEntry(entry);
        TakeEntry again;
        if (!TakeArchive::parseEntry(printed, &again) ||
            TakeArchive::formatEntry(again) != printed) {
            std::abort();
        }
    }
    RecordedSample sample;
    if (TakeArchive::parseSample(line, &sample)) {
        const std::string printed = TakeArchive::formatSample(sample);
        RecordedSample again;
        if (!TakeArchive::parseSample(printed, &again) ||
            TakeArchive::formatSample(again) != printed) {
            std::abort();
        }
    }
    return 0;
}
