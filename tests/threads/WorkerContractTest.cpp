// SPDX-License-Identifier: MIT
// What Producer, Consumer and TarnInPlaceEditConsumer promise alike, checked over one table of
// the three classes: an empty function object throws std::bad_function_call once Run would call
// it (a consumer waits for its first item before it finds that out); producers on other threads
// feed a consumer, every item once and each producer's in order; a consumer hands its items
// oldest first and deletes each before it takes the next, and its function's exception ends Run
// while what it moved elsewhere lives on, as Close does once the items left are handed over;
// and a worker, run again or copied by construction or assignment, works on one depository.
#include "Consumer.h"
#include "Producer.h"
#include "TarnInPlaceEditConsumer.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexa::test {
namespace {

using Outcome = StoppableRun::Outcome;

// The Runs of RunEachWay.
constexpr int kRunsEachWay = 4;
// WorkerContract::itemsPerRun of a consumer that takes items until its function throws.
constexpr int kUntilStopped = -1;

// One worker class and what its Run promises.
struct WorkerContract {
    const char* name;
    // One Run of a worker made for `depository`.
    void (*runOnce)(Depository& depository, const RunFunctions& functions);
    // kRunsEachWay Runs, each to its end: two of a worker made for `depository`, one of a copy
    // made from it, one of a worker made for `other` and then assigned from it.
    void (*runEachWay)(Depository& depository, Depository& other, const RunFunctions& functions);
    // The items one Run takes from its depository: 0 for the producer, whose Run stores one.
    int itemsPerRun;
    // Whether Run polls, with one log line per pass, while its depository is empty.
    bool polls;
    // The producer threads that feed the consumer in FedByProducersOnOtherThreads, the items of
    // each and the depository's capacity.
    int producers;
    int itemsEach;
    int capacity;
};

void PrintTo(const WorkerContract& worker, std::ostream* out) { *out << worker.name; }

template <class Worker>
void RunOnce(Depository& depository, const RunFunctions& functions) {
    Worker worker(&depository);
    RunWith(worker, functions);
}

// A Run ended by the stop item has come to its end.
template <class Worker>
void RunToItsEnd(Worker& worker, const RunFunctions& functions) {
    try {
        RunWith(worker, functions);
    } catch (const StopConsumer&) {
    }
}

template <class Worker>
void RunEachWay(Depository& depository, Depository& other, const RunFunctions& functions) {
    Worker worker(&depository);
    RunToItsEnd(worker, functions);
    RunToItsEnd(worker, functions);
    {
        Worker copy(worker);
        RunToItsEnd(copy, functions);
    }
    Worker assigned(&other);
    assigned = worker;
    RunToItsEnd(assigned, functions);
}

const WorkerContract kWorkers[] = {
    {"Producer", RunOnce<Producer>, RunEachWay<Producer>, 0, false, 0, 0, 0},
    {"Consumer", RunOnce<Consumer>, RunEachWay<Consumer>, kUntilStopped, false, 3, 40, 4},
    {"TarnInPlaceEditConsumer", RunOnce<TarnInPlaceEditConsumer>,
     RunEachWay<TarnInPlaceEditConsumer>, 11, true, 2, 6, 2},
};

bool Consumes(const WorkerContract& worker) { return worker.itemsPerRun != 0; }

std::vector<WorkerContract> Consumers() {
    std::vector<WorkerContract> consumers;
    std::copy_if(std::begin(kWorkers), std::end(kWorkers), std::back_inserter(consumers), Consumes);
    return consumers;
}

std::string NameOf(const testing::TestParamInfo<WorkerContract>& info) { return info.param.name; }

class WorkerContractTest : public testing::TestWithParam<WorkerContract> {};
class ConsumerContractTest : public WorkerContractTest {};

INSTANTIATE_TEST_SUITE_P(Workers, WorkerContractTest, testing::ValuesIn(kWorkers), NameOf);
INSTANTIATE_TEST_SUITE_P(Consumers, ConsumerContractTest, testing::ValuesIn(Consumers()), NameOf);

// A producer calls its function first, so an empty one throws at once. A consumer finds it out
// only once it has taken an item: it waits for one (polling, one log line per pass, where it
// polls), destroys it and throws; the items stored after it stay.
TEST_P(WorkerContractTest, EmptyFunctionObjectThrowsOnceRunWouldCallIt) {
    const WorkerContract& worker = GetParam();
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository depository;
    StoppableRun run([&] { worker.runOnce(depository, RunFunctions{}); },
                     [&] { depository.Add(MakeItem(kStopId, ledger)); });
    if (Consumes(worker)) {
        if (worker.polls) {
            ASSERT_TRUE(Eventually(kDeadline, [&] { return capture.LogLines() >= 3; }));
        }
        EXPECT_FALSE(run.WaitUntilFinished(kBlockedGrace)) << "Run did not wait for an item";
        AddItems(depository, ledger, 0, 1);
    }
    ASSERT_TRUE(run.WaitUntilFinished());
    EXPECT_EQ(run.Result(), Outcome::BadFunctionCall);
    if (Consumes(worker)) {
        EXPECT_EQ(ledger.Deletions(0), 1);
        EXPECT_EQ(ledger.Deletions(1), 0);
        ASSERT_FALSE(depository.Empty());
        EXPECT_EQ(IdOf(depository.Remove()), 1);
    }
    EXPECT_TRUE(depository.Empty());
    EXPECT_EQ(capture.LogLines() > 0, worker.polls);
    EXPECT_TRUE(capture.OtherLogLines().empty());
}

// Each Run of the worker, of a copy made from it and of a worker assigned from it takes the next
// items of one depository, oldest first (a Consumer's up to its stop item, an in-place edit
// consumer's next eleven, with a log line after each), or stores one item there (a producer's).
// The depository of the worker assigned over is never used, and destroying the workers leaves
// the depository and its items alone.
TEST_P(WorkerContractTest, EveryRunOfTheWorkerAndOfItsCopiesUsesOneDepository) {
    const WorkerContract& worker = GetParam();
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository depository(64);
    Depository other;
    // The items the Runs take or store, in order.
    std::vector<int> expected;
    for (int run = 0; run < kRunsEachWay; ++run) {
        for (int i = 0; i < std::max(worker.itemsPerRun, 1); ++i) {
            expected.push_back(static_cast<int>(expected.size()));
        }
        if (worker.itemsPerRun == kUntilStopped) {
            expected.push_back(kStopId);
        }
    }
    constexpr int kLeftAlone = 999;
    if (Consumes(worker)) {
        for (const int id : expected) {
            depository.Add(MakeItem(id, ledger));
        }
        depository.Add(MakeItem(kLeftAlone, ledger));
    }
    std::vector<int> seen;
    int made = 0;
    const RunFunctions functions{[&] { return MakeItem(made++, ledger); }, RecordInto(seen)};

    StoppableRun runs([&] { worker.runEachWay(depository, other, functions); },
                      [&] { depository.Add(MakeItem(kStopId, ledger)); });
    ASSERT_TRUE(runs.WaitUntilFinished());
    EXPECT_EQ(runs.Result(), Outcome::Returned);

    EXPECT_TRUE(other.Empty());
    const std::vector<int> left = Consumes(worker) ? std::vector<int>{kLeftAlone} : expected;
    if (Consumes(worker)) {
        EXPECT_EQ(seen, expected);
        for (const int id : seen) {
            EXPECT_EQ(ledger.Deletions(id), id == kStopId ? kRunsEachWay : 1) << id;
        }
    }
    for (const int id : left) {
        EXPECT_EQ(ledger.Deletions(id), 0) << id;
        ASSERT_FALSE(depository.Empty()) << "missing: " << id;
        EXPECT_EQ(IdOf(depository.Remove()), id);
    }
    EXPECT_TRUE(depository.Empty());
    EXPECT_EQ(capture.LogLines(), worker.polls ? kRunsEachWay * worker.itemsPerRun : 0);
    EXPECT_TRUE(capture.OtherLogLines().empty());
}

// Producer p's i-th item made by ProduceOnThreads has the id p * kProducerIdStride + i.
constexpr int kProducerIdStride = 1000;

// Runs `producers` producers on threads of their own, each storing `itemsEach` items through
// Producer::Run, and waits for them; producers still blocked at the deadline are freed by
// removing items.
void ProduceOnThreads(Depository& depository, ItemLedger& ledger, int producers, int itemsEach) {
    std::vector<std::unique_ptr<StoppableRun>> threads;
    for (int p = 0; p < producers; ++p) {
        threads.push_back(std::make_unique<StoppableRun>(
            [&, p] {
                Producer producer(&depository);
                for (int i = 0; i < itemsEach; ++i) {
                    producer.Run([&] { return MakeItem(p * kProducerIdStride + i, ledger); });
                }
            },
            [&] { depository.Remove(); }));
    }
    for (const auto& thread : threads) {
        EXPECT_TRUE(thread->WaitUntilFinished()) << "a producer did not end by the deadline";
    }
}

// Producers on other threads store items through a small depository while the consumer runs;
// its function ends a Consumer's Run after the last item, an in-place edit consumer's Run
// returns after the eleventh. The items it took and those it left make every item exactly once,
// each producer's in the order it made them; every item taken is deleted once.
TEST_P(ConsumerContractTest, FedByProducersOnOtherThreads) {
    const WorkerContract& worker = GetParam();
    const std::size_t total =
        static_cast<std::size_t>(worker.producers) * static_cast<std::size_t>(worker.itemsEach);
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository depository(worker.capacity);
    std::vector<int> seen;
    const RunFunctions functions{{}, [&](OwnerPtr<ConsumptionData> item) {
                                     seen.push_back(IdOf(item));
                                     ThrowOnStop(item);
                                     if (seen.size() == total) {
                                         throw StopConsumer{IdOf(item)};
                                     }
                                 }};
    StoppableRun consumer([&] { worker.runOnce(depository, functions); },
                          [&] { depository.Add(MakeItem(kStopId, ledger)); });
    ProduceOnThreads(depository, ledger, worker.producers, worker.itemsEach);
    ASSERT_TRUE(consumer.WaitUntilFinished());
    const bool untilStopped = worker.itemsPerRun == kUntilStopped;
    EXPECT_EQ(consumer.Result(), untilStopped ? Outcome::Stopped : Outcome::Returned);

    ASSERT_EQ(seen.size(), untilStopped ? total : static_cast<std::size_t>(worker.itemsPerRun));
    for (const int id : seen) {
        EXPECT_EQ(ledger.Deletions(id), 1) << id;
    }
    std::vector<int> all = seen;
    while (!depository.Empty()) {
        all.push_back(IdOf(depository.Remove()));
    }
    ASSERT_EQ(all.size(), total);
    std::vector<int> next(static_cast<std::size_t>(worker.producers), 0);
    for (const int id : all) {
        const int p = id / kProducerIdStride;
        ASSERT_TRUE(id >= 0 && p < worker.producers) << id;
        EXPECT_EQ(id % kProducerIdStride, next[static_cast<std::size_t>(p)]++)
            << "producer " << p << " out of order";
    }
    if (worker.polls) {
        EXPECT_GE(capture.LogLines(), static_cast<int>(seen.size()));
    } else {
        EXPECT_EQ(capture.LogLines(), 0);
    }
    EXPECT_TRUE(capture.OtherLogLines().empty());
}

// Close ends a consumer's Run once it has handed over the items left, oldest first: closed with
// items before Run, closed while Run waits (or polls) for more, closed and empty before Run. An
// in-place edit consumer writes its log line after each pass that took an item, and none for
// the pass that finds the depository closed and empty.
TEST_P(ConsumerContractTest, CloseEndsRunOnceTheItemsLeftAreHandedOver) {
    struct CloseCase {
        const char* name;
        int items;  // stored before Run, fewer than an in-place edit consumer's eleven
        bool closedBeforeRun;
    };
    const CloseCase cases[] = {
        {"closed with items left before Run", 5, true},
        {"closed while Run waits for more", 2, false},
        {"closed and empty before Run", 0, true},
    };
    const WorkerContract& worker = GetParam();
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture capture;
        ItemLedger ledger;
        Depository depository;
        AddItems(depository, ledger, 0, c.items - 1);
        if (c.closedBeforeRun) {
            depository.Close();
        }
        std::vector<int> seen;
        StoppableRun run(
            [&] {
                worker.runOnce(depository, RunFunctions{{}, RecordInto(seen)});
            },
            [&] { depository.Close(); });
        if (!c.closedBeforeRun) {
            ASSERT_TRUE(Eventually(kDeadline, [&] { return ledger.Deletions(c.items - 1) == 1; }));
            EXPECT_FALSE(run.WaitUntilFinished(kBlockedGrace)) << "Run did not wait for more";
            depository.Close();
        }
        ASSERT_TRUE(run.WaitUntilFinished()) << "Close did not end Run";
        EXPECT_EQ(run.Result(), Outcome::Returned);

        std::vector<int> expected;
        for (int id = 0; id < c.items; ++id) {
            expected.push_back(id);
            EXPECT_EQ(ledger.Deletions(id), 1) << id;
        }
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(depository.Empty());
        if (worker.polls) {
            const int lines = capture.LogLines();
            EXPECT_TRUE(c.closedBeforeRun ? lines == c.items : lines > c.items) << lines;
        } else {
            EXPECT_EQ(capture.LogLines(), 0);
        }
        EXPECT_TRUE(capture.Warnings().empty());
    }
}

// The consumer's function moves the even items it is handed elsewhere and throws on the stop
// item, moving that one elsewhere too in one of the two runs. What it moved outlives the call, the
// other items it was handed are deleted, the stop item as its exception leaves Run, and the items
// after the stop item stay stored.
TEST_P(ConsumerContractTest, ThrowingFunctionEndsRunAndWhatItMovedElsewhereLivesOn) {
    const WorkerContract& worker = GetParam();
    for (const bool keepStopItem : {false, true}) {
        SCOPED_TRACE(keepStopItem ? "stop item kept" : "stop item not kept");
        ItemLedger ledger;
        Depository depository;
        AddItems(depository, ledger, 0, 3);
        depository.Add(MakeItem(kStopId, ledger));
        AddItems(depository, ledger, 5, 6);
        std::vector<OwnerPtr<ConsumptionData>> kept;
        const RunFunctions functions{{}, [&](OwnerPtr<ConsumptionData> item) {
                                         const int id = IdOf(item);
                                         const bool stop = id == kStopId;
                                         if ((stop && keepStopItem) || (!stop && id % 2 == 0)) {
                                             kept.push_back(std::move(item));
                                         }
                                         if (stop) {
                                             throw StopConsumer{id};
                                         }
                                     }};
        StoppableRun run([&] { worker.runOnce(depository, functions); },
                         [&] { depository.Add(MakeItem(kStopId, ledger)); });
        ASSERT_TRUE(run.WaitUntilFinished());
        EXPECT_EQ(run.Result(), Outcome::Stopped);

        EXPECT_EQ(ledger.Deletions(0) + ledger.Deletions(2), 0);
        EXPECT_EQ(ledger.Deletions(1), 1);
        EXPECT_EQ(ledger.Deletions(3), 1);
        EXPECT_EQ(ledger.Deletions(kStopId), keepStopItem ? 0 : 1);
        for (const int id : {5, 6}) {
            EXPECT_EQ(ledger.Deletions(id), 0) << id;
            ASSERT_FALSE(depository.Empty()) << "missing: " << id;
            EXPECT_EQ(IdOf(depository.Remove()), id);
        }
        kept.clear();
        for (const int id : {0, 1, 2, 3, kStopId, 5, 6}) {
            EXPECT_EQ(ledger.Deletions(id), 1) << id;
        }
    }
}

// Items reach the function oldest first; each item the function does not keep is deleted before
// the next one is taken, whether the function takes it by value or by reference; the stop item's
// exception ends Run and destroys that item; later items stay stored.
TEST_P(ConsumerContractTest, HandsItemsInOrderAndDeletesEachBeforeTheNext) {
    using Handle = std::function<void(const OwnerPtr<ConsumptionData>&)>;
    struct Form {
        const char* name;
        std::function<RunFunctions(Handle)> wrap;
    };
    const Form forms[] = {
        {"by value",
         [](const Handle& handle) {
             return RunFunctions{{}, [handle](OwnerPtr<ConsumptionData> item) { handle(item); }};
         }},
        {"by rvalue reference, not moved",
         [](const Handle& handle) {
             return RunFunctions{{}, [handle](OwnerPtr<ConsumptionData>&& item) { handle(item); }};
         }},
    };
    const WorkerContract& worker = GetParam();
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
        const RunFunctions functions = form.wrap(handle);
        StoppableRun run([&] { worker.runOnce(depository, functions); },
                         [&] { depository.Add(MakeItem(kStopId, ledger)); });
        ASSERT_TRUE(run.WaitUntilFinished());
        EXPECT_EQ(run.Result(), Outcome::Stopped);

        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, kStopId}));
        EXPECT_FALSE(earlierItemAlive);
        EXPECT_EQ(ledger.Deletions(kStopId), 1);
        for (const int id : {5, 6}) {
            EXPECT_EQ(ledger.Deletions(id), 0) << id;
            ASSERT_FALSE(depository.Empty()) << "missing: " << id;
            EXPECT_EQ(IdOf(depository.Remove()), id);
        }
    }
}

}  // namespace
}  // namespace vexa::test
