// SPDX-License-Identifier: MIT
#include "SharedMemoryLocker.h"

#include "RecordingSharedMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

using Clock = std::chrono::steady_clock;
using test::RecordingSharedMemory;
using test::SegmentScript;

// One way of making a guard, over what the segment object answers.
struct LockerCase {
    const char* name;
    bool nullSegment;
    // No value: the constructor without a deadline.
    std::optional<Clock::time_point> deadline;
    bool lockSucceeds;
    LockAnswer timedLock;
    bool held;
    bool heldElsewhere;
    std::vector<std::string> journal;  // after the guard has gone
};

void PrintTo(const LockerCase& locker, std::ostream* pStream) { *pStream << locker.name; }

class SharedMemoryLockerTest : public testing::TestWithParam<LockerCase> {};

// The guard calls the lock its constructor names, reports its answer, and unlocks as it goes;
// a null segment object is called nothing.
TEST_P(SharedMemoryLockerTest, TakesTheLockItsFormNamesAndReleasesIt) {
    const LockerCase& param = GetParam();
    std::vector<std::string> journal;
    SegmentScript script;
    script.lockSucceeds = param.lockSucceeds;
    script.timedLock = param.timedLock;
    RecordingSharedMemory segment(script, journal);
    ISharedMemory* const pSegment = param.nullSegment ? nullptr : &segment;
    {
        const auto check = [&](const SharedMemoryLocker& locker) {
            EXPECT_EQ(locker.Held(), param.held);
            EXPECT_EQ(locker.HeldElsewhere(), param.heldElsewhere);
        };
        if (param.deadline) {
            check(SharedMemoryLocker(pSegment, *param.deadline));
        } else {
            check(SharedMemoryLocker(pSegment));
        }
    }
    EXPECT_EQ(journal, param.journal);
}

const Clock::time_point kSoon = Clock::now() + std::chrono::milliseconds(10);
const Clock::time_point kNever = Clock::time_point::max();

INSTANTIATE_TEST_SUITE_P(
    Forms, SharedMemoryLockerTest,
    testing::Values(
        LockerCase{"Untimed",
                   false,
                   std::nullopt,
                   true,
                   LockAnswer::kTaken,
                   true,
                   false,
                   {"Lock", "Unlock locked"}},
        LockerCase{"UntimedFailing",
                   false,
                   std::nullopt,
                   false,
                   LockAnswer::kTaken,
                   false,
                   false,
                   {"Lock", "Unlock"}},
        LockerCase{"EndlessDeadlineWaitsAsLock",
                   false,
                   kNever,
                   true,
                   LockAnswer::kTaken,
                   true,
                   false,
                   {"Lock", "Unlock locked"}},
        LockerCase{"DeadlineTaken",
                   false,
                   kSoon,
                   true,
                   LockAnswer::kTaken,
                   true,
                   false,
                   {"LockUntil", "Unlock locked"}},
        LockerCase{"DeadlineHeldElsewhere",
                   false,
                   kSoon,
                   true,
                   LockAnswer::kHeldElsewhere,
                   false,
                   true,
                   {"LockUntil", "Unlock"}},
        LockerCase{"DeadlineFailing",
                   false,
                   kSoon,
                   false,
                   LockAnswer::kTaken,
                   false,
                   false,
                   {"LockUntil", "Unlock"}},
        LockerCase{"NullUntimed", true, std::nullopt, true, LockAnswer::kTaken, false, false, {}},
        LockerCase{"NullWithDeadline", true, kSoon, true, LockAnswer::kTaken, false, false, {}}),
    [](const testing::TestParamInfo<LockerCase>& info) { return info.param.name; });

TEST(SharedMemoryLocker, UnlocksOnAnException) {
    std::vector<std::string> journal;
    RecordingSharedMemory segment(SegmentScript{}, journal);
    EXPECT_THROW(
        {
            const SharedMemoryLocker locker(&segment);
            EXPECT_TRUE(locker.Held());
            throw std::runtime_error("leaving the block");
        },
        std::runtime_error);
    EXPECT_EQ(journal, (std::vector<std::string>{"Lock", "Unlock locked"}));
}

}  // namespace
}  // namespace vexa
