// SPDX-License-Identifier: MIT
#include "SharedMemoryLocker.h"

#include "RecordingSharedMemory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

using test::RecordingSharedMemory;
using test::SegmentScript;

TEST(SharedMemoryLocker, LocksForTheLengthOfItsBlock) {
    std::vector<std::string> journal;
    RecordingSharedMemory segment(SegmentScript{}, journal);
    {
        const SharedMemoryLocker locker(&segment);
        EXPECT_TRUE(locker.Held());
        EXPECT_EQ(journal, std::vector<std::string>{"Lock"});
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"Lock", "Unlock locked"}));
}

TEST(SharedMemoryLocker, UnlocksAlsoAfterAFailedLockAndOnAnException) {
    std::vector<std::string> journal;
    SegmentScript script;
    script.lockSucceeds = false;
    RecordingSharedMemory segment(script, journal);
    EXPECT_THROW(
        {
            const SharedMemoryLocker locker(&segment);
            EXPECT_FALSE(locker.Held());
            throw std::runtime_error("leaving the block");
        },
        std::runtime_error);
    EXPECT_EQ(journal, (std::vector<std::string>{"Lock", "Unlock"}));
}

TEST(SharedMemoryLocker, NullPointerCallsNothing) {
    const SharedMemoryLocker locker(nullptr);
    EXPECT_FALSE(locker.Held());
}

}  // namespace
}  // namespace vexa
