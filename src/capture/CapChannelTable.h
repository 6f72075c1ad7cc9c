#pragma once

// The capture server's channels: the channel table the client reads (record 0 the root, then
// one record per channel in creation order), the packed value buffer a data reply sends, and the
// record buffer that collects samples while the client records. The table outlives connections:
// a later client finds the channels already defined. It is open to new channels until the first
// value is stored, and frozen from then on.
//
// One thread at a time (the capture-server thread). Results: 0 success, -1 failure.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/CapProtocol.h"

// A channel, by its index in the table; 0 (the root) stands for "no channel".
using CapChannel = int32_t;
constexpr CapChannel kCapNoChannel = 0;

constexpr std::size_t kCapChannelRecordBytes = 96;
constexpr std::size_t kCapChannelNameBytes = 32;
constexpr std::size_t kCapChannelInfoHeaderBytes = 40;
constexpr int32_t kCapTableGrowth = 200;  // records added whenever the table is full
// A START_RECORD asking for more than this (or a negative size) fails as an allocation would.
constexpr int32_t kCapMaxRecordBufferBytes = 64 << 20;

// The rates and fixed values of the channel-info header.
struct CapChannelInfoRates {
    double lowest = 1.0;
    double highest = 100.0;
    double third = 100.0;
    int32_t fixedA = 524288;
    int32_t fixedB = 1;
};

class CapChannelTable {
  public:
    // recordBufferLimit: the largest record buffer a START_RECORD may ask for (bytes, at most
    // kCapMaxRecordBufferBytes); fuzzing keeps it small so that an accepted request stays cheap.
    explicit CapChannelTable(int32_t recordBufferLimit = kCapMaxRecordBufferBytes);
    CapChannelTable(const CapChannelTable&) = delete;
    CapChannelTable& operator=(const CapChannelTable&) = delete;
    CapChannelTable(CapChannelTable&&) noexcept = default;
    CapChannelTable& operator=(CapChannelTable&&) noexcept = default;

    bool Exists() const { return !records_.empty(); }
    bool HasValueBuffer() const { return built_; }
    // Records including the root (0 before the first channel).
    int32_t RecordCount() const { return static_cast<int32_t>(records_.size()); }
    // Records allocated: 200, 400, ...
    int32_t RecordCapacity() const { return capacity_; }
    bool Recording() const { return recording_; }
    int32_t RecordBufferBytes() const { return recordBytes_; }
    // Packed value buffer as sent (network order).
    const std::vector<uint8_t>& PackedValues() const { return packed_; }

    // Adds a channel of valueCount values per sample (0 or more) named name (cut to 32 bytes).
    // kCapNoChannel when values were already stored or the count is negative.
    CapChannel CreateChannel(const char* name, int32_t type, int32_t valueCount);
    // Stores one sample of the channel's value count; see CapStoreValues.
    int StoreValues(CapChannel channel, const float* values);

    // The channel info payload: 40-byte header and 96 bytes per record.
    std::vector<uint8_t> ChannelInfoPayload(const CapChannelInfoRates& rates) const;
    // Starts recording with a record buffer of bufferBytes, divided among the channels. Fails
    // before the first stored value, for a size outside 0..64 MiB (the limit) or one that cannot
    // be had, and when no channel holds values. A size refused or not had drops the buffer (size
    // 0) and with it every stored count: a stop then sends empty channels.
    int StartRecording(int32_t bufferBytes);
    // Appends the channels' current values to the record buffer; see CapRecordSample.
    int RecordSample();
    // Stops recording. The stored counts stay until the next start.
    void StopRecording() { recording_ = false; }
    // The recorded-data payload: for every channel its index, its stored count and the stored
    // values, oldest first (network order).
    std::vector<uint8_t> RecordedPayload() const;
    // Values stored for the channel in the current or last record run (0 for an unknown one).
    int32_t RecordedCount(CapChannel channel) const;

  private:
    struct Record {
        int32_t index = 0;
        int32_t parent = 0;
        int32_t firstChild = -1;
        int32_t nextSibling = -1;
        char name[kCapChannelNameBytes] = {};
        int32_t type = 0;
        int32_t valueCount = 0;
        // Bookkeeping, never sent.
        std::size_t slot = 0;  // byte offset of the values in packed_; 0: none
        int64_t recordStart = 0;
        int64_t recordCapacity = 0;  // in values
        int64_t recordStored = 0;
    };

    void BuildValueBuffer();
    // Frees the record buffer and empties every channel's share of it.
    void DropRecordBuffer();

    std::vector<Record> records_;
    int32_t capacity_ = 0;
    int32_t lastChannel_ = -1;  // tail of the root's chain, -1 while there is none
    std::vector<uint8_t> packed_;
    bool built_ = false;  // packed_ laid out (it stays empty when no channel holds values)
    std::unique_ptr<float[]> recordBuffer_;  // host order
    int32_t recordBytes_ = 0;
    int32_t recordLimit_ = kCapMaxRecordBufferBytes;
    bool recording_ = false;
};

// Adds a channel; see CapChannelTable::CreateChannel.
CapChannel CapCreateChannel(CapChannelTable& table, const char* name, int32_t type,
                            int32_t valueCount);

// Stores one sample into the channel's place in the packed value buffer, the one way values
// enter the channels. The buffer is laid out on the first call from the channels that exist
// then. A sample of four values or more ends in a quaternion, which is normalised ((1, 0, 0, 0)
// when it has no length). A null channel or null values does nothing (0); a channel without a
// place fails. Storing never records: see CapRecordSample.
int CapStoreValues(CapChannelTable& table, CapChannel channel, const float* values);

// While recording, appends every channel's current values (host order) to its share of the
// record buffer: one sample. The client keys sample k at k / rate seconds after the start, so the
// server takes exactly one per record period, however many frames or data requests came in
// between. 0 when every channel took the sample; 1 when one had no room left (that channel drops
// it) or recording is off.
int CapRecordSample(CapChannelTable& table);

// Replies ----------------------------------------------------------------------------------------

// Channel info (code 4).
int CapSendChannelInfo(CapSocket& socket, const CapChannelTable& table,
                       const CapChannelInfoRates& rates);
// Data reply (code 5): the packed value buffer. Fails before the first stored value.
int CapData(CapSocket& socket, const CapChannelTable& table);
// CapData with an information report (CapLog's "prefix: report") ahead of it, both in one send
// so that the client reads them together. Without values only the report goes out, and -1.
int CapDataAfterReport(CapSocket& socket, const CapChannelTable& table, const char* prefix,
                       const char* report);
// Starts recording into a buffer of bufferBytes; -1 when recording cannot start (the client
// then gets no reply).
int CapStartRecord(CapChannelTable& table, int32_t bufferBytes);
// The start-record reply (code 6): the clamped rate's whole part and millionths, in little-endian
// order.
int CapSendStartRecordReply(CapSocket& socket, double rate);
// Stops recording and replies (code 7) with the recorded values.
int CapStopRecord(CapSocket& socket, CapChannelTable& table);
