// SPDX-License-Identifier: MIT
// The archive's sink and source: neither moves outside its block, and each checksum is of the
// bytes as the store meant them and the load copied them, not of the block read again.
#include "ArchiveSink.h"
#include "ArchiveSource.h"
#include "DbObjectSerialiser.h"
#include "NdbObject.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {
namespace {

constexpr char kGuard = '#';

TEST(ArchiveSinkTest, FillsItsBlockAndSealsItWithTheChecksumOfWhatItWrote) {
    std::vector<char> block(4 + 2 + 300 + 8);
    ArchiveSink sink(block.data(), block.size());
    sink.PutLittleEndian32(0x01020304);
    sink.PutLittleEndian16(0xBEEF);
    const std::string run(300, 'r');
    sink.PutBytes(run.data(), run.size());
    ASSERT_TRUE(sink.Seal());
    EXPECT_EQ(block[0], 0x04);
    EXPECT_EQ(std::string(block.data() + 6, 300), run);
    std::uint64_t sealed = 0;
    for (int i = 7; i >= 0; --i) {
        sealed = (sealed << 8) | static_cast<unsigned char>(block[block.size() - 8 + i]);
    }
    EXPECT_EQ(sealed, XXH3_64bits(block.data(), block.size() - 8));
}

TEST(ArchiveSinkTest, NeverWritesPastItsBlockAndSaysSo) {
    for (const std::size_t put : {std::size_t{3}, std::size_t{100}}) {
        std::vector<char> buffer(64 + 16, kGuard);
        ArchiveSink sink(buffer.data() + 8, 64);
        const std::vector<char> bytes(put, 'x');
        for (int i = 0; i < 30; ++i) {
            sink.PutBytes(bytes.data(), bytes.size());
            sink.PutLittleEndian64(~std::uint64_t{0});
        }
        EXPECT_FALSE(sink.Seal()) << put;
        EXPECT_EQ(std::string(buffer.data(), 8), std::string(8, kGuard));
        EXPECT_EQ(std::string(buffer.data() + 72, 8), std::string(8, kGuard));
    }
}

TEST(ArchiveSinkTest, ABlockNotFilledExactlyIsNotSealed) {
    std::vector<char> block(16);
    ArchiveSink sink(block.data(), block.size());
    sink.PutLittleEndian32(7);
    EXPECT_FALSE(sink.Seal());
}

TEST(ArchiveSourceTest, TakesNothingPastItsBlock) {
    const std::vector<char> block{1, 2, 3, 4, 5};
    ArchiveSource source(block.data(), block.size());
    std::uint64_t wide = 0;
    EXPECT_FALSE(source.TakeLittleEndian64(wide));
    EXPECT_EQ(source.Remaining(), 5u);
    std::uint32_t value = 0;
    ASSERT_TRUE(source.TakeLittleEndian32(value));
    EXPECT_EQ(value, 0x04030201u);
    char pair[2];
    EXPECT_FALSE(source.TakeBytes(pair, 2));
    std::vector<char> appended;
    EXPECT_FALSE(source.AppendTo(appended, 2));
    EXPECT_TRUE(appended.empty());
    EXPECT_EQ(source.Remaining(), 1u);
}

// The checksum is fed from the copies: a block changed after its bytes were taken (another
// process writing into a segment, say) does not change it.
TEST(ArchiveSourceTest, TheChecksumIsOfTheBytesAsTheyWereTaken) {
    std::vector<char> block(200000);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 7 + 1);
    }
    const std::uint64_t expected = XXH3_64bits(block.data(), block.size());
    ArchiveSource source(block.data(), block.size());
    std::uint8_t byte = 0;
    std::uint16_t half = 0;
    std::vector<char> small(10);
    std::vector<char> large;
    ASSERT_TRUE(source.TakeByte(byte));
    ASSERT_TRUE(source.TakeLittleEndian16(half));
    ASSERT_TRUE(source.TakeBytes(small.data(), small.size()));
    ASSERT_TRUE(source.AppendTo(large, 150000));
    const std::size_t taken = block.size() - source.Remaining();
    for (std::size_t i = 0; i < taken; ++i) {
        block[i] = '\0';
    }
    EXPECT_EQ(large[149999], static_cast<char>((13 + 149999) * 7 + 1));
    source.SkipRest();
    EXPECT_EQ(source.Checksum(), expected);
}

TEST(DbObjectSerialiserTest, StoresOnlyIntoABlockOfTheSizeItMeasured) {
    NdbObject object;
    object.SetField(L"n", std::int64_t{1});
    DbObjectSerialiser serialiser;
    std::wstring error;
    std::vector<char> block(64, kGuard);
    EXPECT_FALSE(serialiser.StoreInto(block.data(), block.size(), error));
    ASSERT_TRUE(serialiser.Measure(&object, error));
    ASSERT_TRUE(serialiser.Prepare(error));
    ASSERT_NE(serialiser.Size(), block.size());
    error.clear();
    EXPECT_FALSE(serialiser.StoreInto(block.data(), block.size(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(block, std::vector<char>(64, kGuard));
    block.resize(serialiser.Size());
    EXPECT_TRUE(serialiser.StoreInto(block.data(), block.size(), error));
}

}  // namespace
}  // namespace vexa
