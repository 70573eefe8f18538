// SPDX-License-Identifier: MIT
// The segment table as the kernel shows it: a segment this test makes appears with its mode,
// size, creator and attachments, and is gone once removed. Linux only shows the table.
#include "SegmentTable.h"

#include <gtest/gtest.h>

#include <optional>

#ifndef _WIN32
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#endif

namespace vexa::support {
namespace {

#ifndef _WIN32
std::optional<SegmentEntry> EntryOf(int shmid) {
    for (const SegmentEntry& entry : ReadSegmentTable()) {
        if (entry.shmid == shmid) {
            return entry;
        }
    }
    return std::nullopt;
}

TEST(SegmentTable, ShowsASegmentWithItsModeSizeCreatorAndAttachments) {
    constexpr long long kSize = 12345;
    const int shmid = shmget(IPC_PRIVATE, kSize, IPC_CREAT | 0640);
    ASSERT_NE(shmid, -1);
    void* pMapped = shmat(shmid, nullptr, SHM_RDONLY);
    ASSERT_NE(pMapped, reinterpret_cast<void*>(-1));

    const std::optional<SegmentEntry> entry = EntryOf(shmid);
    shmdt(pMapped);
    shmctl(shmid, IPC_RMID, nullptr);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mode, 0640u);
    EXPECT_EQ(entry->size, kSize);
    EXPECT_EQ(entry->creatorPid, getpid());
    EXPECT_EQ(entry->lastPid, getpid());
    EXPECT_EQ(entry->attachments, 1);
    EXPECT_GE(entry->residentBytes, 0);
    EXPECT_FALSE(EntryOf(shmid));
}
#endif

}  // namespace
}  // namespace vexa::support
