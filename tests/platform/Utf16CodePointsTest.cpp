// SPDX-License-Identifier: MIT
// The UTF-16 side of the archive's text form, which Windows builds use for wchar_t: tested here
// with std::u16string, against the code points that a UTF-32 wchar_t build writes as they are.
#include "Utf16CodePoints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {
namespace {

// Collects what PutUtf16AsUtf32 puts.
struct VectorSink {
    void PutLittleEndian32(std::uint32_t value) {
        char encoded[4];
        StoreLittleEndian32(encoded, value);
        bytes.insert(bytes.end(), encoded, encoded + sizeof encoded);
    }
    std::vector<char> bytes;
};

std::vector<char> Utf16AsUtf32(const std::u16string& text) {
    VectorSink sink;
    PutUtf16AsUtf32(sink, text);
    return sink.bytes;
}

// What a text holding "kept" becomes when the code points are appended to it, without it.
std::u16string Utf32AsUtf16(const std::vector<char>& bytes) {
    std::u16string text = u"kept";
    AppendUtf32AsUtf16(bytes.data(), bytes.size() / 4, text);
    EXPECT_EQ(text.compare(0, 4, u"kept"), 0);
    return text.substr(4);
}

std::vector<char> CodePoints(const std::u32string& text) {
    VectorSink sink;
    for (const char32_t cp : text) {
        sink.PutLittleEndian32(cp);
    }
    return sink.bytes;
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
          std::u16string{u'a', char16_t(0xDBFF)},
          std::u16string{char16_t(0xDC00), char16_t(0xD800)}}) {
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
