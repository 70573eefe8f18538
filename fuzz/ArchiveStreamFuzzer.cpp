// SPDX-License-Identifier: MIT
// Fuzzes the archive stream's readers over a memory device holding arbitrary bytes: the reads that
// NdbObjectSharedMemory::Read makes over a segment whose content nobody controls.
//
// Input: one byte giving the number of operations (at most 64), that many operation bytes, and
// then the device's block, held in a buffer of exactly its size so that any access past it is an
// AddressSanitizer report. Each operation byte picks a 32-bit read, or a byte read of a small,
// huge or negative count. Every answer is checked against a model of the block: the values and
// bytes read, how many bytes moved, that bytes of the caller's buffer past those read stay as they
// were, and that the device's position never passes its size. The same script then writes into a
// block of the same size, which must fill exactly up to its end and no further.
#include "FuzzCheck.h"
#include "NdbMemoryIODevice.h"
#include "NdbObjectArchive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kMaxOperations = 64;
constexpr char kUntouched = '\x5A';

enum class Operation { ReadInt32, SmallCount, HugeCount, NegativeCount };

Operation KindOf(std::uint8_t code) { return static_cast<Operation>(code & 3); }

// The stream count an operation byte asks for.
std::int64_t CountOf(std::uint8_t code) {
    const std::int64_t amount = code >> 2;
    switch (KindOf(code)) {
    case Operation::ReadInt32: return 4;
    case Operation::SmallCount: return amount;
    case Operation::HugeCount:
        return amount % 2 == 0 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << 40);
    case Operation::NegativeCount: return -amount;
    }
    return 0;
}

std::uint32_t LittleEndianAt(const std::vector<char>& block, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(block[at + i]);
    }
    return value;
}

// A byte read of `count` into a buffer big enough for what the block can still give, plus a
// margin that must stay untouched.
void CheckByteRead(vexa::IIOStream& stream, const std::vector<char>& block, std::size_t& position,
                   std::int64_t count) {
    const std::size_t remaining = block.size() - position;
    const std::size_t expected =
        count <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(count), remaining);
    std::vector<char> buffer(expected + 16, kUntouched);
    const std::int64_t moved = stream.ReadBytes(buffer.data(), count);
    FUZZ_CHECK(moved == static_cast<std::int64_t>(expected));
    FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + expected, block.begin() + position));
    FUZZ_CHECK(std::all_of(buffer.begin() + expected, buffer.end(),
                           [](char byte) { return byte == kUntouched; }));
    position += expected;
}

void CheckInt32Read(vexa::IIOStream& stream, const std::vector<char>& block,
                    std::size_t& position) {
    constexpr std::int32_t kSentinel = 0x13579BDF;
    std::int32_t value = kSentinel;
    const bool read = stream.ReadInt32(value);
    const std::size_t remaining = block.size() - position;
    if (remaining >= 4) {
        FUZZ_CHECK(read);
        FUZZ_CHECK(static_cast<std::uint32_t>(value) == LittleEndianAt(block, position));
        position += 4;
    } else {
        FUZZ_CHECK(!read);
        FUZZ_CHECK(value == kSentinel);
        position += remaining;
    }
}

void ReplayReads(const std::vector<std::uint8_t>& script, std::vector<char>& block) {
    vexa::NdbMemoryIODevice device(vexa::IOMode::Read, block.data(), block.size());
    vexa::NdbObjectArchive archive(&device, false);
    std::size_t position = 0;
    for (const std::uint8_t code : script) {
        if (KindOf(code) == Operation::ReadInt32) {
            CheckInt32Read(archive, block, position);
        } else {
            CheckByteRead(*archive.GetIOStream(), block, position, CountOf(code));
        }
        FUZZ_CHECK(device.Position() == position);
        FUZZ_CHECK(device.Position() <= device.Size());
    }
    FUZZ_CHECK(archive.WriteBytes(block.data(), static_cast<std::int64_t>(block.size())) == 0);
}

void ReplayWrites(const std::vector<std::uint8_t>& script, std::size_t size) {
    std::vector<char> block(size, kUntouched);
    // Big enough for the largest small count; huge counts are not written, as no source holds them.
    const std::vector<char> source(std::numeric_limits<std::uint8_t>::max() >> 2, '\x01');
    vexa::NdbMemoryIODevice device(vexa::IOMode::Write, block.data(), block.size());
    vexa::NdbObjectArchive archive(&device, false);
    std::size_t position = 0;
    for (const std::uint8_t code : script) {
        const std::size_t remaining = size - position;
        if (KindOf(code) == Operation::ReadInt32) {
            // What a refused integer leaves behind is the device's business; only the bound counts.
            FUZZ_CHECK(archive.WriteInt32(static_cast<std::int32_t>(code)) == (remaining >= 4));
            FUZZ_CHECK(device.Position() <= std::min(position + 4, size));
            position = device.Position();
        } else if (KindOf(code) == Operation::SmallCount) {
            const std::int64_t count = CountOf(code);
            const auto expected = std::min<std::size_t>(static_cast<std::size_t>(count), remaining);
            FUZZ_CHECK(archive.WriteBytes(source.data(), count) ==
                       static_cast<std::int64_t>(expected));
            position += expected;
        } else if (KindOf(code) == Operation::NegativeCount) {
            FUZZ_CHECK(archive.WriteBytes(source.data(), CountOf(code)) == 0);
        }
        FUZZ_CHECK(device.Position() == position);
    }
    std::int32_t unread = 7;
    FUZZ_CHECK(!archive.ReadInt32(unread) && unread == 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t operations = std::min<std::size_t>({data[0], kMaxOperations, size - 1});
    const std::vector<std::uint8_t> script(data + 1, data + 1 + operations);
    std::vector<char> block(data + 1 + operations, data + size);
    ReplayReads(script, block);
    ReplayWrites(script, block.size());
    return 0;
}
