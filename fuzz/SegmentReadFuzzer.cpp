// SPDX-License-Identifier: MIT
// Fuzzes NdbObjectSharedMemory::Read over a segment whose content is arbitrary: the input is
// written into a segment of exactly its size by a plain QSharedMemory of the same key, as
// another program could, and then read through the library in the same process. The plain
// object is given Qt's native key for the key, so it makes no Qt semaphore that a crashed run
// would leave behind.
//
// Qt keys segments by ftok() of their key file, which keeps only 16 bits of the file's inode, so a
// key can meet an unrelated segment of another program on the same file system; `./dev fuzz`
// therefore points TMPDIR at a private directory on a file system of its own.
//
// Read must never read past the segment nor allocate for a length the segment cannot hold, and
// must answer one of two ways: an object equal to what LoadDbObject makes of the bytes behind a
// valid length, followed by anything but another key's trailer, without a warning; or an empty
// pointer with exactly one warning. With no segment at all
// (empty input) it answers an empty pointer and no warning. Seeds cannot hold the trailer of this
// process's key, whose name carries the process id: a trailer whose hash is all ones is given
// the key's hash before the segment is written.
#include "DebugMessageMgr.h"
#include "FuzzCheck.h"
#include "IDbObjectArchiveUtils.h"
#include "KeyLockFile.h"
#include "NdbObject.h"
#include "NdbObjectSharedMemory.h"

#include <QFile>
#include <QSharedMemory>
#include <QString>

#include <xxhash.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> g_warnings{0};

const std::wstring& Key() {
    static const std::wstring key =
        L"ovds-fuzz-segment-" OVDS_TEST_KEY_TAG L"-" + std::to_wstring(getpid());
    return key;
}

// Qt's native key for Key(), from which the library names its lock file.
const QString& NativeKey() {
    static const QString nativeKey = [] {
        QSharedMemory probe;
        probe.setKey(QString::fromStdWString(Key()));
        return probe.nativeKey();
    }();
    return nativeKey;
}

// The library's lock file of Key() stays after the last segment has gone, as it does for every
// key; this process's key is its own, so it removes the file when it exits.
void RemoveLockFile() {
    std::remove(QFile::encodeName(vexa::KeyLockFile::PathFor(NativeKey())).constData());
}

constexpr std::size_t kTrailerBytes = 12;
const char kMark[] = "OVSK";

// The length at the start of `data`; 0 when there is none that the segment can hold.
std::uint32_t LengthOf(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::uint32_t length =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    return length > 0x7FFFFFFF || length > size - 4 ? 0 : length;
}

std::uint64_t KeyHash() {
    static const std::uint64_t hash = [] {
        const QByteArray utf8 = QString::fromStdWString(Key()).toUtf8();
        return XXH3_64bits(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }();
    return hash;
}

// Whether the `size` bytes after a segment's N + 4 begin with another key's trailer, which the
// object is refused for; anything else after N + 4 is read past.
bool AnotherKeysTail(const std::uint8_t* tail, std::size_t size) {
    if (size < kTrailerBytes || std::memcmp(tail, kMark, 4) != 0) {
        return false;
    }
    std::uint64_t hash = 0;
    for (int i = 0; i < 8; ++i) {
        hash |= static_cast<std::uint64_t>(tail[4 + i]) << (8 * i);
    }
    return hash != KeyHash();
}

// Gives a trailer whose hash is all ones this key's hash.
void FillInKeyHash(std::vector<std::uint8_t>& segment) {
    const std::uint32_t length = LengthOf(segment.data(), segment.size());
    if (length == 0 || segment.size() - 4 - length < kTrailerBytes) {
        return;
    }
    std::uint8_t* const tail = segment.data() + 4 + length;
    if (std::memcmp(tail, kMark, 4) != 0) {
        return;
    }
    for (int i = 0; i < 8; ++i) {
        if (tail[4 + i] != 0xFF) {
            return;
        }
    }
    for (int i = 0; i < 8; ++i) {
        tail[4 + i] = static_cast<std::uint8_t>(KeyHash() >> (8 * i));
    }
}

// The object a correct Read makes of the segment's content, or an empty owner when the content
// must be refused.
vexa::OwnerPtr<vexa::IDbObject> Expected(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t length = LengthOf(data, size);
    if (length == 0 || AnotherKeysTail(data + 4 + length, size - 4 - length)) {
        return {};
    }
    const std::vector<char> bytes(data + 4, data + 4 + length);
    bool succeeded = false;
    std::wstring error;
    auto opObject = vexa::IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    return succeeded ? std::move(opObject) : vexa::OwnerPtr<vexa::IDbObject>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    static const bool setUp = [] {
        vexa::DebugMessageMgr::SetSink([](const vexa::DebugWarning&) { ++g_warnings; });
        NativeKey();  // made first, so that it outlives the exit handler
        std::atexit(RemoveLockFile);
        return true;
    }();
    (void)setUp;
    if (size > 0x7FFFFFFF) {
        return 0;
    }
    std::vector<std::uint8_t> segment(input, input + size);
    FillInKeyHash(segment);
    const std::uint8_t* const data = segment.data();

    QSharedMemory plain;
    plain.setNativeKey(NativeKey());
    const bool created = size > 0 && plain.create(static_cast<int>(size));
    if (created != (size > 0)) {
        std::fprintf(stderr, "the plain segment cannot be made: %s\n",
                     plain.errorString().toLocal8Bit().constData());
    }
    FUZZ_CHECK(created == (size > 0));
    if (created) {
        std::memcpy(plain.data(), data, size);
    }

    g_warnings = 0;
    vexa::NdbObjectSharedMemory reader(Key());
    const vexa::OwnerPtr<vexa::NdbObject> opRead = reader.Read();
    const vexa::OwnerPtr<vexa::IDbObject> opExpected = Expected(data, size);
    const auto* pExpected = dynamic_cast<const vexa::NdbObject*>(opExpected.Get());
    if (opRead) {
        FUZZ_CHECK(g_warnings == 0);
        FUZZ_CHECK(pExpected != nullptr);
        // Compared through their bytes: an object holding a NaN never equals itself.
        std::vector<char> readBytes;
        std::vector<char> expectedBytes;
        FUZZ_CHECK(vexa::IDbObjectArchiveUtils::StoreDbObject(opRead.Get(), readBytes, nullptr));
        FUZZ_CHECK(vexa::IDbObjectArchiveUtils::StoreDbObject(pExpected, expectedBytes, nullptr));
        FUZZ_CHECK(readBytes == expectedBytes);
    } else {
        FUZZ_CHECK(pExpected == nullptr);
        FUZZ_CHECK(g_warnings == (created ? 1 : 0));
    }
    return 0;
}
