// SPDX-License-Identifier: MIT
#include "Producer.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

namespace vexa::test {
namespace {

// The item the function makes, empty or not, is stored once per Run and counts against the
// capacity; nothing is deleted on the way.
TEST(Producer, StoresTheOneItemItsFunctionMakes) {
    ItemLedger ledger;
    Depository depository(2);
    Producer producer(&depository);
    int calls = 0;
    producer.Run([&] {
        ++calls;
        return MakeItem(7, ledger);
    });
    producer.Run([&] {
        ++calls;
        return OwnerPtr<ConsumptionData>();
    });

    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ledger.Deletions(7), 0);
    EXPECT_EQ(IdOf(depository.Remove()), 7);
    EXPECT_EQ(IdOf(depository.Remove()), kNoItem);
    EXPECT_TRUE(depository.Empty());
    EXPECT_EQ(ledger.Deletions(7), 1);
}

// A function that throws leaves Run with its own exception, storing nothing.
TEST(Producer, FunctionsExceptionPassesThroughWithNothingStored) {
    Depository depository;
    Producer producer(&depository);
    try {
        producer.Run([]() -> OwnerPtr<ConsumptionData> { throw StopConsumer{5}; });
        ADD_FAILURE() << "Run swallowed the function's exception";
    } catch (const StopConsumer& stop) {
        EXPECT_EQ(stop.itemId, 5);
    }
    EXPECT_TRUE(depository.Empty());
}

// Against a full depository the item is made first, and Run returns only once a Remove has made
// room, which stores the item, or once Close ends the wait. A closed depository, closed before
// Run or while it waits, refuses the item with one warning of the depository's Add, and the
// item is deleted.
TEST(Producer, RunOnAFullDepositoryMakesItsItemThenWaitsForRoomOrClose) {
    enum class Release { Remove, Close, ClosedBeforeRun };
    struct ReleaseCase {
        const char* name;
        Release release;
    };
    for (const ReleaseCase c : {ReleaseCase{"a Remove makes room", Release::Remove},
                                ReleaseCase{"Close ends the wait", Release::Close},
                                ReleaseCase{"closed before Run", Release::ClosedBeforeRun}}) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture capture;
        ItemLedger ledger;
        Depository depository(1);
        AddItems(depository, ledger, 0, 0);
        if (c.release == Release::ClosedBeforeRun) {
            depository.Close();
        }
        Producer producer(&depository);
        std::atomic<int> calls{0};
        StoppableRun thread(
            [&] {
                producer.Run([&] {
                    ++calls;
                    return MakeItem(1, ledger);
                });
            },
            [&] { depository.Close(); });
        if (c.release != Release::ClosedBeforeRun) {
            ASSERT_TRUE(Eventually(kDeadline, [&] { return calls == 1; }));
            EXPECT_FALSE(thread.WaitUntilFinished(kBlockedGrace)) << "Run did not wait for room";
        }
        if (c.release == Release::Remove) {
            EXPECT_EQ(IdOf(depository.Remove()), 0);
        } else if (c.release == Release::Close) {
            depository.Close();
        }
        ASSERT_TRUE(thread.WaitUntilFinished());
        EXPECT_EQ(thread.Result(), StoppableRun::Outcome::Returned);
        EXPECT_EQ(calls, 1);

        const std::vector<DebugWarning> warnings = capture.Warnings();
        if (c.release == Release::Remove) {
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(IdOf(depository.Remove()), 1);
        } else {
            EXPECT_EQ(ledger.Deletions(1), 1);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].function, "vexa::Depository::Add");
            EXPECT_EQ(warnings[0].message, L"Depository已关闭，数据未存入!");
            EXPECT_EQ(IdOf(depository.Remove()), 0);
        }
        EXPECT_TRUE(depository.Empty());
    }
}

}  // namespace
}  // namespace vexa::test
