// SegmentSoak: one writer and several readers over several keys at once, every object read
// checked as it arrives.
//
// The writer thread goes round the keys, writing MakeObject(seq, key) with one
// NdbObjectSharedMemory per key; a Write refused because a reader is attached at that moment is
// tried again with the same number later, so the numbers written per key have no gaps. Each reader
// thread reads one key again and again, each time through a fresh NdbObjectSharedMemory (an
// object that stayed attached would keep every later Write out). Every object read must be
// genuine, of the key read, and never older than one the same reader saw before; a Read that
// warns counts as a failure (nothing here damages a segment), an empty Read without a warning
// (no segment at that instant) is counted. Keys carry the process id, so concurrent soaks and
// tests never meet.
//
// Thread safety: called from one thread; it starts and joins all threads it uses.
#pragma once

#include "SoakDiagnostics.h"

#include <chrono>
#include <cstdint>

namespace vexa::soak {

struct SegmentSoakFigures {
    std::uint64_t keys = 0;
    std::uint64_t readers = 0;
    std::uint64_t objectsWritten = 0;
    std::uint64_t writesRefused = 0;
    std::uint64_t objectsRead = 0;
    std::uint64_t readsWithoutSegment = 0;
};

// Runs until `deadline`, then joins and checks; failed checks go to `diagnostics`.
SegmentSoakFigures RunSegmentSoak(SoakDiagnostics& diagnostics,
                                  std::chrono::steady_clock::time_point deadline);

}  // namespace vexa::soak
