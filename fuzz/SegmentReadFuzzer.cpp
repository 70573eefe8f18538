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
// valid length, without a warning; or an empty pointer with exactly one warning. With no segment
// at all (empty input) it answers an empty pointer and no warning.
#include "DebugMessageMgr.h"
#include "FuzzCheck.h"
#include "IDbObjectArchiveUtils.h"
#include "KeyLockFile.h"
#include "NdbObject.h"
#include "NdbObjectSharedMemory.h"

#include <QFile>
#include <QSharedMemory>
#include <QString>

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

// The object a correct Read makes of the segment's content, or an empty owner when the content
// must be refused.
vexa::OwnerPtr<vexa::IDbObject> Expected(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return {};
    }
    const std::uint32_t length =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    if (length == 0 || length > 0x7FFFFFFF || length > size - 4) {
        return {};
    }
    const std::vector<char> bytes(data + 4, data + 4 + length);
    bool succeeded = false;
    std::wstring error;
    auto opObject = vexa::IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    return succeeded ? std::move(opObject) : vexa::OwnerPtr<vexa::IDbObject>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
