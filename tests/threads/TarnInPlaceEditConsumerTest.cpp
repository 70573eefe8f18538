// SPDX-License-Identifier: MIT
#include "TarnInPlaceEditConsumer.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

namespace vexa::test {
namespace {

using Outcome = StoppableRun::Outcome;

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

// The function's exception ends Run before that pass's PostMessages.
TEST(TarnInPlaceEditConsumer, ThrowingFunctionEndsRunBeforeThatPassPostsMessages) {
    ItemLedger ledger;
    Depository depository;
    AddItems(depository, ledger, 0, 1);
    depository.Add(MakeItem(kStopId, ledger));
    int itemsHanded = 0;
    RecordingConsumer consumer(&depository, itemsHanded);
    const auto count = [&](OwnerPtr<ConsumptionData> item) {
        ThrowOnStop(item);
        ++itemsHanded;
    };

    EXPECT_EQ(RunUntilEnded(consumer, count, depository, ledger), Outcome::Stopped);
    EXPECT_EQ(consumer.m_itemsAtEachPass, (std::vector<int>{1, 2}));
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
