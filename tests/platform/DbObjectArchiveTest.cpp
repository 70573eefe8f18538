// SPDX-License-Identifier: MIT
// StoreDbObject and LoadDbObject on NdbObject: round trips of every value kind, the byte format,
// and the refusal of every kind of bad input.
#include "ArchiveBytes.h"
#include "IDbObjectArchiveUtils.h"
#include "NdbObject.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vexa {
namespace {

using test::Envelope;
using test::PutLittleEndian;
using test::PutText;
using test::Reseal;

// A test name from a case label: letters and digits kept, everything else '_'.
std::string CaseName(const char* label) {
    std::string name;
    for (const char* p = label; *p != '\0'; ++p) {
        // The cast matters: std::isalnum is undefined for negative values other than EOF, which a
        // plain char can hold. "text beyond the BMP" becomes text_beyond_the_BMP.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

std::vector<char> Store(const NdbObject& object) {
    std::vector<char> bytes;
    std::wstring error;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, &error)) << error;
    EXPECT_TRUE(error.empty());
    return bytes;
}

// Loads `bytes` and expects an NdbObject.
NdbObject Load(const std::vector<char>& bytes) {
    // Starts at the opposite of the expected result, so a load that forgets to set it is noticed.
    bool succeeded = false;
    std::wstring error;
    OwnerPtr<IDbObject> loaded = IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    EXPECT_TRUE(succeeded);
    // Each wide character is cut to a char for the message, so text outside ASCII comes out
    // garbled there; the check itself uses the wide string.
    EXPECT_TRUE(error.empty()) << std::string(error.begin(), error.end());
    OwnerPtr<NdbObject> object = DynamicCastOwnerPtr<NdbObject>(loaded);
    EXPECT_TRUE(object);
    // A failed load has already been recorded above; the empty object only spares the caller a
    // null pointer.
    return object ? *object : NdbObject();
}

std::vector<char> AllByteValues() {
    std::vector<char> run;
    for (int i = 0; i < 256; ++i) {
        // Values from 128 up turn negative where char is signed, so the run also shows whether
        // bytes get sign-extended on the way.
        run.push_back(static_cast<char>(i));
    }
    return run;
}

struct RoundTripCase {
    const char* label;
    NdbObject object;
};

NdbObject With(const std::wstring& name, NdbValue value) {
    NdbObject object;
    object.SetField(name, std::move(value));
    return object;
}

// Builds the table for RoundTripTest. Integers, texts and byte runs are given with their exact
// types, because NdbValue is a variant and the argument's type picks the alternative. The text
// with a nul passes its length, 3, since the constructor would otherwise stop at the nul and keep
// only "a".
std::vector<RoundTripCase> RoundTripCases() {
    NdbObject everyKind;
    everyKind.SetField(L"empty", std::monostate{});
    everyKind.SetField(L"yes", true);
    everyKind.SetField(L"no", false);
    everyKind.SetField(L"int", std::int64_t{-1234567890123});
    everyKind.SetField(L"real", 3.25);
    everyKind.SetField(L"text", std::wstring(L"plain"));
    everyKind.SetField(L"bytes", std::vector<char>{'a', '\0', 'b'});
    return {
        {"no fields", NdbObject()},
        {"every kind", everyKind},
        {"empty name", With(L"", std::int64_t{1})},
        {"empty text", With(L"t", std::wstring())},
        {"empty bytes", With(L"b", std::vector<char>())},
        {"chinese name and text",
         With(L"数据长度", std::wstring(L"从字节流反序列化，错误信息：\n"))},
        {"text beyond the BMP", With(L"\U0001F600", std::wstring(L"a\U00020BB7z\U0001F600"))},
        {"text with nul", With(L"n", std::wstring(L"a\0b", 3))},
        {"every byte value", With(L"b", AllByteValues())},
        {"integer extremes",
         [] {
             NdbObject o;
             o.SetField(L"min", std::numeric_limits<std::int64_t>::min());
             o.SetField(L"max", std::numeric_limits<std::int64_t>::max());
             o.SetField(L"zero", std::int64_t{0});
             return o;
         }()},
        {"double extremes",
         [] {
             NdbObject o;
             o.SetField(L"inf", std::numeric_limits<double>::infinity());
             o.SetField(L"-inf", -std::numeric_limits<double>::infinity());
             o.SetField(L"denormal", std::numeric_limits<double>::denorm_min());
             o.SetField(L"max", std::numeric_limits<double>::max());
             // -0.0 == 0.0 holds in C++, so comparing values need not notice a lost sign;
             // DoublesKeepTheirExactBits looks at the sign bit itself.
             o.SetField(L"-zero", -0.0);
             return o;
         }()},
        {"many fields",
         [] {
             NdbObject o;
             for (int i = 0; i < 1000; ++i) {
                 o.SetField(L"f" + std::to_wstring(i), std::int64_t{i});
             }
             return o;
         }()},
        {"large text", With(L"t", std::wstring(1 << 20, L'字'))},
    };
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, LoadGivesAnEqualObject) {
    const NdbObject& original = GetParam().object;
    const std::vector<char> bytes = Store(original);
    // Store begins with an empty vector and returns it without a copy, so the capacity seen here
    // is the one StoreDbObject asked for. Growth by push_back alone would usually leave spare
    // room.
    EXPECT_EQ(bytes.capacity(), bytes.size()) << "the store reserves exactly";
    EXPECT_EQ(Load(bytes), original);
}

// Labels must stay distinct after CaseName has replaced their spaces and signs, because GoogleTest
// does not accept two instances with the same name.
INSTANTIATE_TEST_SUITE_P(Kinds, RoundTripTest, testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return CaseName(info.param.label); });

TEST(DbObjectArchiveTest, DoublesKeepTheirExactBits) {
    const double quietNaN = std::numeric_limits<double>::quiet_NaN();
    // A NaN compares unequal even to itself, so this value cannot be proved by comparing whole
    // objects as the table does; it is taken out and compared by its bytes.
    const NdbObject loaded = Load(Store(With(L"nan", quietNaN)));
    const NdbValue* pValue = loaded.GetField(L"nan");
    // These two checks have to end the test: the code below dereferences the pointer, and std::get
    // throws when another alternative is held.
    ASSERT_NE(pValue, nullptr);
    ASSERT_TRUE(std::holds_alternative<double>(*pValue));
    const double got = std::get<double>(*pValue);
    // The NaN's very bits must come back, which only its object representation shows.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    EXPECT_EQ(std::memcmp(&got, &quietNaN, sizeof got), 0);

    const NdbObject negativeZero = Load(Store(With(L"z", -0.0)));
    EXPECT_TRUE(std::signbit(std::get<double>(*negativeZero.GetField(L"z"))));
}

TEST(DbObjectArchiveTest, ALargeBlobRoundTrips) {
    std::vector<char> blob(64u << 20);
    for (std::size_t i = 0; i < blob.size(); i += 4096) {
        // Marks the start of each 4096-byte stretch with its number, cut to a char: offset 4096
        // gets 1, offset 8192 gets 2, and offset 1048576, number 256, wraps to 0. Together with
        // the 'e' in the last byte this exposes shifted or missing stretches without filling all
        // 64 MiB by hand.
        blob[i] = static_cast<char>(i >> 12);
    }
    blob.back() = 'e';
    NdbObject object;
    object.SetField(L"blob", blob);
    const std::vector<char> bytes = Store(object);
    EXPECT_EQ(bytes.capacity(), bytes.size());
    EXPECT_EQ(Load(bytes), object);
}

// The format is fixed to the byte, the same on every platform: this is what a 2-byte-wchar_t
// build must produce too.
TEST(DbObjectArchiveTest, TheBytesFollowTheDocumentedFormat) {
    NdbObject object;
    object.SetField(L"n", std::int64_t{0x0102});
    object.SetField(L"t", std::wstring(L"\u6570\U0001F600"));

    // The expected bytes are put together with the test helpers and not with StoreDbObject. A
    // mistake made alike in storing and loading would pass a round trip, but not this comparison.
    std::vector<char> content;
    // The content opens with the number of fields in 4 bytes. Each field then gives its name, one
    // kind byte and its value.
    PutLittleEndian(content, 2, 4);
    PutText(content, U"n");
    content.push_back(2);
    // Eight bytes, low byte first: 02 01 and then six zeros.
    PutLittleEndian(content, 0x0102, 8);
    PutText(content, U"t");
    content.push_back(4);
    // Two code points on every platform. The wide literal above has two elements where wchar_t has
    // 4 bytes but three where it has 2, since U+1F600 then takes a surrogate pair; the stored form
    // must not depend on that.
    PutText(content, U"\u6570\U0001F600");
    const std::vector<char> expected = Envelope("NdbObject", content);

    EXPECT_EQ(Store(object), expected);
    EXPECT_EQ(std::string(expected.data(), 4), "VXDB");
    EXPECT_EQ(Load(expected), object);
}

TEST(DbObjectArchiveTest, StoreRefusesNullWithAReason) {
    std::vector<char> bytes{'o', 'l', 'd'};
    std::wstring error;
    EXPECT_FALSE(IDbObjectArchiveUtils::StoreDbObject(nullptr, bytes, &error));
    // A refused store has to empty the vector, so that a caller cannot take the old bytes for a
    // result.
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(IDbObjectArchiveUtils::StoreDbObject(nullptr, bytes, nullptr));
}

TEST(DbObjectArchiveTest, StoreReplacesWhatTheVectorHeld) {
    std::vector<char> bytes(100, 'x');
    const NdbObject object = With(L"a", true);
    ASSERT_TRUE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, nullptr));
    // Store starts from an empty vector, so equality proves that none of the 100 old bytes stay
    // before or after the new ones.
    EXPECT_EQ(bytes, Store(object));
}

// Expects `bytes` to be refused with a reason that contains `reasonPart`, and no object.
void ExpectRefused(const std::vector<char>& bytes, const std::wstring& reasonPart,
                   const std::string& label) {
    // Set to true first, so that the refusal itself has to clear it.
    bool succeeded = true;
    std::wstring error;
    OwnerPtr<IDbObject> loaded = IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    EXPECT_FALSE(loaded) << label;
    EXPECT_FALSE(succeeded) << label;
    EXPECT_FALSE(error.empty()) << label;
    // Looks for a part of the reason only, so the wording around it may change without breaking
    // the tables.
    EXPECT_NE(error.find(reasonPart), std::wstring::npos)
        << label << ": " << std::string(error.begin(), error.end());
}

class DamagedBytesTest : public testing::Test {
protected:
    // Stores one object that mixes a name outside ASCII, an integer, a byte run, a text and a
    // bool, so that damage can hit different kinds of value. The tests work on copies and leave
    // m_good as it is.
    DamagedBytesTest() {
        NdbObject object;
        object.SetField(L"数", std::int64_t{-5});
        object.SetField(L"b", std::vector<char>{1, 2, 3});
        object.SetField(L"t", std::wstring(L"ok"));
        object.SetField(L"f", true);
        m_good = Store(object);
    }

    std::vector<char> m_good;
};

TEST_F(DamagedBytesTest, EveryTruncationIsRefused) {
    // Runs from no bytes at all to one byte short. The full length is left out because those bytes
    // are valid.
    for (std::size_t length = 0; length < m_good.size(); ++length) {
        const std::vector<char> cut(m_good.begin(),
                                    m_good.begin() + static_cast<std::ptrdiff_t>(length));
        ExpectRefused(cut, L"", "cut to " + std::to_string(length));
    }
}

TEST_F(DamagedBytesTest, EverySingleFlippedByteIsRefused) {
    for (std::size_t i = 0; i < m_good.size(); ++i) {
        for (const int mask : {0x01, 0x80, 0xFF}) {
            std::vector<char> flipped = m_good;
            // XOR with a mask that is not zero always changes the byte: 0x01 flips the lowest bit,
            // 0x80 the highest, 0xFF all eight. The copy is not passed through Reseal, so a flip
            // inside the integer's value, which would still parse as a number, has to be refused
            // too.
            flipped[i] = static_cast<char>(flipped[i] ^ mask);
            ExpectRefused(flipped, L"", "byte " + std::to_string(i) + " ^ " + std::to_string(mask));
        }
    }
}

TEST_F(DamagedBytesTest, TrailingBytesAreRefused) {
    for (const std::size_t extra : {1u, 8u, 100u}) {
        std::vector<char> longer = m_good;
        // The object in front stays complete, so only the surplus can be the reason for the
        // refusal.
        longer.resize(longer.size() + extra, '\0');
        ExpectRefused(longer, L"more than", std::to_string(extra) + " trailing bytes");
    }
}

struct BadInput {
    const char* label;
    std::vector<char> bytes;
    // Points to a string literal, so copies of a case can share it and nothing has to free it.
    const wchar_t* reasonPart;
};

// The count is written as given and never compared with the fields, which lets a case claim
// 0xFFFFFFFF fields and supply none.
std::vector<char> Content(std::uint32_t fieldCount, const std::vector<char>& fields) {
    std::vector<char> content;
    PutLittleEndian(content, fieldCount, 4);
    // Appended one by one: g++ 12 at -O3 takes a range insert of an empty vector for an
    // over-read (-Wstringop-overread).
    for (const char byte : fields) {
        content.push_back(byte);
    }
    return content;
}

// A field named "a" of `kind` followed by the value bytes `value`.
std::vector<char> Field(std::uint8_t kind, const std::vector<char>& value) {
    std::vector<char> field;
    PutText(field, U"a");
    // Neither the kind nor the length of the value is checked, so a caller can build the unknown
    // kind 6 or an integer of only 3 bytes.
    field.push_back(static_cast<char>(kind));
    for (const char byte : value) {
        field.push_back(byte);
    }
    return field;
}

// A field whose name, or whose text value, holds the code point `codePoint` between two letters.
std::vector<char> TextField(std::uint32_t codePoint, bool inTheText) {
    const std::u32string text = {U'x', static_cast<char32_t>(codePoint), U'y'};
    std::vector<char> field;
    PutText(field, inTheText ? std::u32string(U"a") : text);
    // Kind 4 is a text and needs a value after it; kind 0 has none. With the code point in the
    // name, the field is therefore complete after this byte and the name is its only flaw.
    field.push_back(static_cast<char>(inTheText ? 4 : 0));
    if (inTheText) {
        PutText(field, text);
    }
    return field;
}

std::vector<char> NameOnly() {
    std::vector<char> name;
    // Stops before the kind byte, so the content ends where the loader expects one.
    PutText(name, U"a");
    return name;
}

// The first argument is taken by value, so the caller's vector stays unchanged.
std::vector<char> Concat(std::vector<char> a, const std::vector<char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<char> Le64(std::uint64_t value) {
    std::vector<char> bytes;
    PutLittleEndian(bytes, value, 8);
    return bytes;
}

std::vector<BadInput> BadInputs() {
    const std::vector<char> good = Envelope("NdbObject", Content(1, Field(2, Le64(7))));
    // Overwrites bytes in place, so the length stays the same and the replacement must fit behind
    // the given offset. Reseal lets a patched case get past the checksum to the check it is meant
    // for; the case about the checksum itself passes false. The lambda refers to the local good
    // and must not outlive this function.
    auto patched = [&good](std::size_t at, std::vector<char> with, bool reseal) {
        std::vector<char> bytes = good;
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        if (reseal) {
            Reseal(bytes);
        }
        return bytes;
    };
    // The tag "NdbObject" has 9 characters and begins at offset 7, so the content length lies at
    // 16. Its 8 bytes and the 4 of the field count put the first name's length at 28. Another tag
    // or field layout in good would move both offsets.
    const std::size_t contentLengthAt = 7 + 9;
    const std::size_t textCountAt = contentLengthAt + 8 + 4;
    // Half of the largest 64-bit value, 2^63 - 1, is far more than the input could hold, so the
    // claim must be refused before memory is reserved for it.
    std::vector<char> hugeName;
    PutLittleEndian(hugeName, std::numeric_limits<std::uint64_t>::max() / 2, 8);
    // Several sizes sit where careless arithmetic wraps: 2^62 code points of 4 bytes make 2^64
    // bytes, which is 0 in 64 bits, and adding 4 or more to 2^64 - 4 passes the end as well. Field
    // numbers in the reasons count from 0: with a count of 2, one whole field and five stray
    // zeros, the fault is reported for field 1, whose 8-byte name length is incomplete. In the
    // duplicate case both fields are called "a", because Field knows no other name.
    return {
        {"empty", {}, L"cut short"},
        {"wrong magic", patched(0, {'V', 'X', 'D', 'C'}, true), L"magic"},
        {"foreign bytes", std::vector<char>(64, 'q'), L"magic"},
        {"unknown version", Envelope("NdbObject", Content(1, Field(2, Le64(7))), 2), L"version 2"},
        {"unknown type tag", Envelope("NoSuchType", Content(0, {})),
         L"unknown type \"NoSuchType\""},
        {"empty type tag", Envelope("", Content(0, {})), L"tag is empty"},
        {"checksum damaged", patched(good.size() - 1, {'\x11'}, false), L"checksum"},
        {"huge content length", patched(contentLengthAt, Le64(~std::uint64_t{0}), true),
         L"cut short or damaged"},
        {"content length one short", patched(contentLengthAt, Le64(good.size() - 24 - 9 - 1), true),
         L"more than the object"},
        {"huge field count", Envelope("NdbObject", Content(0xFFFFFFFF, {})), L"fields"},
        {"field count beyond the fields",
         Envelope("NdbObject", Content(2, Concat(Field(0, {}), {0, 0, 0, 0, 0}))), L"field 1"},
        {"huge name length", patched(textCountAt, hugeName, true), L"name claims"},
        {"huge text length", Envelope("NdbObject", Content(1, Field(4, Le64(1ull << 62)))),
         L"text claims"},
        {"huge byte run", Envelope("NdbObject", Content(1, Field(5, Le64(~std::uint64_t{0} - 3)))),
         L"byte run claims"},
        {"integer cut short", Envelope("NdbObject", Content(1, Field(2, {1, 2, 3}))), L"cut short"},
        {"bool of value 2", Envelope("NdbObject", Content(1, Field(1, {2}))), L"not 0 or 1"},
        {"unknown kind", Envelope("NdbObject", Content(1, Field(6, {}))), L"unknown kind 6"},
        {"missing kind", Envelope("NdbObject", Content(1, NameOnly())), L"kind"},
        {"duplicate names",
         Envelope("NdbObject", Content(2, Concat(Field(0, {}), Field(2, Le64(1))))),
         L"earlier field"},
        {"bytes after the last field", Envelope("NdbObject", Content(1, Concat(Field(0, {}), {0}))),
         L"follow the last field"},
        {"no field count", Envelope("NdbObject", {1, 0}), L"field count"},
        {"surrogate in a name", Envelope("NdbObject", Content(1, TextField(0xD800, false))),
         L"field 0: its name holds the code point 0xD800, which is not a Unicode scalar value"},
        {"low surrogate in a text", Envelope("NdbObject", Content(1, TextField(0xDFFF, true))),
         L"field 0: its text holds the code point 0xDFFF, which is not a Unicode scalar value"},
        {"past U+10FFFF in a text", Envelope("NdbObject", Content(1, TextField(0x110000, true))),
         L"its text holds the code point 0x110000"},
        {"all bits set in a text", Envelope("NdbObject", Content(1, TextField(0xFFFFFFFF, true))),
         L"its text holds the code point 0xFFFFFFFF"},
    };
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, IsRefusedWithItsReason) {
    ExpectRefused(GetParam().bytes, GetParam().reasonPart, GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, testing::ValuesIn(BadInputs()),
                         [](const auto& info) { return CaseName(info.param.label); });

// What LoadDbObject refuses, StoreDbObject refuses to write: a text that holds a code point that
// is no Unicode scalar value, which another platform could not load as the same characters.
TEST(DbObjectArchiveTest, StoreRefusesTextsThatAreNotUnicodeScalarValues) {
    // One high surrogate without its partner between two letters, and one low surrogate alone, so
    // neither forms a pair where wchar_t has 2 bytes.
    std::vector<std::wstring> texts = {std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'},
                                       std::wstring(1, static_cast<wchar_t>(0xDC00))};
    // A 2-byte wchar_t would cut 0x110000 to 0, an ordinary nul character, so these two values
    // only make sense with 4 bytes.
    if constexpr (sizeof(wchar_t) == 4) {
        texts.push_back(std::wstring(1, static_cast<wchar_t>(0x110000)));
        texts.push_back(std::wstring(1, static_cast<wchar_t>(0xFFFFFFFF)));
    }
    for (const std::wstring& text : texts) {
        // Names and texts are tried separately, because the reason has to say which of the two
        // holds the code point.
        for (const bool asName : {true, false}) {
            const NdbObject object = asName ? With(text, std::int64_t{1}) : With(L"t", text);
            std::vector<char> bytes;
            std::wstring error;
            EXPECT_FALSE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, &error));
            EXPECT_NE(error.find(asName ? L"its name holds the code point 0x"
                                        : L"its text holds the code point 0x"),
                      std::wstring::npos)
                << error;
        }
    }
}

TEST(DbObjectArchiveTest, LoadWithoutAnErrorTextStillRefuses) {
    // Starts as true, so the check below proves that the flag is cleared even when no error text
    // is wanted.
    bool succeeded = true;
    EXPECT_FALSE(IDbObjectArchiveUtils::LoadDbObject({'V', 'X'}, succeeded, nullptr));
    EXPECT_FALSE(succeeded);
}

}  // namespace
}  // namespace vexa
