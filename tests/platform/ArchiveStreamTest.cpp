// SPDX-License-Identifier: MIT
// The memory device and the archive stream: bounds, directions, byte order, bulk transfer.
#include "NdbMemoryIODevice.h"
#include "NdbObjectArchive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vexa {
namespace {

// Puts a device over a small block, hands its address to an NdbObjectArchive and checks what
// integers and byte runs do at the edges of that block. A call goes from the archive to the
// device, so the tests look at the archive's result, the device's position and the block's own
// bytes. An archive built with false only borrows its device, so the device is declared first and
// outlives it. GuardedBlock reveals writes outside the block, and CountingDevice replaces memory
// where the number of calls or the device's lifetime matters.
constexpr char kGuard = 0x5A;

// A block of `size` bytes with guard bytes on both sides, to see that nothing outside the block
// is touched.
class GuardedBlock {
public:
    explicit GuardedBlock(std::size_t size, char fill = 0)
        : m_bytes(size + 2 * kGuardBytes, kGuard) {
        // Only the middle is overwritten, so 16 guard bytes stay on each side: a block of 6 lies
        // at indexes 16 to 21 of 38 bytes.
        std::fill(Data(), Data() + size, fill);
    }
    char* Data() { return m_bytes.data() + kGuardBytes; }
    std::size_t Size() const { return m_bytes.size() - 2 * kGuardBytes; }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < kGuardBytes; ++i) {
            // Checks front and back in step, from the outer ends inwards. A stray byte equal to
            // kGuard would go unseen, so test data should not use 0x5A.
            if (m_bytes[i] != kGuard || m_bytes[m_bytes.size() - 1 - i] != kGuard) {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr std::size_t kGuardBytes = 16;
    std::vector<char> m_bytes;
};

// Counts the calls that reach it, to see that a run travels in one call; destruction is
// reported through a flag.
class CountingDevice : public IIODevice {
public:
    // The flag is written from the destructor, so it must outlive the device.
    explicit CountingDevice(bool* pDestroyed = nullptr) : m_pDestroyed(pDestroyed) {}
    ~CountingDevice() override {
        if (m_pDestroyed != nullptr) {
            *m_pDestroyed = true;
        }
    }
    IOMode Mode() const override { return IOMode::Write; }
    std::size_t Read(char*, std::size_t) override { return 0; }
    // Accepts the whole count without looking at the data, so the archive never meets a short
    // write here.
    std::size_t Write(const char*, std::size_t count) override {
        ++calls;
        bytes += count;
        return count;
    }
    int calls = 0;
    std::size_t bytes = 0;

private:
    bool* m_pDestroyed;
};

TEST(ArchiveStreamTest, IntegersAreLittleEndianAndReadBack) {
    std::array<char, 8> block{};
    {
        NdbMemoryIODevice device(IOMode::Write, block.data(), block.size());
        NdbObjectArchive archive(&device, false);
        EXPECT_EQ(archive.GetIOStream(), &archive);
        EXPECT_TRUE(archive.GetIOStream()->WriteInt32(0x01020304));
        // -2 is 0xFFFFFFFE in two's complement, so its low byte FE comes first in the block.
        EXPECT_TRUE(archive.GetIOStream()->WriteInt32(-2));
        EXPECT_EQ(device.Position(), 8u);
    }
    const std::array<unsigned char, 8> expected{0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char>(block[i]), expected[i]) << "byte " << i;
    }
    // A device has one direction, so reading back takes a second one, which starts at the first
    // byte of the same block.
    NdbMemoryIODevice device(IOMode::Read, block.data(), block.size());
    NdbObjectArchive archive(&device, false);
    std::int32_t first = 0;
    std::int32_t second = 0;
    EXPECT_TRUE(archive.ReadInt32(first));
    EXPECT_TRUE(archive.ReadInt32(second));
    EXPECT_EQ(first, 0x01020304);
    EXPECT_EQ(second, -2);
}

TEST(ArchiveStreamTest, WritesStopAtTheEndOfTheBlock) {
    GuardedBlock block(6);
    NdbMemoryIODevice device(IOMode::Write, block.Data(), block.Size());
    NdbObjectArchive archive(&device, false);
    EXPECT_TRUE(archive.WriteInt32(1));
    // Two bytes are left for a four-byte integer. The write fails, yet the position checked below
    // is 6, so those two bytes are used up and the run that follows finds no room.
    EXPECT_FALSE(archive.WriteInt32(2));
    const char more[4] = {1, 2, 3, 4};
    EXPECT_EQ(archive.WriteBytes(more, 4), 0);
    EXPECT_EQ(device.Position(), 6u);
    EXPECT_TRUE(block.GuardsIntact());

    GuardedBlock bulk(10);
    NdbMemoryIODevice bulkDevice(IOMode::Write, bulk.Data(), bulk.Size());
    const std::vector<char> run(64, 'r');
    // A run, unlike an integer, may be cut: 64 bytes offered to a block of 10 give the result 10,
    // not a failure.
    EXPECT_EQ(NdbObjectArchive(&bulkDevice, false).WriteBytes(run.data(), 64), 10);
    EXPECT_EQ(std::string(bulk.Data(), 10), std::string(10, 'r'));
    EXPECT_TRUE(bulk.GuardsIntact());
}

TEST(ArchiveStreamTest, ReadsStopAtTheEndAndAShortIntegerLeavesTheVariable) {
    GuardedBlock block(7, 'b');
    NdbMemoryIODevice device(IOMode::Read, block.Data(), block.Size());
    NdbObjectArchive archive(&device, false);
    std::int32_t value = -1;
    EXPECT_TRUE(archive.ReadInt32(value));
    // Four bytes of 'b', 0x62 each, read the same in either byte order. Three bytes remain, one
    // too few for the next integer.
    EXPECT_EQ(value, 0x62626262);

    value = -1;
    EXPECT_FALSE(archive.ReadInt32(value));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(archive.ReadInt32(value));
    EXPECT_EQ(value, -1);

    // A fresh device starts at the first byte again. The 'z' filling shows that the buffer is
    // untouched past the 7 bytes delivered.
    std::vector<char> buffer(16, 'z');
    NdbMemoryIODevice again(IOMode::Read, block.Data(), block.Size());
    EXPECT_EQ(NdbObjectArchive(&again, false).ReadBytes(buffer.data(), 16), 7);
    EXPECT_EQ(std::string(buffer.data(), 16), std::string(7, 'b') + std::string(9, 'z'));
    EXPECT_TRUE(block.GuardsIntact());
}

TEST(ArchiveStreamTest, NothingMovesAgainstTheDirectionOrForNonPositiveCounts) {
    char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char buffer[8] = {};
    NdbMemoryIODevice reader(IOMode::Read, block, sizeof block);
    EXPECT_EQ(reader.Mode(), IOMode::Read);
    EXPECT_EQ(reader.Write(buffer, 8), 0u);
    NdbObjectArchive readArchive(&reader, false);
    EXPECT_FALSE(readArchive.WriteInt32(9));
    EXPECT_EQ(readArchive.ReadBytes(buffer, 0), 0);
    EXPECT_EQ(readArchive.ReadBytes(buffer, -5), 0);
    EXPECT_EQ(reader.Position(), 0u);

    NdbMemoryIODevice writer(IOMode::Write, block, sizeof block);
    EXPECT_EQ(writer.Read(buffer, 8), 0u);
    NdbObjectArchive writeArchive(&writer, false);
    std::int32_t value = 42;
    EXPECT_FALSE(writeArchive.ReadInt32(value));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(writeArchive.WriteBytes(buffer, -1), 0);
    // The buffer holds zeros, so a write that got through would have turned this 1 into 0.
    EXPECT_EQ(block[0], 1);

    // A null block counts as size 0 whatever size is passed, so the write has nowhere to go.
    NdbMemoryIODevice nullBlock(IOMode::Write, nullptr, 100);
    EXPECT_EQ(nullBlock.Size(), 0u);
    EXPECT_EQ(nullBlock.Write(buffer, 8), 0u);

    NdbObjectArchive noDevice(nullptr, false);
    EXPECT_FALSE(noDevice.WriteInt32(1));
    EXPECT_FALSE(noDevice.ReadInt32(value));
    EXPECT_EQ(noDevice.ReadBytes(buffer, 8), 0);
}

TEST(ArchiveStreamTest, ARunReachesTheDeviceInOneCall) {
    CountingDevice device;
    NdbObjectArchive archive(&device, false);
    const std::vector<char> run(1 << 20, 'x');
    EXPECT_EQ(archive.WriteBytes(run.data(), static_cast<std::int64_t>(run.size())),
              static_cast<std::int64_t>(run.size()));
    EXPECT_TRUE(archive.WriteInt32(5));
    // One call for the run and one for the integer; an integer sent byte by byte would make it 5.
    EXPECT_EQ(device.calls, 2);
    EXPECT_EQ(device.bytes, run.size() + 4);
}

TEST(ArchiveStreamTest, AnArchiveDeletesItsDeviceOnlyWhenItOwnsIt) {
    // Declared before the borrowed device, whose destructor still writes to it when the test ends.
    bool destroyed = false;
    CountingDevice borrowed(&destroyed);
    { NdbObjectArchive archive(&borrowed, false); }
    EXPECT_FALSE(destroyed);
    { NdbObjectArchive archive(new CountingDevice(&destroyed), true); }
    EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace vexa
