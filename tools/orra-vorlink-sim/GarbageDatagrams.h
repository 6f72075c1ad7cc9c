#pragma once

// Malformed datagrams for soak runs (orra-vorlink-sim --garbage PCT): a client must drop each
// of them and go on with the good frames around them. Deterministic for a given seed, so a
// failing run can be repeated.

#include <cstdint>
#include <vector>

class GarbageDatagrams {
  public:
    // percent: the share of streamed datagrams that are malformed, 0 to 100.
    explicit GarbageDatagrams(double percent, uint64_t seed = 0x6f727261u);

    // Whether the next streamed datagram is a malformed one.
    bool Due();
    // A malformed datagram made from frame, the whole VLK_FRAMEOFDATA datagram of a good frame
    // (header and payload) as packed for the announced protocol. The kinds take turns:
    // truncated, a count past capacity, random bytes, a message id the data channel does not
    // carry.
    void Make(const std::vector<uint8_t>& frame, std::vector<uint8_t>* out);

  private:
    uint64_t Next();  // xorshift64*

    uint64_t threshold_;  // Due() when Next() falls below it
    uint64_t state_;
    unsigned kind_ = 0;
};
