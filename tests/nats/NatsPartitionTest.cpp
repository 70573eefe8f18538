// SPDX-License-Identifier: MIT
// NdbObjectNatsKeyValue on a real three-node JetStream cluster whose routes run through proxies:
// the bucket's leader is cut off from the two other nodes for 20 s while its clients stay
// connected to it, and its pings are answered. The majority elects a new leader and goes on.
//
// Two writers, each on a key of its own: one on the cut-off leader, which must move to another
// node by itself and have every Write stored, one on a node of the majority. Readers of both keys
// on the cut-off leader, on the majority, and made anew for every read with every URL; a waiter
// on the cut-off leader. What must hold: no Read, and no object a wait returns, is older than an
// object whose Write had returned before the call began; no Write fails; once the node rejoins,
// it catches up and writes go on.
#include "NdbObjectNatsKeyValue.h"

#include "NatsFaults.h"
#include "NatsPlainClient.h"
#include "NatsServers.h"
#include "ScopedWarningSink.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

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

constexpr int kReplicas = 3;
constexpr auto kPace = 5ms;
constexpr auto kCutFor = 20s;
// Far above what a healthy cluster needs, so that a fault fails the test rather than hangs it.
constexpr auto kRecoversWithin = 60s;

// The two keys: written on the cut-off leader, and on the majority.
const std::array<std::wstring, 2> kKeys = {L"cut-off-writer", L"majority-writer"};

struct Progress {
    std::array<std::atomic<std::int64_t>, 2> acknowledged{};  // per key, the newest seq
    std::array<std::atomic<long>, 2> failedWrites{};
    std::atomic<long> reads{0};
    std::atomic<long> failedReads{0};
    test::Violations violations;
    std::atomic<bool> stopWriting{false};
    std::atomic<bool> stop{false};
};

void RunWriter(std::size_t key, const std::string& url, Progress& progress) {
    NdbObjectNatsKeyValue writer(kKeys[key], url, kReplicas);
    for (std::int64_t seq = 1; !progress.stopWriting; ++seq) {
        const NdbObject object = MakeObject(seq);
        if (writer.Write(&object)) {
            progress.acknowledged[key] = seq;
        } else {
            ++progress.failedWrites[key];
        }
        std::this_thread::sleep_for(kPace);
    }
}

// Checks what a call that began when `before` had been acknowledged gave for `key`.
void CheckRead(const char* pReader, std::size_t key, std::int64_t before,
               const OwnerPtr<NdbObject>& opObject, Progress& progress) {
    if (!opObject) {
        ++progress.failedReads;
        return;
    }
    ++progress.reads;
    const std::int64_t seq = SeqOf(*opObject).value_or(-1);
    if (!IsGenuine(*opObject) || seq < before) {
        progress.violations.Add(std::string(pReader) + " read " + std::to_string(seq) + " of " +
                                WideToUtf8(kKeys[key]) + " after " + std::to_string(before) +
                                " was acknowledged");
    }
}

// Reads both keys in turn; `fresh` makes a new object for every read, as a new process would.
void RunReader(const char* pName, const std::string& urls, bool fresh, Progress& progress) {
    std::vector<std::unique_ptr<NdbObjectNatsKeyValue>> objects;
    for (const std::wstring& key : kKeys) {
        objects.push_back(std::make_unique<NdbObjectNatsKeyValue>(key, urls, kReplicas));
    }
    for (std::size_t turn = 0; !progress.stop; ++turn) {
        const std::size_t key = turn % kKeys.size();
        if (fresh) {
            objects[key] = std::make_unique<NdbObjectNatsKeyValue>(kKeys[key], urls, kReplicas);
        }
        const std::int64_t before = progress.acknowledged[key];
        CheckRead(pName, key, before, objects[key]->Read(), progress);
        std::this_thread::sleep_for(kPace);
    }
}

void RunWaiter(const std::string& url, Progress& progress) {
    constexpr std::size_t kKey = 1;
    NdbObjectNatsKeyValue waiter(kKeys[kKey], url, kReplicas);
    std::int64_t previous = -1;
    while (!progress.stop) {
        const std::int64_t before = progress.acknowledged[kKey];
        const OwnerPtr<NdbObject> opObject = waiter.WaitForNewer(500ms);
        if (opObject) {
            const std::int64_t seq = SeqOf(*opObject).value_or(-1);
            if (!IsGenuine(*opObject) || seq < before || seq <= previous) {
                progress.violations.Add("the waiter was given " + std::to_string(seq) + " after " +
                                        std::to_string(before) + " was acknowledged and " +
                                        std::to_string(previous) + " given");
            }
            previous = std::max(previous, seq);
        }
    }
}

TEST(LongPartitions, ACutOffLeaderNeitherAnswersOldValuesNorHoldsItsClients) {
    NatsServers cluster(3, {}, NatsServers::Routes::kThroughProxies);
    ASSERT_TRUE(cluster.Started()) << cluster.Problem();
    support::ScopedWarningSink warnings;
    NatsPlainClient observer(cluster.Urls());
    for (const std::wstring& key : kKeys) {
        NdbObjectNatsKeyValue setup(key, cluster.Urls(), kReplicas);
        const NdbObject initial = MakeObject(0);
        ASSERT_TRUE(setup.Write(&initial));
    }
    NatsPlainClient::StreamState state;
    ASSERT_TRUE(Eventually(kRecoversWithin, [&] {
        return observer.GetStreamState(state) && !state.leader.empty() &&
               state.caughtUp.size() == 2;
    }));
    NatsServer* pLeader = nullptr;
    NatsServer* pMajority = nullptr;
    for (std::size_t i = 0; i < cluster.Size(); ++i) {
        (cluster.Node(i).Name() == state.leader ? pLeader : pMajority) = &cluster.Node(i);
    }
    ASSERT_NE(pLeader, nullptr);
    ASSERT_NE(pMajority, nullptr);
    FaultOn cut(Fault::kCutOff, *pLeader);

    Progress progress;
    std::vector<std::thread> threads;
    threads.emplace_back(RunWriter, 0, pLeader->ClientUrl(), std::ref(progress));
    threads.emplace_back(RunWriter, 1, pMajority->ClientUrl(), std::ref(progress));
    std::vector<std::thread> readers;
    readers.emplace_back(RunReader, "a reader on the cut-off node", pLeader->ClientUrl(), false,
                         std::ref(progress));
    readers.emplace_back(RunReader, "a reader on the majority", pMajority->ClientUrl(), false,
                         std::ref(progress));
    readers.emplace_back(RunReader, "a new reader", cluster.Urls(), true, std::ref(progress));
    readers.emplace_back(RunWaiter, pLeader->ClientUrl(), std::ref(progress));

    const auto acknowledgedBoth = [&](std::int64_t atLeast0, std::int64_t atLeast1) {
        return Eventually(kRecoversWithin, [&] {
            return progress.acknowledged[0] >= atLeast0 && progress.acknowledged[1] >= atLeast1;
        });
    };
    const bool running = acknowledgedBoth(20, 20);
    cut.Begin();
    const auto cutAt = Clock::now();
    const std::int64_t atCut0 = progress.acknowledged[0];
    const std::int64_t atCut1 = progress.acknowledged[1];
    // Both writers go on while the leader is cut off: the one on it, through another node.
    const bool wentOnCut = running && acknowledgedBoth(atCut0 + 20, atCut1 + 20);
    const auto wentOnAfter = Clock::now() - cutAt;
    const long readsWhileCut = progress.reads;
    while (wentOnCut && Clock::now() - cutAt < kCutFor) {
        std::this_thread::sleep_for(100ms);
    }
    const long readsDuringCut = progress.reads - readsWhileCut;
    const bool rejoined = wentOnCut && cut.End();
    // Asked through the majority: the node that rejoins takes itself for the leader until it
    // hears of its successor.
    NatsPlainClient majority(pMajority->ClientUrl());
    const bool caughtUp = rejoined && Eventually(kRecoversWithin, [&] {
                              return majority.HasCaughtUp(pLeader->Name());
                          });
    const bool wentOn =
        caughtUp && acknowledgedBoth(progress.acknowledged[0] + 20, progress.acknowledged[1] + 20);
    progress.stopWriting = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    progress.stop = true;
    for (std::thread& thread : readers) {
        thread.join();
    }

    ASSERT_TRUE(running) << "no writes before the cut";
    EXPECT_TRUE(wentOnCut) << "writes did not go on while " << pLeader->Name() << " was cut off";
    EXPECT_TRUE(rejoined) << pLeader->LogTail();
    EXPECT_TRUE(caughtUp) << pLeader->Name() << " did not catch up";
    EXPECT_TRUE(wentOn);
    EXPECT_EQ(progress.violations.Count(), 0) << progress.violations.First();
    EXPECT_EQ(progress.failedWrites[0], 0) << "Writes on the cut-off node failed";
    EXPECT_EQ(progress.failedWrites[1], 0) << "Writes on the majority failed";

    std::cout << "[ NOTE ] " << pLeader->Name() << " cut off for "
              << std::chrono::duration_cast<std::chrono::milliseconds>(kCutFor).count()
              << " ms: both writers had 20 more writes acknowledged after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(wentOnAfter).count()
              << " ms; " << readsDuringCut << " reads while cut off, " << progress.reads
              << " in all, " << progress.failedReads << " failed\n";
    test::NoteWarnings(warnings);
}

}  // namespace
}  // namespace vexa
