/*
 * Tests SharedMemory over named POSIX shared-memory blocks: creation, sharing between two opens,
 * growing a block left too small, and how the name table's name follows the environment. The
 * fixture takes a block name from the pid and unlinks it before and after each test, so a block
 * left by a crashed run or a concurrent program cannot change the results.
 */
#include "platform/SharedMemory.h"

#include "EnvironmentOverride.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace orra::platform {
namespace {

using testing::EnvironmentOverride;

// A block name of this test's own, removed before and after.
class SharedMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { SharedMemory::unlink(name_); }
    void TearDown() override { SharedMemory::unlink(name_); }
    const std::string name_ = "/orra_platform_test_" + std::to_string(getpid());
};

TEST_F(SharedMemoryTest, CreatesZeroedBlockThatASecondOpenSharesAndMissingBlockFails) {
    SharedMemory missing;
    // OpenExisting on a missing block returns the errno value and leaves the object closed.
    EXPECT_EQ(
        missing.open(name_, SharedMemory::kNameTableSize, SharedMemory::OpenMode::OpenExisting),
        ENOENT);
    EXPECT_FALSE(missing.isOpen());

    SharedMemory first;
    bool created = false;
    ASSERT_EQ(first.open(name_, SharedMemory::kNameTableSize, SharedMemory::OpenMode::OpenOrCreate,
                         &created),
              0);
    EXPECT_TRUE(created);
    // The last byte, at 3739, is used below to show the whole block is shared.
    ASSERT_EQ(first.size(), 3740u);
    EXPECT_TRUE(std::all_of(first.data(), first.data() + first.size(),
                            [](unsigned char byte) { return byte == 0; }));
    // Marked through the first mapping so the second open can be shown to see the same bytes, not
    // a new zeroed block.
    first.data()[3739] = 0x5a;

    SharedMemory second;
    ASSERT_EQ(second.open(name_, SharedMemory::kNameTableSize, SharedMemory::OpenMode::OpenOrCreate,
                          &created),
              0);
    EXPECT_FALSE(created);
    EXPECT_EQ(second.data()[3739], 0x5a);
    second.data()[0] = 7;
    EXPECT_EQ(first.data()[0], 7);

    struct stat info {};
    // Opened with shm_open directly so the mode checked is the block's own; 0600 gives read and
    // write to the owner alone.
    const int fd = shm_open(name_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SharedMemoryTest, TooSmallExistingBlockIsGrownSoEveryMappedByteIsBacked) {
    // O_EXCL makes this test the block's creator; it is never sized, so it stays at 0 bytes.
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);  // size 0, as a creator that has not sized it yet leaves it

    SharedMemory block;
    // Even OpenExisting must size the block up to the requested length, since touching mapped
    // bytes beyond an object's size raises SIGBUS.
    ASSERT_EQ(block.open(name_, SharedMemory::kNameTableSize, SharedMemory::OpenMode::OpenExisting),
              0);
    block.data()[SharedMemory::kNameTableSize - 1] = 1;  // faults if the tail were not backed
    EXPECT_EQ(block.data()[SharedMemory::kNameTableSize - 1], 1);
}

TEST(SharedMemoryNameTest, NameTableNameFollowsTheEnvironment) {
    {
        EnvironmentOverride env("LUMIS_ORRA_SHM_NAME", std::nullopt);
        EXPECT_EQ(SharedMemory::nameTableName(), "/Maya_Unix_Socket_Share");
    }
    {
        // A name given without a leading slash gets one, as shm_open names need.
        EnvironmentOverride env("LUMIS_ORRA_SHM_NAME", std::string("orra_elsewhere"));
        EXPECT_EQ(SharedMemory::nameTableName(), "/orra_elsewhere");
    }
}

}  // namespace
}  // namespace orra::platform
