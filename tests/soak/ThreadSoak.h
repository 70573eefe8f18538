// ThreadSoak: producers, consumers and in-place edit consumers over several depositories at once,
// every delivered item checked as it arrives.
//
// Each depository (capacities 1, 4 and 10) is fed by two producer threads through one Producer
// and drained by one Consumer thread and one TarnInPlaceEditConsumer thread that calls Run again
// and again. Every delivered item must be a TrackedItem of a producer of that depository,
// intact, and not delivered before (DeliveryLedger). At the deadline the producers stop; then one
// empty item per consumer thread goes into each depository, on which its function throws to end
// its Run. Afterwards every item made must have been delivered once and deleted, and every
// depository must be empty.
//
// Thread safety: called from one thread; it starts and joins all threads it uses.
#pragma once

#include "SoakDiagnostics.h"

#include <chrono>
#include <cstdint>

namespace vexa::soak {

struct ThreadSoakFigures {
    std::uint64_t depositories = 0;
    std::uint64_t itemsMade = 0;
    std::uint64_t deliveredToConsumers = 0;
    std::uint64_t deliveredInPlace = 0;
    std::uint64_t inPlaceRuns = 0;
};

// Runs until `deadline`, then drains, joins and checks; failed checks go to `diagnostics`.
ThreadSoakFigures RunThreadSoak(SoakDiagnostics& diagnostics,
                                std::chrono::steady_clock::time_point deadline);

}  // namespace vexa::soak
