// SPDX-License-Identifier: MIT
// The segment's lock across real processes.
#include "QtSharedMemory.h"

#include "IpcTestDir.h"
#include "TestChild.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace vexa {
namespace {

using std::chrono::milliseconds;
using support::ChildProcess;
using test::kPrompt;
using test::StartChild;

constexpr milliseconds kQuiet{300};  // how long a blocked child must stay blocked

class SharedMemoryProcessTest : public testing::Test {
protected:
    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"lock");
    const std::string m_keyArg = WideToUtf8(m_key);
};

TEST_F(SharedMemoryProcessTest, AProcessKilledWhileHoldingTheLockReleasesIt) {
    const auto holder = StartChild("hold-lock", {m_keyArg});
    std::string line;
    ASSERT_TRUE(holder->ReadLine(line, kPrompt));
    ASSERT_EQ(line, "locked");

    const auto waiter = StartChild("lock", {m_keyArg});
    EXPECT_FALSE(waiter->ReadLine(line, kQuiet)) << "the lock did not exclude: " << line;

    holder->Kill();
    EXPECT_EQ(holder->WaitForExit(kPrompt), ChildProcess::kKilledExitCode);
    ASSERT_TRUE(waiter->ReadLine(line, kPrompt)) << "the dead holder's lock was not released";
    EXPECT_EQ(line, "locked");
    EXPECT_EQ(waiter->WaitForExit(kPrompt), 0);
}

// Also shows that the lock file is not inherited: a child started while the lock is held would
// otherwise keep the lock after its holder's object is gone.
TEST_F(SharedMemoryProcessTest, ALockHeldHereExcludesOtherProcessesUntilItsObjectGoes) {
    std::optional<QtSharedMemory> holder;
    holder.emplace(m_key);
    ASSERT_TRUE(holder->Lock());
    std::string line;
    const auto bystander = StartChild("hold-lock", {m_keyArg + "-other"});
    ASSERT_TRUE(bystander->ReadLine(line, kPrompt));

    const auto waiter = StartChild("lock", {m_keyArg});
    EXPECT_FALSE(waiter->ReadLine(line, kQuiet)) << "the lock did not exclude: " << line;
    holder.reset();
    ASSERT_TRUE(waiter->ReadLine(line, kPrompt)) << "the lock outlived its object";
    EXPECT_EQ(line, "locked");
}

}  // namespace
}  // namespace vexa
