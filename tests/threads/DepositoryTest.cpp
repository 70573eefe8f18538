// SPDX-License-Identifier: MIT
// The depository: capacity, order, waiting and waking, ownership of the items it holds, and the
// promise that no item's code runs under the shared lock.
#include "Depository.h"

#include "BoundedThread.h"
#include "ScopedWarningSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vexa {
namespace {

using test::BoundedThread;
using test::kBlockedGrace;
using test::kStuckLimit;
using test::RunBounded;

// An item with a number that counts its destructions in a counter the test owns.
class NumberedItem : public ConsumptionData {
public:
    NumberedItem(int number, std::atomic<int>* pDestroyed)
        : m_number(number), m_pDestroyed(pDestroyed) {}
    ~NumberedItem() override { ++*m_pDestroyed; }
    std::wstring GetData() override { return std::to_wstring(m_number); }
    int Number() const { return m_number; }

private:
    int m_number;
    // Must outlive the item. It is atomic because items may be destroyed on a thread other than
    // the one that reads the count.
    std::atomic<int>* m_pDestroyed;
};

// An item whose destructor calls into a depository: run under the shared lock, it would deadlock.
class ReentrantItem : public ConsumptionData {
public:
    ReentrantItem(const Depository* pAsked, std::atomic<int>* pDestroyed)
        : m_pAsked(pAsked), m_pDestroyed(pDestroyed) {}
    ~ReentrantItem() override {
        // The call comes before the increment, so a raised count also proves that the call into
        // the depository returned.
        m_pAsked->Empty();
        ++*m_pDestroyed;
    }
    std::wstring GetData() override { return L"reentrant"; }

private:
    // Must still be alive when the item is destroyed, so tests declare this depository before
    // whatever may hold the item last.
    const Depository* m_pAsked;
    std::atomic<int>* m_pDestroyed;
};

// The number of a NumberedItem; -1 for an empty owner.
int NumberOf(const OwnerPtr<ConsumptionData>& item) {
    // The cast is to a reference, so an item of another type throws std::bad_cast instead of
    // passing for a number.
    return item ? dynamic_cast<NumberedItem&>(*item).Number() : -1;
}

// Captures the library's warnings and counts item destructions.
class DepositoryTest : public ::testing::Test {
protected:
    // Each item counts in the fixture's own counter, which outlives the depositories and owners
    // local to a test body.
    OwnerPtr<ConsumptionData> Item(int number) {
        return OwnerPtr<ConsumptionData>(new NumberedItem(number, &m_destroyed));
    }

    // Returns a separate vector, so a result kept by a test does not grow; call again after a
    // further warning.
    std::vector<DebugWarning> Warnings() { return m_warnings.Warnings(); }

    std::atomic<int> m_destroyed{0};

private:
    support::ScopedWarningSink m_warnings;
};

// One way to build a depository, with the number of Adds that must finish before any Remove.
struct BoundCase {
    const char* name;
    std::optional<std::int32_t> capacity;  // none: the default constructor
    int bound;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoundCase.
void PrintTo(const BoundCase& c, std::ostream* pStream) { *pStream << c.name; }

// WithParamInterface adds GetParam without a second ::testing::Test base, which TestWithParam
// would bring in beside DepositoryTest.
class DepositoryBoundTest : public DepositoryTest,
                            public ::testing::WithParamInterface<BoundCase> {};

TEST_P(DepositoryBoundTest, AddWaitsWhileFullUntilARemoveOnTheSameDepository) {
    const BoundCase& c = GetParam();
    // The optional lets the case pick the constructor at run time and builds the depository in
    // place, with no copy or move.
    std::optional<Depository> depository;
    if (c.capacity) {
        depository.emplace(*c.capacity);
    } else {
        depository.emplace();
    }
    RunBounded([&] {
        for (int i = 0; i < c.bound; ++i) {
            depository->Add(Item(i));
        }
    });

    // One item past the bound, numbered to continue the run: with bound 3 the depository holds 0,
    // 1, 2 and item 3 has to wait.
    BoundedThread extra([&] { depository->Add(Item(c.bound)); });
    EXPECT_FALSE(extra.FinishedWithin(kBlockedGrace)) << "Add went past the capacity";
    // Frees a single place and checks that the oldest item leaves first.
    RunBounded([&] { EXPECT_EQ(NumberOf(depository->Remove()), 0); });
    EXPECT_TRUE(extra.FinishedWithin(kStuckLimit));

    RunBounded([&] {
        // Item 0 is already gone and the extra item came in last, so the run is 1 to bound
        // inclusive: 1, 2, 3 for bound 3.
        for (int i = 1; i <= c.bound; ++i) {
            EXPECT_EQ(NumberOf(depository->Remove()), i);
        }
        EXPECT_TRUE(depository->Empty());
    });
    // The bound items plus the extra one, each destroyed with the temporary owner that Remove
    // returned.
    EXPECT_EQ(m_destroyed.load(), c.bound + 1);
    EXPECT_TRUE(Warnings().empty());
}

// The Default row passes no capacity and so pins the default constructor's bound at 10. The names
// become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Capacities, DepositoryBoundTest,
                         ::testing::Values(BoundCase{"Default", std::nullopt, 10},
                                           BoundCase{"One", 1, 1}, BoundCase{"Three", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DepositoryTest, NegativeCapacityNeverWaits) {
    // Both ends of the negative range; the lowest value has no positive counterpart in 32 bits.
    for (const std::int32_t capacity : {-1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(capacity);
        Depository depository(capacity);
        RunBounded([&] {
            for (int i = 0; i < 1000; ++i) {
                depository.Add(Item(i));
            }
            for (int i = 0; i < 1000; ++i) {
                EXPECT_EQ(NumberOf(depository.Remove()), i);
            }
        });
    }
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(DepositoryTest, EmptyOwnerIsStoredCountedAndHandedOut) {
    Depository depository(1);
    depository.Add(OwnerPtr<ConsumptionData>());
    EXPECT_FALSE(depository.Empty());

    // The only place is held by the empty owner, so this Add can finish only after the Remove
    // below.
    BoundedThread second([&] { depository.Add(Item(7)); });
    EXPECT_FALSE(second.FinishedWithin(kBlockedGrace)) << "the empty owner was not counted";
    RunBounded([&] {
        const OwnerPtr<ConsumptionData> item = depository.Remove();
        EXPECT_FALSE(item);
        EXPECT_FALSE(item.GetDeleter()->IsHeapAllocated());
    });
    EXPECT_TRUE(second.FinishedWithin(kStuckLimit));
    RunBounded([&] { EXPECT_EQ(NumberOf(depository.Remove()), 7); });
}

TEST_F(DepositoryTest, EmptyAnswersAtOnceWhileOthersWait) {
    Depository depository(1);
    EXPECT_TRUE(depository.Empty());

    // Declared outside the block because the remover thread writes it and the checks after the
    // block read it.
    OwnerPtr<ConsumptionData> taken;
    {
        BoundedThread remover([&] { taken = depository.Remove(); });
        EXPECT_FALSE(remover.FinishedWithin(kBlockedGrace));
        // Would hang if a waiting Remove kept the lock while it slept.
        RunBounded([&] { EXPECT_TRUE(depository.Empty()); });
        depository.Add(Item(1));
        EXPECT_TRUE(remover.FinishedWithin(kStuckLimit));
    }
    EXPECT_EQ(NumberOf(taken), 1);
    EXPECT_TRUE(depository.Empty());

    depository.Add(Item(2));
    // The same question with a waiting Add: item 2 fills the only place, so item 3 waits until
    // item 2 is removed.
    BoundedThread adder([&] { depository.Add(Item(3)); });
    EXPECT_FALSE(adder.FinishedWithin(kBlockedGrace));
    RunBounded([&] { EXPECT_FALSE(depository.Empty()); });
    RunBounded([&] { EXPECT_EQ(NumberOf(depository.Remove()), 2); });
    EXPECT_TRUE(adder.FinishedWithin(kStuckLimit));
    RunBounded([&] { EXPECT_EQ(NumberOf(depository.Remove()), 3); });
    EXPECT_TRUE(depository.Empty());
}

TEST_F(DepositoryTest, RemoveWokenByAnotherDepositoryWaitsAgain) {
    Depository mine;
    Depository other;
    OwnerPtr<ConsumptionData> taken;
    {
        BoundedThread remover([&] { taken = mine.Remove(); });
        EXPECT_FALSE(remover.FinishedWithin(kBlockedGrace));
        other.Add(Item(1));  // wakes every waiter of every depository
        // A woken Remove has to look at its own depository again, find it still empty and go back
        // to waiting.
        EXPECT_FALSE(remover.FinishedWithin(kBlockedGrace)) << "Remove took from the wrong place";
        mine.Add(Item(2));
        EXPECT_TRUE(remover.FinishedWithin(kStuckLimit));
    }
    EXPECT_EQ(NumberOf(taken), 2);
    EXPECT_TRUE(mine.Empty());
    RunBounded([&] { EXPECT_EQ(NumberOf(other.Remove()), 1); });
}

TEST_F(DepositoryTest, DestructorDeletesEachRemainingItemOnce) {
    {
        Depository depository;
        depository.Add(Item(1));
        depository.Add(OwnerPtr<ConsumptionData>());
        depository.Add(Item(2));
        depository.Add(Item(3));
        RunBounded([&] { EXPECT_EQ(NumberOf(depository.Remove()), 1); });
        EXPECT_EQ(m_destroyed.load(), 1);
    }
    // Item 1 was counted when it was removed; the depository's destructor adds items 2 and 3, and
    // the empty owner adds nothing.
    EXPECT_EQ(m_destroyed.load(), 3);
}

TEST_F(DepositoryTest, CapacityZeroRefusesTheItemWithOneWarning) {
    Depository depository(0);
    // Bounded because an Add that waited for room here would never return. The refused item is
    // already destroyed when Add returns.
    RunBounded([&] { depository.Add(Item(1)); });
    EXPECT_EQ(m_destroyed.load(), 1);
    EXPECT_TRUE(depository.Empty());

    const std::vector<DebugWarning> warnings = Warnings();
    // ASSERT, not EXPECT: it leaves the test before warnings[0] could be read from an empty
    // vector.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].file, "Components/OvDataSynchronization/Depository.cpp");
    EXPECT_GT(warnings[0].line, 0);
    EXPECT_EQ(warnings[0].function, "vexa::Depository::Add");
    EXPECT_EQ(warnings[0].message, L"m_capacity为0，数据未存入!");
    EXPECT_FALSE(warnings[0].author.empty());
    EXPECT_EQ(warnings[0].date.size(), 10u);

    RunBounded([&] { depository.Add(OwnerPtr<ConsumptionData>()); });
    EXPECT_EQ(Warnings().size(), 2u) << "every refusal warns once";
}

// An item's destructor and a warning sink are host code: if either ran under the shared lock,
// its call into a depository would deadlock, and the bounded run would fail the test.
TEST_F(DepositoryTest, NoHostCodeRunsUnderTheLock) {
    Depository refusing(0);
    // Declared after the depository its callback uses, so it is gone first.
    const support::ScopedWarningSink reentrant(support::ScopedWarningSink::Use::Count,
                                               [&](const DebugWarning&) { refusing.Empty(); });
    RunBounded([&] {
        // One refused Add covers both paths: the warning callback and the item's destructor each
        // call Empty.
        refusing.Add(OwnerPtr<ConsumptionData>(new ReentrantItem(&refusing, &m_destroyed)));
    });
    EXPECT_EQ(m_destroyed.load(), 1);

    // A second depository, because the items must not call into one that is being destroyed. The
    // lock is shared by all depositories, so a deadlock would still show.
    Depository watcher;
    // The optional lets reset() run the destructor at a chosen point, inside the bounded run.
    std::optional<Depository> holding(std::in_place);
    holding->Add(OwnerPtr<ConsumptionData>(new ReentrantItem(&watcher, &m_destroyed)));
    holding->Add(OwnerPtr<ConsumptionData>(new ReentrantItem(&watcher, &m_destroyed)));
    RunBounded([&] { holding.reset(); });
    EXPECT_EQ(m_destroyed.load(), 3);

    Depository passing(1);
    RunBounded([&] {
        passing.Add(OwnerPtr<ConsumptionData>(new ReentrantItem(&passing, &m_destroyed)));
        // The item dies at the end of the lambda, after Remove has returned, and brings the count
        // from 3 to 4.
        OwnerPtr<ConsumptionData> item = passing.Remove();
    });
    EXPECT_EQ(m_destroyed.load(), 4);
}

TEST(InplaceMessageData, GivesTheFixedTestMessage) {
    InplaceMessageData item;
    const std::wstring text = item.GetData();
    EXPECT_EQ(text, L"Test communication ");
    // The length pins the trailing space: 4 + 1 + 13 + 1 characters.
    EXPECT_EQ(text.size(), 19u);
    // Reading the text does not use it up.
    EXPECT_EQ(item.GetData(), text);

    InplaceMessageData copied(item);
    InplaceMessageData assigned;
    assigned = item;
    // A copy of a copy, read below through the base type.
    OwnerPtr<ConsumptionData> owned(new InplaceMessageData(copied));
    EXPECT_EQ(copied.GetData(), text);
    EXPECT_EQ(assigned.GetData(), text);
    EXPECT_EQ(owned->GetData(), text);
}

}  // namespace
}  // namespace vexa
