// SPDX-License-Identifier: MIT
// Page hints for the archive's own buffers: ask the kernel to back a vector that is about to be
// filled with transparent huge pages when it is large, so that filling it takes far fewer faults.
// A hint only: whether the kernel takes it changes speed, never content; it works where the
// kernel offers it (Linux) and does nothing elsewhere.
//
// Internal to VexaDatabase (not exported, not installed). Thread safe: no state.
#pragma once

#include <cstddef>
#include <vector>

namespace vexa {

// Reserves room for at least `size` bytes in `bytes`, which the caller is about to fill.
void ReserveForFill(std::vector<char>& bytes, std::size_t size);

}  // namespace vexa
