// SPDX-License-Identifier: MIT
// The two soaks that OvdsSoak runs at once, each until `deadline`: it then drains, joins and
// checks, every check that failed going to `diagnostics`, and returns the line of the summary
// that says what it moved. Each is called from one thread and starts and joins every thread it
// uses.
#pragma once

#include "SoakDiagnostics.h"

#include <chrono>
#include <string>

namespace vexa::soak {

// Producers, consumers and in-place edit consumers over several depositories at once, every
// delivered item checked as it arrives. Each depository (capacities 1, 4 and 10) is fed by two
// producer threads through one Producer and drained by one Consumer thread and one
// TarnInPlaceEditConsumer thread that calls Run again and again. Every delivered item must be a
// TrackedItem of a producer of that depository, intact, and not delivered before
// (DeliveryLedger). At the deadline the producers stop; then one empty item per consumer thread
// goes into each depository, on which its function throws to end its Run. Afterwards every item
// made must have been delivered once and deleted, and every depository must be empty.
std::string RunThreadSoak(SoakDiagnostics& diagnostics,
                          std::chrono::steady_clock::time_point deadline);

// One writer and several readers over several keys at once, every object read checked as it
// arrives. The writer thread goes round the keys, writing MakeObject(seq, key) with one
// NdbObjectSharedMemory per key; a Write refused because a reader is attached at that moment is
// tried again with the same number later, so the numbers written per key have no gaps. Each
// reader thread reads one key again and again, each time through a fresh NdbObjectSharedMemory
// (an object that stayed attached would keep every later Write out). Every object read must be
// genuine, of the key read, and never older than one the same reader saw before; a Read that
// warns counts as a failure (nothing here damages a segment), an empty Read without a warning
// (no segment at that instant) is counted. Keys carry the process id, so concurrent soaks and
// tests never meet.
std::string RunSegmentSoak(SoakDiagnostics& diagnostics,
                           std::chrono::steady_clock::time_point deadline);

}  // namespace vexa::soak
