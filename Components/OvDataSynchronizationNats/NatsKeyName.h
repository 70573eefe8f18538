// SPDX-License-Identifier: MIT
// The NATS key under which an object of a wide key is stored. Internal.
//
// NATS keys take only A-Z a-z 0-9 - _ / = \ and dots between tokens, and a key of some 4 KiB closes
// the connection, while the library's keys are any wide text. The NATS key of a wide key K is
// "<prefix>.<hash>", or "<hash>" alone when K is empty:
//   - prefix: the first 32 units of K, each unit outside A-Z a-z 0-9 - _ replaced by '_', so that
//     a person listing the bucket sees which key is which;
//   - hash: the 64 lower-case hex digits of SHA-256 over KeyUnits(K).
// Distinct wide keys get distinct hashes short of a SHA-256 collision; the value stored carries K
// itself (NatsValueFormat.h), so that even a collision is refused rather than read as the other
// key's object. Every NATS key is at most 97 characters.
//
// Thread safety: no state.
#pragma once

#include <string>
#include <vector>

namespace vexa {

std::string NatsKeyOf(const std::wstring& key);

// Every unit of `key` as 4 bytes, little-endian: no two keys give the same bytes, on any platform.
std::vector<char> KeyUnits(const std::wstring& key);

}  // namespace vexa
