// SPDX-License-Identifier: MIT
// NdbObjectSharedMemory between real processes: hand-over, crashed readers, and hammering.
#include "NdbObjectSharedMemory.h"

#include "BoundedThread.h"
#include "IDbObjectArchiveUtils.h"
#include "IpcTestDir.h"
#include "OvDataSynchronizationWarnings.h"
#include "QtSharedMemory.h"
#include "ScopedWarningSink.h"
#include "SegmentMessages.h"
#include "TestChild.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "SegmentTable.h"

#include <QSharedMemory>
#include <QString>

#include <sched.h>
#include <unistd.h>
#endif

namespace vexa {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using support::ChildProcess;
using support::MakeObject;
using test::Contains;
using test::kCannotAttach;
using test::kCreateError;
using test::kPrompt;
using test::kResetFailed;
using test::StartChild;
using test::StartsWith;
using Children = std::vector<std::unique_ptr<ChildProcess>>;

class NdbObjectSharedMemoryProcessTest : public testing::Test {
protected:
    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"exchange");
    const std::string m_keyArg = WideToUtf8(m_key);
    support::ScopedWarningSink m_warnings;
};

TEST_F(NdbObjectSharedMemoryProcessTest, AnotherProcessReadsWhatWasWrittenAsOftenAsItLikes) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject written = MakeObject(11);
    ASSERT_TRUE(writer.Write(&written));
    const auto reader = StartChild("read-and-wait", {m_keyArg});
    std::string line;
    ASSERT_TRUE(reader->ReadLine(line, kPrompt));
    EXPECT_EQ(line, "read 11");
    reader->Send("again");
    ASSERT_TRUE(reader->ReadLine(line, kPrompt));
    EXPECT_EQ(line, "read 11");
}

// Who holds the key's lock while Read and Write wait for it with a deadline.
enum class LockHolder { kOtherProcess, kObjectOfThisProcess };

class LockDeadlineTest : public NdbObjectSharedMemoryProcessTest,
                         public testing::WithParamInterface<LockHolder> {};

// Another holder keeps the key's lock past the deadlines: Read and Write answer their neutral
// result, not before the deadline, with one warning that names the holder where the system shows
// it, and the segment keeps what was written before. Let go, the lock serves a deadline already
// passed at once.
TEST_P(LockDeadlineTest, AHeldLockEndsReadAndWriteAtTheirDeadlinesLeavingTheSegmentAlone) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(31);
    ASSERT_TRUE(writer.Write(&first));

    std::unique_ptr<ChildProcess> childHolder;
    std::unique_ptr<QtSharedMemory> ownHolder;
    std::wstring holderText;
    if (GetParam() == LockHolder::kOtherProcess) {
        childHolder = StartChild("hold-lock", {m_keyArg});
        std::string line;
        ASSERT_TRUE(childHolder->ReadLine(line, kPrompt));
        ASSERT_EQ(line, "locked");
        holderText = L"it is held by process " + std::to_wstring(childHolder->Id());
    } else {
        ownHolder = std::make_unique<QtSharedMemory>(m_key);
        ASSERT_TRUE(ownHolder->Lock());
        holderText = L"another object of this key in this process";
    }
#ifdef _WIN32
    holderText = L"this system does not show which process holds it";
#endif

    NdbObjectSharedMemory reader(m_key);
    const NdbObject second = MakeObject(32);
    bool written = true;
    OwnerPtr<NdbObject> opRead;
    const auto writeSoon = [&](Clock::time_point deadline) {
        written = writer.Write(&second, deadline);
    };
    const auto readSoon = [&](Clock::time_point deadline) { opRead = reader.Read(deadline); };
    for (const auto& call : {std::function<void(Clock::time_point)>(writeSoon),
                             std::function<void(Clock::time_point)>(readSoon)}) {
        m_warnings.Clear();
        const Clock::time_point deadline = Clock::now() + milliseconds(200);
        test::RunBounded([&] { call(deadline); });
        EXPECT_GE(Clock::now(), deadline) << "answered before its deadline";
        const std::vector<std::wstring> messages = m_warnings.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(StartsWith(messages[0], std::wstring(OvDataSynchronizationWarnings::kLockHeld)))
            << WideToUtf8(messages[0]);
        EXPECT_TRUE(Contains(messages[0], holderText)) << WideToUtf8(messages[0]);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(opRead);

    childHolder.reset();
    ownHolder.reset();
    m_warnings.Clear();
    opRead = reader.Read(Clock::now());
    ASSERT_TRUE(opRead) << "the lock let go was not taken by a deadline already passed";
    EXPECT_EQ(support::SeqOf(*opRead), 31);
    EXPECT_EQ(m_warnings.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Holders, LockDeadlineTest,
                         testing::Values(LockHolder::kOtherProcess,
                                         LockHolder::kObjectOfThisProcess),
                         [](const testing::TestParamInfo<LockHolder>& info) {
                             return info.param == LockHolder::kOtherProcess ? "OtherProcess"
                                                                            : "ObjectOfThisProcess";
                         });

// The reader dies attached while the writer is detached (its Write failed): an orphan segment
// that nobody is attached to. The next Write removes it and succeeds.
TEST_F(NdbObjectSharedMemoryProcessTest, AReaderKilledWhileAttachedDoesNotWedgeTheKey) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(12);
    ASSERT_TRUE(writer.Write(&first));
    std::string line;
    {
        const auto reader = StartChild("read-and-wait", {m_keyArg});
        ASSERT_TRUE(reader->ReadLine(line, kPrompt));
        ASSERT_EQ(line, "read 12");
        const NdbObject second = MakeObject(13);
        EXPECT_FALSE(writer.Write(&second));
        reader->Kill();
        ASSERT_EQ(reader->WaitForExit(kPrompt), ChildProcess::kKilledExitCode);
    }
    m_warnings.Clear();
    const NdbObject third = MakeObject(14);
    EXPECT_TRUE(writer.Write(&third));
    EXPECT_TRUE(m_warnings.Messages().empty());
    const auto freshReader = StartChild("read-and-wait", {m_keyArg});
    ASSERT_TRUE(freshReader->ReadLine(line, kPrompt));
    EXPECT_EQ(line, "read 14");
}

// What a hammering child reports at its end (see ChildRoles.h).
struct Figures {
    long ops = 0;
    long ok = 0;
    long failed = 0;
    long warned = 0;
    long wrong = 0;
};

bool ParseDone(const std::string& line, Figures& figures) {
    return std::sscanf(line.c_str(), "done ops=%ld ok=%ld failed=%ld warned=%ld wrong=%ld",
                       &figures.ops, &figures.ok, &figures.failed, &figures.warned,
                       &figures.wrong) == 5;
}

// Drives hammering children to their end. Fails the test when one makes no progress for
// `stall`, or has not finished by `deadline`; kills them all then.
std::vector<Figures> RunToTheEnd(Children& children, milliseconds stall, milliseconds deadline) {
    std::vector<Figures> figures(children.size());
    std::vector<bool> done(children.size(), false);
    std::vector<Clock::time_point> lastProgress(children.size(), Clock::now());
    const auto end = Clock::now() + deadline;
    std::size_t finished = 0;
    while (finished < children.size()) {
        std::this_thread::sleep_for(milliseconds(10));
        const auto now = Clock::now();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (done[i]) {
                continue;
            }
            std::string line;
            while (children[i]->ReadLine(line, milliseconds(0))) {
                lastProgress[i] = now;
                if (ParseDone(line, figures[i])) {
                    done[i] = true;
                    ++finished;
                    break;
                }
            }
            const bool ended = children[i]->OutputEnded();
            if (!done[i] && (ended || now - lastProgress[i] > stall || now > end)) {
                ADD_FAILURE() << "child " << i
                              << (ended ? " ended early" : " made no progress for too long");
                for (const auto& each : children) {
                    each->Kill();
                }
                return figures;
            }
        }
    }
    return figures;
}

// Rejected reads are those that warned (damaged content); a Read that finds no segment, between
// the writer's detach and its new segment, gives nothing silently and counts as empty.
void PrintFigures(const char* what, const Figures& writer, const Figures& reader) {
    std::printf(
        "%s: reads=%ld (genuine %ld, empty %ld) writes=%ld (failed %ld) "
        "rejected reads=%ld wrong objects=%ld\n",
        what, reader.ops, reader.ok, reader.failed, writer.ok, writer.failed, reader.warned,
        reader.wrong);
}

// The writer holds the lock from before it recreates the segment until the content is in, and
// readers read under the lock: no reader ever sees a segment half written.
void ExpectNothingWrong(const Figures& reader) {
    EXPECT_EQ(reader.wrong, 0);
    EXPECT_EQ(reader.warned, 0);
    EXPECT_EQ(reader.ops, reader.ok + reader.failed + reader.wrong);
}

// A Write fails only because a reader is attached, never because a detach elsewhere removed its
// new segment between creation and attachment, and every failure says so with two warnings.
void ExpectEveryFailedWriteExplained(const Figures& writer) {
    EXPECT_GT(writer.ok, 0);
    EXPECT_EQ(writer.wrong, 0);
    EXPECT_EQ(writer.warned, 2 * writer.failed);
}

// A reader with a fresh object per Read against a writer: every object read is one written.
TEST_F(NdbObjectSharedMemoryProcessTest, HammeredByAWriterAndAReaderNothingWrongIsRead) {
    Children children;
    children.push_back(StartChild("hammer-writer", {m_keyArg, "2500"}));
    children.push_back(StartChild("hammer-reader", {m_keyArg, "2500"}));
    const std::vector<Figures> figures =
        RunToTheEnd(children, milliseconds(5000), milliseconds(60000));
    PrintFigures("hammer", figures[0], figures[1]);
    ExpectNothingWrong(figures[1]);
    ExpectEveryFailedWriteExplained(figures[0]);
    EXPECT_GT(figures[1].ok, 0);
}

// The first MakeObject whose segment, length and serialisation, fills whole pages: the segment
// then ends where its mapping ends, so a read past it faults instead of reading the page's rest.
std::int64_t PageFillingSeq() {
#ifdef _WIN32
    const std::size_t page = 4096;
#else
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    for (std::int64_t seq = 0;; ++seq) {
        std::vector<char> bytes;
        const NdbObject object = MakeObject(seq);
        IDbObjectArchiveUtils::StoreDbObject(&object, bytes, nullptr);
        if ((bytes.size() + 4) % page == 0) {
            return seq;
        }
    }
}

// A program that ignores the lock changes the segment's bytes while readers read it. Each Read
// reads every byte once and checks the checksum over what it copied out, so it yields the object
// written or nothing with one warning, never an object that was not written, and never reads
// outside the segment (a child would crash).
TEST_F(NdbObjectSharedMemoryProcessTest,
       BytesFlippedByAForeignProgramMidReadNeverMakeAWrongObject) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject written = MakeObject(PageFillingSeq());
    ASSERT_TRUE(writer.Write(&written));

    Children children;
    children.push_back(StartChild("flip-bytes", {m_keyArg, "2500"}));
    for (int i = 0; i < 2; ++i) {
        children.push_back(StartChild("hammer-reader", {m_keyArg, "2500"}));
    }
    const std::vector<Figures> figures =
        RunToTheEnd(children, milliseconds(5000), milliseconds(60000));
    std::printf("flipper: %ld bursts of flips\n", figures[0].ok);
    EXPECT_GT(figures[0].ok, 0);
    for (std::size_t i = 1; i < figures.size(); ++i) {
        std::printf("reader: reads=%ld (genuine %ld, refused %ld) wrong objects=%ld\n",
                    figures[i].ops, figures[i].ok, figures[i].failed, figures[i].wrong);
        EXPECT_EQ(figures[i].wrong, 0);
        EXPECT_GT(figures[i].ok, 0);
        // Every refusal is one warning; a damaged read is refused, never silently empty.
        EXPECT_EQ(figures[i].failed, figures[i].warned);
        EXPECT_EQ(figures[i].ops, figures[i].ok + figures[i].failed + figures[i].wrong);
    }
}

// Restricts this process and the children it starts to two CPUs while it lives.
class TwoCpus {
public:
#ifdef _WIN32
    TwoCpus() {
        DWORD_PTR system = 0;
        m_saved = GetProcessAffinityMask(GetCurrentProcess(), &m_previous, &system) != 0;
        DWORD_PTR two = 0;
        int chosen = 0;
        for (DWORD_PTR cpu = 1; cpu != 0 && chosen < 2; cpu <<= 1) {
            if (m_saved && (m_previous & cpu) != 0) {
                two |= cpu;
                ++chosen;
            }
        }
        if (chosen > 0) {
            SetProcessAffinityMask(GetCurrentProcess(), two);
        }
    }
    ~TwoCpus() {
        if (m_saved) {
            SetProcessAffinityMask(GetCurrentProcess(), m_previous);
        }
    }
#else
    TwoCpus() {
        m_saved = sched_getaffinity(0, sizeof m_previous, &m_previous) == 0;
        cpu_set_t two;
        CPU_ZERO(&two);
        int chosen = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
            if (m_saved && CPU_ISSET(cpu, &m_previous)) {
                CPU_SET(cpu, &two);
                ++chosen;
            }
        }
        if (chosen > 0) {
            sched_setaffinity(0, sizeof two, &two);
        }
    }
    ~TwoCpus() {
        if (m_saved) {
            sched_setaffinity(0, sizeof m_previous, &m_previous);
        }
    }
#endif
    TwoCpus(const TwoCpus&) = delete;
    TwoCpus& operator=(const TwoCpus&) = delete;

private:
#ifdef _WIN32
    DWORD_PTR m_previous = 0;
#else
    cpu_set_t m_previous;
#endif
    bool m_saved = false;
};

TEST_F(NdbObjectSharedMemoryProcessTest, OneWriterAndThreeReadersOnTwoCpusAllKeepGoing) {
    Children children;
    {
        TwoCpus twoCpus;
        children.push_back(StartChild("hammer-writer", {m_keyArg, "3000"}));
        for (int i = 0; i < 3; ++i) {
            children.push_back(StartChild("hammer-reader", {m_keyArg, "3000"}));
        }
    }
    const std::vector<Figures> figures =
        RunToTheEnd(children, milliseconds(5000), milliseconds(60000));
    for (std::size_t i = 1; i < figures.size(); ++i) {
        PrintFigures("one of three readers", figures[0], figures[i]);
        ExpectNothingWrong(figures[i]);
    }
    ExpectEveryFailedWriteExplained(figures[0]);
}

#ifndef _WIN32
// The lines a child says until it ends: its warnings ("warning ..."), then its results.
std::vector<std::string> LinesOf(ChildProcess& child) {
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadLine(line, kPrompt)) {
        lines.push_back(line);
    }
    EXPECT_EQ(child.WaitForExit(kPrompt), 0);
    return lines;
}

// A second writer whose Write fails never attaches to the first writer's segment, not even to
// see whether it is an orphan: the segment's record of its attachments still shows the first
// writer alone, so a writer that watches it for readers (ovds-demo write) keeps holding. The
// child is started before the first Write: a process that forks while attached counts as
// another attachment for a moment (valgrind turns the start of a child into a fork).
TEST_F(NdbObjectSharedMemoryProcessTest, AFailedWriteElsewhereLeavesTheRecordOfAttachmentsAlone) {
    const auto second = StartChild("write-once", {m_keyArg, "22"});
    NdbObjectSharedMemory writer(m_key);
    const NdbObject written = MakeObject(21);
    ASSERT_TRUE(writer.Write(&written));
    second->Send("write");
    const std::vector<std::string> lines = LinesOf(*second);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "warning QSharedMemory create error:QSharedMemory::create: already exists");
    EXPECT_EQ(lines[2], "write false");
    bool found = false;
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (entry.creatorPid == IpcTestDir::ProcessId()) {
            found = true;
            EXPECT_EQ(entry.attachments, 1);
            EXPECT_EQ(entry.lastPid, IpcTestDir::ProcessId()) << "the failed writer attached";
        }
    }
    EXPECT_TRUE(found);
}

// create() makes its segment before it attaches to it; with too little address space left to
// attach a large one (an address-space limit), the failed Write removes it before it returns.
TEST_F(NdbObjectSharedMemoryProcessTest, AWriteThatCannotAttachItsNewSegmentRemovesIt) {
    const auto child = StartChild("limited-write", {m_keyArg, "64"});
    const std::vector<std::string> lines = LinesOf(*child);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_TRUE(
        StartsWith(lines[0], "warning " + WideToUtf8(kCreateError) + "QSharedMemory::attach"))
        << lines[0];
    EXPECT_EQ(lines[1], "warning " + WideToUtf8(kResetFailed));
    EXPECT_EQ(lines[2], "write false");
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        EXPECT_NE(entry.creatorPid, child->Id()) << "segment " << entry.shmid << " left behind";
    }
}

// A segment that Read finds but cannot attach (too little address space left) is not taken for
// no segment at all: the reader is told once, with Qt's reason.
TEST_F(NdbObjectSharedMemoryProcessTest, AReadThatCannotAttachWarnsOnceWithQtsReason) {
    QSharedMemory plain;
    plain.setNativeKey(QString::fromStdString(IpcTestDir::NativeKeyOf(m_key)));
    ASSERT_TRUE(plain.create(64 << 20)) << plain.errorString().toStdString();
    const auto child = StartChild("limited-read", {m_keyArg});
    const std::vector<std::string> lines = LinesOf(*child);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    const std::string prefix = "warning " + WideToUtf8(kCannotAttach);
    EXPECT_TRUE(StartsWith(lines[0], prefix)) << lines[0];
    EXPECT_GT(lines[0].size(), prefix.size()) << "no reason given";
    EXPECT_EQ(lines[1], "empty");
    EXPECT_EQ(lines[2], "empty");
}
#endif

}  // namespace
}  // namespace vexa
