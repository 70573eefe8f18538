// SPDX-License-Identifier: MIT
#include "NumberRange.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexa::demo {

namespace {

// Reads all of `text` as a number, "nan" and "inf" included; false when any of it is left over.
[[nodiscard]] bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string NotInRange(const std::string& text, const std::string& min, const std::string& max) {
    return "\"" + text + "\" is not in range " + min + " to " + max;
}

}  // namespace

CLI::Validator WholeNumberRange(std::int64_t min, std::int64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* const end = text.data() + text.size();
            const auto result = std::from_chars(text.data(), end, value);
            if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
                return NotInRange(text, std::to_string(min), std::to_string(max));
            }
            if (text.empty() || result.ec != std::errc() || result.ptr != end) {
                double number = 0;
                if (ParseNumber(text, number) && std::isfinite(number)) {
                    return "\"" + text + "\" is not a whole number";
                }
                return "\"" + text + "\" is not a number";
            }
            if (value < min || value > max) {
                return NotInRange(text, std::to_string(min), std::to_string(max));
            }
            text = std::to_string(value);
            return std::string();
        },
        "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

CLI::Validator NumberRange(double min, double max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            double value = 0;
            if (!ParseNumber(text, value) || std::isnan(value)) {
                return "\"" + text + "\" is not a number";
            }
            if (value < min || value > max) {
                return NotInRange(text, Text(min), Text(max));
            }
            return std::string();
        },
        "NUMBER in [" + Text(min) + " - " + Text(max) + "]");
}

}  // namespace vexa::demo
