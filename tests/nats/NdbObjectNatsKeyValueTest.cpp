// SPDX-License-Identifier: MIT
// NdbObjectNatsKeyValue against one real nats-server of its own per test: objects across
// processes, keys of any text, values another program damaged, the size limit, failures to reach
// the server or make the bucket, waiting for a newer object, and a restart of the server.
#include "NdbObjectNatsKeyValue.h"

#include "BoundedThread.h"
#include "NatsKeyName.h"
#include "NatsKeySession.h"
#include "NatsPlainClient.h"
#include "NatsServers.h"
#include "NatsTestValues.h"
#include "NatsValueFormat.h"
#include "ScopedWarningSink.h"
#include "TagObject.h"
#include "TestChild.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using support::MakeObject;
using support::NatsServers;
using support::ScopedWarningSink;
using support::SeqOf;
using support::TagObject;
using test::ExpectOneWarning;
using test::kBucketRenewed;
using test::kRead;
using test::kWaitForNewer;
using test::kWrite;
using test::ObjectOfValueSize;
using test::Serialise;
using test::StartChild;
using test::UnusedUrl;

constexpr auto kChildAnswers = 30s;

class NatsKeyValueTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_servers.Started()) << m_servers.Problem(); }

    std::string Urls() const { return m_servers.Urls(); }

    NatsServers m_servers{1};
    ScopedWarningSink m_warnings;
};

TEST_F(NatsKeyValueTest, ReadBeforeAnyWriteIsEmptyAndSilent) {
    NdbObjectNatsKeyValue reader(L"nothing-yet", Urls());
    EXPECT_FALSE(reader.Read());
    EXPECT_FALSE(reader.Read());
    EXPECT_TRUE(m_warnings.Messages().empty());
}

struct KeyCase {
    const char* name;
    std::wstring key;
};

void PrintTo(const KeyCase& keyCase, std::ostream* pStream) { *pStream << keyCase.name; }

class NatsKeyTest : public NatsKeyValueTest, public testing::WithParamInterface<KeyCase> {};

// The other process knows only the key's text; reading twice consumes nothing.
TEST_P(NatsKeyTest, WrittenObjectIsReadInAnotherProcess) {
    const std::wstring& key = GetParam().key;
    NdbObjectNatsKeyValue writer(key, Urls());
    const NdbObject written = MakeObject(7);
    ASSERT_TRUE(writer.Write(&written));

    const auto reader = StartChild("read", {Urls(), WideToUtf8(key)});
    std::string line;
    for (const char* expected : {"read 7", "read 7", "warnings 0"}) {
        ASSERT_TRUE(reader->ReadLine(line, kChildAnswers));
        EXPECT_EQ(line, expected);
    }
    EXPECT_TRUE(m_warnings.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NatsKeyTest,
    testing::Values(KeyCase{"Plain", L"orders-2024"}, KeyCase{"Chinese", L"订单/北京·第42号"},
                    KeyCase{"Empty", L""}, KeyCase{"NatsWildcards", L"a.*.> b"},
                    KeyCase{"LongerThanNatsAllows", std::wstring(5000, L'长')}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Keys whose plain characters agree, or that NATS would refuse, still have values of their own.
TEST_F(NatsKeyValueTest, KeysThatLookAlikeNeverMeet) {
    const std::vector<std::wstring> keys = {L"a b", L"a_b", L"a.b", L"订单", L"訂單"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        NdbObjectNatsKeyValue writer(keys[i], Urls());
        const NdbObject object = MakeObject(static_cast<std::int64_t>(i));
        ASSERT_TRUE(writer.Write(&object));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        NdbObjectNatsKeyValue reader(keys[i], Urls());
        const OwnerPtr<NdbObject> opRead = reader.Read();
        ASSERT_TRUE(opRead);
        EXPECT_EQ(SeqOf(*opRead), static_cast<std::int64_t>(i));
    }
    EXPECT_TRUE(m_warnings.Messages().empty());
}

struct DamagedValue {
    const char* name;
    // The bytes another program puts under the key's NATS key.
    std::function<std::vector<char>(const std::wstring& key)> bytes;
    std::wstring message;  // the warning of the Read starts with it
};

void PrintTo(const DamagedValue& damaged, std::ostream* pStream) { *pStream << damaged.name; }

// The object's bytes followed by the trailer of `key`.
std::vector<char> WithTrailer(std::vector<char> bytes, const std::wstring& key) {
    const std::size_t objectBytes = bytes.size();
    bytes.resize(objectBytes + WholeKeyTrailerSize(key));
    WriteWholeKeyTrailer(bytes.data() + objectBytes, key);
    return bytes;
}

std::vector<char> ValueOf(const IDbObject& object, const std::wstring& key) {
    return WithTrailer(Serialise(object), key);
}

const std::wstring kNotOurs = L"NATS键值不是本库写入的对象，未读取。";
const std::wstring kLoadFailed = L"从字节流反序列化IDbObject失败，错误信息：\n";

class NatsDamagedValueTest : public NatsKeyValueTest,
                             public testing::WithParamInterface<DamagedValue> {
protected:
    static void SetUpTestSuite() { TagObject::Register(); }
    static void TearDownTestSuite() { TagObject::Unregister(); }
};

// One warning, an empty pointer, and the next Write mends the key.
TEST_P(NatsDamagedValueTest, IsRefusedWithOneWarning) {
    const std::wstring key = L"damaged";
    NdbObjectNatsKeyValue object(key, Urls());
    const NdbObject first = MakeObject(1);
    ASSERT_TRUE(object.Write(&first));
    NatsPlainClient other(Urls());
    ASSERT_TRUE(other.Put(NatsKeyOf(key), GetParam().bytes(key)));

    EXPECT_FALSE(object.Read());
    ExpectOneWarning(m_warnings, kRead, GetParam().message);

    const NdbObject second = MakeObject(2);
    ASSERT_TRUE(object.Write(&second));
    const OwnerPtr<NdbObject> opRead = object.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, second);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NatsDamagedValueTest,
    testing::Values(
        DamagedValue{"Empty", [](const std::wstring&) { return std::vector<char>(); }, kNotOurs},
        DamagedValue{"PlainText",
                     [](const std::wstring&) {
                         const std::string text = "hello from another program";
                         return std::vector<char>(text.begin(), text.end());
                     },
                     kNotOurs},
        DamagedValue{"KeyCountPastTheStart",
                     [](const std::wstring& key) {
                         std::vector<char> value = ValueOf(MakeObject(3), key);
                         value[value.size() - 5] = '\x7f';
                         return value;
                     },
                     kNotOurs},
        DamagedValue{"ByteOfTheObjectFlipped",
                     [](const std::wstring& key) {
                         std::vector<char> value = ValueOf(MakeObject(3), key);
                         value[40] = static_cast<char>(value[40] ^ 0x10);
                         return value;
                     },
                     kLoadFailed},
        DamagedValue{"ObjectCutShort",
                     [](const std::wstring& key) {
                         std::vector<char> value = Serialise(MakeObject(3));
                         value.pop_back();
                         return WithTrailer(value, key);
                     },
                     kLoadFailed},
        DamagedValue{"WrittenUnderAnotherKey",
                     [](const std::wstring&) { return ValueOf(MakeObject(3), L"damagee"); },
                     L"NATS键值属于另一个键，未读取。"},
        DamagedValue{"AnotherDatabaseType",
                     [](const std::wstring& key) { return ValueOf(TagObject(), key); },
                     L"NATS键值中的对象不是NdbObject，未读取。"}),
    [](const testing::TestParamInfo<DamagedValue>& info) { return info.param.name; });

// The bucket takes values up to 8 MiB less a Put's header; one byte more is refused before
// anything is sent, with the limit named, and the stored object stays.
TEST_F(NatsKeyValueTest, ObjectsUpToTheLimitAreStoredAndLargerOnesRefused) {
    const std::wstring key = L"large";
    NdbObjectNatsKeyValue object(key, Urls());
    const NdbObject largest = ObjectOfValueSize(key, NatsKeySession::kLargestValue);
    ASSERT_TRUE(object.Write(&largest));
    NdbObjectNatsKeyValue reader(key, Urls());
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, largest);

    const NdbObject tooLarge = ObjectOfValueSize(key, NatsKeySession::kLargestValue + 1);
    EXPECT_FALSE(object.Write(&tooLarge));
    ExpectOneWarning(m_warnings, kWrite, L"序列化后的字节数超过8388480，NATS键值容纳不下。");
    const OwnerPtr<NdbObject> opStill = reader.Read();
    ASSERT_TRUE(opStill);
    EXPECT_EQ(*opStill, largest);
}

TEST_F(NatsKeyValueTest, WriteOfNothingWarnsBeforeConnecting) {
    NdbObjectNatsKeyValue object(L"unreachable", UnusedUrl());
    EXPECT_FALSE(object.Write(nullptr));
    ExpectOneWarning(m_warnings, kWrite, L"pObject为空。");
}

struct Unusable {
    const char* name;
    std::function<std::string(const NatsServers&)> urls;
    int replicas;
    std::wstring message;  // every operation's warning starts with it
};

void PrintTo(const Unusable& unusable, std::ostream* pStream) { *pStream << unusable.name; }

class NatsUnusableTest : public NatsKeyValueTest, public testing::WithParamInterface<Unusable> {};

// Each operation fails on its own, with one warning, and the next one tries again; a host that
// waits again and again hears of the outage once.
TEST_P(NatsUnusableTest, EveryOperationWarnsOnceAndGivesTheNeutralResult) {
    NdbObjectNatsKeyValue object(L"unusable", GetParam().urls(m_servers), GetParam().replicas);
    const NdbObject written = MakeObject(1);
    EXPECT_FALSE(object.Write(&written));
    ExpectOneWarning(m_warnings, kWrite, GetParam().message);
    EXPECT_FALSE(object.Read());
    ExpectOneWarning(m_warnings, kRead, GetParam().message);
    EXPECT_FALSE(object.WaitForNewer(100ms));
    ExpectOneWarning(m_warnings, kWaitForNewer, GetParam().message);
    EXPECT_FALSE(object.WaitForNewer(100ms));
    EXPECT_FALSE(object.WaitForNewer(100ms));
    EXPECT_TRUE(m_warnings.Messages().empty());
}

const std::wstring kConnectFailed = L"无法连接NATS服务器，错误信息：\n";

INSTANTIATE_TEST_SUITE_P(
    Servers, NatsUnusableTest,
    testing::Values(Unusable{"NobodyListens", [](const NatsServers&) { return UnusedUrl(); }, 1,
                             kConnectFailed},
                    Unusable{"NoUrl", [](const NatsServers&) { return std::string(" , "); }, 1,
                             kConnectFailed + L"no server URL given"},
                    // The server's own reason, not only the client's "Error".
                    Unusable{"ThreeReplicasOnOneServer",
                             [](const NatsServers& servers) { return servers.Urls(); }, 3,
                             L"无法打开或创建NATS键值桶OvDataSynchronization，错误信息：\nError: "
                             L"replicas > 1 not supported in non-clustered mode"}),
    [](const testing::TestParamInfo<Unusable>& info) { return info.param.name; });

// The consumers of the bucket's stream, as `client` on the servers sees them: one more shows once
// a wait has started its watcher.
std::int64_t ConsumersOf(NatsPlainClient& client) {
    NatsPlainClient::StreamState state;
    return client.GetStreamState(state) ? state.consumers : -1;
}

// The first wait of an object gives the value there already; later waits give only newer ones,
// and a value the object wrote itself counts as seen. A Write while a wait is under way ends it:
// the Write comes once the watcher that the wait starts shows on the servers.
TEST_F(NatsKeyValueTest, WaitForNewerGivesOnlyValuesNewerThanSeen) {
    NdbObjectNatsKeyValue writer(L"news", Urls());
    NdbObjectNatsKeyValue waiter(L"news", Urls());
    const NdbObject first = MakeObject(1);
    ASSERT_TRUE(writer.Write(&first));

    OwnerPtr<NdbObject> opSeen = waiter.WaitForNewer(20s);
    ASSERT_TRUE(opSeen);
    EXPECT_EQ(*opSeen, first);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.WaitForNewer(300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(writer.WaitForNewer(100ms));

    NdbObjectNatsKeyValue sleeper(L"news", Urls());
    ASSERT_TRUE(sleeper.Read());
    NatsPlainClient observer(Urls());
    const std::int64_t consumers = ConsumersOf(observer);
    const NdbObject second = MakeObject(2);
    OwnerPtr<NdbObject> opWoken;
    {
        test::BoundedThread wait([&] { opWoken = sleeper.WaitForNewer(10s); });
        ASSERT_TRUE(test::Eventually(10s, [&] { return ConsumersOf(observer) > consumers; }));
        EXPECT_TRUE(writer.Write(&second));
    }
    ASSERT_TRUE(opWoken);
    EXPECT_EQ(*opWoken, second);
    // The waiter, which was not waiting, has it from its watcher at its next wait.
    opSeen = waiter.WaitForNewer(20s);
    ASSERT_TRUE(opSeen);
    EXPECT_EQ(*opSeen, second);
    EXPECT_TRUE(m_warnings.Messages().empty());
}

// The waiting process has read the current object; a write elsewhere, once the wait's watcher
// shows on the servers, wakes it with the new one, and a wait with nothing new ends at its
// time-out.
TEST_F(NatsKeyValueTest, AWaitingProcessIsWokenByAWriteElsewhere) {
    NdbObjectNatsKeyValue writer(L"wake", Urls());
    const NdbObject first = MakeObject(1);
    ASSERT_TRUE(writer.Write(&first));
    NatsPlainClient observer(Urls());
    const std::int64_t consumers = ConsumersOf(observer);

    const auto waiter = StartChild("wait", {Urls(), "wake", "20000"});
    std::string line;
    ASSERT_TRUE(waiter->ReadLine(line, kChildAnswers));
    EXPECT_EQ(line, "read 1");
    ASSERT_TRUE(waiter->ReadLine(line, kChildAnswers));
    ASSERT_EQ(line, "waiting");
    ASSERT_TRUE(test::Eventually(10s, [&] { return ConsumersOf(observer) > consumers; }));
    const NdbObject second = MakeObject(2);
    ASSERT_TRUE(writer.Write(&second));
    ASSERT_TRUE(waiter->ReadLine(line, kChildAnswers));
    EXPECT_EQ(line, "read 2");

    const auto idle = StartChild("wait", {Urls(), "wake", "200"});
    for (const char* expected : {"read 2", "waiting", "empty"}) {
        ASSERT_TRUE(idle->ReadLine(line, kChildAnswers));
        EXPECT_EQ(line, expected);
    }
}

// Revisions start again from 1 in a bucket made anew: an object that saw later ones in the old
// bucket says so once, with the new bucket's value, and goes on from the new bucket, its own
// writes included.
TEST_F(NatsKeyValueTest, AnObjectNoticesABucketMadeAnewOnceAndGoesOnWithIt) {
    NdbObjectNatsKeyValue old(L"renewed", Urls());
    for (const std::int64_t seq : {1, 2, 3}) {
        const NdbObject object = MakeObject(seq);
        ASSERT_TRUE(old.Write(&object));
    }
    NatsPlainClient other(Urls());
    ASSERT_TRUE(other.DeleteBucket());
    NdbObjectNatsKeyValue renewer(L"renewed", Urls());
    const NdbObject renewed = MakeObject(9);
    ASSERT_TRUE(renewer.Write(&renewed));

    const OwnerPtr<NdbObject> opRead = old.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, renewed);
    ExpectOneWarning(m_warnings, kRead, kBucketRenewed);
    const NdbObject own = MakeObject(10);
    ASSERT_TRUE(old.Write(&own));
    const OwnerPtr<NdbObject> opOwn = old.Read();
    ASSERT_TRUE(opOwn);
    EXPECT_EQ(*opOwn, own);
    EXPECT_TRUE(m_warnings.Messages().empty());
}

// The file store keeps the latest object through a crash of the server; the object that wrote it
// reconnects by itself.
TEST_F(NatsKeyValueTest, LatestObjectSurvivesARestartOfTheServer) {
    NdbObjectNatsKeyValue writer(L"durable", Urls());
    const NdbObject first = MakeObject(1);
    const NdbObject latest = MakeObject(2);
    ASSERT_TRUE(writer.Write(&first));
    ASSERT_TRUE(writer.Write(&latest));

    m_servers.Node(0).Kill();
    ASSERT_TRUE(m_servers.Node(0).Start());
    ASSERT_TRUE(m_servers.Node(0).AwaitHealthy(30s)) << m_servers.Node(0).LogTail();

    NdbObjectNatsKeyValue reader(L"durable", Urls());
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, latest);
    const OwnerPtr<NdbObject> opOwn = writer.Read();
    ASSERT_TRUE(opOwn);
    EXPECT_EQ(*opOwn, latest);
    const NdbObject after = MakeObject(3);
    EXPECT_TRUE(writer.Write(&after));
    EXPECT_TRUE(m_warnings.Messages().empty());
}

}  // namespace
}  // namespace vexa
