// SPDX-License-Identifier: MIT
// The machine that the benchmarks ran on, as the summary and the picture name it.
#pragma once

#include <string>

namespace vexa::bench {

// "15 CPUs (nproc), AMD EPYC": the CPUs this process may run on, as nproc counts them, and the
// processor's model name.
std::string MachineDescription();

}  // namespace vexa::bench
