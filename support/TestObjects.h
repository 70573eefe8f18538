// SPDX-License-Identifier: MIT
// TestObjects: the database objects that the tests and the soak write and recognise.
//
// MakeObject(seq, key) is the same object whenever and in whichever process it is made: a key
// number, a sequence number, a text and a run of 512 to 16895 bytes whose length and content
// follow from both. A read that lost, changed or mixed up any byte, or that mixed two objects,
// never equals MakeObject of the numbers it carries. Thread safe: no state.
#pragma once

#include "NdbObject.h"

#include <cstdint>
#include <optional>

namespace vexa::support {

struct ObjectNumbers {
    std::int64_t seq = 0;
    std::int64_t key = 0;
};

NdbObject MakeObject(std::int64_t seq, std::int64_t key = 0);

// The numbers `object` carries, when it is exactly the object they make.
std::optional<ObjectNumbers> GenuineNumbers(const NdbObject& object);

// True when `object` is exactly MakeObject of the numbers it carries.
bool IsGenuine(const NdbObject& object);

// The sequence number `object` carries, if it carries one.
std::optional<std::int64_t> SeqOf(const NdbObject& object);

}  // namespace vexa::support
