// SPDX-License-Identifier: MIT
// CommandLineArguments: the arguments this program was started with, as UTF-8.
//
// On POSIX systems they are argv as given. On Windows argv holds them in the ANSI code page,
// which turns every character it cannot spell into '?': there they are read again from the
// wide command line, so that keys and texts arrive as ChildProcess or a shell passed them.
#pragma once

#include <string>
#include <vector>

namespace vexa::support {

// argv[0] first; argc and argv as main received them.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace vexa::support
