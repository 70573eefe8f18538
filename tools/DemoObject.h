// SPDX-License-Identifier: MIT
// DemoObject: the database object that `write` and the tour send, and how the demo's command
// line and output show an object's fields.
//
// A field is given as "name=value": "true" and "false" become a bool, a whole number a 64-bit
// integer, another number a double, anything else a text. Output describes a value by its kind,
// a run of bytes by its size and a short hash. ObjectDigest condenses a whole object, names,
// kinds and values, so that two processes can tell they hold the same object. No state.
#pragma once

#include "NdbObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::demo {

// Parses "name=value" into `name` and `value`; on failure returns false with the reason in
// `error` (an empty name, no '=').
[[nodiscard]] bool ParseField(const std::string& text, std::wstring& name, NdbValue& value,
                              std::string& error);

// An object with the given "name=value" fields (each already checked with ParseField) and, when
// blobMib is above 0, a field "blob" of that many MiB of bytes in a fixed pattern.
NdbObject MakeDemoObject(const std::vector<std::string>& fields, int blobMib);

// "text \"hello\"", "integer 42", "double 2.5", "bool true", "empty", or
// "bytes 1048576, hash 0123456789abcdef"; a text with its control characters escaped
// (EscapedText).
std::string DescribeValue(const NdbValue& value);

// The object's fields, one line each ("  name: description"), in order of name; a name with its
// control characters escaped, so that no name shows as a line of its own.
std::vector<std::string> DescribeFields(const NdbObject& object);

// XXH3-64 over every field, in order of name: its name, its kind and its value.
std::uint64_t ObjectDigest(const NdbObject& object);

// 16 hexadecimal digits.
std::string Hex(std::uint64_t value);

// On standard output, "wrote an object of N fields under key "KEY"<where>, digest D" and its
// fields; `where` names the store (" to the NATS bucket") or is empty.
void PrintWrittenObject(const NdbObject& object, const std::string& key, const char* where);

// On standard output, "read an object of N fields under key "KEY"<where>:", its fields and its
// digest; `where` as for PrintWrittenObject.
void PrintReadObject(const NdbObject& object, const std::string& key, const char* where);

}  // namespace vexa::demo
