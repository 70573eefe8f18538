// SPDX-License-Identifier: MIT
// The demo's own checks: a threads run delivers every item once and in order, also when it is
// cut short, and the command line's fields must become the values a user expects. The ledger
// behind "exactly once" is tested in DeliveryLedgerTest.
#include "ConsoleText.h"
#include "NumberRange.h"
#include "ThreadsRun.h"

#ifdef OVDS_DEMO_PROCESS_EXCHANGE
#include "DemoObject.h"
#endif

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#include <shellapi.h>
#endif

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vexa::demo {
namespace {

struct ThreadsShape {
    const char* name;
    ThreadsOptions options;
};

void PrintTo(const ThreadsShape& shape, std::ostream* out) { *out << shape.name; }

class ThreadsRunTest : public ::testing::TestWithParam<ThreadsShape> {};

TEST_P(ThreadsRunTest, DeliversEveryItemOnceInOrderAndStopsEveryConsumer) {
    const ThreadsOptions& options = GetParam().options;
    std::atomic<std::uint64_t> moved{0};
    const ThreadsReport report = RunThreads(options, moved);
    EXPECT_TRUE(report.Passed());
    EXPECT_FALSE(report.stoppedEarly);
    EXPECT_EQ(report.delivery.expected, static_cast<std::uint64_t>(options.items));
    EXPECT_EQ(moved.load(), static_cast<std::uint64_t>(options.items));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThreadsRunTest,
                         ::testing::Values(ThreadsShape{"OneByOne", {1, 1, 500, 1}},
                                           ThreadsShape{"MoreConsumers", {3, 5, 2000, 2}},
                                           ThreadsShape{"IdleProducers", {4, 2, 3, 10}},
                                           ThreadsShape{"NoItems", {2, 3, 0, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C: the producers stop, the items made are all delivered and checked, and the report says
// the run was cut short rather than that items went missing.
TEST(ThreadsRunStopTest, AStoppedRunDeliversAndChecksTheItemsItMade) {
    const ThreadsOptions options{3, 2, 1000000, 4};
    std::atomic<std::uint64_t> moved{0};
    const ThreadsReport report =
        RunThreads(options, moved, [&moved] { return moved.load() >= 1000; });
    EXPECT_TRUE(report.stoppedEarly);
    EXPECT_TRUE(report.Passed());
    EXPECT_GE(report.delivery.expected, 1000u);
    EXPECT_LT(report.delivery.expected, 1000000u);
    EXPECT_EQ(report.delivery.deliveredOnce, report.delivery.expected);
    EXPECT_EQ(moved.load(), report.delivery.expected);
}

struct NumberCase {
    const char* text;
    bool whole;            // checked as a whole number in [0, 100], else as a number in [0, 86400]
    const char* error;     // what the check answers; empty when the text passes
    const char* handedOn;  // the text CLI11 then reads
};

// What a user typing a wrong value is told: not a number, not a whole number, or not in range.
TEST(NumberRangeTest, TellsTextNotANumberAndOutOfRangeApart) {
    const NumberCase cases[] = {
        {"abc", true, "\"abc\" is not a number", "abc"},
        {"", true, "\"\" is not a number", ""},
        {"2.5", true, "\"2.5\" is not a whole number", "2.5"},
        {"nan", true, "\"nan\" is not a number", "nan"},
        {"101", true, "\"101\" is not in range 0 to 100", "101"},
        {"-1", true, "\"-1\" is not in range 0 to 100", "-1"},
        {"99999999999999999999", true, "\"99999999999999999999\" is not in range 0 to 100",
         "99999999999999999999"},
        {"010", true, "", "10"},
        {"42", true, "", "42"},
        {"nan", false, "\"nan\" is not a number", "nan"},
        {"NaN", false, "\"NaN\" is not a number", "NaN"},
        {"ten", false, "\"ten\" is not a number", "ten"},
        {"inf", false, "\"inf\" is not in range 0 to 86400", "inf"},
        {"-0.5", false, "\"-0.5\" is not in range 0 to 86400", "-0.5"},
        {"0.5", false, "", "0.5"},
        {"1e3", false, "", "1e3"},
    };
    for (const NumberCase& c : cases) {
        CLI::Validator check = c.whole ? WholeNumberRange(0, 100) : NumberRange(0, 86400);
        std::string text = c.text;
        EXPECT_EQ(check(text), c.error) << c.text;
        EXPECT_EQ(text, c.handedOn) << c.text;
    }
}

// The hints print command lines to copy: each word must come back as itself from the shell
// they are typed at, quoted only where it must be.
TEST(ConsoleTextTest, QuotesAWordForEachShellOnlyWhenItNeedsIt) {
    struct QuoteCase {
        const char* word;
        const char* posix;
        const char* windows;
    };
    const QuoteCase cases[] = {
        {"demo", "demo", "demo"},
        {"ovds-demo-tour-0", "ovds-demo-tour-0", "ovds-demo-tour-0"},
        {"my key", "'my key'", "\"my key\""},
        {"it's", "'it'\\''s'", "\"it's\""},
        {"$HOME", "'$HOME'", "\"$HOME\""},
        {"50%", "50%", "\"50%\""},
        {"", "''", "\"\""},
        {"数据", "'数据'", "\"数据\""},
        {"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
        {"C:\\dir", "'C:\\dir'", "C:\\dir"},
        {"C:\\my dir\\", "'C:\\my dir\\'", "\"C:\\my dir\\\\\""},
        {"a\\\"b c", "'a\\\"b c'", "\"a\\\\\\\"b c\""},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(PosixShellQuoted(c.word), c.posix) << c.word;
        EXPECT_EQ(WindowsCommandQuoted(c.word), c.windows) << c.word;
#ifdef _WIN32
        // And Windows' own reading of a command line gives the word back.
        const std::wstring line = L"ovds-demo " + Utf8ToWide(c.windows);
        int count = 0;
        wchar_t** const words = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(words, nullptr) << c.word;
        EXPECT_EQ(count, 2) << c.word;
        if (count == 2) {
            EXPECT_EQ(std::wstring(words[1]), Utf8ToWide(c.word)) << c.word;
        }
        LocalFree(words);
#endif
    }
    EXPECT_EQ(Counted(1, "field"), "1 field");
    EXPECT_EQ(Counted(0, "field"), "0 fields");
    EXPECT_EQ(Counted(5, "field"), "5 fields");
}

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

// Names and texts come from another program: shown escaped, none drives the terminal or forges
// a line, and each reads back as itself.
TEST(FieldText, NamesAndTextsAreShownWithTheirControlCharactersEscaped) {
    struct ShownCase {
        std::wstring text;
        const char* shown;
    };
    const ShownCase cases[] = {
        {L"plain 数据", "plain 数据"},
        {L"n\n  answer: integer 42", "n\\n  answer: integer 42"},
        {L"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {L"over\rwrite\ttab", "over\\rwrite\\ttab"},
        {std::wstring(1, L'\0') + L"\x7f\x9b", "\\x00\\x7f\\u009b"},
        {L"back\\slash \"quote\"", "back\\\\slash \\\"quote\\\""},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(EscapedText(c.text), c.shown) << c.shown;
        NdbObject object;
        object.SetField(c.text, c.text);
        const std::vector<std::string> lines = DescribeFields(object);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "  " + std::string(c.shown) + ": text \"" + c.shown + "\"");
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
