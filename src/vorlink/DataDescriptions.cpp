/*
 * Unpacks a model-definitions payload into a DataDescriptions table and frees such tables.
 * UnpackModelDefinitions copies the payload and walks it with a ByteReader through ReadEntries,
 * where each entry's type word selects a reader for marker sets, rigid bodies, skeletons, force
 * plates or devices; the protocol's major version decides which rigid-body fields exist. Each
 * entry's object is allocated into the table before its reader runs, so on failure the table's
 * destructor frees whatever was built. Counts are checked against fixed limits or the bytes
 * remaining before anything is sized from them.
 */
#include "vorlink/DataDescriptions.h"

#include <cstring>
#include <memory>
#include <new>

#include "vorlink/ByteReader.h"
#include "vorlink/VorlinkLog.h"

using vorlink_detail::ByteReader;

// markerCount is set only once the value-initialised pointer array exists, so a set whose reading
// stopped part-way holds nulls in its tail, which delete[] accepts.
MarkerSetDescription::~MarkerSetDescription() {
    if (markerNames != nullptr) {
        for (int32_t i = 0; i < markerCount; ++i) {
            delete[] markerNames[i];
        }
        delete[] markerNames;
    }
}

// Also runs for each rigid body inside a skeleton, whose marker arrays ReadRigidBodyBody allocates
// the same way.
RigidBodyDescription::~RigidBodyDescription() {
    delete[] markerPositions;
    delete[] markerLabels;
}

// ReadEntries fills only the slot matching an entry's type, so deleting all five pointers per
// entry frees exactly what was built.
DataDescriptions::~DataDescriptions() {
    for (DataDescription& entry : descriptions) {
        delete entry.markerSet;
        delete entry.rigidBody;
        delete entry.skeleton;
        delete entry.forcePlate;
        delete entry.device;
    }
}

namespace {

// Shared by every read that runs past the payload's end.
const char kBytesExceeded[] = "[Client] Model definitions exceed their payload.";

// Logs at Error and returns false, so a reader can fail in one statement.
bool Fail(const char* text) {
    LogMessage(kVorlinkLogError, "%s", text);
    return false;
}

// A negative count turns into a large unsigned value, so the one comparison also rejects it: -1
// becomes 4294967295, above kMaxDescriptionChannels.
bool ReadChannelNames(ByteReader& in, int32_t& countOut, char (*names)[256]) {
    int32_t count = 0;
    if (!in.ReadI32(count)) {
        return Fail(kBytesExceeded);
    }
    if (static_cast<uint32_t>(count) > kMaxDescriptionChannels) {
        return Fail("[Client] Model definition channel count out of range.");
    }
    // Written only after the range check, so a rejected count never reaches the table.
    countOut = count;
    for (int32_t i = 0; i < count; ++i) {
        if (!in.ReadText(names[i], 256)) {
            return Fail(kBytesExceeded);
        }
    }
    return true;
}

bool ReadRigidBodyBody(ByteReader& in, int major, RigidBodyDescription& body) {
    // The name exists only from major version 2 on; earlier payloads start with the id.
    if (major >= 2 && !in.ReadText(body.name, sizeof body.name)) {
        return Fail(kBytesExceeded);
    }
    // These results are not checked one by one; the in.Failed() check below covers them.
    in.ReadI32(body.id);
    in.ReadI32(body.parentId);
    in.ReadF32(body.offsetX);
    in.ReadF32(body.offsetY);
    in.ReadF32(body.offsetZ);
    // Marker arrays exist only from major version 3 on.
    if (major >= 3) {
        int32_t markers = 0;
        if (!in.ReadI32(markers)) {
            return Fail(kBytesExceeded);
        }
        // Each marker brings 16 bytes; a count the payload cannot hold is not allocated.
        if (markers < 0 || static_cast<size_t>(markers) > in.Remaining() / 16) {
            return Fail("[Client] Model definition marker count out of range.");
        }
        // With 40 bytes left, at most 2 markers pass (40 / 16 = 2); a count of 3 is refused before
        // anything is allocated.
        body.markerCount = markers;
        if (markers > 0) {
            body.markerPositions = new (std::nothrow) float[markers][3];
            body.markerLabels = new (std::nothrow) int32_t[markers];
            // When only one allocation succeeded, the body keeps it and the destructor frees it
            // with the table.
            if (body.markerPositions == nullptr || body.markerLabels == nullptr) {
                return Fail("[Client] Out of memory for model definitions.");
            }
            // All positions come first, three floats each, then all labels, matching the payload's
            // order.
            for (int32_t i = 0; i < markers; ++i) {
                in.ReadF32(body.markerPositions[i][0]);
                in.ReadF32(body.markerPositions[i][1]);
                in.ReadF32(body.markerPositions[i][2]);
            }
            for (int32_t i = 0; i < markers; ++i) {
                in.ReadI32(body.markerLabels[i]);
            }
        }
    }
    if (in.Failed()) {
        return Fail(kBytesExceeded);
    }
    return true;
}

bool ReadMarkerSet(ByteReader& in, MarkerSetDescription& set) {
    int32_t markers = 0;
    if (!in.ReadText(set.name, sizeof set.name) || !in.ReadI32(markers)) {
        return Fail(kBytesExceeded);
    }
    // Every name is at least its NUL.
    if (markers < 0 || static_cast<size_t>(markers) > in.Remaining()) {
        return Fail("[Client] Model definition marker count out of range.");
    }
    // A count of 0 leaves markerNames unallocated.
    if (markers == 0) {
        return true;
    }
    set.markerNames = new (std::nothrow) char*[markers]();
    if (set.markerNames == nullptr) {
        return Fail("[Client] Out of memory for model definitions.");
    }
    set.markerCount = markers;
    for (int32_t i = 0; i < markers; ++i) {
        set.markerNames[i] = new (std::nothrow) char[256]();
        if (set.markerNames[i] == nullptr) {
            return Fail("[Client] Out of memory for model definitions.");
        }
        if (!in.ReadText(set.markerNames[i], 256)) {
            return Fail(kBytesExceeded);
        }
    }
    return true;
}

// Every rigid body is read in the stand-alone rigid-body format, under the same major version.
bool ReadSkeleton(ByteReader& in, int major, SkeletonDescription& skeleton) {
    int32_t bodies = 0;
    if (!in.ReadText(skeleton.name, sizeof skeleton.name)) {
        return Fail(kBytesExceeded);
    }
    in.ReadI32(skeleton.id);
    if (!in.ReadI32(bodies)) {
        return Fail(kBytesExceeded);
    }
    // The unsigned comparison also rejects negative counts, so only 0 to
    // kMaxSkeletonDescriptionBodies bodies are read into rigidBodies.
    if (static_cast<uint32_t>(bodies) > kMaxSkeletonDescriptionBodies) {
        return Fail("[Client] Model definition skeleton rigid body count out of range.");
    }
    skeleton.rigidBodyCount = bodies;
    for (int32_t i = 0; i < bodies; ++i) {
        // The first failing body ends the whole unpack; its reader has already logged why.
        if (!ReadRigidBodyBody(in, major, skeleton.rigidBodies[i])) {
            return false;
        }
    }
    return true;
}

// Returns !in.Failed(), which ReadForcePlate ignores, relying on its own check after plateType.
bool ReadWords(ByteReader& in, uint32_t* words, int count) {
    for (int i = 0; i < count; ++i) {
        in.ReadU32(words[i]);
    }
    return !in.Failed();
}

bool ReadForcePlate(ByteReader& in, ForcePlateDescription& plate) {
    in.ReadI32(plate.id);
    if (!in.ReadText(plate.serialNo, sizeof plate.serialNo)) {
        return Fail(kBytesExceeded);
    }
    // These 5 + 144 + 12 words are read raw and checked together with the two fields after them.
    ReadWords(in, plate.header, 5);
    ReadWords(in, plate.calibration, 144);
    ReadWords(in, plate.corners, 12);
    in.ReadI32(plate.plateType);
    in.ReadI32(plate.channelDataType);
    if (in.Failed()) {
        return Fail(kBytesExceeded);
    }
    return ReadChannelNames(in, plate.channelCount, plate.channelNames);
}

bool ReadDevice(ByteReader& in, DeviceDescription& device) {
    in.ReadI32(device.id);
    if (!in.ReadText(device.name, sizeof device.name) ||
        !in.ReadText(device.serialNo, sizeof device.serialNo)) {
        return Fail(kBytesExceeded);
    }
    in.ReadI32(device.deviceType);
    in.ReadI32(device.channelDataType);
    if (in.Failed()) {
        return Fail(kBytesExceeded);
    }
    return ReadChannelNames(in, device.channelCount, device.channelNames);
}

// Allocating straight into the entry's slot gives the table ownership before the reader runs, so a
// later failure still frees it; logs and returns null when out of memory.
template <typename T>
T* Make(T*& slot) {
    slot = new (std::nothrow) T();
    if (slot == nullptr) {
        Fail("[Client] Out of memory for model definitions.");
    }
    return slot;
}

bool ReadEntries(ByteReader& in, int major, DataDescriptions& table) {
    int32_t count = 0;
    if (!in.ReadI32(count)) {
        return Fail(kBytesExceeded);
    }
    // The unsigned cast rejects negative counts too: -1 becomes 4294967295, above
    // kMaxDataDescriptions.
    if (static_cast<uint32_t>(count) > kMaxDataDescriptions) {
        return Fail("[Client] Model definition count out of range.");
    }
    // Set before the entries are read, so the destructor of a partly built table walks the same
    // entries.
    table.count = count;
    bool unknownSeen = false;
    int32_t unknownType = 0;
    for (int32_t i = 0; i < count; ++i) {
        DataDescription& entry = table.descriptions[i];
        if (unknownSeen) {
            // An unknown body has no known length, so the cursor stays put and every later
            // entry reads the same type word again.
            entry.type = unknownType;
            continue;
        }
        if (!in.ReadI32(entry.type)) {
            return Fail(kBytesExceeded);
        }
        bool ok = true;
        switch (entry.type) {
            case Descriptor_MarkerSet:
                ok = Make(entry.markerSet) != nullptr && ReadMarkerSet(in, *entry.markerSet);
                break;
            case Descriptor_RigidBody:
                ok = Make(entry.rigidBody) != nullptr &&
                     ReadRigidBodyBody(in, major, *entry.rigidBody);
                break;
            case Descriptor_Skeleton:
                ok = Make(entry.skeleton) != nullptr && ReadSkeleton(in, major, *entry.skeleton);
                break;
            case Descriptor_ForcePlate:
                ok = Make(entry.forcePlate) != nullptr && ReadForcePlate(in, *entry.forcePlate);
                break;
            case Descriptor_Device:
                ok = Make(entry.device) != nullptr && ReadDevice(in, *entry.device);
                break;
            default:
                unknownSeen = true;
                unknownType = entry.type;
                // The type word was read once; later entries re-read it from the same place.
                break;
        }
        // Any failing reader ends the unpack; UnpackModelDefinitions then discards the partial
        // table.
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Null for null inputs, a first version byte of 0, a negative length, an allocation failure or any
// reader failure; otherwise the caller owns the returned table. The first version byte is the
// major version the readers branch on.
DataDescriptions* UnpackModelDefinitions(const uint8_t* payload, int nDataBytes,
                                         const uint8_t* protocolVersion) {
    if (payload == nullptr || protocolVersion == nullptr || protocolVersion[0] == 0 ||
        nDataBytes < 0) {
        return nullptr;
    }
    std::unique_ptr<DataDescriptions> table(new (std::nothrow) DataDescriptions());
    // The payload is walked in a private copy, so the receive buffer can take the next
    // datagram while the table is built.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[nDataBytes > 0 ? nDataBytes : 1]);
    if (table == nullptr || copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy.get(), payload, static_cast<size_t>(nDataBytes));
    ByteReader in(copy.get(), static_cast<size_t>(nDataBytes));
    if (!ReadEntries(in, protocolVersion[0], *table)) {
        return nullptr;
    }
    // Ownership passes to the caller only after every entry was read.
    return table.release();
}
