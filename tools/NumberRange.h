// SPDX-License-Identifier: MIT
// NumberRange: command-line checks that an option's value is a number of its kind, in a range.
//
// CLI11's own range check calls text that is no number "not in range" and lets "nan" through,
// since every comparison with it is false. These checks say which it is: "abc" and "nan" are not
// a number, "2.5" is not a whole number where a count is asked for, and a number outside the
// range is not in range. A whole number is handed on in plain decimal, so that CLI11 reads the
// value that was checked ("010" is ten, not eight). No state.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>

namespace vexa::demo {

CLI::Validator WholeNumberRange(std::int64_t min, std::int64_t max);
CLI::Validator NumberRange(double min, double max);

}  // namespace vexa::demo
