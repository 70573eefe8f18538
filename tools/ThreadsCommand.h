// `ovds-demo threads`: a threads run with a live progress line and the checked report.
#pragma once

#include "ThreadsRun.h"

#include <CLI/CLI.hpp>

namespace vexa::demo {

// Adds --producers, --consumers, --items and --capacity, each range-checked, to `command`.
void AddThreadsOptions(CLI::App& command, ThreadsOptions& options);

// Runs, reports on standard output and returns 0 when every check held, 1 otherwise.
int RunThreadsCommand(const ThreadsOptions& options);

}  // namespace vexa::demo
