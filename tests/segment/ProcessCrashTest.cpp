// SPDX-License-Identifier: MIT
// The object exchange after a process dies with SIGKILL in the middle of it: a writer killed at
// random points of a Write loop (before, inside and after holding the lock), a reader killed at
// random points of a Read loop, a reader killed while attached, and a lock holder killed.
//
// After each kill: no later Read or Write blocks for ever (each runs on a bounded thread); a Read
// gives an object equal to one that was written, or an empty pointer with a warning, or an empty
// pointer without one only when no segment of the key exists; the next Write succeeds once nobody
// is attached; and once every object is gone no segment is left: on Linux no System V segment
// made by the test or its children (IpcTestDir also fails the test for a key file or a Qt
// semaphore left behind), on Windows no segment reachable by the key.
#include "NdbObjectSharedMemory.h"

#include "BoundedThread.h"
#include "IpcTestDir.h"
#include "QtSharedMemory.h"
#include "SharedMemoryLocker.h"
#include "ScopedWarningSink.h"
#include "SegmentTable.h"
#include "TestChild.h"
#include "TestObjects.h"
#include "WideText.h"

#include <QSharedMemory>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using support::ChildProcess;
using support::IsGenuine;
using support::MakeObject;
using test::kPrompt;
using test::StartChild;

constexpr milliseconds kQuiet{300};  // how long a blocked call must stay blocked
// How long a hammer child would run if nobody killed it.
const std::string kHammerMilliseconds = "20000";
// Sequence numbers of the objects the parent writes, apart from the children's.
constexpr std::int64_t kParentSeq = 1000000;

#ifdef _WIN32
// Whether a segment of `key` exists: on Windows a segment is freed with the last handle on it,
// so one that is left over is one that something can still attach to.
bool SegmentOfKeyExists(const std::wstring& key) {
    QSharedMemory probe;
    probe.setNativeKey(QString::fromStdString(IpcTestDir::NativeKeyOf(key)));
    return probe.attach(QSharedMemory::ReadOnly);
}
#else
// The System V segments that one of `pids` created and that still exist.
std::vector<std::string> SegmentsCreatedBy(const std::set<std::int64_t>& pids) {
    std::vector<std::string> found;
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (pids.count(entry.creatorPid) != 0) {
            found.push_back("segment " + std::to_string(entry.shmid) + " of pid " +
                            std::to_string(entry.creatorPid));
        }
    }
    return found;
}
#endif

// What a Read after a crash gave.
enum class Outcome { Genuine, EmptyWithWarning, NoSegment };

class ProcessCrashTest : public testing::Test {
protected:
    ~ProcessCrashTest() override {
#ifdef _WIN32
        EXPECT_FALSE(SegmentOfKeyExists(m_key)) << "a segment of the key is left";
#else
        EXPECT_EQ(SegmentsCreatedBy(m_pids), std::vector<std::string>{});
#endif
    }

    // Starts a child role on the test's key and remembers its pid for the final check.
    std::unique_ptr<ChildProcess> Start(const std::string& role,
                                        const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments{m_keyArg};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto child = StartChild(role, arguments);
        m_pids.insert(child->Id());
        return child;
    }

    static void KillAndReap(ChildProcess& child) {
        child.Kill();
        EXPECT_EQ(child.WaitForExit(kPrompt), ChildProcess::kKilledExitCode);
    }

    // Waits until a hammer child reports progress: its loop is running.
    static void AwaitProgress(ChildProcess& child) {
        std::string line;
        ASSERT_TRUE(child.ReadLine(line, kPrompt)) << "the child made no progress";
        EXPECT_EQ(line.rfind("progress ", 0), 0u) << line;
    }

    // A Read by a fresh object, bounded: tells what it gave and checks that it is allowed.
    Outcome ReadAfterCrash() {
        Outcome outcome = Outcome::NoSegment;
        test::RunBounded([&] {
            support::ScopedWarningSink warnings;
            QtSharedMemory probe(m_key);
            const bool segmentExists = [&] {
                const SharedMemoryLocker locker(&probe);
                return probe.Attach(true);
            }();
            NdbObjectSharedMemory reader(m_key);
            const OwnerPtr<NdbObject> opObject = reader.Read();
            if (opObject) {
                EXPECT_TRUE(IsGenuine(*opObject)) << "read an object that was never written";
                outcome = Outcome::Genuine;
            } else if (!warnings.Messages().empty()) {
                outcome = Outcome::EmptyWithWarning;
            } else {
                EXPECT_FALSE(segmentExists)
                    << "an empty Read without a warning, yet a segment exists";
            }
        });
        return outcome;
    }

    // The next Write with nobody attached succeeds and a Read then gives exactly that object.
    void ExpectWriteAndReadWork(std::int64_t seq) {
        test::RunBounded([&] {
            support::ScopedWarningSink warnings;
            NdbObjectSharedMemory writer(m_key);
            const NdbObject written = MakeObject(seq);
            EXPECT_TRUE(writer.Write(&written));
            NdbObjectSharedMemory reader(m_key);
            const OwnerPtr<NdbObject> opObject = reader.Read();
            ASSERT_TRUE(opObject);
            EXPECT_TRUE(*opObject == written);
            EXPECT_EQ(warnings.Messages(), std::vector<std::wstring>{});
        });
    }

    // A random pause that lands the kill anywhere in a loop of Writes or Reads.
    microseconds RandomPause() {
        return microseconds(std::uniform_int_distribution<int>(0, 3000)(m_random));
    }

    static void Report(const char* what, const std::vector<int>& outcomes) {
        std::cout << what << ": " << outcomes[0] << " read a written object, " << outcomes[1]
                  << " read nothing with a warning, " << outcomes[2] << " found no segment\n";
    }

    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"crash");
    const std::string m_keyArg = WideToUtf8(m_key);
    std::set<std::int64_t> m_pids{IpcTestDir::ProcessId()};
    const unsigned m_seed = std::random_device{}();
    std::mt19937 m_random{m_seed};
};

TEST_F(ProcessCrashTest, WriterKilledAtRandomPointsOfAWriteLoop) {
    SCOPED_TRACE("seed " + std::to_string(m_seed));
    constexpr int kRuns = 30;
    std::vector<int> outcomes(3, 0);
    for (int run = 0; run < kRuns && !HasFailure(); ++run) {
        auto writer = Start("hammer-writer", {kHammerMilliseconds});
        AwaitProgress(*writer);
        std::this_thread::sleep_for(RandomPause());
        KillAndReap(*writer);
        ++outcomes[static_cast<int>(ReadAfterCrash())];
        ExpectWriteAndReadWork(kParentSeq + run);
    }
    Report("writer killed", outcomes);
}

TEST_F(ProcessCrashTest, ReaderKilledAtRandomPointsOfAReadLoop) {
    SCOPED_TRACE("seed " + std::to_string(m_seed));
    constexpr int kRuns = 15;
    std::vector<int> outcomes(3, 0);
    for (int run = 0; run < kRuns && !HasFailure(); ++run) {
        std::optional<NdbObjectSharedMemory> writer;
        writer.emplace(m_key);
        const NdbObject written = MakeObject(kParentSeq + run);
        ASSERT_TRUE(writer->Write(&written));
        auto reader = Start("hammer-reader", {kHammerMilliseconds});
        AwaitProgress(*reader);
        std::this_thread::sleep_for(RandomPause());
        KillAndReap(*reader);
        test::RunBounded(
            [&] { EXPECT_TRUE(writer->Write(&written)) << "the dead reader still blocks Writes"; });
        ++outcomes[static_cast<int>(ReadAfterCrash())];
        writer.reset();
    }
    Report("reader killed", outcomes);
}

// The killed reader was attached to the segment: with the writer still attached, or as the
// segment's last holder. On Unix that leaves a segment that nobody is attached to, still readable;
// on Windows the segment goes with its last holder, as it does when that holder detaches.
class ReaderKilledWhileAttachedTest : public ProcessCrashTest,
                                      public testing::WithParamInterface<bool> {};

TEST_P(ReaderKilledWhileAttachedTest, LeavesTheLastObjectOrNoneAndWritesWorkAgain) {
    const bool writerStays = GetParam();
    std::optional<NdbObjectSharedMemory> writer;
    writer.emplace(m_key);
    const NdbObject written = MakeObject(7);
    ASSERT_TRUE(writer->Write(&written));
    auto reader = Start("read-and-wait");
    std::string line;
    ASSERT_TRUE(reader->ReadLine(line, kPrompt));
    ASSERT_EQ(line, "read 7");
    if (!writerStays) {
        writer.reset();
    }
    KillAndReap(*reader);

#ifdef _WIN32
    EXPECT_EQ(ReadAfterCrash(), writerStays ? Outcome::Genuine : Outcome::NoSegment);
#else
    EXPECT_EQ(ReadAfterCrash(), Outcome::Genuine);
#endif
    if (writerStays) {
        test::RunBounded([&] { EXPECT_TRUE(writer->Write(&written)); });
        writer.reset();
    }
    ExpectWriteAndReadWork(kParentSeq);
}

INSTANTIATE_TEST_SUITE_P(, ReaderKilledWhileAttachedTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WriterStays" : "WriterGone";
                         });

TEST_F(ProcessCrashTest, LockHolderKilledReleasesAWaitingWrite) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(1);
    ASSERT_TRUE(writer.Write(&first));
    auto holder = Start("hold-lock");
    std::string line;
    ASSERT_TRUE(holder->ReadLine(line, kPrompt));
    ASSERT_EQ(line, "locked");

    const NdbObject second = MakeObject(2);
    bool written = false;
    {
        test::BoundedThread write([&] { written = writer.Write(&second); });
        EXPECT_FALSE(write.FinishedWithin(kQuiet)) << "Write did not wait for the lock";
        KillAndReap(*holder);
        EXPECT_TRUE(write.FinishedWithin(kPrompt)) << "the dead holder's lock was not released";
    }
    EXPECT_TRUE(written);
    NdbObjectSharedMemory reader(m_key);
    test::RunBounded([&] {
        const OwnerPtr<NdbObject> opObject = reader.Read();
        ASSERT_TRUE(opObject);
        EXPECT_TRUE(*opObject == second);
    });
}

}  // namespace
}  // namespace vexa
