// Database objects the process-exchange tests write and recognise.
//
// MakeObject(seq) is the same object in every process: a sequence number, a text and a run of
// bytes whose length and content follow from the number, so a read that mixed two objects, or
// lost or changed a byte, never equals MakeObject of the number it carries.
#pragma once

#include "NdbObject.h"

#include <cstdint>
#include <optional>

namespace vexa {

NdbObject MakeObject(std::int64_t seq);

// The sequence number `object` carries, if it carries one.
std::optional<std::int64_t> SeqOf(const NdbObject& object);

// True when `object` is exactly MakeObject of the number it carries.
bool IsGenuine(const NdbObject& object);

}  // namespace vexa
