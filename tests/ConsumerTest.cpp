#include "Consumer.h"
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

}  // namespace
}  // namespace vexa::test
