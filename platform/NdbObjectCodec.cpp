// SPDX-License-Identifier: MIT
#include "NdbObjectCodec.h"

#include "PageHints.h"
#include "Utf32Text.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexa {

namespace {

constexpr std::size_t kFieldCountBytes = 4;
constexpr std::size_t kKindBytes = 1;
constexpr std::size_t kBoolBytes = 1;
// An integer, the bits of a double, and the count of a text or of a byte run.
constexpr std::size_t kWordBytes = 8;
// The smallest field: an empty name (its count alone) and the kind of an empty value.
constexpr std::size_t kSmallestFieldBytes = kWordBytes + kKindBytes;

enum Kind : std::uint8_t {
    kEmpty = 0,
    kBool = 1,
    kInteger = 2,
    kDouble = 3,
    kText = 4,
    kBytes = 5,
};
static_assert(std::variant_size_v<NdbValue> == 6, "every alternative of NdbValue has a kind");

std::size_t ValueSize(const NdbValue& value) {
    switch (value.index()) {
    case kEmpty: return 0;
    case kBool: return kBoolBytes;
    case kInteger:
    case kDouble: return kWordBytes;
    case kText: return Utf32TextSize(std::get<kText>(value));
    default: return kWordBytes + std::get<kBytes>(value).size();
    }
}

void PutValue(ArchiveSink& sink, const NdbValue& value) {
    sink.PutByte(static_cast<std::uint8_t>(value.index()));
    switch (value.index()) {
    case kEmpty: break;
    case kBool: sink.PutByte(std::get<kBool>(value) ? 1 : 0); break;
    case kInteger:
        sink.PutLittleEndian64(static_cast<std::uint64_t>(std::get<kInteger>(value)));
        break;
    case kDouble: {
        std::uint64_t bits = 0;
        const double number = std::get<kDouble>(value);
        std::memcpy(&bits, &number, sizeof bits);
        sink.PutLittleEndian64(bits);
        break;
    }
    case kText: PutUtf32Text(sink, std::get<kText>(value)); break;
    default: {
        const std::vector<char>& run = std::get<kBytes>(value);
        sink.PutLittleEndian64(run.size());
        sink.PutBytes(run.data(), run.size());
        break;
    }
    }
}

// Takes the kind byte and the value after it; false with the reason in `reason`.
[[nodiscard]] bool TakeValue(ArchiveSource& source, NdbValue& value, std::wstring& reason) {
    std::uint8_t kind = 0;
    if (!source.TakeByte(kind)) {
        reason = L"the kind of its value is missing";
        return false;
    }
    switch (kind) {
    case kEmpty: value = std::monostate{}; return true;
    case kBool: {
        std::uint8_t flag = 0;
        if (!source.TakeByte(flag)) {
            reason = L"its bool value is cut short";
            return false;
        }
        if (flag > 1) {
            reason = L"its bool value is " + std::to_wstring(flag) + L", not 0 or 1";
            return false;
        }
        value = flag == 1;
        return true;
    }
    case kInteger:
    case kDouble: {
        std::uint64_t bits = 0;
        if (!source.TakeLittleEndian64(bits)) {
            reason = L"its 8-byte value is cut short";
            return false;
        }
        if (kind == kInteger) {
            value = static_cast<std::int64_t>(bits);
        } else {
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            value = number;
        }
        return true;
    }
    case kText: {
        std::wstring text;
        std::wstring problem;
        if (!TakeUtf32Text(source, text, problem)) {
            reason = L"its text " + problem;
            return false;
        }
        value = std::move(text);
        return true;
    }
    case kBytes: {
        std::uint64_t count = 0;
        if (!source.TakeLittleEndian64(count) || count > source.Remaining()) {
            reason = L"its byte run claims more bytes than the content holds";
            return false;
        }
        std::vector<char> run;
        ReserveForFill(run, static_cast<std::size_t>(count));
        source.AppendTo(run, static_cast<std::size_t>(count));
        value = std::move(run);
        return true;
    }
    default: reason = L"its value is of the unknown kind " + std::to_wstring(kind); return false;
    }
}

}  // namespace

ContentCodec NdbObjectCodec::Codec() {
    ContentCodec codec;
    codec.contentSize = [](const IDbObject& object) {
        return ContentSize(static_cast<const NdbObject&>(object));
    };
    codec.prepare = [](const IDbObject& object, std::vector<char>&, std::wstring& error) {
        return CanStore(static_cast<const NdbObject&>(object), error);
    };
    codec.store = [](const IDbObject& object, const std::vector<char>&, ArchiveSink& sink) {
        Store(static_cast<const NdbObject&>(object), sink);
    };
    codec.load = &Load;
    return codec;
}

std::size_t NdbObjectCodec::ContentSize(const NdbObject& object) {
    std::size_t size = kFieldCountBytes;
    for (const auto& [name, value] : object.m_fields) {
        size += Utf32TextSize(name) + kKindBytes + ValueSize(value);
    }
    return size;
}

// Fields are counted in the order they are stored, as a refusal of Load counts them.
bool NdbObjectCodec::CanStore(const NdbObject& object, std::wstring& error) {
    if (object.m_fields.size() > std::numeric_limits<std::uint32_t>::max()) {
        error = L"the object has more fields than the format can count (2^32 - 1)";
        return false;
    }
    std::size_t i = 0;
    for (const auto& [name, value] : object.m_fields) {
        std::wstring problem = Utf32TextProblem(name);
        if (!problem.empty()) {
            error = L"field " + std::to_wstring(i) + L": its name " + problem;
            return false;
        }
        if (value.index() == kText) {
            problem = Utf32TextProblem(std::get<kText>(value));
            if (!problem.empty()) {
                error = L"field " + std::to_wstring(i) + L": its text " + problem;
                return false;
            }
        }
        ++i;
    }
    return true;
}

void NdbObjectCodec::Store(const NdbObject& object, ArchiveSink& sink) {
    sink.PutLittleEndian32(static_cast<std::uint32_t>(object.m_fields.size()));
    for (const auto& [name, value] : object.m_fields) {
        PutUtf32Text(sink, name);
        PutValue(sink, value);
    }
}

OwnerPtr<IDbObject> NdbObjectCodec::Load(ArchiveSource& source, std::wstring& error) {
    std::uint32_t count = 0;
    if (!source.TakeLittleEndian32(count)) {
        error = L"the field count is cut short";
        return OwnerPtr<IDbObject>();
    }
    if (count > source.Remaining() / kSmallestFieldBytes) {
        error = L"the object claims " + std::to_wstring(count) +
                L" fields, more than its content can hold";
        return OwnerPtr<IDbObject>();
    }
    OwnerPtr<NdbObject> opObject = MakeOwnerPtr<NdbObject>();
    const auto refuseField = [&error](std::uint32_t i, const std::wstring& reason) {
        error = L"field " + std::to_wstring(i) + L": " + reason;
        return OwnerPtr<IDbObject>();
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        std::wstring name;
        std::wstring problem;
        if (!TakeUtf32Text(source, name, problem)) {
            return refuseField(i, L"its name " + problem);
        }
        NdbValue value;
        std::wstring reason;
        if (!TakeValue(source, value, reason)) {
            return refuseField(i, reason);
        }
        if (!opObject->m_fields.emplace(std::move(name), std::move(value)).second) {
            return refuseField(i, L"its name is that of an earlier field");
        }
    }
    if (source.Remaining() != 0) {
        error = std::to_wstring(source.Remaining()) +
                L" bytes follow the last field inside the content";
        return OwnerPtr<IDbObject>();
    }
    return OwnerPtr<IDbObject>(std::move(opObject));
}

}  // namespace vexa
