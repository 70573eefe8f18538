// SoakObject: the database objects that the soak's writer stores and its readers check.
//
// MakeSoakObject(key, seq) is the same object whenever it is made: the key's number, a sequence
// number, and a text and a run of 64 to 4159 bytes that follow from both. A read that lost,
// changed or mixed up any byte, or that came from another key's segment, never equals
// MakeSoakObject of the numbers it carries. Thread safe: no state.
#pragma once

#include "NdbObject.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace vexa::soak {

NdbObject MakeSoakObject(std::int64_t key, std::int64_t seq);

// The key and sequence numbers that `object` carries, when it is exactly the object they make.
std::optional<std::pair<std::int64_t, std::int64_t>> GenuineSoakObject(const NdbObject& object);

}  // namespace vexa::soak
