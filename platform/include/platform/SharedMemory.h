#pragma once

#include <cstddef>
#include <string>

namespace orra::platform {

// A named block of shared memory (POSIX shm_open, mode 0600), mapped readable and writable.
// Windows drops such a block with its last handle; a POSIX block stays until unlink(), so its
// contents outlive the processes that used it. One owner thread per object.
class SharedMemory {
  public:
    // Size of the capture server's shared name table.
    static constexpr std::size_t kNameTableSize = 3740;

    // Name of the shared name table: LUMIS_ORRA_SHM_NAME when set and not empty (tests), else
    // "/Maya_Unix_Socket_Share". Always begins with "/".
    static std::string nameTableName();

    enum class OpenMode { OpenExisting, OpenOrCreate };

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;

    // Opens (or with OpenOrCreate creates, zero-filled) the block and maps size bytes of it; an
    // existing block that is smaller is grown (zero-filled) first, so every mapped byte is backed.
    // *created (optional) tells whether this call created it. Closes whatever was open before.
    // Returns 0, or the errno of the failing step (ENOENT: OpenExisting and no such block).
    [[nodiscard]] int open(const std::string& name, std::size_t size, OpenMode mode,
                           bool* created = nullptr);
    void close();

    bool isOpen() const { return data_ != nullptr; }
    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Removes the name; mappings that are open stay valid. Returns 0 or errno.
    static int unlink(const std::string& name);

  private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace orra::platform
