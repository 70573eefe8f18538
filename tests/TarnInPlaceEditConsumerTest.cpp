#include "Producer.h"
#include "TarnInPlaceEditConsumer.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

namespace vexa::test {
namespace {

using Outcome = StoppableRun::Outcome;
using ConsumerFunction = std::function<void(OwnerPtr<ConsumptionData>)>;

// Records, at every PostMessages, how many items the test's function had been handed; feeds the
// depository from PostMessages when given a depository to feed.
class RecordingConsumer : public TarnInPlaceEditConsumer {
public:
    RecordingConsumer(Depository* pDepository, const int& itemsHanded)
        : TarnInPlaceEditConsumer(pDepository), m_itemsHanded(itemsHanded) {}

    void PostMessages() override {
        m_itemsAtEachPass.push_back(m_itemsHanded);
        if (m_feed) {
            m_feed(static_cast<int>(m_itemsAtEachPass.size()));
        }
    }

    // Called with the number of the pass (from 1) at the end of each pass.
    std::function<void(int pass)> m_feed;
    std::vector<int> m_itemsAtEachPass;

private:
    const int& m_itemsHanded;
};

// A depository holding more than eleven items: each Run, on the object or on a copy, hands the
// next eleven to the function, oldest first, writes one log line per pass, and leaves the rest.
TEST(TarnInPlaceEditConsumer, EachRunHandsElevenItemsOldestFirst) {
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository depository(40);
    AddItems(depository, ledger, 0, 35);
    std::vector<int> seen;
    const auto record = RecordInto(seen);

    TarnInPlaceEditConsumer consumer(&depository);
    TarnInPlaceEditConsumer assigned(nullptr);
    assigned = consumer;
    TarnInPlaceEditConsumer* const runs[] = {&consumer, &consumer, &assigned};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        seen.clear();
        const int linesBefore = capture.LogLines();
        EXPECT_EQ(RunUntilEnded(*runs[run], record, depository, ledger), Outcome::Returned);
        std::vector<int> expected;
        for (int id = 11 * run; id < 11 * run + 11; ++id) {
            expected.push_back(id);
            EXPECT_EQ(ledger.Deletions(id), 1) << id;
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(capture.LogLines() - linesBefore, 11);
    }
    EXPECT_TRUE(capture.OtherLogLines().empty());
    for (const int id : {33, 34, 35}) {
        EXPECT_EQ(IdOf(depository.Remove()), id);
    }
}

// A pass that finds the depository empty takes nothing, does not wait and still calls the
// override of PostMessages, which here stores an item after every pass that found none. Run
// returns right after the pass of the eleventh item; the base class's log line is not written.
TEST(TarnInPlaceEditConsumer, EmptyPassesPollAndCallTheOverride) {
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository depository;
    int itemsHanded = 0;
    RecordingConsumer consumer(&depository, itemsHanded);
    consumer.m_feed = [&](int pass) {
        if (pass % 2 == 1) {
            depository.Add(MakeItem(pass, ledger));
        }
    };
    const auto count = [&](OwnerPtr<ConsumptionData> item) {
        ThrowOnStop(item);
        ++itemsHanded;
    };

    EXPECT_EQ(RunUntilEnded(consumer, count, depository, ledger), Outcome::Returned);

    std::vector<int> expected = {0};
    for (int items = 1; items <= 11; ++items) {
        expected.push_back(items);
        if (items < 11) {
            expected.push_back(items);
        }
    }
    EXPECT_EQ(consumer.m_itemsAtEachPass, expected);
    EXPECT_EQ(capture.LogLines(), 0);
    EXPECT_TRUE(depository.Empty());
}

// Producers on other threads store items while Run polls: Run takes eleven of them, each once
// and each producer's in order, writes one log line per pass (at least one per item), and leaves
// the twelfth in the depository.
TEST(TarnInPlaceEditConsumer, FedByProducersOnOtherThreads) {
    constexpr int kProducers = 2;
    constexpr int kItemsEach = 6;
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository depository(2);
    std::vector<int> seen;
    TarnInPlaceEditConsumer consumer(&depository);
    const auto record = RecordInto(seen);
    StoppableRun consumerThread([&] { consumer.Run(record); },
                                [&] { depository.Add(MakeItem(kStopId, ledger)); });
    ProduceOnThreads(depository, ledger, kProducers, kItemsEach);
    ASSERT_TRUE(consumerThread.WaitUntilFinished());
    EXPECT_EQ(consumerThread.Result(), Outcome::Returned);

    ASSERT_EQ(seen.size(), 11u);
    seen.push_back(IdOf(depository.Remove()));
    EXPECT_TRUE(depository.Empty());
    // All twelve, each producer's from its first on in order: each item exactly once.
    ExpectEachProducersItemsInOrder(seen, kProducers);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(ledger.Deletions(seen[i]), 1) << seen[i];
    }
    EXPECT_GE(capture.LogLines(), 11);
    EXPECT_TRUE(capture.OtherLogLines().empty());
}

// An empty function object is found out only once an item has arrived: Run polls meanwhile, one
// log line per pass, then destroys the item it took and throws std::bad_function_call.
TEST(TarnInPlaceEditConsumer, EmptyFunctionPollsUntilAnItemArrivesThenThrows) {
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository depository;
    TarnInPlaceEditConsumer consumer(&depository);
    StoppableRun thread([&] { consumer.Run(ConsumerFunction()); },
                        [&] { depository.Add(MakeItem(kStopId, ledger)); });
    ASSERT_TRUE(WaitUntil([&] { return capture.LogLines() >= 3; }));
    EXPECT_FALSE(thread.WaitUntilFinished(kBlockedGrace));

    ExpectEmptyFunctionDestroysTheFirstItemAndThrows(thread, depository, ledger);
    EXPECT_TRUE(capture.OtherLogLines().empty());
}

// The function's exception ends Run before that pass's PostMessages; its item is destroyed
// unless the function had moved it elsewhere, and later items stay stored.
TEST(TarnInPlaceEditConsumer, ThrowingFunctionEndsRunBeforeThatPassPostsMessages) {
    for (const bool keepStopItem : {false, true}) {
        SCOPED_TRACE(keepStopItem ? "stop item kept" : "stop item not kept");
        ItemLedger ledger;
        Depository depository;
        AddItems(depository, ledger, 0, 1);
        depository.Add(MakeItem(kStopId, ledger));
        AddItems(depository, ledger, 3, 4);
        int itemsHanded = 0;
        std::vector<OwnerPtr<ConsumptionData>> kept;
        RecordingConsumer consumer(&depository, itemsHanded);
        const auto count = [&](OwnerPtr<ConsumptionData> item) {
            if (IdOf(item) == kStopId && keepStopItem) {
                kept.push_back(std::move(item));
                throw StopConsumer{kStopId};
            }
            ThrowOnStop(item);
            ++itemsHanded;
        };

        EXPECT_EQ(RunUntilEnded(consumer, count, depository, ledger), Outcome::Stopped);

        EXPECT_EQ(consumer.m_itemsAtEachPass, (std::vector<int>{1, 2}));
        EXPECT_EQ(ledger.Deletions(kStopId), keepStopItem ? 0 : 1);
        EXPECT_EQ(IdOf(depository.Remove()), 3);
        EXPECT_EQ(IdOf(depository.Remove()), 4);
    }
}

// An exception of PostMessages ends Run after the item of that pass has been handled.
TEST(TarnInPlaceEditConsumer, ThrowingPostMessagesEndsRunAfterItsItem) {
    ItemLedger ledger;
    Depository depository;
    AddItems(depository, ledger, 0, 1);
    int itemsHanded = 0;
    RecordingConsumer consumer(&depository, itemsHanded);
    consumer.m_feed = [](int pass) { throw StopConsumer{pass}; };
    const auto count = [&](OwnerPtr<ConsumptionData> item) {
        ThrowOnStop(item);
        ++itemsHanded;
    };

    EXPECT_EQ(RunUntilEnded(consumer, count, depository, ledger), Outcome::Stopped);
    EXPECT_EQ(itemsHanded, 1);
    EXPECT_EQ(ledger.Deletions(0), 1);
    EXPECT_EQ(IdOf(depository.Remove()), 1);
}

}  // namespace
}  // namespace vexa::test
