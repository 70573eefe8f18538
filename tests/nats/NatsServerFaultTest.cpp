// SPDX-License-Identifier: MIT
// NdbObjectNatsKeyValue against one real nats-server that misbehaves: restarted with an empty
// store under live objects and a waiter, reached through a link that crawls at the bandwidth
// floor, or running without JetStream while an object waits on it.
#include "NdbObjectNatsKeyValue.h"

#include "LoopbackProxy.h"
#include "NatsFaults.h"
#include "NatsKeySession.h"
#include "NatsPlainClient.h"
#include "NatsServers.h"
#include "NatsTestValues.h"
#include "ScopedWarningSink.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::IsGenuine;
using support::LoopbackProxy;
using support::MakeObject;
using support::NatsServers;
using support::ScopedWarningSink;
using support::SeqOf;
using test::Eventually;
using test::kBucketRenewed;

constexpr auto kComesWithin = 60s;

std::string ProxyUrl(const LoopbackProxy& proxy) {
    return "nats://127.0.0.1:" + std::to_string(proxy.Port());
}

long Milliseconds(Clock::duration duration) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// What a waiting thread was given, in order.
class WaiterLog {
public:
    void Add(std::int64_t seq) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seqs.push_back(seq);
    }
    std::vector<std::int64_t> Seqs() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seqs;
    }
    std::int64_t Last() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seqs.empty() ? -1 : m_seqs.back();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::int64_t> m_seqs;  // guarded by m_mutex
};

// The server comes back from a crash with nothing in its store. The objects that had written,
// read and waited before go on: the first operation of each that meets the missing bucket makes
// it again, each says once that the bucket was made anew, the writer's new objects are read and
// waited for although their revisions are below those seen before, and nothing goes back within
// the new bucket.
TEST(NatsEmptyStore, LiveObjectsAndAWaiterGoOnWithTheBucketMadeAgain) {
    NatsServers server(1);
    ASSERT_TRUE(server.Started()) << server.Problem();
    ScopedWarningSink warnings;
    const std::wstring key = L"emptied";
    NdbObjectNatsKeyValue writer(key, server.Urls());
    NdbObjectNatsKeyValue reader(key, server.Urls());

    WaiterLog waited;
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        NdbObjectNatsKeyValue object(key, server.Urls());
        while (!stop) {
            const OwnerPtr<NdbObject> opObject = object.WaitForNewer(200ms);
            if (opObject) {
                waited.Add(IsGenuine(*opObject) ? SeqOf(*opObject).value_or(-1) : -1);
            }
        }
    });
    const auto writeAndSee = [&](std::int64_t seq) {
        const NdbObject object = MakeObject(seq);
        EXPECT_TRUE(writer.Write(&object)) << "seq " << seq;
        const OwnerPtr<NdbObject> opRead = reader.Read();
        EXPECT_TRUE(opRead && *opRead == object) << "seq " << seq;
        EXPECT_TRUE(Eventually(kComesWithin, [&] { return waited.Last() == seq; }))
            << "seq " << seq;
    };
    for (const std::int64_t seq : {1, 2, 3}) {
        writeAndSee(seq);
    }

    server.Node(0).Kill();
    server.Node(0).EraseStore();
    ASSERT_TRUE(server.Node(0).Start());
    ASSERT_TRUE(server.Node(0).AwaitHealthy(30s)) << server.Node(0).LogTail();
    for (const std::int64_t seq : {4, 5}) {
        writeAndSee(seq);
    }
    stop = true;
    waiter.join();

    const std::vector<std::int64_t> seqs = waited.Seqs();
    for (std::size_t i = 1; i < seqs.size(); ++i) {
        EXPECT_GT(seqs[i], seqs[i - 1]) << "the waiter went back";
    }
    std::map<std::string, int> renewals;
    for (const DebugWarning& warning : warnings.Warnings()) {
        EXPECT_EQ(warning.message, kBucketRenewed) << WideToUtf8(warning.message);
        ++renewals[warning.function];
    }
    EXPECT_EQ(renewals, (std::map<std::string, int>{
                            {test::kWrite, 1}, {test::kRead, 1}, {test::kWaitForNewer, 1}}));
}

// Behind a link that carries no more than the stated bandwidth floor, values up to the largest
// are stored with the default waits, once, and read back.
class NatsSlowLinkTest : public testing::TestWithParam<std::size_t> {};

TEST_P(NatsSlowLinkTest, ValuesCrossALinkAtTheBandwidthFloorOnce) {
    NatsServers server(1);
    ASSERT_TRUE(server.Started()) << server.Problem();
    ScopedWarningSink warnings;
    LoopbackProxy link(server.Node(0).ClientPort());
    ASSERT_TRUE(link.Started());
    const std::wstring key = L"crawling";
    NdbObjectNatsKeyValue writer(key, ProxyUrl(link));
    NdbObjectNatsKeyValue reader(key, ProxyUrl(link));
    const NdbObject small = MakeObject(1);
    ASSERT_TRUE(writer.Write(&small));
    NatsPlainClient observer(server.Urls());
    NatsPlainClient::StreamState before;
    ASSERT_TRUE(observer.GetStreamState(before));

    link.CapRate(NdbObjectNatsKeyValue::Options().bandwidthFloor);
    const NdbObject large = test::ObjectOfValueSize(key, GetParam());
    const auto start = Clock::now();
    EXPECT_TRUE(writer.Write(&large));
    const auto written = Clock::now();
    const OwnerPtr<NdbObject> opRead = reader.Read();
    const auto read = Clock::now();
    ASSERT_TRUE(opRead);
    EXPECT_TRUE(*opRead == large);
    NatsPlainClient::StreamState after;
    ASSERT_TRUE(observer.GetStreamState(after));
    EXPECT_EQ(after.lastSequence, before.lastSequence + 1) << "stored more than once";
    EXPECT_TRUE(warnings.Messages().empty());
    std::cout << "[ NOTE ] " << GetParam() << " bytes at the floor: Write "
              << Milliseconds(written - start) << " ms, Read " << Milliseconds(read - written)
              << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Sizes, NatsSlowLinkTest,
                         testing::Values(std::size_t{3} << 20, NatsKeySession::kLargestValue),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::to_string(info.param) + "Bytes";
                         });

// A server that gives no bucket: one without JetStream, or one that froze (SIGSTOP) before the
// object's first call, which accepts its connection and never answers. Each wait lasts its
// time-out, no more and (without busy turns) no less, the first connection's handshake
// included; and the outage is warned of once, only when it has lasted as long as an operation
// tries.
struct WaitCase {
    const char* name;
    const char* config;
    bool frozen;
};

void PrintTo(const WaitCase& waitCase, std::ostream* pStream) { *pStream << waitCase.name; }

class NatsWaitBound : public testing::TestWithParam<WaitCase> {};

TEST_P(NatsWaitBound, WaitForNewerKeepsToItsTimeOutAndWarnsOncePerOutage) {
    NatsServers server(1, GetParam().config);
    ASSERT_TRUE(server.Started()) << server.Problem();
    test::FaultOn freeze(test::Fault::kFreeze, server.Node(0));
    if (GetParam().frozen) {
        freeze.Begin();
    }
    ScopedWarningSink warnings;
    NdbObjectNatsKeyValue::Options options;
    options.serverUrls = server.Urls();
    options.operationTimeout = 1s;
    NdbObjectNatsKeyValue waiter(L"no-bucket", options);
    constexpr auto kTimeout = 400ms;
    // The stated slack, and what a loaded machine may add to it.
    constexpr auto kLatest = kTimeout + 500ms + 1s;
    const auto outageBegan = Clock::now();
    for (int call = 0; call < 6; ++call) {
        const auto start = Clock::now();
        EXPECT_FALSE(waiter.WaitForNewer(kTimeout));
        const auto took = Clock::now() - start;
        EXPECT_GE(took, kTimeout) << "call " << call;
        EXPECT_LE(took, kLatest) << "call " << call;
        if (start + kTimeout - outageBegan < options.operationTimeout) {
            EXPECT_TRUE(warnings.Warnings().empty()) << "warned after call " << call;
        }
    }
    const std::vector<DebugWarning> all = warnings.Warnings();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].function, test::kWaitForNewer);
    std::cout << "[ NOTE ] the outage's warning: " << WideToUtf8(all[0].message) << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NatsWaitBound,
    testing::Values(WaitCase{"WithoutJetStream", "jetstream: disabled\n", false},
                    WaitCase{"Frozen", "", true}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// The only server freezes under objects that have used it: each operation ends within the bound
// its options give, the client's reconnects (whose handshakes a frozen server never answers)
// included, and fails with a warning.
TEST(NatsFrozenServer, EveryOperationEndsWithinItsBound) {
    NatsServers server(1);
    ASSERT_TRUE(server.Started()) << server.Problem();
    ScopedWarningSink warnings;
    NdbObjectNatsKeyValue::Options options;
    options.serverUrls = server.Urls();
    options.operationTimeout = 3s;
    options.requestWait = 500ms;
    // So fast a floor that a value's time at it is nothing.
    options.bandwidthFloor = 1000000000;
    NdbObjectNatsKeyValue writer(L"frozen", options);
    NdbObjectNatsKeyValue reader(L"frozen", options);
    const NdbObject object = MakeObject(1);
    ASSERT_TRUE(writer.Write(&object));
    ASSERT_TRUE(reader.Read());
    test::FaultOn freeze(test::Fault::kFreeze, server.Node(0));
    freeze.Begin();
    // The bound, and what a loaded machine may add to it.
    constexpr auto kSlack = 1s;
    const auto timed = [&](const std::function<bool()>& call) {
        const auto start = Clock::now();
        EXPECT_FALSE(call());
        return Clock::now() - start;
    };
    std::vector<Clock::duration> writes;
    std::vector<Clock::duration> reads;
    // Rounds enough that calls meet the client giving up the server (after some 6 s) and its
    // reconnects, whose handshakes the server never answers.
    for (int round = 0; round < 3; ++round) {
        writes.push_back(timed([&] { return writer.Write(&object); }));
        reads.push_back(timed([&] { return static_cast<bool>(reader.Read()); }));
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_LE(writes[i], options.operationTimeout + kSlack) << "Write " << i;
        EXPECT_LE(reads[i], options.operationTimeout + kSlack) << "Read " << i;
    }
    std::cout << "[ NOTE ] with the only server frozen, Writes ended after";
    for (const Clock::duration took : writes) {
        std::cout << " " << Milliseconds(took);
    }
    std::cout << " ms, Reads after";
    for (const Clock::duration took : reads) {
        std::cout << " " << Milliseconds(took);
    }
    std::cout << " ms; " << warnings.Messages().size() << " warnings\n";
}

}  // namespace
}  // namespace vexa
