#include "FieldText.h"

#include "WideText.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xxhash.h>

namespace vexa::demo {

namespace {

bool ParseInteger(const std::string& text, std::int64_t& value) {
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool ParseDouble(const std::string& text, double& value) {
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
                return "text \"" + WideToUtf8(v) + "\"";
            } else {
                return "bytes " + std::to_string(v.size()) + ", hash " +
                       Hex(HashBytes(v.data(), v.size()));
            }
        },
        value);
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

}  // namespace vexa::demo
