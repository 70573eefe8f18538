// The demo's own checks: a report that says "exactly once" or "in order" must be able to say
// otherwise, and the command line's fields must become the values a user expects.
#include "DeliveryLedger.h"
#include "ThreadsRun.h"

#ifdef OVDS_DEMO_PROCESS_EXCHANGE
#include "FieldText.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::demo {
namespace {

struct LedgerCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> recorded;
    DeliverySummary expected;
};

class DeliveryLedgerTest : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(DeliveryLedgerTest, CountsEachItemOnceMissingDuplicatedOrUnknown) {
    DeliveryLedger ledger({2, 1});  // producer 0 makes items 0 and 1, producer 1 item 0
    for (const auto& [producer, sequence] : GetParam().recorded) {
        ledger.Record(producer, sequence);
    }
    const DeliverySummary summary = ledger.Summary();
    const DeliverySummary& expected = GetParam().expected;
    EXPECT_EQ(summary.expected, 3u);
    EXPECT_EQ(summary.deliveredOnce, expected.deliveredOnce);
    EXPECT_EQ(summary.missing, expected.missing);
    EXPECT_EQ(summary.duplicated, expected.duplicated);
    EXPECT_EQ(summary.unknown, expected.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveryLedgerTest,
    ::testing::Values(LedgerCase{"AllOnce", {{0, 0}, {0, 1}, {1, 0}}, {3, 3, 0, 0, 0}},
                      LedgerCase{"OneMissing", {{0, 0}, {1, 0}}, {3, 2, 1, 0, 0}},
                      LedgerCase{"OneTwice", {{0, 0}, {0, 1}, {0, 1}, {1, 0}}, {3, 2, 0, 1, 0}},
                      LedgerCase{"Unknown", {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}},
                                 {3, 3, 0, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

class ThreadsRunTest : public ::testing::TestWithParam<ThreadsOptions> {};

TEST_P(ThreadsRunTest, DeliversEveryItemOnceInOrderAndStopsEveryConsumer) {
    std::atomic<std::uint64_t> moved{0};
    const ThreadsReport report = RunThreads(GetParam(), moved);
    EXPECT_TRUE(report.Passed());
    EXPECT_EQ(report.delivery.expected, static_cast<std::uint64_t>(GetParam().items));
    EXPECT_EQ(moved.load(), static_cast<std::uint64_t>(GetParam().items));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThreadsRunTest,
                         ::testing::Values(ThreadsOptions{1, 1, 500, 1},
                                           ThreadsOptions{3, 5, 2000, 2},
                                           ThreadsOptions{4, 2, 3, 10},  // idle producers
                                           ThreadsOptions{2, 3, 0, 10}));

#ifdef OVDS_DEMO_PROCESS_EXCHANGE
struct FieldCase {
    const char* text;
    const wchar_t* name;
    NdbValue value;
};

TEST(FieldText, ParsesEachKindOfValue) {
    const FieldCase cases[] = {
        {"flag=true", L"flag", true},
        {"flag=false", L"flag", false},
        {"n=-7", L"n", std::int64_t{-7}},
        {"big=9223372036854775807", L"big", std::int64_t{9223372036854775807}},
        {"x=2.5", L"x", 2.5},
        {"x=1e3", L"x", 1000.0},
        {"t=12abc", L"t", std::wstring(L"12abc")},
        {"t=inf", L"t", std::wstring(L"inf")},
        {"t=", L"t", std::wstring()},
        {"t=a=b", L"t", std::wstring(L"a=b")},
        {"名=数据", L"名", std::wstring(L"数据")},
    };
    for (const FieldCase& c : cases) {
        std::wstring name;
        NdbValue value;
        std::string error;
        ASSERT_TRUE(ParseField(c.text, name, value, error)) << c.text << ": " << error;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(FieldText, RefusesAFieldWithoutNameOrEquals) {
    for (const char* text : {"novalue", "=value", ""}) {
        std::wstring name;
        NdbValue value;
        std::string error;
        EXPECT_FALSE(ParseField(text, name, value, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(FieldText, DigestTellsObjectsApartByNameKindAndValue) {
    NdbObject base;
    base.SetField(L"a", std::int64_t{1});
    base.SetField(L"blob", std::vector<char>{'x', 'y'});
    NdbObject otherKind = base;
    otherKind.SetField(L"a", 1.0);
    NdbObject otherBlob = base;
    otherBlob.SetField(L"blob", std::vector<char>{'x', 'z'});
    NdbObject otherName;
    otherName.SetField(L"b", std::int64_t{1});
    otherName.SetField(L"blob", std::vector<char>{'x', 'y'});

    EXPECT_EQ(ObjectDigest(base), ObjectDigest(NdbObject(base)));
    for (const NdbObject* pOther : {&otherKind, &otherBlob, &otherName}) {
        EXPECT_NE(ObjectDigest(base), ObjectDigest(*pOther));
    }
}
#endif

}  // namespace
}  // namespace vexa::demo
