// SPDX-License-Identifier: MIT
#include "DemoObject.h"

#include "ConsoleText.h"
#include "WideText.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xxhash.h>

namespace vexa::demo {

namespace {

[[nodiscard]] bool ParseInteger(const std::string& text, std::int64_t& value) {
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

[[nodiscard]] bool ParseDouble(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return false;  // refuses "inf", "nan" and hexadecimal forms: those stay texts
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

std::uint64_t HashBytes(const void* data, std::size_t size) { return XXH3_64bits(data, size); }

// Appends the bytes of one value to the digest's input.
void AppendValue(std::string& input, const NdbValue& value) {
    input.push_back(static_cast<char>(value.index()));
    std::visit(
        [&input](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
            } else if constexpr (std::is_same_v<V, std::wstring>) {
                input += WideToUtf8(v);
            } else if constexpr (std::is_same_v<V, std::vector<char>>) {
                input += Hex(HashBytes(v.data(), v.size()));
            } else {
                char bytes[sizeof v];
                std::memcpy(bytes, &v, sizeof v);
                input.append(bytes, sizeof v);
            }
        },
        value);
}

}  // namespace

bool ParseField(const std::string& text, std::wstring& name, NdbValue& value, std::string& error) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "a field is given as name=value, not \"" + text + "\"";
        return false;
    }
    if (equals == 0) {
        error = "a field needs a name before '=': \"" + text + "\"";
        return false;
    }
    name = Utf8ToWide(text.substr(0, equals));
    const std::string valueText = text.substr(equals + 1);
    std::int64_t integer = 0;
    double number = 0;
    if (valueText == "true" || valueText == "false") {
        value = valueText == "true";
    } else if (ParseInteger(valueText, integer)) {
        value = integer;
    } else if (ParseDouble(valueText, number)) {
        value = number;
    } else {
        value = Utf8ToWide(valueText);
    }
    return true;
}

NdbObject MakeDemoObject(const std::vector<std::string>& fields, int blobMib) {
    NdbObject object;
    for (const std::string& field : fields) {
        std::wstring name;
        NdbValue value;
        std::string error;
        if (ParseField(field, name, value, error)) {
            object.SetField(name, std::move(value));
        }
    }
    if (blobMib > 0) {
        std::vector<char> blob(static_cast<std::size_t>(blobMib) << 20);
        std::uint32_t state = 2463534242u;  // xorshift32: bytes that no compression would hide
        for (char& byte : blob) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
        object.SetField(L"blob", std::move(blob));
    }
    return object;
}

std::string DescribeValue(const NdbValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return "empty";
            } else if constexpr (std::is_same_v<V, bool>) {
                return v ? "bool true" : "bool false";
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return "integer " + std::to_string(v);
            } else if constexpr (std::is_same_v<V, double>) {
                char text[32];
                std::snprintf(text, sizeof text, "%.17g", v);
                return std::string("double ") + text;
            } else if constexpr (std::is_same_v<V, std::wstring>) {
                return "text \"" + EscapedText(v) + "\"";
            } else {
                return "bytes " + std::to_string(v.size()) + ", hash " +
                       Hex(HashBytes(v.data(), v.size()));
            }
        },
        value);
}

std::vector<std::string> DescribeFields(const NdbObject& object) {
    std::vector<std::string> lines;
    for (const std::wstring& name : object.FieldNames()) {
        lines.push_back("  " + EscapedText(name) + ": " + DescribeValue(*object.GetField(name)));
    }
    return lines;
}

std::uint64_t ObjectDigest(const NdbObject& object) {
    std::string input;
    for (const std::wstring& name : object.FieldNames()) {
        input += WideToUtf8(name);
        input.push_back('\0');
        AppendValue(input, *object.GetField(name));
    }
    return HashBytes(input.data(), input.size());
}

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

void PrintWrittenObject(const NdbObject& object, const std::string& key, const char* where) {
    Print(stdout, "wrote an object of %s under key \"%s\"%s, digest %s\n",
          Counted(object.FieldCount(), "field").c_str(), key.c_str(), where,
          Hex(ObjectDigest(object)).c_str());
    for (const std::string& line : DescribeFields(object)) {
        Print(stdout, "%s\n", line.c_str());
    }
}

void PrintReadObject(const NdbObject& object, const std::string& key, const char* where) {
    Print(stdout, "read an object of %s under key \"%s\"%s:\n",
          Counted(object.FieldCount(), "field").c_str(), key.c_str(), where);
    for (const std::string& line : DescribeFields(object)) {
        Print(stdout, "%s\n", line.c_str());
    }
    Print(stdout, "digest %s\n", Hex(ObjectDigest(object)).c_str());
}

}  // namespace vexa::demo
