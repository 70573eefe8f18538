// SPDX-License-Identifier: MIT
#include "QtSharedMemory.h"

#include "BoundedThread.h"
#include "ForeignLock.h"
#include "IpcTestDir.h"
#include "ScopedWarningSink.h"
#include "SegmentMessages.h"
#include "SharedMemoryLocker.h"
#include "WideText.h"

#include <QSharedMemory>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vexa {
namespace {

using test::Contains;
using test::ForeignLock;
using test::kLockFileUnusable;
using test::StartsWith;

// The size Size() reports for a segment made with `requested` bytes: exactly that on Unix; on
// Windows whole pages, as the system maps them.
std::size_t ReportedSize(std::size_t requested) {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    return (requested + page - 1) / page * page;
#else
    return requested;
#endif
}

// Whether Qt made its own lock (a semaphore) for `key`, as a plain QSharedMemory with setKey does.
bool QtSemaphoreExists(const std::wstring& key, const std::string& directory) {
    const std::string segmentPrefix = "qipc_sharedmemory_";
    const std::string nativeKey = IpcTestDir::NativeKeyOf(key);
#ifdef _WIN32
    (void)directory;
    // Qt names the semaphore as the file mapping, with its own prefix.
    const std::string name = "qipc_systemsem_" + nativeKey.substr(segmentPrefix.size());
    const HANDLE semaphore = OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str());
    if (semaphore != nullptr) {
        CloseHandle(semaphore);
    }
    return semaphore != nullptr;
#else
    (void)nativeKey;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind("qipc_systemsem_", 0) == 0) {
            return true;
        }
    }
    return false;
#endif
}

// `operation` under the key's lock, held through the library's guard as Read and Write hold it;
// Reset, Attach and Detach take no lock of their own. One object of a key at a time on a thread:
// a second one's Lock would wait for the first.
template <class Operation>
auto Locked(QtSharedMemory& segment, Operation operation) {
    const SharedMemoryLocker locker(&segment);
    EXPECT_TRUE(locker.Held());
    return operation();
}

class QtSharedMemoryTest : public testing::Test {
protected:
    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"segment");
    support::ScopedWarningSink m_warnings;
};

TEST_F(QtSharedMemoryTest, NewObjectIsDetachedAndKeepsItsKey) {
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(segment.IsAttached());
    EXPECT_EQ(segment.Data(), nullptr);
    EXPECT_EQ(segment.ConstData(), nullptr);
    EXPECT_EQ(segment.Size(), 0u);
    EXPECT_EQ(segment.Key(), m_key);
}

TEST_F(QtSharedMemoryTest, AttachFailsWhileNoSegmentExists) {
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(Locked(segment, [&] { return segment.Attach(true); }));
    EXPECT_FALSE(segment.IsAttached());
    EXPECT_EQ(segment.Data(), nullptr);
}

TEST_F(QtSharedMemoryTest, ResetCreatesASegmentThatOthersAttachTo) {
    QtSharedMemory creator(m_key);
    ASSERT_TRUE(Locked(creator, [&] { return creator.Reset(64); }));
    EXPECT_TRUE(creator.IsAttached());
    EXPECT_EQ(creator.Size(), ReportedSize(64));
    std::memcpy(creator.Data(), "content", 8);

    QtSharedMemory reader(m_key);
    ASSERT_TRUE(Locked(reader, [&] { return reader.Attach(true); }));
    EXPECT_EQ(reader.Size(), ReportedSize(64));
    ASSERT_NE(reader.Data(), nullptr);
    EXPECT_EQ(reader.ConstData(), reader.Data());
    EXPECT_STREQ(static_cast<const char*>(reader.ConstData()), "content");
    EXPECT_TRUE(m_warnings.Messages().empty());
}

TEST_F(QtSharedMemoryTest, ResetTwiceInARowSucceedsWithNobodyElseAttached) {
    QtSharedMemory segment(m_key);
    const SharedMemoryLocker locker(&segment);
    for (const int size : {16, 32, 8, 5000}) {
        ASSERT_TRUE(segment.Reset(size)) << size;
        EXPECT_EQ(segment.Size(), ReportedSize(size));
    }
    EXPECT_TRUE(m_warnings.Messages().empty());
}

TEST_F(QtSharedMemoryTest, ResetFailsWhileAnotherObjectIsAttachedAndCanAttachAfterwards) {
    QtSharedMemory writer(m_key);
    ASSERT_TRUE(Locked(writer, [&] { return writer.Reset(16); }));
    std::memcpy(writer.Data(), "first", 6);
    QtSharedMemory reader(m_key);
    ASSERT_TRUE(Locked(reader, [&] { return reader.Attach(true); }));

    EXPECT_FALSE(Locked(writer, [&] { return writer.Reset(32); }));
    const std::vector<std::wstring> messages = m_warnings.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(L"QSharedMemory create error:", 0), 0u) << messages[0].size();
    EXPECT_GT(messages[0].size(), std::wstring(L"QSharedMemory create error:").size());
    EXPECT_EQ(m_warnings.Warnings()[0].function, "vexa::QtSharedMemory::Reset");
    EXPECT_FALSE(writer.IsAttached());

    // The reader's segment stands, and the writer reaches it again.
    ASSERT_TRUE(Locked(writer, [&] { return writer.Attach(true); }));
    EXPECT_STREQ(static_cast<const char*>(writer.ConstData()), "first");
    EXPECT_STREQ(static_cast<const char*>(reader.ConstData()), "first");
}

// A writer whose Reset failed holds nothing of the segment: once the reader detaches, the segment
// is gone and the next Reset succeeds.
TEST_F(QtSharedMemoryTest, AFailedResetKeepsNoHoldOnTheSegment) {
    QtSharedMemory writer(m_key);
    ASSERT_TRUE(Locked(writer, [&] { return writer.Reset(16); }));
    QtSharedMemory reader(m_key);
    ASSERT_TRUE(Locked(reader, [&] { return reader.Attach(true); }));
    EXPECT_FALSE(Locked(writer, [&] { return writer.Reset(16); }));
    EXPECT_TRUE(Locked(reader, [&] { return reader.Detach(); }));

    QtSharedMemory late(m_key);
    EXPECT_FALSE(Locked(late, [&] { return late.Attach(true); }))
        << "the failed writer keeps the old segment alive";
    EXPECT_TRUE(Locked(writer, [&] { return writer.Reset(16); }));
}

TEST_F(QtSharedMemoryTest, LastDetachDestroysTheSegment) {
    QtSharedMemory creator(m_key);
    ASSERT_TRUE(Locked(creator, [&] { return creator.Reset(16); }));
    EXPECT_TRUE(Locked(creator, [&] { return creator.Detach(); }));
    EXPECT_FALSE(creator.IsAttached());
    QtSharedMemory reader(m_key);
    EXPECT_FALSE(Locked(reader, [&] { return reader.Attach(true); }));
    EXPECT_FALSE(Locked(creator, [&] { return creator.Detach(); }));
}

// The destructor's detach, which removes a segment nobody else holds, waits for the key's lock
// like every other change of the segment.
TEST_F(QtSharedMemoryTest, TheLastDetachOfADestroyedObjectWaitsForTheLock) {
    std::optional<QtSharedMemory> creator(std::in_place, m_key);
    ASSERT_TRUE(Locked(*creator, [&] { return creator->Reset(16); }));
    ForeignLock foreign(IpcTestDir::LockFileOf(m_key));
    ASSERT_TRUE(foreign.TryLock());
    {
        test::BoundedThread destroying([&] { creator.reset(); });
        EXPECT_FALSE(destroying.FinishedWithin(test::kBlockedGrace))
            << "the segment was let go without the lock";
        foreign.Unlock();
        EXPECT_TRUE(destroying.FinishedWithin(std::chrono::seconds(10)));
    }
    QtSharedMemory reader(m_key);
    EXPECT_FALSE(Locked(reader, [&] { return reader.Attach(true); })) << "the segment outlived it";
}

// Without the key's lock Reset, Attach and Detach answer false and change nothing: they take no
// lock of their own, so a caller that forgot the guard learns it at once.
TEST_F(QtSharedMemoryTest, ResetAttachAndDetachRefuseWithoutTheLock) {
    QtSharedMemory writer(m_key);
    EXPECT_FALSE(writer.Reset(16));
    EXPECT_FALSE(writer.IsAttached());
    QtSharedMemory reader(m_key);
    EXPECT_FALSE(Locked(reader, [&] { return reader.Attach(true); })) << "Reset made a segment";

    ASSERT_TRUE(Locked(writer, [&] { return writer.Reset(16); }));
    EXPECT_FALSE(reader.Attach(true));
    EXPECT_FALSE(reader.IsAttached());
    EXPECT_FALSE(writer.Detach());
    EXPECT_TRUE(writer.IsAttached());
    EXPECT_TRUE(m_warnings.Messages().empty());
}

TEST_F(QtSharedMemoryTest, APlainQSharedMemoryWithTheSameKeyReachesTheSegment) {
    QtSharedMemory creator(m_key);
    ASSERT_TRUE(Locked(creator, [&] { return creator.Reset(16); }));
    std::memcpy(creator.Data(), "shared", 7);
    {
        QSharedMemory plain;
        plain.setKey(QString::fromStdWString(m_key));
        ASSERT_TRUE(plain.attach(QSharedMemory::ReadOnly)) << plain.errorString().toStdString();
        EXPECT_EQ(plain.size(), ReportedSize(16));
        EXPECT_STREQ(static_cast<const char*>(plain.constData()), "shared");
    }
    // The library itself made no Qt semaphore; only the plain object above did, which is gone.
    EXPECT_TRUE(creator.Lock());
    EXPECT_TRUE(creator.Unlock());
    EXPECT_FALSE(QtSemaphoreExists(m_key, m_dir.Path()));
}

// One hold at a time: a second Lock of the holder answers false and leaves the hold as it was,
// and Unlock without a hold answers false.
TEST_F(QtSharedMemoryTest, LockAndUnlockAnswerWhetherTheyChangedTheHold) {
    QtSharedMemory segment(m_key);
    ForeignLock foreign(IpcTestDir::LockFileOf(m_key));
    EXPECT_FALSE(segment.Unlock());
    EXPECT_TRUE(segment.Lock());
    EXPECT_FALSE(segment.Lock());
    EXPECT_FALSE(foreign.TryLock()) << "a second Lock released the lock";
    EXPECT_TRUE(segment.Unlock());
    EXPECT_FALSE(segment.Unlock());
    EXPECT_TRUE(foreign.TryLock()) << "one Unlock did not release the lock";
    foreign.Unlock();
}

// A timed Lock against another handle on the lock file (another program's, by the documented
// contract): held, it answers kHeldElsewhere not before its deadline and holds nothing; free, it
// takes the lock even with a deadline already passed; held by this object, it fails at once.
TEST_F(QtSharedMemoryTest, LockUntilWaitsForAForeignHolderUntilItsDeadlineOnly) {
    QtSharedMemory segment(m_key);
    ForeignLock foreign(IpcTestDir::LockFileOf(m_key));
    ASSERT_TRUE(foreign.TryLock());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    LockAnswer answer = LockAnswer::kTaken;
    test::RunBounded([&] { answer = segment.LockUntil(deadline); });
    EXPECT_EQ(answer, LockAnswer::kHeldElsewhere);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline) << "gave up before its deadline";
    EXPECT_FALSE(segment.Unlock()) << "a timed-out Lock left a hold behind";
    foreign.Unlock();

    EXPECT_EQ(segment.LockUntil(std::chrono::steady_clock::now()), LockAnswer::kTaken);
    EXPECT_FALSE(foreign.TryLock()) << "the timed Lock did not take the file's lock";
    EXPECT_EQ(segment.LockUntil(std::chrono::steady_clock::time_point::max()), LockAnswer::kFailed);
    EXPECT_TRUE(segment.Unlock());
    EXPECT_TRUE(foreign.TryLock());
    foreign.Unlock();
}

// Reset, Attach and Detach work inside the caller's hold without ending it, as they do inside
// Write and Read (Qt's create() and detach() with a native key take no lock): the lock goes with
// the caller's own Unlock only.
TEST_F(QtSharedMemoryTest, OperationsUnderTheLockLeaveItHeld) {
    QtSharedMemory segment(m_key);
    ForeignLock foreign(IpcTestDir::LockFileOf(m_key));
    ASSERT_TRUE(segment.Lock());
    ASSERT_TRUE(segment.Reset(16));
    EXPECT_TRUE(segment.Detach());
    EXPECT_FALSE(segment.Attach(true));
    EXPECT_FALSE(foreign.TryLock()) << "an operation inside the hold released the lock";
    EXPECT_TRUE(segment.Unlock());
    EXPECT_TRUE(foreign.TryLock());
    foreign.Unlock();
    EXPECT_FALSE(segment.Unlock());
}

// On Unix beside Qt's key file and for its user only; on Windows in Qt's temporary directory.
TEST_F(QtSharedMemoryTest, LockIsAFileInQtsTemporaryDirectory) {
    QtSharedMemory segment(m_key);
    ASSERT_TRUE(segment.Lock());
    const std::string lockPath = IpcTestDir::LockFileOf(m_key);
    EXPECT_EQ(std::filesystem::u8path(lockPath).parent_path(),
              std::filesystem::u8path(m_dir.Path()));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::u8path(lockPath))) << lockPath;
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(stat(lockPath.c_str(), &status), 0) << lockPath;
    EXPECT_EQ(status.st_mode & 0777, 0600u);
#endif
    EXPECT_TRUE(segment.Unlock());
}

// The key's native form follows the temporary directory in use when an object is made, also for
// a key that this process used before under another one.
TEST_F(QtSharedMemoryTest, TheSameKeyUnderAnotherTemporaryDirectoryLocksAnotherFile) {
    QtSharedMemory first(m_key);
    ASSERT_TRUE(first.Lock());
    EXPECT_TRUE(first.Unlock());
    IpcTestDir other;
    QtSharedMemory second(m_key);
    ASSERT_TRUE(second.Lock());
    const std::string otherLock = IpcTestDir::LockFileOf(m_key);
    ASSERT_EQ(otherLock.rfind(other.Path() + "/", 0), 0u) << otherLock;
    struct stat status {};
    EXPECT_EQ(stat(otherLock.c_str(), &status), 0) << otherLock;
    EXPECT_TRUE(second.Unlock());
}

// A lock file that cannot be opened leaves the caller without the lock: each Lock that fails says
// so, naming the file, and the next Lock tries again.
TEST_F(QtSharedMemoryTest, ALockFileThatCannotBeOpenedWarnsAtEachFailureAndLocksNothing) {
    // Opening a directory as the lock file fails.
    const std::filesystem::path lockPath = std::filesystem::u8path(IpcTestDir::LockFileOf(m_key));
    ASSERT_TRUE(std::filesystem::create_directory(lockPath)) << lockPath;
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(segment.Lock());
    EXPECT_FALSE(segment.Unlock());
    EXPECT_FALSE(segment.Lock());
    EXPECT_FALSE(segment.Reset(16)) << "a segment made without the lock";
    EXPECT_FALSE(segment.Attach(true));
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
    std::filesystem::remove(lockPath);
    EXPECT_TRUE(segment.Lock()) << "a lock file that can be opened now is not tried again";
    EXPECT_TRUE(segment.Unlock());
    ASSERT_EQ(warnings.size(), 2u);
    for (const DebugWarning& warning : warnings) {
        EXPECT_EQ(warning.function, "vexa::QtSharedMemory::Lock");
        EXPECT_TRUE(StartsWith(warning.message, kLockFileUnusable)) << WideToUtf8(warning.message);
        EXPECT_TRUE(Contains(warning.message, lockPath.filename().wstring()))
            << WideToUtf8(warning.message);
    }
}

// Another program that takes the lock as documented excludes the library, and the library's
// lock excludes it.
TEST_F(QtSharedMemoryTest, TheLockIsTheOneOtherProgramsAreToldToTake) {
    QtSharedMemory segment(m_key);
    ASSERT_TRUE(segment.Lock());
    ForeignLock foreign(IpcTestDir::LockFileOf(m_key));
    EXPECT_FALSE(foreign.TryLock()) << "the library holds another lock than the one documented";
    ASSERT_TRUE(segment.Unlock());

    ASSERT_TRUE(foreign.TryLock());
    {
        test::BoundedThread locker([&] {
            EXPECT_TRUE(segment.Lock());
            EXPECT_TRUE(segment.Unlock());
        });
        EXPECT_FALSE(locker.FinishedWithin(test::kBlockedGrace))
            << "the documented lock did not exclude";
        foreign.Unlock();
        EXPECT_TRUE(locker.FinishedWithin(std::chrono::seconds(10)));
    }
}

// Objects of one key exclude each other also inside one process, attached or not.
TEST_F(QtSharedMemoryTest, LockExcludesOtherObjectsOfTheKeyInThisProcess) {
    constexpr int kRounds = 2000;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto contend = [&] {
        QtSharedMemory segment(m_key);
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_TRUE(segment.Lock());
            if (inside.fetch_add(1) != 0) {
                ++overlaps;
            }
            std::this_thread::yield();
            inside.fetch_sub(1);
            ASSERT_TRUE(segment.Unlock());
        }
    };
    std::thread first(contend);
    std::thread second(contend);
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(QtSharedMemoryTest, ResetOfAnInvalidSizeWarnsAndFails) {
    QtSharedMemory segment(m_key);
    const SharedMemoryLocker locker(&segment);
    EXPECT_FALSE(segment.Reset(0));
    ASSERT_EQ(m_warnings.Messages().size(), 1u);
    EXPECT_EQ(m_warnings.Messages()[0].rfind(L"QSharedMemory create error:", 0), 0u);
    EXPECT_FALSE(segment.IsAttached());
    EXPECT_TRUE(segment.Reset(4));
}

}  // namespace
}  // namespace vexa
