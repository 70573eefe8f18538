// SPDX-License-Identifier: MIT
// NdbObjectNatsKeyValue on a real three-node JetStream cluster with a bucket of three replicas:
// while a writer, a reader and a waiter run, one node is killed, or frozen (SIGSTOP, as a long
// pause of its machine), or the writer's own link to it stalls without closing (a loopback proxy
// that stops carrying bytes); then the node is started again, thawed, or the link carries on.
//
// The writer is connected to that node (it was given that node's URL alone, or the proxy's, and
// learns the others from it), so its Write in flight is cut off; from a frozen node or a stalled
// link the client must move by itself, having missed its pings. What must hold throughout: a
// Write that returned true is never lost, no Read returns an object older than one whose Write
// had returned before that Read began, the waiter is only ever given objects newer than the last
// it was given, and writes and reads go on through the two other nodes once the cluster has a
// leader again. After the one Write that meets the fault the test holds new writes back until
// reads have gone on, so that those reads must find the last acknowledged object itself. The
// node catches up once it is back, and a frozen node's copies of old requests, delivered when it
// thaws, change nothing. Every wait of the waiter ends within its time-out and the half second
// the library gives itself (and what fetching the value it found and a loaded machine add). The
// long case keeps a follower frozen for half a minute: when it wakes, the cluster elects anew.
#include "NdbObjectNatsKeyValue.h"

#include "NatsFaults.h"
#include "NatsPlainClient.h"
#include "NatsServers.h"
#include "ScopedWarningSink.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::IsGenuine;
using support::MakeObject;
using support::NatsServer;
using support::NatsServers;
using support::SeqOf;
using test::Eventually;
using test::Fault;
using test::FaultOn;

const std::wstring kKey = L"failover";
constexpr int kReplicas = 3;
constexpr auto kPace = 5ms;
// Bounds on the waits of the test, far above what a healthy cluster needs (the failover pause
// measured is 4.5 to 9 s; a frozen node is given up within 6 s), so that a fault fails the test
// rather than hangs it.
constexpr auto kRecoversWithin = 60s;
// The waiter's time-out, and the latest a wait may end: the time-out, the library's half second,
// its quarter of a second for fetching what it found, and what a loaded machine may add.
constexpr auto kWaitTimeout = 2s;
constexpr auto kWaitLatest = kWaitTimeout + 500ms + 250ms + 1s;

// Keeps the longest time between two events of one kind, in milliseconds.
class GapMeter {
public:
    void Event() {
        const auto now = Clock::now();
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last);
        m_longest = std::max<long>(m_longest, static_cast<long>(gap.count()));
        m_last = now;
    }
    // Forgets the time of the last event: a pause the test made is not measured.
    void Restart() { m_last = Clock::now(); }
    long Longest() const { return m_longest; }
    // The longest so far, which is forgotten.
    long TakeLongest() { return m_longest.exchange(0); }

private:
    Clock::time_point m_last = Clock::now();  // used by one worker thread only
    std::atomic<long> m_longest{0};
};

// What the workers have done, shared with the test's thread.
struct Progress {
    std::atomic<std::int64_t> acknowledged{0};  // the newest seq whose Write returned true
    std::atomic<std::int64_t> attempted{0};     // the newest seq a Write was begun for
    std::atomic<long> failedWrites{0};
    std::atomic<long> reads{0};
    std::atomic<long> failedReads{0};
    std::atomic<std::int64_t> waited{-1};  // the newest seq the waiter was given
    std::atomic<long> overlongWaits{0};    // waits that ended after kWaitLatest
    std::atomic<long> longestWait{0};      // in milliseconds
    test::Violations violations;
    GapMeter writeGaps;
    GapMeter readGaps;
    // The test holds back writes of a seq above this one; the writer says when it holds back.
    std::atomic<std::int64_t> holdAbove{std::numeric_limits<std::int64_t>::max()};
    std::atomic<bool> holding{false};
    std::atomic<bool> stopWriting{false};
    std::atomic<bool> stop{false};
};

void RunWriter(const std::string& urls, Progress& progress) {
    NdbObjectNatsKeyValue writer(kKey, urls, kReplicas);
    std::int64_t seq = 0;
    while (!progress.stopWriting) {
        if (seq >= progress.holdAbove) {
            progress.holding = true;
            std::this_thread::sleep_for(kPace);
            continue;
        }
        if (progress.holding.exchange(false)) {
            progress.writeGaps.Restart();
        }
        const NdbObject object = MakeObject(++seq);
        progress.attempted = seq;
        if (writer.Write(&object)) {
            progress.acknowledged = seq;
            progress.writeGaps.Event();
        } else {
            ++progress.failedWrites;
        }
        std::this_thread::sleep_for(kPace);
    }
}

void RunReader(const std::string& urls, Progress& progress) {
    NdbObjectNatsKeyValue reader(kKey, urls, kReplicas);
    std::int64_t previous = 0;
    while (!progress.stop) {
        const std::int64_t before = progress.acknowledged;
        const OwnerPtr<NdbObject> opObject = reader.Read();
        if (!opObject) {
            ++progress.failedReads;
        } else {
            ++progress.reads;
            progress.readGaps.Event();
            const std::int64_t seq = SeqOf(*opObject).value_or(-1);
            if (!IsGenuine(*opObject) || seq < before || seq < previous) {
                progress.violations.Add("read " + std::to_string(seq) + " after " +
                                        std::to_string(before) + " was acknowledged and " +
                                        std::to_string(previous) + " read");
            }
            previous = std::max(previous, seq);
        }
        std::this_thread::sleep_for(kPace);
    }
}

void RunWaiter(const std::string& urls, Progress& progress) {
    NdbObjectNatsKeyValue waiter(kKey, urls, kReplicas);
    while (!progress.stop) {
        const auto start = Clock::now();
        const OwnerPtr<NdbObject> opObject = waiter.WaitForNewer(kWaitTimeout);
        const auto took = Clock::now() - start;
        progress.overlongWaits += took > kWaitLatest ? 1 : 0;
        progress.longestWait = std::max<long>(
            progress.longestWait,
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        if (opObject) {
            const std::int64_t seq = SeqOf(*opObject).value_or(-1);
            if (!IsGenuine(*opObject) || seq <= progress.waited) {
                progress.violations.Add("waited for " + std::to_string(seq) + " after " +
                                        std::to_string(progress.waited.load()));
            }
            progress.waited = std::max<std::int64_t>(progress.waited, seq);
        }
    }
}

struct Failover {
    const char* name;
    Fault fault;
    bool leader;                // the node that leads the bucket's stream, or a follower
    bool madeByThePlainClient;  // the bucket, with direct gets on; or made by the library
    std::chrono::seconds lastsAtLeast{0};  // how long the fault is kept at least
};

void PrintTo(const Failover& failover, std::ostream* pStream) { *pStream << failover.name; }

class NatsClusterFailoverTest : public testing::TestWithParam<Failover> {};

TEST_P(NatsClusterFailoverTest, AcknowledgedObjectsSurviveAndReadsNeverGoBack) {
    NatsServers cluster(3);
    ASSERT_TRUE(cluster.Started()) << cluster.Problem();
    support::ScopedWarningSink warnings;

    // The bucket is made by the library's first Write or by another program before it; the
    // first request may wait for the cluster's first leader. Either way the library turns direct
    // gets off, so that no follower answers a read.
    NatsPlainClient observer(cluster.Urls());
    if (GetParam().madeByThePlainClient) {
        ASSERT_TRUE(Eventually(kRecoversWithin, [&] { return observer.MakeBucket(kReplicas); }));
    }
    NdbObjectNatsKeyValue setup(kKey, cluster.Urls(), kReplicas);
    const NdbObject initial = MakeObject(0);
    ASSERT_TRUE(setup.Write(&initial));
    NatsPlainClient::StreamState state;
    ASSERT_TRUE(Eventually(kRecoversWithin, [&] {
        return observer.GetStreamState(state) && !state.leader.empty() &&
               state.caughtUp.size() == 2;
    }));
    EXPECT_FALSE(state.allowDirect);
    NatsServer* pVictim = nullptr;
    for (std::size_t i = 0; i < cluster.Size() && pVictim == nullptr; ++i) {
        if ((cluster.Node(i).Name() == state.leader) == GetParam().leader) {
            pVictim = &cluster.Node(i);
        }
    }
    ASSERT_NE(pVictim, nullptr);

    FaultOn fault(GetParam().fault, *pVictim);
    ASSERT_TRUE(fault.Started());
    Progress progress;
    std::thread writer(RunWriter, fault.ClientUrl(), std::ref(progress));
    std::thread reader(RunReader, cluster.Urls(), std::ref(progress));
    std::thread waiter(RunWaiter, cluster.Urls(), std::ref(progress));

    const bool running = Eventually(kRecoversWithin, [&] { return progress.acknowledged >= 20; });
    fault.Begin();
    const auto killed = Clock::now();
    // The writer makes one more Write, which meets the dead node, and then holds back until reads
    // have gone on through the two other nodes: each of those reads must give the last
    // acknowledged object, whichever node had it first.
    progress.holdAbove = progress.attempted + 1;
    const bool settled =
        running && Eventually(kRecoversWithin, [&] { return progress.holding.load(); });
    const auto cutOffWriteReturned = Clock::now() - killed;
    const long readsWhileHeld = progress.reads;
    const bool readBack = settled && Eventually(kRecoversWithin, [&] {
                              return progress.reads >= readsWhileHeld + 20;
                          });
    const std::int64_t acknowledgedWhileHeld = progress.acknowledged;
    progress.holdAbove = std::numeric_limits<std::int64_t>::max();
    // Writes go on through the two other nodes.
    const bool recovered = readBack && Eventually(kRecoversWithin, [&] {
                               return progress.acknowledged >= acknowledgedWhileHeld + 20;
                           });

    // The node comes back and catches up while the writer goes on.
    while (recovered && Clock::now() - killed < GetParam().lastsAtLeast) {
        std::this_thread::sleep_for(100ms);
    }
    const auto faultLasted = Clock::now() - killed;
    const long writePauseInFault = progress.writeGaps.TakeLongest();
    const bool restarted = recovered && fault.End();
    // Asked through a node that stayed up: a leader that thaws takes itself for the leader until
    // it hears of its successor, and would answer for itself.
    std::string survivor;
    for (std::size_t i = 0; i < cluster.Size(); ++i) {
        if (&cluster.Node(i) != pVictim) {
            survivor = cluster.Node(i).ClientUrl();
        }
    }
    NatsPlainClient survivorObserver(survivor);
    const bool caughtUp = restarted && Eventually(kRecoversWithin, [&] {
                              return survivorObserver.HasCaughtUp(pVictim->Name());
                          });
    const std::int64_t acknowledgedAtCatchUp = progress.acknowledged;
    const bool wentOn = caughtUp && Eventually(kRecoversWithin, [&] {
                            return progress.acknowledged >= acknowledgedAtCatchUp + 20;
                        });
    progress.stopWriting = true;
    writer.join();

    // Nothing acknowledged is lost: the latest object is the last acknowledged one, or a later
    // one whose Write was reported failed yet stored. The waiter gets to it too.
    NdbObjectNatsKeyValue last(kKey, cluster.Urls(), kReplicas);
    const OwnerPtr<NdbObject> opLast = last.Read();
    const std::int64_t lastSeq = opLast ? SeqOf(*opLast).value_or(-1) : -1;
    const bool waiterCameToTheEnd =
        Eventually(kRecoversWithin, [&] { return progress.waited >= lastSeq; });
    progress.stop = true;
    reader.join();
    waiter.join();

    ASSERT_TRUE(running) << "no writes before the kill";
    ASSERT_TRUE(settled) << "the Write after the kill did not return";
    ASSERT_TRUE(readBack) << "reads did not go on after the kill of " << pVictim->Name();
    ASSERT_TRUE(recovered) << "writes did not go on after the kill of " << pVictim->Name();
    ASSERT_TRUE(restarted) << pVictim->LogTail();
    ASSERT_TRUE(caughtUp) << pVictim->Name() << " did not catch up";
    EXPECT_TRUE(wentOn);
    EXPECT_EQ(progress.violations.Count(), 0) << progress.violations.First();
    EXPECT_GE(lastSeq, progress.acknowledged.load());
    EXPECT_LE(lastSeq, progress.attempted.load());
    EXPECT_TRUE(waiterCameToTheEnd) << "the waiter stopped at " << progress.waited;
    EXPECT_EQ(progress.overlongWaits, 0)
        << "the longest wait took " << progress.longestWait << " ms";

    std::cout << "[ NOTE ] " << GetParam().name << " on " << pVictim->Name() << " for "
              << std::chrono::duration_cast<std::chrono::milliseconds>(faultLasted).count()
              << " ms: the Write after it returned after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(cutOffWriteReturned).count()
              << " ms; longest pause between acknowledged writes " << writePauseInFault
              << " ms, after the fault ended " << progress.writeGaps.Longest()
              << " ms, between successful reads " << progress.readGaps.Longest()
              << " ms; longest wait " << progress.longestWait << " ms; " << progress.acknowledged
              << " writes acknowledged, " << progress.failedWrites << " reported failed, "
              << progress.failedReads << " reads failed\n";
    test::NoteWarnings(warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NatsClusterFailoverTest,
    testing::Values(Failover{"KilledLeader", Fault::kKill, true, false},
                    Failover{"KilledFollowerOfABucketMadeElsewhere", Fault::kKill, false, true},
                    Failover{"FrozenLeader", Fault::kFreeze, true, false},
                    Failover{"FrozenFollowerCarryingTheWriter", Fault::kFreeze, false, false},
                    Failover{"StalledLinkOfTheWriter", Fault::kStallLink, false, false}),
    [](const testing::TestParamInfo<Failover>& info) { return info.param.name; });

// A follower frozen for half a minute, as a virtual machine's long pause: when it wakes, it asks
// for an election, and the cluster pauses once more.
INSTANTIATE_TEST_SUITE_P(
    LongFaults, NatsClusterFailoverTest,
    testing::Values(Failover{"FollowerFrozenForHalfAMinute", Fault::kFreeze, false, false, 30s}),
    [](const testing::TestParamInfo<Failover>& info) { return info.param.name; });

}  // namespace
}  // namespace vexa
