// SPDX-License-Identifier: MIT
// How producers and consumers treat the host's callbacks: every copy of the function object is
// destroyed on every way out of Run, and no depository lock is held while a callback runs.
#include "Consumer.h"
#include "Producer.h"
#include "TarnInPlaceEditConsumer.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <future>

namespace vexa::test {
namespace {

// What a ProbeFunction does when called, and how many of its copies are alive.
struct ProbeBehaviour {
    std::function<OwnerPtr<ConsumptionData>()> make = [] { return OwnerPtr<ConsumptionData>(); };
    std::function<void(OwnerPtr<ConsumptionData>)> handle = [](OwnerPtr<ConsumptionData> item) {
        ThrowOnStop(item);
    };
    std::atomic<int> alive{0};
    std::atomic<int> made{0};
};

// A function object for either kind of Run that counts its living copies.
class ProbeFunction {
public:
    explicit ProbeFunction(ProbeBehaviour& behaviour) : m_pBehaviour(&behaviour) { Born(); }
    ProbeFunction(const ProbeFunction& other) : m_pBehaviour(other.m_pBehaviour) { Born(); }
    ProbeFunction(ProbeFunction&& other) noexcept : m_pBehaviour(other.m_pBehaviour) { Born(); }
    ProbeFunction& operator=(const ProbeFunction&) = delete;
    ~ProbeFunction() { --m_pBehaviour->alive; }

    OwnerPtr<ConsumptionData> operator()() const { return m_pBehaviour->make(); }
    void operator()(OwnerPtr<ConsumptionData> item) const { m_pBehaviour->handle(std::move(item)); }

private:
    void Born() {
        ++m_pBehaviour->alive;
        ++m_pBehaviour->made;
    }

    ProbeBehaviour* m_pBehaviour;
};

// An in-place edit consumer whose PostMessages runs `post` in place of the log line.
class HookedConsumer : public TarnInPlaceEditConsumer {
public:
    HookedConsumer(Depository* pDepository, std::function<void()> post)
        : TarnInPlaceEditConsumer(pDepository), m_post(std::move(post)) {}
    void PostMessages() override { m_post(); }

private:
    std::function<void()> m_post;
};

// One way out of a Run: stores what it needs in the depository, sets the behaviour, and calls
// Run with a ProbeFunction.
struct WayOut {
    const char* name;
    std::function<void(Depository&, ItemLedger&, ProbeBehaviour&)> run;
};

std::vector<WayOut> WaysOut() {
    const auto throwOnMake = []() -> OwnerPtr<ConsumptionData> { throw StopConsumer{0}; };
    const auto throwOnHandle = [](OwnerPtr<ConsumptionData>) { throw StopConsumer{0}; };
    const auto throwOnPost = [] { throw StopConsumer{0}; };
    return {
        {"Producer::Run returns",
         [](Depository& depository, ItemLedger&, ProbeBehaviour& behaviour) {
             Producer(&depository).Run(ProbeFunction(behaviour));
         }},
        {"Producer::Run, the function throws",
         [=](Depository& depository, ItemLedger&, ProbeBehaviour& behaviour) {
             behaviour.make = throwOnMake;
             Producer(&depository).Run(ProbeFunction(behaviour));
         }},
        {"Producer::Run on a closed depository",
         [](Depository& depository, ItemLedger&, ProbeBehaviour& behaviour) {
             depository.Close();
             Producer(&depository).Run(ProbeFunction(behaviour));
         }},
        {"Producer::Run without a depository",
         [](Depository&, ItemLedger&, ProbeBehaviour& behaviour) {
             Producer(nullptr).Run(ProbeFunction(behaviour));
         }},
        {"Consumer::Run, the function throws",
         [=](Depository& depository, ItemLedger& ledger, ProbeBehaviour& behaviour) {
             AddItems(depository, ledger, 0, 0);
             behaviour.handle = throwOnHandle;
             Consumer(&depository).Run(ProbeFunction(behaviour));
         }},
        {"Consumer::Run returns on a closed depository",
         [](Depository& depository, ItemLedger& ledger, ProbeBehaviour& behaviour) {
             AddItems(depository, ledger, 0, 1);
             depository.Close();
             Consumer(&depository).Run(ProbeFunction(behaviour));
         }},
        {"Consumer::Run without a depository",
         [](Depository&, ItemLedger&, ProbeBehaviour& behaviour) {
             Consumer(nullptr).Run(ProbeFunction(behaviour));
         }},
        {"TarnInPlaceEditConsumer::Run returns",
         [](Depository& depository, ItemLedger& ledger, ProbeBehaviour& behaviour) {
             AddItems(depository, ledger, 0, 10);
             HookedConsumer(&depository, [] {}).Run(ProbeFunction(behaviour));
         }},
        {"TarnInPlaceEditConsumer::Run, the function throws",
         [=](Depository& depository, ItemLedger& ledger, ProbeBehaviour& behaviour) {
             AddItems(depository, ledger, 0, 0);
             behaviour.handle = throwOnHandle;
             HookedConsumer(&depository, [] {}).Run(ProbeFunction(behaviour));
         }},
        {"TarnInPlaceEditConsumer::Run, PostMessages throws",
         [=](Depository& depository, ItemLedger& ledger, ProbeBehaviour& behaviour) {
             AddItems(depository, ledger, 0, 0);
             HookedConsumer(&depository, throwOnPost).Run(ProbeFunction(behaviour));
         }},
        {"TarnInPlaceEditConsumer::Run returns on a closed depository",
         [](Depository& depository, ItemLedger& ledger, ProbeBehaviour& behaviour) {
             AddItems(depository, ledger, 0, 1);
             depository.Close();
             HookedConsumer(&depository, [] {}).Run(ProbeFunction(behaviour));
         }},
        {"TarnInPlaceEditConsumer::Run without a depository",
         [](Depository&, ItemLedger&, ProbeBehaviour& behaviour) {
             TarnInPlaceEditConsumer(nullptr).Run(ProbeFunction(behaviour));
         }},
    };
}

TEST(WorkerCallbacks, FunctionObjectIsDestroyedOnEveryWayOutOfRun) {
    DiagnosticsCapture capture;
    for (const auto& wayOut : WaysOut()) {
        SCOPED_TRACE(wayOut.name);
        ItemLedger ledger;
        Depository depository(20);
        ProbeBehaviour behaviour;
        {
            StoppableRun thread([&] { wayOut.run(depository, ledger, behaviour); },
                                [&] { depository.Add(MakeItem(kStopId, ledger)); });
            ASSERT_TRUE(thread.WaitUntilFinished());
            EXPECT_EQ(behaviour.alive, 0);
        }
        EXPECT_GT(behaviour.made, 0);
    }
}

// Asks, from another thread, for the lock that every depository shares, and records whether it
// was free within the deadline. A probe still blocked is joined when this object is destroyed,
// by then the code under test has released the lock.
class SharedLockProbe {
public:
    void Probe() {
        auto answer = std::async(std::launch::async, [this] { return m_scratch.Empty(); });
        m_free.push_back(answer.wait_for(kDeadline) == std::future_status::ready);
        m_pending.push_back(std::move(answer));
    }
    const std::vector<bool>& Results() const { return m_free; }

private:
    Depository m_scratch;
    std::vector<bool> m_free;
    std::vector<std::future<bool>> m_pending;
};

TEST(WorkerCallbacks, CallbacksRunWithoutTheDepositoryLock) {
    ItemLedger ledger;
    Depository depository(20);
    SharedLockProbe probe;
    const auto probeThenStop = [&](OwnerPtr<ConsumptionData> item) {
        probe.Probe();
        ThrowOnStop(item);
    };

    StoppableRun thread(
        [&] {
            Producer(&depository).Run([&] {
                probe.Probe();
                return MakeItem(kStopId, ledger);
            });
            EXPECT_THROW(Consumer(&depository).Run(probeThenStop), StopConsumer);
            AddItems(depository, ledger, 0, 10);
            HookedConsumer(&depository, [&] { probe.Probe(); }).Run(probeThenStop);
        },
        [&] { depository.Add(MakeItem(kStopId, ledger)); });
    ASSERT_TRUE(thread.WaitUntilFinished());
    EXPECT_EQ(thread.Result(), StoppableRun::Outcome::Returned);
    EXPECT_EQ(probe.Results(), std::vector<bool>(2 + 2 * 11, true));
}

}  // namespace
}  // namespace vexa::test
