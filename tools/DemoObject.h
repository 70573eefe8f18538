// DemoObject: the database object that `write` and the tour send, built from the command line.
#pragma once

#include "NdbObject.h"

#include <string>
#include <vector>

namespace vexa::demo {

// An object with the given "name=value" fields (each already checked with ParseField) and, when
// blobMib is above 0, a field "blob" of that many MiB of bytes in a fixed pattern.
NdbObject MakeDemoObject(const std::vector<std::string>& fields, int blobMib);

// The object's fields, one line each ("  name: description"), in order of name.
std::vector<std::string> DescribeFields(const NdbObject& object);

}  // namespace vexa::demo
