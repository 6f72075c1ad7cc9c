#include "GarbageDatagrams.h"

#include <algorithm>
#include <cstring>

#include "vorlink/VorlinkMessages.h"

namespace {

constexpr size_t kHeader = 4;     // message id, payload bytes
constexpr size_t kEndMarker = 4;  // closes every frame payload
// Payload offsets of a frame without markers: frame number, marker-set count, other-marker
// count, rigid-body count.
constexpr size_t kMarkerSetCount = 4;
constexpr size_t kRigidBodyCount = 12;

void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xff);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

int32_t GetI32(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

}  // namespace

GarbageDatagrams::GarbageDatagrams(double percent, uint64_t seed) : state_(seed | 1u) {
    const double share = std::clamp(percent, 0.0, 100.0) / 100.0;
    threshold_ = share >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(share * 18446744073709551616.0);
}

uint64_t GarbageDatagrams::Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
}

bool GarbageDatagrams::Due() {
    return threshold_ != 0 && Next() < threshold_;
}

void GarbageDatagrams::Make(const std::vector<uint8_t>& frame, std::vector<uint8_t>* out) {
    std::vector<uint8_t>& bytes = *out;
    bytes = frame;
    const size_t payload = frame.size() > kHeader ? frame.size() - kHeader : 0;
    switch (kind_++ % 4) {
        case 0: {
            // Cut anywhere before the payload's 4-byte end-of-data marker (which a client
            // counts but need not read), the header telling the cut length.
            const size_t keep = payload > kEndMarker ? Next() % (payload - kEndMarker) : 0;
            bytes.resize(kHeader + keep);
            PutU16(bytes, 2, static_cast<uint16_t>(keep));
            break;
        }
        case 1: {
            // A count no frame can hold: marker sets, or rigid bodies when the frame has no
            // markers before them.
            const bool bodies = payload >= kRigidBodyCount + 4 &&
                                GetI32(bytes, kHeader + kMarkerSetCount) == 0 &&
                                GetI32(bytes, kHeader + kMarkerSetCount + 4) == 0;
            const int32_t counts[] = {1001, 0x7fffffff, -1, 65536};
            const int32_t count = counts[Next() % 4];
            if (bodies && (Next() & 1)) {
                PutI32(bytes, kHeader + kRigidBodyCount, count);
            } else if (payload >= kMarkerSetCount + 4) {
                PutI32(bytes, kHeader + kMarkerSetCount, count);
            }
            break;
        }
        case 2: {
            // Random bytes, the header's length never matching what was sent.
            const size_t size = kHeader + Next() % 512;
            bytes.resize(size);
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(Next() >> 56);
            }
            PutU16(bytes, 2, static_cast<uint16_t>(size - kHeader + 1 + Next() % 64));
            break;
        }
        default: {
            // A good frame under an id the data channel does not carry.
            const uint16_t ids[] = {VLK_MODELDEF, VLK_RESPONSE, 6, 9, 999, 0xffff};
            PutU16(bytes, 0, ids[Next() % 6]);
            break;
        }
    }
}
