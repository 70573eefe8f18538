// SPDX-License-Identifier: MIT
// Fuzzes the store-and-load round trip: any NdbObject built from the input whose texts hold
// Unicode scalar values only must store, and load back to an equal object whose own serialisation
// is the same bytes; any other must be refused by StoreDbObject, with a reason.
//
// The input is read as a series of fields until it runs out: a kind byte (its low three bits pick
// the value's kind), a name, and the value. Names and texts take a length byte and then that many
// four-byte code units: one whose top bit is clear is taken modulo 0x110000 (a surrogate now and
// then), one whose top bit is set as it is, no scalar value; byte runs a length byte and that many
// bytes; integers and doubles eight bytes, so doubles of every bit pattern (NaN among them)
// occur. A name given twice replaces the value, as SetField does.
#include "FuzzCheck.h"
#include "IDbObjectArchiveUtils.h"
#include "NdbObject.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace {

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_position >= m_size; }

    std::uint8_t Byte() { return AtEnd() ? 0 : m_data[m_position++]; }

    std::uint64_t Word() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value = (value << 8) | Byte();
        }
        return value;
    }

    std::wstring Text() {
        std::wstring text(Byte(), L'\0');
        for (auto& unit : text) {
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                value = (value << 8) | Byte();
            }
            unit = static_cast<wchar_t>((value & 0x80000000u) == 0 ? value % 0x110000 : value);
        }
        return text;
    }

    std::vector<char> Bytes() {
        const std::size_t count = std::min<std::size_t>(Byte(), m_size - m_position);
        std::vector<char> bytes(m_data + m_position, m_data + m_position + count);
        m_position += count;
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// Whether every code point of `text` is a Unicode scalar value, a surrogate pair counting as one
// where wchar_t is UTF-16.
bool HoldsScalarValuesOnly(const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<std::uint32_t>(text[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (sizeof(wchar_t) == 2 && high && i + 1 < text.size() &&
            static_cast<std::uint32_t>(text[i + 1]) >= 0xDC00 &&
            static_cast<std::uint32_t>(text[i + 1]) <= 0xDFFF) {
            ++i;
        } else if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// Whether every name and text of `object` holds scalar values only.
bool IsStorable(const vexa::NdbObject& object) {
    for (const std::wstring& name : object.FieldNames()) {
        const vexa::NdbValue& value = *object.GetField(name);
        if (!HoldsScalarValuesOnly(name) ||
            (std::holds_alternative<std::wstring>(value) &&
             !HoldsScalarValuesOnly(std::get<std::wstring>(value)))) {
            return false;
        }
    }
    return true;
}

// The object the input describes; `holdsNaN` tells whether a NaN was stored in it.
vexa::NdbObject BuildObject(InputReader& input, bool& holdsNaN) {
    vexa::NdbObject object;
    while (!input.AtEnd()) {
        const std::uint8_t kind = input.Byte() & 7;
        const std::wstring name = input.Text();
        switch (kind) {
        case 0: object.SetField(name, std::monostate{}); break;
        case 1: object.SetField(name, (input.Byte() & 1) != 0); break;
        case 2: object.SetField(name, static_cast<std::int64_t>(input.Word())); break;
        case 3: {
            const std::uint64_t bits = input.Word();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            holdsNaN = holdsNaN || std::isnan(value);
            object.SetField(name, value);
            break;
        }
        case 4: object.SetField(name, input.Text()); break;
        default: object.SetField(name, input.Bytes()); break;
        }
    }
    return object;
}

std::vector<char> Store(const vexa::IDbObject& object) {
    std::vector<char> bytes;
    std::wstring error;
    FUZZ_CHECK(vexa::IDbObjectArchiveUtils::StoreDbObject(&object, bytes, &error));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    bool holdsNaN = false;
    const vexa::NdbObject object = BuildObject(input, holdsNaN);
    if (!IsStorable(object)) {
        std::vector<char> refused;
        std::wstring error;
        FUZZ_CHECK(!vexa::IDbObjectArchiveUtils::StoreDbObject(&object, refused, &error));
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::vector<char> bytes = Store(object);

    bool succeeded = false;
    std::wstring error;
    vexa::OwnerPtr<vexa::IDbObject> opLoaded =
        vexa::IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    FUZZ_CHECK(succeeded && opLoaded);
    const auto* pLoaded = dynamic_cast<const vexa::NdbObject*>(opLoaded.Get());
    FUZZ_CHECK(pLoaded != nullptr);
    FUZZ_CHECK(pLoaded->FieldCount() == object.FieldCount());
    FUZZ_CHECK(holdsNaN || *pLoaded == object);
    FUZZ_CHECK(Store(*pLoaded) == bytes);
    return 0;
}
