// SPDX-License-Identifier: MIT
#include "SharedMemoryLocker.h"

#include "ISharedMemory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vexa {
namespace {

// Counts the lock calls; its Lock answers what the test sets.
class CountingSharedMemory final : public ISharedMemory {
public:
    bool Reset(int) override { return false; }
    std::wstring Key() override { return L""; }
    bool Attach(bool) override { return false; }
    bool Detach() override { return false; }
    bool IsAttached() override { return false; }
    void* Data() override { return nullptr; }
    const void* ConstData() override { return nullptr; }
    std::size_t Size() override { return 0; }
    bool Lock() override {
        ++locks;
        return lockSucceeds;
    }
    bool Unlock() override {
        ++unlocks;
        return true;
    }

    bool lockSucceeds = true;
    int locks = 0;
    int unlocks = 0;
};

TEST(SharedMemoryLocker, LocksForTheLengthOfItsBlock) {
    CountingSharedMemory segment;
    {
        SharedMemoryLocker locker(&segment);
        EXPECT_EQ(segment.locks, 1);
        EXPECT_EQ(segment.unlocks, 0);
    }
    EXPECT_EQ(segment.unlocks, 1);
}

TEST(SharedMemoryLocker, UnlocksAlsoAfterAFailedLockAndOnAnException) {
    CountingSharedMemory segment;
    segment.lockSucceeds = false;
    EXPECT_THROW(
        {
            SharedMemoryLocker locker(&segment);
            throw std::runtime_error("leaving the block");
        },
        std::runtime_error);
    EXPECT_EQ(segment.locks, 1);
    EXPECT_EQ(segment.unlocks, 1);
}

TEST(SharedMemoryLocker, NullPointerCallsNothing) { SharedMemoryLocker locker(nullptr); }

}  // namespace
}  // namespace vexa
