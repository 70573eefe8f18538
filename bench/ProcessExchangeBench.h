// The process-exchange benchmarks: a writer process and a reader process taking turns over one
// object, through the library and through the peers a developer could pick instead, beside the
// copy bandwidth of the machine.
#pragma once

#include "BenchSettings.h"

namespace vexa {

// Registers every process-exchange benchmark under names "process/<size>/<kind>",
// "memcpy/64MiB/<pages>" and "archive/64MiB/<operation>".
void RegisterProcessExchangeBenchmarks(const BenchSettings& settings);

// The reader child's main: arguments "--reader KIND KEY SIZE".
int RunReader(int argc, char** argv);

}  // namespace vexa
