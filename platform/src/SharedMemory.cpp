/*
 * Wraps one POSIX shared-memory mapping. open creates or opens a named block, makes sure it is at
 * least the requested size, maps it and closes the descriptor, so only the address and length are
 * kept. The object alone owns that mapping: moves hand it over, and close or the destructor unmaps
 * it. The name itself lives on until unlink.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace orra::platform {
namespace {

constexpr mode_t kMode = 0600;

// "table" becomes "/table", and an empty name becomes "/", matching the leading slash shm_open
// names use.
std::string withLeadingSlash(std::string name) {
    if (name.empty() || name.front() != '/') {
        name.insert(name.begin(), '/');
    }
    return name;
}

}  // namespace

std::string SharedMemory::nameTableName() {
    const char* name = std::getenv("LUMIS_ORRA_SHM_NAME");
    if (name == nullptr || name[0] == '\0') {
        return "/Maya_Unix_Socket_Share";
    }
    return withLeadingSlash(name);
}

SharedMemory::~SharedMemory() {
    close();
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

int SharedMemory::open(const std::string& name, std::size_t size, OpenMode mode, bool* created) {
    close();
    if (created != nullptr) {
        *created = false;
    }
    if (size == 0) {
        return EINVAL;
    }
    const std::string path = withLeadingSlash(name);
    bool madeHere = false;
    int fd = -1;
    if (mode == OpenMode::OpenOrCreate) {
        // O_EXCL makes this call tell a new block apart from an existing one. On EEXIST it falls
        // through to the plain open below, so madeHere is true only for the caller that really
        // created the block.
        fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, kMode);
        madeHere = fd >= 0;
        if (fd < 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (fd < 0) {
        fd = shm_open(path.c_str(), O_RDWR, kMode);
        if (fd < 0) {
            return errno;
        }
    }
    // A block another process has only just created may still have size 0; growing it here
    // (never shrinking) keeps every byte we map backed, so a read cannot fault.
    struct stat info {};
    // For example, a 3740-byte request on a 0-byte block truncates it up to 3740. A 4096-byte
    // block is left at 4096, and only 3740 bytes of it are mapped.
    if (fstat(fd, &info) != 0 || (static_cast<std::size_t>(info.st_size) < size &&
                                  ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        const int error = errno;
        ::close(fd);
        // Only a block this call created is unlinked on failure, so a failed open never removes a
        // block another process made.
        if (madeHere) {
            shm_unlink(path.c_str());
        }
        return error;
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is saved before close, which may overwrite it.
    const int mapError = errno;
    ::close(fd);
    if (mapped == MAP_FAILED) {
        if (madeHere) {
            shm_unlink(path.c_str());
        }
        return mapError;
    }
    data_ = static_cast<unsigned char*>(mapped);
    size_ = size;
    if (created != nullptr) {
        *created = madeHere;
    }
    return 0;
}

void SharedMemory::close() {
    if (data_ != nullptr) {
        munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
}

int SharedMemory::unlink(const std::string& name) {
    return shm_unlink(withLeadingSlash(name).c_str()) == 0 ? 0 : errno;
}

}  // namespace orra::platform
