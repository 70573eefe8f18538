// SPDX-License-Identifier: MIT
// SharedMemoryDiagnostics against real processes: who holds a key's lock and whether this process
// waits for it, and whether a reader has attached to this process's segment.
#include "SharedMemoryDiagnostics.h"

#include "BoundedThread.h"
#include "IpcTestDir.h"
#include "NdbObjectSharedMemory.h"
#include "QtSharedMemory.h"
#include "TestChild.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexa {
namespace {

using support::MakeObject;
using test::kPrompt;
using test::StartChild;
using LockState = SharedMemoryDiagnostics::LockState;

class SharedMemoryDiagnosticsTest : public testing::Test {
protected:
    // A child that has said `expected` as its first line.
    std::unique_ptr<support::ChildProcess> Started(const std::string& role,
                                                   const std::vector<std::string>& args,
                                                   const std::string& expected) {
        auto child = StartChild(role, args);
        std::string line;
        EXPECT_TRUE(child->ReadLine(line, kPrompt));
        EXPECT_EQ(line, expected);
        return child;
    }

    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"diagnostics");
    const std::string m_keyArg = WideToUtf8(m_key);
};

#ifdef _WIN32

// Windows shows neither who holds a lock nor who maps a segment: every answer is "cannot tell",
// also with a holder and a reader at work.
TEST_F(SharedMemoryDiagnosticsTest, WindowsCannotTell) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject object = MakeObject(1);
    ASSERT_TRUE(writer.Write(&object));
    const auto reader = Started("read-and-wait", {m_keyArg}, "read 1");
    const auto holder = Started("hold-lock", {m_keyArg}, "locked");
    EXPECT_FALSE(SharedMemoryDiagnostics::KeyLock(m_key));
    EXPECT_FALSE(SharedMemoryDiagnostics::OtherProcessAttached(m_key));
}

#else

// The key's lock as KeyLock shows it now; a failed test, and an impossible state, when it cannot
// tell.
LockState LockOf(const std::wstring& key) {
    const std::optional<LockState> state = SharedMemoryDiagnostics::KeyLock(key);
    EXPECT_TRUE(state) << "Linux shows its locks in /proc/locks";
    return state.value_or(LockState{-1, true});
}

TEST_F(SharedMemoryDiagnosticsTest, KeyLockNamesItsHolderAndWhetherThisProcessWaitsForIt) {
    const std::wstring otherKey = IpcTestDir::UniqueKey(L"diagnostics-other");
    EXPECT_EQ(LockOf(m_key).holder, 0) << "no lock file yet";

    const auto holder = Started("hold-lock", {m_keyArg}, "locked");
    EXPECT_EQ(LockOf(m_key).holder, holder->Id());
    EXPECT_FALSE(LockOf(m_key).waitedForHere);
    EXPECT_EQ(LockOf(otherKey).holder, 0);

    // A Read waits for the lock also while there is no segment to read.
    test::BoundedThread reading([&] { NdbObjectSharedMemory(m_key).Read(); });
    ASSERT_TRUE(test::Eventually(kPrompt, [&] { return LockOf(m_key).waitedForHere; }));
    EXPECT_EQ(LockOf(m_key).holder, holder->Id());
    EXPECT_FALSE(LockOf(otherKey).waitedForHere);

    holder->CloseInput();
    ASSERT_TRUE(reading.FinishedWithin(kPrompt));
    EXPECT_EQ(holder->WaitForExit(kPrompt), 0);
    const LockState released = LockOf(m_key);
    EXPECT_EQ(released.holder, 0);
    EXPECT_FALSE(released.waitedForHere);

    QtSharedMemory here(m_key);
    ASSERT_TRUE(here.Lock());
    EXPECT_EQ(LockOf(m_key).holder, getpid());
    EXPECT_TRUE(here.Unlock());
}

// Whatever "<key file>.lock" holds (a directory here), this user's objects lock their own name:
// that is the lock KeyLock shows.
TEST_F(SharedMemoryDiagnosticsTest, KeyLockFollowsTheLockFileThisUsersObjectsTake) {
    ASSERT_EQ(mkdir(IpcTestDir::SharedLockFileOf(m_key).c_str(), 0700), 0);
    const auto holder = Started("hold-lock", {m_keyArg}, "locked");
    struct stat own {};
    ASSERT_EQ(stat(IpcTestDir::LockFileOf(m_key).c_str(), &own), 0);
    EXPECT_EQ(LockOf(m_key).holder, holder->Id());
    holder->CloseInput();
    EXPECT_EQ(holder->WaitForExit(kPrompt), 0);
    EXPECT_EQ(LockOf(m_key).holder, 0);
    ASSERT_EQ(rmdir(IpcTestDir::SharedLockFileOf(m_key).c_str()), 0);
}

// Whether another process has attached, as OtherProcessAttached shows it now; a failed test, and
// an impossible answer, when it cannot tell.
bool AttachedElsewhere(const std::wstring& key) {
    const std::optional<bool> attached = SharedMemoryDiagnostics::OtherProcessAttached(key);
    EXPECT_TRUE(attached) << "this process made the key's segment";
    return attached.value_or(false);
}

TEST_F(SharedMemoryDiagnosticsTest, OtherProcessAttachedSeesAReaderAndNotThisProcesssOwnObjects) {
    EXPECT_FALSE(SharedMemoryDiagnostics::OtherProcessAttached(m_key)) << "no segment yet";
    // The children start before the Write: a process that forks while attached counts as another
    // attachment for a moment (valgrind turns the start of a child into a fork).
    const auto secondWriter = StartChild("write-once", {m_keyArg, "4"});
    const auto reader = Started("read-and-wait", {m_keyArg}, "empty");
    NdbObjectSharedMemory writer(m_key);
    const NdbObject object = MakeObject(3);
    ASSERT_TRUE(writer.Write(&object));
    EXPECT_FALSE(AttachedElsewhere(m_key));

    // A second object of this process, attached by its Read, is no reader elsewhere.
    {
        NdbObjectSharedMemory ownReader(m_key);
        ASSERT_TRUE(ownReader.Read());
        EXPECT_FALSE(AttachedElsewhere(m_key));
    }
    // A second writer only looks at the segment.
    ASSERT_TRUE(secondWriter->Send("write"));
    std::string line;
    while (secondWriter->ReadLine(line, kPrompt) && line != "write false") {
    }
    EXPECT_EQ(line, "write false");
    EXPECT_EQ(secondWriter->WaitForExit(kPrompt), 0);
    EXPECT_FALSE(AttachedElsewhere(m_key));

    ASSERT_TRUE(reader->Send("again"));
    ASSERT_TRUE(reader->ReadLine(line, kPrompt));
    ASSERT_EQ(line, "read 3");
    EXPECT_TRUE(AttachedElsewhere(m_key));
    reader->CloseInput();
    EXPECT_EQ(reader->WaitForExit(kPrompt), 0);
    EXPECT_TRUE(AttachedElsewhere(m_key)) << "the reader came and left";
}

// A segment that another process made is not this process's to watch, also once this process
// has attached to it.
TEST_F(SharedMemoryDiagnosticsTest, OtherProcessAttachedCannotTellOfAnotherProcesssSegment) {
    const auto writer = Started("write-and-wait", {m_keyArg, "5"}, "write true");
    NdbObjectSharedMemory reader(m_key);
    ASSERT_TRUE(reader.Read());
    EXPECT_FALSE(SharedMemoryDiagnostics::OtherProcessAttached(m_key));
}

#endif

}  // namespace
}  // namespace vexa
