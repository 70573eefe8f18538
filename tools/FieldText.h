// FieldText: database-object fields as the demo's command line and output show them.
//
// A field is given as "name=value": "true" and "false" become a bool, a whole number a 64-bit
// integer, another number a double, anything else a text. Output describes a value by its kind,
// a run of bytes by its size and a short hash. ObjectDigest condenses a whole object, names,
// kinds and values, so that two processes can tell they hold the same object. No state.
#pragma once

#include "NdbObject.h"

#include <cstdint>
#include <string>

namespace vexa::demo {

// Parses "name=value" into `name` and `value`; on failure returns false with the reason in
// `error` (an empty name, no '=').
bool ParseField(const std::string& text, std::wstring& name, NdbValue& value, std::string& error);

// "text \"hello\"", "integer 42", "double 2.5", "bool true", "empty", or
// "bytes 1048576, hash 0123456789abcdef".
std::string DescribeValue(const NdbValue& value);

// XXH3-64 over every field, in order of name: its name, its kind and its value.
std::uint64_t ObjectDigest(const NdbObject& object);

// 16 hexadecimal digits.
std::string Hex(std::uint64_t value);

}  // namespace vexa::demo
