// The UTF-16 side of the archive's text form, which Windows builds use for wchar_t: tested here
// with std::u16string, against the code points that a UTF-32 wchar_t build writes as they are.
#include "Utf16CodePoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

std::vector<char> Utf16AsUtf32(const std::u16string& text) {
    std::vector<char> bytes;
    AppendUtf16AsUtf32(bytes, text);
    return bytes;
}

std::u16string Utf32AsUtf16(const std::vector<char>& bytes) {
    std::u16string text = u"stale";
    LoadUtf32AsUtf16(bytes.data(), bytes.size() / 4, text);
    return text;
}

std::vector<char> CodePoints(const std::u32string& text) {
    std::vector<char> bytes;
    for (const char32_t cp : text) {
        AppendLittleEndian32(bytes, cp);
    }
    return bytes;
}

TEST(Utf16CodePointsTest, UnicodeTextGivesTheSameBytesAsAUtf32Build) {
    const std::u16string utf16 = u"A数据\U0001F600\U00020BB7z";
    const std::vector<char> utf32 = CodePoints(U"A数据\U0001F600\U00020BB7z");
    EXPECT_EQ(Utf16CodePointCount(utf16), 6u);
    EXPECT_EQ(Utf16AsUtf32(utf16), utf32);
    EXPECT_EQ(Utf32AsUtf16(utf32), utf16);
    EXPECT_EQ(Utf32AsUtf16({}), u"");
}

TEST(Utf16CodePointsTest, LoneSurrogatesComeBackUnchanged) {
    for (const std::u16string& text :
         {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
          std::u16string{u'a', char16_t(0xDBFF)}, std::u16string{char16_t(0xDC00), char16_t(0xD800)}}) {
        EXPECT_EQ(Utf16CodePointCount(text), text.size());
        EXPECT_EQ(Utf32AsUtf16(Utf16AsUtf32(text)), text);
    }
}

TEST(Utf16CodePointsTest, AValuePastUnicodeReadsAsTheReplacementCharacter) {
    const std::vector<char> bytes = {0x00, 0x00, 0x11, 0x00, 'b', 0, 0, 0};
    EXPECT_EQ(Utf32AsUtf16(bytes), std::u16string(u"\uFFFDb"));
}

}  // namespace
}  // namespace vexa
