// SPDX-License-Identifier: MIT
// Wide text to UTF-8 and back, on both widths of wchar_t: UTF-32 on Linux, UTF-16 on Windows,
// where every character beyond U+FFFF is a surrogate pair that must become one 4-byte sequence.
#include "WideText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <initializer_list>
#include <ostream>
#include <string>

namespace vexa {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// A wide string of the given code units, whatever they mean on this platform.
std::wstring Units(std::initializer_list<std::uint32_t> units) {
    std::wstring text;
    for (const std::uint32_t unit : units) {
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

// A wide text and its UTF-8 form.
struct TextCase {
    const char* name;
    std::wstring wide;
    std::string utf8;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<TextCase>& info) { return info.param.name; }

class WideTextValid : public testing::TestWithParam<TextCase> {};

TEST_P(WideTextValid, ConvertsToUtf8AndBack) {
    const TextCase& c = GetParam();
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideTextValid,
    testing::Values(
        TextCase{"Empty", L"", ""},
        TextCase{"Ascii", L"Test communication ", "Test communication "},
        TextCase{"CapacityWarning", L"m_capacity为0，数据未存入!",
                 "m_capacity\xE4\xB8\xBA"
                 "0\xEF\xBC\x8C\xE6\x95\xB0\xE6\x8D\xAE\xE6\x9C\xAA\xE5\xAD\x98\xE5\x85\xA5!"},
        TextCase{"NullDepositoryWarning", L"pDepository为空!",
                 "pDepository\xE4\xB8\xBA\xE7\xA9\xBA!"},
        TextCase{"ThreadMessage", L"这里是子线程，处理完数据向主线程发送消息:",
                 u8"这里是子线程，处理完数据向主线程发送消息:"},
        TextCase{"LastBeforeSurrogates", L"\uD7FF", "\xED\x9F\xBF"},
        TextCase{"FirstAfterSurrogates", L"\uE000", "\xEE\x80\x80"},
        TextCase{"LastOfBasicPlane", L"\uFFFF", "\xEF\xBF\xBF"},
        TextCase{"FirstBeyondBasicPlane", L"\U00010000", "\xF0\x90\x80\x80"},
        TextCase{"ExtensionBIdeograph", L"吉\U00020BB7野家", u8"吉\U00020BB7野家"},
        TextCase{"EmojiAmidChinese", L"数据\U0001F600未存入", u8"数据\U0001F600未存入"},
        TextCase{"LastCodePoint", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"}),
    CaseName);

// Damaged wide text: every unit that cannot stand for a character becomes U+FFFD, and the
// characters around it survive. These units are surrogates on every platform.
class WideTextDamaged : public testing::TestWithParam<TextCase> {};

TEST_P(WideTextDamaged, ReplacesEachBrokenUnit) {
    EXPECT_EQ(WideToUtf8(GetParam().wide), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideTextDamaged,
    testing::Values(
        TextCase{"HighSurrogateAtEnd", Units({'a', 0xD83D}), std::string("a") + kReplacement},
        TextCase{"LowSurrogateAlone", Units({0xDE00, 'b'}), std::string(kReplacement) + "b"},
        TextCase{"HighSurrogateBeforeLetter", Units({0xD83D, 'x'}),
                 std::string(kReplacement) + "x"},
        TextCase{"HighSurrogateBeforeChinese", Units({0xD83D, 0x6570}),
                 std::string(kReplacement) + "\xE6\x95\xB0"},
        TextCase{"LowBeforeHigh", Units({0xDE00, 0xD83D}),
                 std::string(kReplacement) + kReplacement},
        TextCase{
            "EachEdgeOfTheSurrogates", Units({0xDBFF, 'c', 0xD800, 'd', 0xDFFF, 0xDC00}),
            std::string(kReplacement) + "c" + kReplacement + "d" + kReplacement + kReplacement}),
    CaseName);

// Where wchar_t is UTF-16 (Windows) surrogate units pair up; where it holds UTF-32 they never do,
// so these cases exist only in builds for the former.
#if WCHAR_MAX <= 0xFFFF
// A high surrogate joins only the low surrogate right after it.
TEST(WideTextUtf16, JoinsEachHighSurrogateWithTheLowOneAfterIt) {
    EXPECT_EQ(WideToUtf8(Units({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToUtf8(Units({0xD83D, 0xD83D, 0xDE00})),
              std::string(kReplacement) + "\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToUtf8(Units({0xD842, 0xDFB7, 0xD842, 0xDFB7})),
              "\xF0\xA0\xAE\xB7\xF0\xA0\xAE\xB7");
}

TEST(WideTextUtf16, SplitsCharactersBeyondTheBasicPlaneIntoSurrogatePairs) {
    EXPECT_EQ(Utf8ToWide("\xF0\xA0\xAE\xB7"), Units({0xD842, 0xDFB7}));
    EXPECT_EQ(Utf8ToWide("\xF4\x8F\xBF\xBF"), Units({0xDBFF, 0xDFFF}));
}
#endif

TEST(WideText, ReplacesInvalidUtf8) {
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              L"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide("\xE6\x95"), L"\uFFFD");
}

}  // namespace
}  // namespace vexa
