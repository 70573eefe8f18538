// NdbObjectSharedMemory between real processes: hand-over, crashed readers, and hammering.
#include "NdbObjectSharedMemory.h"

#include "ChildProcess.h"
#include "IDbObjectArchiveUtils.h"
#include "IpcTestDir.h"
#include "TestObjects.h"
#include "WarningRecorder.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vexa {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kPrompt{10000};  // generous: sanitizers and a loaded 2-core machine

class NdbObjectSharedMemoryProcessTest : public testing::Test {
protected:
    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"exchange");
    const std::string m_keyArg = WideToUtf8(m_key);
    WarningRecorder m_warnings;
};

TEST_F(NdbObjectSharedMemoryProcessTest, AnotherProcessReadsWhatWasWrittenAsOftenAsItLikes) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject written = MakeObject(11);
    ASSERT_TRUE(writer.Write(&written));
    ChildProcess reader("read-and-wait", {m_keyArg});
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line, kPrompt));
    EXPECT_EQ(line, "read 11");
    reader.Send("again");
    ASSERT_TRUE(reader.ReadLine(line, kPrompt));
    EXPECT_EQ(line, "read 11");
}

// The reader dies attached while the writer is detached (its Write failed): an orphan segment
// that nobody is attached to. The next Write removes it and succeeds.
TEST_F(NdbObjectSharedMemoryProcessTest, AReaderKilledWhileAttachedDoesNotWedgeTheKey) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(12);
    ASSERT_TRUE(writer.Write(&first));
    std::string line;
    {
        ChildProcess reader("read-and-wait", {m_keyArg});
        ASSERT_TRUE(reader.ReadLine(line, kPrompt));
        ASSERT_EQ(line, "read 12");
        const NdbObject second = MakeObject(13);
        EXPECT_FALSE(writer.Write(&second));
        reader.Kill();
        int status = 0;
        ASSERT_TRUE(reader.WaitForExit(status, kPrompt));
    }
    m_warnings.Clear();
    const NdbObject third = MakeObject(14);
    EXPECT_TRUE(writer.Write(&third));
    EXPECT_TRUE(m_warnings.Messages().empty());
    ChildProcess freshReader("read-and-wait", {m_keyArg});
    ASSERT_TRUE(freshReader.ReadLine(line, kPrompt));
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
std::vector<Figures> RunToTheEnd(std::vector<std::unique_ptr<ChildProcess>>& children,
                                 milliseconds stall, milliseconds deadline) {
    std::vector<Figures> figures(children.size());
    std::vector<bool> done(children.size(), false);
    std::vector<Clock::time_point> lastProgress(children.size(), Clock::now());
    const auto end = Clock::now() + deadline;
    std::size_t finished = 0;
    while (finished < children.size()) {
        std::vector<pollfd> descriptors;
        for (const auto& child : children) {
            descriptors.push_back(pollfd{child->OutputFd(), POLLIN, 0});
        }
        poll(descriptors.data(), descriptors.size(), 50);
        const auto now = Clock::now();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (done[i]) {
                continue;
            }
            const bool open = children[i]->Pump();
            std::string line;
            while (children[i]->TakeBufferedLine(line)) {
                lastProgress[i] = now;
                if (ParseDone(line, figures[i])) {
                    done[i] = true;
                    ++finished;
                }
            }
            if (!done[i] && (!open || now - lastProgress[i] > stall || now > end)) {
                ADD_FAILURE() << "child " << i << (open ? " made no progress for too long" : " ended early");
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
    std::printf("%s: reads=%ld (genuine %ld, empty %ld) writes=%ld (failed %ld) "
                "rejected reads=%ld wrong objects=%ld\n",
                what, reader.ops, reader.ok, reader.failed, writer.ok, writer.failed,
                reader.warned, reader.wrong);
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
    std::vector<std::unique_ptr<ChildProcess>> children;
    children.push_back(std::make_unique<ChildProcess>("hammer-writer", std::vector<std::string>{m_keyArg, "2500"}));
    children.push_back(std::make_unique<ChildProcess>("hammer-reader", std::vector<std::string>{m_keyArg, "2500"}));
    const std::vector<Figures> figures = RunToTheEnd(children, milliseconds(5000), milliseconds(60000));
    PrintFigures("hammer", figures[0], figures[1]);
    ExpectNothingWrong(figures[1]);
    ExpectEveryFailedWriteExplained(figures[0]);
    EXPECT_GT(figures[1].ok, 0);
}

// The first MakeObject whose segment, length and serialisation, fills whole pages: the segment
// then ends where its mapping ends, so a read past it faults instead of reading the page's rest.
std::int64_t PageFillingSeq() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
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
TEST_F(NdbObjectSharedMemoryProcessTest, BytesFlippedByAForeignProgramMidReadNeverMakeAWrongObject) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject written = MakeObject(PageFillingSeq());
    ASSERT_TRUE(writer.Write(&written));

    std::vector<std::unique_ptr<ChildProcess>> children;
    children.push_back(std::make_unique<ChildProcess>("flip-bytes", std::vector<std::string>{m_keyArg, "2500"}));
    for (int i = 0; i < 2; ++i) {
        children.push_back(std::make_unique<ChildProcess>("hammer-reader", std::vector<std::string>{m_keyArg, "2500"}));
    }
    const std::vector<Figures> figures = RunToTheEnd(children, milliseconds(5000), milliseconds(60000));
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
    TwoCpus(const TwoCpus&) = delete;
    TwoCpus& operator=(const TwoCpus&) = delete;

private:
    cpu_set_t m_previous;
    bool m_saved = false;
};

TEST_F(NdbObjectSharedMemoryProcessTest, OneWriterAndThreeReadersOnTwoCpusAllKeepGoing) {
    std::vector<std::unique_ptr<ChildProcess>> children;
    {
        TwoCpus twoCpus;
        children.push_back(std::make_unique<ChildProcess>("hammer-writer", std::vector<std::string>{m_keyArg, "3000"}));
        for (int i = 0; i < 3; ++i) {
            children.push_back(std::make_unique<ChildProcess>("hammer-reader", std::vector<std::string>{m_keyArg, "3000"}));
        }
    }
    const std::vector<Figures> figures = RunToTheEnd(children, milliseconds(5000), milliseconds(60000));
    for (std::size_t i = 1; i < figures.size(); ++i) {
        PrintFigures("one of three readers", figures[0], figures[i]);
        ExpectNothingWrong(figures[i]);
    }
    ExpectEveryFailedWriteExplained(figures[0]);
}

}  // namespace
}  // namespace vexa
