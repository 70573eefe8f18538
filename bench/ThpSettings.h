// SPDX-License-Identifier: MIT
// The machine's transparent-huge-page settings, which the process exchange's big objects depend
// on: recorded in every run's results, beside the figures they shape.
#pragma once

namespace vexa::bench {

// Records the choices in brackets in /sys/kernel/mm/transparent_hugepage/enabled (anonymous
// memory) and shmem_enabled (shared memory), e.g. "madvise", or "unavailable" where a file is
// missing, in Google Benchmark's context as thp_enabled and thp_shmem_enabled: its console
// output shows them and its JSON output keeps them.
void RecordThpSettings();

}  // namespace vexa::bench
