// SPDX-License-Identifier: MIT
// NdbObjectNatsKeyValue on a real three-node JetStream cluster whose faults hold requests back
// rather than losing them: a node frozen (SIGSTOP) or a client's link stalled with a Write's copy
// inside, delivered once the node thaws or the link goes on; two writers of one key, one of them
// on a node that freezes while its Write is on the way; the loss of the cluster's quorum, two
// nodes frozen, under a writer and a waiter; and the bucket deleted under a waiting object.
#include "NdbObjectNatsKeyValue.h"

#include "NatsFaults.h"
#include "NatsPlainClient.h"
#include "NatsServers.h"
#include "NatsTestValues.h"
#include "ScopedWarningSink.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include "NatsKeyName.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::MakeObject;
using support::NatsServer;
using support::NatsServers;
using support::ScopedWarningSink;
using support::SeqOf;
using test::Eventually;
using test::Fault;
using test::FaultOn;
using test::kBucketRenewed;
using test::ObjectOfValue;

constexpr int kReplicas = 3;
constexpr auto kRecoversWithin = 60s;
// Reads made after the held copy was delivered, each of which must give the newest object.
constexpr int kReadsAfter = 20;

long Milliseconds(Clock::duration duration) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// A three-node cluster, a plain client that watches its stream, and every warning of the test.
class NatsClusterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_cluster.Started()) << m_cluster.Problem();
        m_observer.emplace(m_cluster.Urls());
    }

    // Makes the bucket with a first object of `key` and waits until every replica is current;
    // the cluster's leader then in m_state.
    void AwaitBucket(const std::wstring& key) {
        NdbObjectNatsKeyValue setup(key, m_cluster.Urls(), kReplicas);
        const NdbObject initial = MakeObject(0);
        ASSERT_TRUE(setup.Write(&initial));
        ASSERT_TRUE(Eventually(kRecoversWithin, [&] {
            return m_observer->GetStreamState(m_state) && !m_state.leader.empty() &&
                   m_state.caughtUp.size() == 2;
        }));
    }

    // The leader as AwaitBucket found it, or a node that is not the leader.
    NatsServer& Node(bool leader) {
        for (std::size_t i = 0; i < m_cluster.Size(); ++i) {
            if ((m_cluster.Node(i).Name() == m_state.leader) == leader) {
                return m_cluster.Node(i);
            }
        }
        return m_cluster.Node(0);
    }

    NatsServers m_cluster{3};
    ScopedWarningSink m_warnings;
    std::optional<NatsPlainClient> m_observer;  // made once the cluster has started
    NatsPlainClient::StreamState m_state;
};

struct LateCase {
    const char* name;
    Fault fault;
};

void PrintTo(const LateCase& lateCase, std::ostream* pStream) { *pStream << lateCase.name; }

class NatsLateWriteTest : public NatsClusterTest, public testing::WithParamInterface<LateCase> {};

// Writer A, on a follower, has its 1 acknowledged; then the follower freezes, or A's link to it
// stalls, with A's Write of 2 inside. A moves to another node by itself and its Write ends either
// way; writer B, on the leader, then has its 3 acknowledged. When the held copy of 2 reaches the
// cluster, it must be refused: every later read gives 3.
TEST_P(NatsLateWriteTest, ACopyDeliveredLateNeverReplacesANewerAcknowledgedObject) {
    const std::wstring key = L"late";
    ASSERT_NO_FATAL_FAILURE(AwaitBucket(key));
    NatsServer& follower = Node(false);
    NatsServer& leader = Node(true);
    FaultOn fault(GetParam().fault, follower);
    ASSERT_TRUE(fault.Started());

    NdbObjectNatsKeyValue a(key, fault.ClientUrl(), kReplicas);
    NdbObjectNatsKeyValue b(key, leader.ClientUrl(), kReplicas);
    const NdbObject one = MakeObject(1);
    ASSERT_TRUE(a.Write(&one));
    fault.Begin();
    const auto began = Clock::now();
    const NdbObject two = MakeObject(2);
    const bool twoStored = a.Write(&two);
    const auto aReturned = Clock::now() - began;
    const NdbObject three = MakeObject(3);
    ASSERT_TRUE(b.Write(&three));
    const auto faultLasted = Clock::now() - began;
    ASSERT_TRUE(fault.End()) << follower.LogTail();

    // The follower catches up, and a stalled link delivers what it held and closes.
    NatsPlainClient::StreamState after;
    ASSERT_TRUE(Eventually(
        kRecoversWithin,
        [&] {
            return fault.ProxiedConnections() == 0 && m_observer->GetStreamState(after) &&
                   std::count(after.caughtUp.begin(), after.caughtUp.end(), follower.Name()) == 1;
        }))
        << follower.Name() << " did not catch up";
    NdbObjectNatsKeyValue reader(key, m_cluster.Urls(), kReplicas);
    for (int i = 0; i < kReadsAfter; ++i) {
        const OwnerPtr<NdbObject> opRead = reader.Read();
        ASSERT_TRUE(opRead);
        ASSERT_EQ(SeqOf(*opRead), 3) << "read " << i << " after the held copy came";
    }
    const OwnerPtr<NdbObject> opOwn = a.Read();
    ASSERT_TRUE(opOwn);
    EXPECT_EQ(SeqOf(*opOwn), 3);
    std::cout << "[ NOTE ] " << GetParam().name << " for " << Milliseconds(faultLasted)
              << " ms: A's Write of 2 returned " << (twoStored ? "true" : "false") << " after "
              << Milliseconds(aReturned) << " ms; " << m_warnings.Messages().size()
              << " warnings\n";
}

INSTANTIATE_TEST_SUITE_P(Held, NatsLateWriteTest,
                         testing::Values(LateCase{"FrozenFollower", Fault::kFreeze},
                                         LateCase{"StalledLink", Fault::kStallLink}),
                         [](const testing::TestParamInfo<LateCase>& info) {
                             return info.param.name;
                         });

// Two of the three nodes freeze: the leader is left alone, without a quorum. A Write fails within
// its bound, never reporting success, and a wait keeps to its time-out. Once the nodes thaw,
// writes go on, and no read goes back behind the last acknowledged object.
class NatsQuorumLoss : public NatsClusterTest {};

TEST_F(NatsQuorumLoss, WritesFailWithinTheirBoundAndNeverReportSuccess) {
    const std::wstring key = L"quorum";
    ASSERT_NO_FATAL_FAILURE(AwaitBucket(key));
    NatsServer& leader = Node(true);

    // Short operations, so that the test waits seconds, not the default's quarter of a minute.
    NdbObjectNatsKeyValue::Options options;
    options.serverUrls = leader.ClientUrl();
    options.replicas = kReplicas;
    options.operationTimeout = 2s;
    NdbObjectNatsKeyValue writer(key, options);
    NdbObjectNatsKeyValue waiter(key, m_cluster.Urls(), kReplicas);
    const NdbObject one = MakeObject(1);
    ASSERT_TRUE(writer.Write(&one));
    ASSERT_TRUE(Eventually(kRecoversWithin, [&] {
        const OwnerPtr<NdbObject> opSeen = waiter.WaitForNewer(1s);
        return opSeen && SeqOf(*opSeen) == 1;
    }));

    std::vector<std::unique_ptr<FaultOn>> frozen;
    for (std::size_t i = 0; i < m_cluster.Size(); ++i) {
        if (m_cluster.Node(i).Name() != m_state.leader) {
            frozen.push_back(std::make_unique<FaultOn>(Fault::kFreeze, m_cluster.Node(i)));
            frozen.back()->Begin();
        }
    }
    // The bound: the operation's time-out and its value's time at the floor (milliseconds at
    // these sizes); and what a loaded machine may add to it.
    constexpr auto kWriteLatest = 2s + 3s;
    const NdbObject two = MakeObject(2);
    auto start = Clock::now();
    EXPECT_FALSE(writer.Write(&two));
    const auto writeTook = Clock::now() - start;
    EXPECT_LE(writeTook, kWriteLatest);
    start = Clock::now();
    EXPECT_FALSE(waiter.WaitForNewer(500ms));
    const auto waitTook = Clock::now() - start;
    EXPECT_LE(waitTook, 500ms + 500ms + 3s);

    for (const auto& fault : frozen) {
        ASSERT_TRUE(fault->End());
    }
    // Writes go on once the cluster has a leader again; a failed Write's copy that a node
    // delivers late may be stored, but only over the object it was meant to replace.
    const NdbObject three = MakeObject(3);
    ASSERT_TRUE(Eventually(kRecoversWithin, [&] { return writer.Write(&three); }));
    NdbObjectNatsKeyValue reader(key, m_cluster.Urls(), kReplicas);
    for (int i = 0; i < kReadsAfter; ++i) {
        const OwnerPtr<NdbObject> opRead = reader.Read();
        ASSERT_TRUE(opRead);
        ASSERT_EQ(SeqOf(*opRead), 3) << "read " << i;
    }
    ASSERT_TRUE(Eventually(kRecoversWithin, [&] {
        const OwnerPtr<NdbObject> opSeen = waiter.WaitForNewer(1s);
        return opSeen && SeqOf(*opSeen) == 3;
    }));
    std::cout << "[ NOTE ] without a quorum: a Write failed after " << Milliseconds(writeTook)
              << " ms, WaitForNewer(500 ms) returned after " << Milliseconds(waitTook) << " ms; "
              << m_warnings.Messages().size() << " warnings\n";
}

// Two writers of one key, each on a node of its own, write without a pause; the follower that
// carries writer B freezes for 8 s, most likely while a Write of B's is on its way, stored or not
// yet. B moves to another node and sends that Write again, while A's newer objects are
// acknowledged. The bucket, made by another program, keeps every value of the key: no object may
// have been stored twice, and every object whose Write returned true must have been stored.
class NatsTwoWriters : public NatsClusterTest {};

TEST_F(NatsTwoWriters, EveryWriteIsStoredOnceThroughAFrozenNode) {
    const std::wstring key = L"two-writers";
    ASSERT_TRUE(
        Eventually(kRecoversWithin, [&] { return m_observer->MakeBucket(kReplicas, true); }));
    ASSERT_NO_FATAL_FAILURE(AwaitBucket(key));
    NatsServer& follower = Node(false);
    NatsServer& leader = Node(true);

    constexpr std::int64_t kWriterA = 1;
    constexpr std::int64_t kWriterB = 2;
    // By writer: each thread changes its own set, read after the join.
    std::map<std::int64_t, std::set<std::int64_t>> acknowledged{{kWriterA, {}}, {kWriterB, {}}};
    std::array<std::atomic<std::int64_t>, 3> written{};
    std::atomic<bool> stop{false};
    const auto write = [&](std::int64_t writer, const std::string& url) {
        NdbObjectNatsKeyValue object(key, url, kReplicas);
        std::set<std::int64_t>& mine = acknowledged.at(writer);
        for (std::int64_t seq = 1; !stop; ++seq) {
            const NdbObject value = MakeObject(seq, writer);
            if (object.Write(&value)) {
                mine.insert(seq);
                written[writer] = seq;
            }
        }
    };
    std::thread a(write, kWriterA, leader.ClientUrl());
    std::thread b(write, kWriterB, follower.ClientUrl());
    const auto wrote = [&](std::int64_t writer, std::int64_t atLeast) {
        return Eventually(kRecoversWithin, [&] { return written[writer] >= atLeast; });
    };
    const bool running = wrote(kWriterA, 20) && wrote(kWriterB, 20);
    FaultOn freeze(Fault::kFreeze, follower);
    freeze.Begin();
    const std::int64_t bAtFreeze = written[kWriterB];
    std::this_thread::sleep_for(8s);
    const bool thawed = freeze.End();
    const bool wentOn = running && thawed && wrote(kWriterB, bAtFreeze + 20) &&
                        wrote(kWriterA, written[kWriterA] + 20);
    stop = true;
    a.join();
    b.join();
    ASSERT_TRUE(running);
    ASSERT_TRUE(thawed) << follower.LogTail();
    EXPECT_TRUE(wentOn);

    // Asked again while the cluster, which the thawed node may have made elect anew, has no leader.
    std::optional<std::vector<std::vector<char>>> history;
    ASSERT_TRUE(Eventually(kRecoversWithin, [&] {
        history = m_observer->History(NatsKeyOf(key));
        return history.has_value();
    }));
    std::map<std::pair<std::int64_t, std::int64_t>, int> stored;  // (writer, seq): times stored
    for (const std::vector<char>& value : *history) {
        const std::optional<NdbObject> object = ObjectOfValue(key, value);
        const std::optional<support::ObjectNumbers> numbers =
            object ? support::GenuineNumbers(*object) : std::nullopt;
        ASSERT_TRUE(numbers) << "a value that is no object of the writers'";
        ++stored[{numbers->key, numbers->seq}];
    }
    long twice = 0;
    long lost = 0;
    std::string example;
    for (const auto& [identity, times] : stored) {
        if (times > 1) {
            ++twice;
            example = "writer " + std::to_string(identity.first) + "'s " +
                      std::to_string(identity.second) + " stored " + std::to_string(times) +
                      " times";
        }
    }
    for (const auto& [writer, seqs] : acknowledged) {
        for (const std::int64_t seq : seqs) {
            lost += stored.count({writer, seq}) == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(twice, 0) << example;
    EXPECT_EQ(lost, 0) << "acknowledged objects that were never stored";
    std::cout << "[ NOTE ] two writers, one on a node frozen 8 s: " << history->size()
              << " values stored, " << acknowledged[kWriterA].size() << " and "
              << acknowledged[kWriterB].size() << " acknowledged; " << m_warnings.Messages().size()
              << " warnings\n";
}

// An operator deletes the bucket under an object that waits: its wait notices, the object says
// once that the bucket was made anew, and the next object written (into the bucket the writer
// makes again) ends that very wait. Twice, as an operator may do it again.
class NatsBucketDeleted : public NatsClusterTest {};

TEST_F(NatsBucketDeleted, AWaiterWarnsOnceAndSeesTheNextObjectInItsNextWait) {
    const std::wstring key = L"deleted";
    ASSERT_NO_FATAL_FAILURE(AwaitBucket(key));
    NdbObjectNatsKeyValue writer(key, m_cluster.Urls(), kReplicas);
    NdbObjectNatsKeyValue waiter(key, m_cluster.Urls(), kReplicas);
    const OwnerPtr<NdbObject> opFirst = waiter.WaitForNewer(10s);
    ASSERT_TRUE(opFirst && SeqOf(*opFirst) == 0);
    for (std::int64_t round = 1; round <= 2; ++round) {
        m_warnings.Clear();
        OwnerPtr<NdbObject> opSeen;
        std::atomic<bool> waiting{false};
        test::BoundedThread wait([&] {
            waiting = true;
            opSeen = waiter.WaitForNewer(15s);
        });
        ASSERT_TRUE(Eventually(kRecoversWithin, [&] { return waiting.load(); }));
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(m_observer->DeleteBucket());
        const NdbObject next = MakeObject(round);
        ASSERT_TRUE(Eventually(kRecoversWithin, [&] { return writer.Write(&next); }));
        ASSERT_TRUE(wait.FinishedWithin(30s));
        ASSERT_TRUE(opSeen) << "round " << round << ": the wait timed out";
        EXPECT_EQ(SeqOf(*opSeen), round);
        std::map<std::string, int> renewals;
        for (const DebugWarning& warning : m_warnings.Warnings()) {
            EXPECT_EQ(warning.message, kBucketRenewed) << WideToUtf8(warning.message);
            ++renewals[warning.function];
        }
        EXPECT_EQ(renewals[test::kWaitForNewer], 1) << "round " << round;
    }
}

}  // namespace
}  // namespace vexa
