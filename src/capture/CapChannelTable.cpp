/*
 * Keeps a flat table of named value channels under a root record at index 0, lays out their latest
 * values in one packed byte buffer, and records successive snapshots of that buffer into a float
 * array. All channels must exist before the first StoreValues, which builds the layout and stops
 * further creation. Recording runs StartRecording, then RecordSample for each sample, then
 * RecordedPayload. The Cap* free functions forward to the table or send its payloads through
 * CapSendMessage.
 */
#include "capture/CapChannelTable.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Channels are made by this system, never by a peer; the bound only keeps the packed buffer's
// arithmetic far from overflow.
constexpr int32_t kMaxValueCount = 1 << 20;
// A rotation shorter than this is treated as having no direction and is replaced by 1, 0, 0, 0.
constexpr double kMinQuaternionLength = 1e-8;

void PutFloat(uint8_t* at, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    CapPutInt32(at, static_cast<int32_t>(bits));
}

float GetFloat(const uint8_t* at) {
    const uint32_t bits = static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
                          static_cast<uint32_t>(at[2]) << 8 | static_cast<uint32_t>(at[3]);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void PutLittleEndian(uint8_t* at, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(u);
    at[1] = static_cast<uint8_t>(u >> 8);
    at[2] = static_cast<uint8_t>(u >> 16);
    at[3] = static_cast<uint8_t>(u >> 24);
}

}  // namespace

// A negative limit, or one above kCapMaxRecordBufferBytes, becomes kCapMaxRecordBufferBytes.
CapChannelTable::CapChannelTable(int32_t recordBufferLimit)
    : recordLimit_(recordBufferLimit < 0 || recordBufferLimit > kCapMaxRecordBufferBytes
                       ? kCapMaxRecordBufferBytes
                       : recordBufferLimit) {}

// The first call creates the root even if it then rejects the channel. Each channel is a child of
// the root, linked after the previous one through nextSibling, with lastChannel_ as the tail, so
// creation order is kept. Returns kCapNoChannel once the layout is built, or for a count outside 0
// to kMaxValueCount.
CapChannel CapChannelTable::CreateChannel(const char* name, int32_t type, int32_t valueCount) {
    if (records_.empty()) {
        records_.reserve(kCapTableGrowth);
        capacity_ = kCapTableGrowth;
        Record root;
        root.index = 0;
        root.parent = -1;
        records_.push_back(root);
    }
    if (built_ || valueCount < 0 || valueCount > kMaxValueCount) {
        return kCapNoChannel;
    }
    // capacity_ grows in kCapTableGrowth steps, apart from the vector's own capacity, and is the
    // figure ChannelInfoPayload reports in the root row.
    if (static_cast<int32_t>(records_.size()) >= capacity_) {
        capacity_ += kCapTableGrowth;
        records_.reserve(static_cast<std::size_t>(capacity_));
    }
    Record record;
    record.index = static_cast<int32_t>(records_.size());
    record.parent = 0;
    if (name != nullptr) {
        // At most kCapChannelNameBytes bytes are copied and never the terminator, so a name that
        // long fills the field with no terminator.
        std::memcpy(record.name, name, strnlen(name, kCapChannelNameBytes));
    }
    record.type = type;
    record.valueCount = valueCount;
    if (lastChannel_ < 0) {
        records_[0].firstChild = record.index;
    } else {
        records_[static_cast<std::size_t>(lastChannel_)].nextSibling = record.index;
    }
    lastChannel_ = record.index;
    records_.push_back(record);
    return record.index;
}

// Each channel with values gets an 8-byte header (index, count) and then 4 bytes per value; slot
// points at its first value. Example: channels 1, 2 and 3 with 3, 0 and 7 values take 20 + 36 = 56
// bytes; channel 1's slot is 8, and channel 3's header sits at 20 with its slot at 28. A real slot
// is never below 8, so slot 0 marks a channel without a block.
void CapChannelTable::BuildValueBuffer() {
    std::size_t bytes = 0;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        if (records_[i].valueCount > 0) {
            bytes += 8 + 4 * static_cast<std::size_t>(records_[i].valueCount);
        }
    }
    packed_.assign(bytes, 0);
    std::size_t at = 0;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        Record& record = records_[i];
        if (record.valueCount <= 0) {
            continue;
        }
        CapPutInt32(&packed_[at], record.index);
        CapPutInt32(&packed_[at + 4], record.valueCount);
        record.slot = at + 8;
        at += 8 + 4 * static_cast<std::size_t>(record.valueCount);
    }
    // A table whose channels hold no values is laid out too: it takes no new channels.
    built_ = true;
}

// Returns 0 without storing anything for kCapNoChannel or null values, and -1 for an index out of
// range or a channel without a block. values must hold valueCount floats. The first call builds
// the layout.
int CapChannelTable::StoreValues(CapChannel channel, const float* values) {
    if (channel == kCapNoChannel || values == nullptr) {
        return 0;
    }
    if (channel < 0 || static_cast<std::size_t>(channel) >= records_.size()) {
        return -1;
    }
    if (!built_) {
        BuildValueBuffer();
    }
    Record& record = records_[static_cast<std::size_t>(channel)];
    if (record.slot == 0) {
        return -1;
    }
    const int32_t count = record.valueCount;
    // The last four values of a longer sample are a rotation, kept at unit length.
    float quaternion[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // With fewer than four values, quaternionStart equals count, so no element comes from
    // quaternion: a count of 3 gives a start of 3, and indices 0 to 2 are copied as they are.
    const int32_t quaternionStart = count >= 4 ? count - 4 : count;
    if (count >= 4) {
        double squares = 0.0;
        for (int k = 0; k < 4; ++k) {
            squares += static_cast<double>(values[quaternionStart + k]) *
                       static_cast<double>(values[quaternionStart + k]);
        }
        const double length = std::sqrt(squares);
        for (int k = 0; k < 4; ++k) {
            // Example: a last four of (0, 0, 0, 2) has length 2 and becomes (0, 0, 0, 1); all
            // zeros become (1, 0, 0, 0).
            quaternion[k] = length < kMinQuaternionLength
                                ? (k == 0 ? 1.0f : 0.0f)
                                : static_cast<float>(values[quaternionStart + k] / length);
        }
    }
    uint8_t* slot = &packed_[record.slot];
    for (int32_t i = 0; i < count; ++i) {
        const float value = i >= quaternionStart ? quaternion[i - quaternionStart] : values[i];
        PutFloat(slot + 4 * static_cast<std::size_t>(i), value);
    }
    return 0;
}

// The header holds the three rates as whole and millionths pairs at bytes 0, 8 and 16, then fixedA
// at 24, fixedB at 28 and the record count at 32. Each row has its links at bytes 0 to 12 and its
// name at 16. The root row puts the record count, capacity_ and the packed size in 4-byte words at
// 48, 52 and 56. A channel row puts type at 48 and valueCount at 56, and leaves 52 zero.
std::vector<uint8_t> CapChannelTable::ChannelInfoPayload(const CapChannelInfoRates& rates) const {
    const std::size_t n = records_.size();
    std::vector<uint8_t> payload(kCapChannelInfoHeaderBytes + kCapChannelRecordBytes * n, 0);
    uint8_t* p = payload.data();
    int32_t whole = 0;
    int32_t millionths = 0;
    const double rateList[3] = {rates.lowest, rates.highest, rates.third};
    for (int i = 0; i < 3; ++i) {
        CapSplitRate(rateList[i], &whole, &millionths);
        CapPutInt32(p + 8 * i, whole);
        CapPutInt32(p + 8 * i + 4, millionths);
    }
    CapPutInt32(p + 24, rates.fixedA);
    CapPutInt32(p + 28, rates.fixedB);
    CapPutInt32(p + 32, static_cast<int32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const Record& record = records_[i];
        uint8_t* r = p + kCapChannelInfoHeaderBytes + kCapChannelRecordBytes * i;
        CapPutInt32(r + 0, record.index);
        CapPutInt32(r + 4, record.parent);
        CapPutInt32(r + 8, record.firstChild);
        CapPutInt32(r + 12, record.nextSibling);
        std::memcpy(r + 16, record.name, kCapChannelNameBytes);
        if (i == 0) {
            CapPutInt32(r + 48, static_cast<int32_t>(n));
            CapPutInt32(r + 52, capacity_);
            CapPutInt32(r + 56, static_cast<int32_t>(packed_.size() / 4));
        } else {
            CapPutInt32(r + 48, record.type);
            CapPutInt32(r + 56, record.valueCount);
        }
    }
    return payload;
}

// Needs a built layout. An out-of-range size drops the buffer and fails; a size no larger than the
// current buffer reuses it. Each share holds samples × valueCount floats, laid out in creation
// order. Example: 4000 bytes with channels of 3 and 7 values give 100 samples, so shares of 300
// floats at 0 and 700 at 300.
int CapChannelTable::StartRecording(int32_t bufferBytes) {
    if (records_.empty() || !built_) {
        return -1;
    }
    if (bufferBytes < 0 || bufferBytes > recordLimit_) {
        DropRecordBuffer();
        return -1;
    }
    if (bufferBytes > recordBytes_) {
        DropRecordBuffer();
        // Rounds up to whole floats: 10 bytes gives 3.
        recordBuffer_.reset(
            new (std::nothrow) float[(static_cast<std::size_t>(bufferBytes) + 3) / 4]);
        if (!recordBuffer_) {
            return -1;
        }
        recordBytes_ = bufferBytes;
    }
    int64_t valuesPerSample = 0;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        valuesPerSample += records_[i].valueCount;
    }
    if (valuesPerSample == 0) {
        return -1;
    }
    // At most 64 MiB / 4 values in all; int64 keeps every product and sum exact.
    const int64_t samples = static_cast<int64_t>(bufferBytes) / (4 * valuesPerSample);
    int64_t start = 0;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        Record& record = records_[i];
        record.recordStart = start;
        record.recordCapacity = samples * record.valueCount;
        record.recordStored = 0;
        start += record.recordCapacity;
    }
    recording_ = true;
    return 0;
}

// recording_ is left as it was; RecordSample checks the buffer itself.
void CapChannelTable::DropRecordBuffer() {
    recordBuffer_.reset();
    recordBytes_ = 0;
    // The shares pointed into the dropped block: what they held is gone with it, and a stop
    // that followed must send empty channels, not read through a missing buffer.
    for (Record& record : records_) {
        record.recordStart = 0;
        record.recordCapacity = 0;
        record.recordStored = 0;
    }
}

// Copies each channel's packed values, as StoreValues last wrote them, into its share. Returns 1
// when not recording or when any share is full, and 0 otherwise. A full channel is skipped while
// the others still record: a share of 300 with 3 values fills after 100 samples, and the 101st
// call returns 1.
int CapChannelTable::RecordSample() {
    if (!recording_ || !recordBuffer_) {
        return 1;
    }
    bool full = false;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        Record& record = records_[i];
        if (record.slot == 0) {
            continue;
        }
        if (record.recordStored + record.valueCount > record.recordCapacity) {
            full = true;
            continue;
        }
        float* at = recordBuffer_.get() + record.recordStart + record.recordStored;
        for (int32_t k = 0; k < record.valueCount; ++k) {
            at[k] = GetFloat(&packed_[record.slot + 4 * static_cast<std::size_t>(k)]);
        }
        record.recordStored += record.valueCount;
    }
    return full ? 1 : 0;
}

// Every channel, including one with no values, gets its index and its stored float count, then its
// floats: 3 values over 5 samples give a count of 15. After DropRecordBuffer every count is 0, so
// the buffer is never read.
std::vector<uint8_t> CapChannelTable::RecordedPayload() const {
    std::size_t bytes = 0;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        bytes += 8 + 4 * static_cast<std::size_t>(records_[i].recordStored);
    }
    std::vector<uint8_t> payload(bytes, 0);
    std::size_t at = 0;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        const Record& record = records_[i];
        CapPutInt32(&payload[at], record.index);
        CapPutInt32(&payload[at + 4], static_cast<int32_t>(record.recordStored));
        at += 8;
        for (int64_t k = 0; k < record.recordStored; ++k) {
            PutFloat(&payload[at], recordBuffer_[static_cast<std::size_t>(record.recordStart + k)]);
            at += 4;
        }
    }
    return payload;
}

// Counts floats, not samples. The root and indices out of range give 0.
int32_t CapChannelTable::RecordedCount(CapChannel channel) const {
    if (channel <= 0 || static_cast<std::size_t>(channel) >= records_.size()) {
        return 0;
    }
    return static_cast<int32_t>(records_[static_cast<std::size_t>(channel)].recordStored);
}

CapChannel CapCreateChannel(CapChannelTable& table, const char* name, int32_t type,
                            int32_t valueCount) {
    return table.CreateChannel(name, type, valueCount);
}

int CapStoreValues(CapChannelTable& table, CapChannel channel, const float* values) {
    return table.StoreValues(channel, values);
}

int CapRecordSample(CapChannelTable& table) {
    return table.RecordSample();
}

int CapSendChannelInfo(CapSocket& socket, const CapChannelTable& table,
                       const CapChannelInfoRates& rates) {
    const std::vector<uint8_t> payload = table.ChannelInfoPayload(rates);
    return CapSendMessage(socket, CAP_CMD_CHANNELS, payload.data(), payload.size());
}

// Sends the packed values as they stand; returns -1 without sending when either check fails.
int CapData(CapSocket& socket, const CapChannelTable& table) {
    if (!table.Exists() || !table.HasValueBuffer()) {
        return -1;
    }
    const std::vector<uint8_t>& packed = table.PackedValues();
    return CapSendMessage(socket, CAP_CMD_DATA, packed.data(), packed.size());
}

// When the data cannot be sent, the report is still logged on its own; otherwise the report and
// the data go out in one call.
int CapDataAfterReport(CapSocket& socket, const CapChannelTable& table, const char* prefix,
                       const char* report) {
    if (!table.Exists() || !table.HasValueBuffer()) {
        CapLog(&socket, CAP_SEV_INFO, prefix, report);
        return -1;
    }
    const std::vector<uint8_t>& packed = table.PackedValues();
    return CapSendReportAndMessage(socket, CAP_SEV_INFO, prefix, report, CAP_CMD_DATA,
                                   packed.data(), packed.size());
}

int CapStartRecord(CapChannelTable& table, int32_t bufferBytes) {
    return table.StartRecording(bufferBytes);
}

int CapSendStartRecordReply(CapSocket& socket, double rate) {
    int32_t whole = 0;
    int32_t millionths = 0;
    CapSplitRate(rate, &whole, &millionths);
    // The one reply whose integers travel in little-endian order.
    uint8_t payload[8];
    PutLittleEndian(payload, whole);
    PutLittleEndian(payload + 4, millionths);
    return CapSendMessage(socket, CAP_CMD_START_RECORD, payload, sizeof payload);
}

int CapStopRecord(CapSocket& socket, CapChannelTable& table) {
    table.StopRecording();
    const std::vector<uint8_t> payload = table.RecordedPayload();
    return CapSendMessage(socket, CAP_CMD_STOP_RECORD, payload.data(), payload.size());
}
