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
// room.
TEST(Producer, RunOnAFullDepositoryMakesItsItemThenWaitsForRoom) {
    ItemLedger ledger;
    Depository depository(1);
    AddItems(depository, ledger, 0, 0);
    Producer producer(&depository);
    std::atomic<int> calls{0};

    StoppableRun thread(
        [&] {
            producer.Run([&] {
                ++calls;
                return MakeItem(1, ledger);
            });
        },
        [&] { depository.Remove(); });
    ASSERT_TRUE(Eventually(kDeadline, [&] { return calls == 1; }));
    EXPECT_FALSE(thread.WaitUntilFinished(kBlockedGrace)) << "Run did not wait for room";

    EXPECT_EQ(IdOf(depository.Remove()), 0);
    ASSERT_TRUE(thread.WaitUntilFinished());
    EXPECT_EQ(thread.Result(), StoppableRun::Outcome::Returned);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(IdOf(depository.Remove()), 1);
}

// A closed depository refuses the producer's item, made all the same, with one warning of the
// depository's Add, and the item is deleted: closed before Run, or while Run waits for room.
TEST(Producer, RunOnAClosedDepositoryWarnsAndDeletesItsItem) {
    for (const bool closedBeforeRun : {true, false}) {
        SCOPED_TRACE(closedBeforeRun ? "closed before Run" : "closed while Run waits for room");
        DiagnosticsCapture capture;
        ItemLedger ledger;
        Depository depository(1);
        AddItems(depository, ledger, 0, 0);
        if (closedBeforeRun) {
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
        if (!closedBeforeRun) {
            ASSERT_TRUE(Eventually(kDeadline, [&] { return calls == 1; }));
            EXPECT_FALSE(thread.WaitUntilFinished(kBlockedGrace)) << "Run did not wait for room";
            depository.Close();
        }
        ASSERT_TRUE(thread.WaitUntilFinished()) << "Close did not end Run";
        EXPECT_EQ(thread.Result(), StoppableRun::Outcome::Returned);

        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ledger.Deletions(1), 1);
        const std::vector<DebugWarning> warnings = capture.Warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].function, "vexa::Depository::Add");
        EXPECT_EQ(warnings[0].message, L"Depository已关闭，数据未存入!");
        EXPECT_EQ(IdOf(depository.Remove()), 0);
        EXPECT_TRUE(depository.Empty());
    }
}

}  // namespace
}  // namespace vexa::test
