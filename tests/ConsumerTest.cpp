#include "Consumer.h"
#include "Producer.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

namespace vexa::test {
namespace {

using Outcome = StoppableRun::Outcome;
using ConsumerFunction = std::function<void(OwnerPtr<ConsumptionData>)>;

// Items reach the function oldest first; each item the function does not keep is deleted before
// the next one is taken, whether the function takes it by value or by reference; the stop item's
// exception ends Run and destroys that item; later items stay stored.
TEST(Consumer, HandsItemsInOrderAndDeletesEachBeforeTheNext) {
    struct Form {
        const char* name;
        std::function<ConsumerFunction(std::function<void(const OwnerPtr<ConsumptionData>&)>)> wrap;
    };
    const Form forms[] = {
        {"by value",
         [](auto handle) { return [handle](OwnerPtr<ConsumptionData> item) { handle(item); }; }},
        {"by rvalue reference, not moved",
         [](auto handle) { return [handle](OwnerPtr<ConsumptionData>&& item) { handle(item); }; }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        ItemLedger ledger;
        Depository depository;
        AddItems(depository, ledger, 0, 4);
        depository.Add(MakeItem(kStopId, ledger));
        AddItems(depository, ledger, 5, 6);
        std::vector<int> seen;
        bool earlierItemAlive = false;
        const auto handle = [&](const OwnerPtr<ConsumptionData>& item) {
            const int id = IdOf(item);
            for (const int earlier : seen) {
                earlierItemAlive = earlierItemAlive || ledger.Deletions(earlier) != 1;
            }
            seen.push_back(id);
            ThrowOnStop(item);
        };

        Consumer consumer(&depository);
        EXPECT_EQ(RunUntilEnded(consumer, form.wrap(handle), depository, ledger), Outcome::Stopped);

        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, kStopId}));
        EXPECT_FALSE(earlierItemAlive);
        EXPECT_EQ(ledger.Deletions(kStopId), 1);
        EXPECT_EQ(ledger.Deletions(5) + ledger.Deletions(6), 0);
        EXPECT_EQ(IdOf(depository.Remove()), 5);
        EXPECT_EQ(IdOf(depository.Remove()), 6);
    }
}

// An item the function moves elsewhere outlives the call, also the one whose function then
// throws; the other items are deleted.
TEST(Consumer, ItemMovedElsewhereIsNotDeleted) {
    for (const bool keepStopItem : {false, true}) {
        SCOPED_TRACE(keepStopItem ? "stop item kept" : "stop item not kept");
        ItemLedger ledger;
        Depository depository;
        AddItems(depository, ledger, 0, 3);
        depository.Add(MakeItem(kStopId, ledger));
        std::vector<OwnerPtr<ConsumptionData>> kept;

        Consumer consumer(&depository);
        const auto keepEven = [&](OwnerPtr<ConsumptionData> item) {
            const int id = IdOf(item);
            if (id == kStopId) {
                if (keepStopItem) {
                    kept.push_back(std::move(item));
                }
                throw StopConsumer{id};
            }
            if (id % 2 == 0) {
                kept.push_back(std::move(item));
            }
        };
        EXPECT_EQ(RunUntilEnded(consumer, keepEven, depository, ledger), Outcome::Stopped);

        EXPECT_EQ(ledger.Deletions(0) + ledger.Deletions(2), 0);
        EXPECT_EQ(ledger.Deletions(1) + ledger.Deletions(3), 2);
        EXPECT_EQ(ledger.Deletions(kStopId), keepStopItem ? 0 : 1);
        kept.clear();
        for (const int id : {0, 1, 2, 3, kStopId}) {
            EXPECT_EQ(ledger.Deletions(id), 1) << id;
        }
    }
}

// An empty function object is found out only once an item has been taken: Run waits for the
// first item, destroys it and throws std::bad_function_call; the items stored after it stay.
TEST(Consumer, EmptyFunctionWaitsForAnItemThenDestroysItAndThrows) {
    ItemLedger ledger;
    Depository depository;
    Consumer consumer(&depository);
    StoppableRun thread([&] { consumer.Run(ConsumerFunction()); },
                        [&] { depository.Add(MakeItem(kStopId, ledger)); });
    EXPECT_FALSE(thread.WaitUntilFinished(kBlockedGrace)) << "Run did not wait for an item";

    ExpectEmptyFunctionDestroysTheFirstItemAndThrows(thread, depository, ledger);
    EXPECT_TRUE(depository.Empty());
}

// Producers on other threads feed one consumer through a small depository; the consumer's
// function stops it after the last item. Every item arrives exactly once, each producer's items
// in the order it made them, and every item is deleted exactly once.
TEST(Consumer, ConsumerFedByProducersOnOtherThreadsStopsAfterTheLastItem) {
    constexpr int kProducers = 3;
    constexpr int kItemsEach = 40;
    ItemLedger ledger;
    Depository depository(4);
    std::vector<int> seen;
    Consumer consumer(&depository);
    const auto stopAfterLast = [&](OwnerPtr<ConsumptionData> item) {
        seen.push_back(IdOf(item));
        ThrowOnStop(item);
        if (seen.size() == kProducers * kItemsEach) {
            throw StopConsumer{IdOf(item)};
        }
    };
    StoppableRun consumerThread([&] { consumer.Run(stopAfterLast); },
                                [&] { depository.Add(MakeItem(kStopId, ledger)); });
    ProduceOnThreads(depository, ledger, kProducers, kItemsEach);
    ASSERT_TRUE(consumerThread.WaitUntilFinished());
    EXPECT_EQ(consumerThread.Result(), Outcome::Stopped);

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProducers * kItemsEach));
    ExpectEachProducersItemsInOrder(seen, kProducers);
    for (const int id : seen) {
        EXPECT_EQ(ledger.Deletions(id), 1) << id;
    }
    EXPECT_TRUE(depository.Empty());
}

// Copies, by construction or assignment, drain the depository of their source; destroying one
// leaves the depository and its items alone.
TEST(Consumer, CopiesDrainTheSameDepository) {
    ItemLedger ledger;
    Depository depository;
    Depository other;
    AddItems(depository, ledger, 0, 0);
    depository.Add(MakeItem(kStopId, ledger));
    AddItems(depository, ledger, 1, 1);
    depository.Add(MakeItem(kStopId, ledger));
    AddItems(depository, ledger, 2, 2);

    Consumer consumer(&depository);
    std::vector<int> seen;
    const auto record = RecordInto(seen);
    {
        Consumer copy(consumer);
        EXPECT_EQ(RunUntilEnded(copy, record, depository, ledger), Outcome::Stopped);
    }
    Consumer assigned(&other);
    assigned = consumer;
    EXPECT_EQ(RunUntilEnded(assigned, record, depository, ledger), Outcome::Stopped);

    EXPECT_EQ(seen, (std::vector<int>{0, kStopId, 1, kStopId}));
    EXPECT_TRUE(other.Empty());
    EXPECT_EQ(ledger.Deletions(2), 0);
    EXPECT_EQ(IdOf(depository.Remove()), 2);
}

}  // namespace
}  // namespace vexa::test
