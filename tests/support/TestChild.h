// SPDX-License-Identifier: MIT
// TestChild: a test binary run again as a child process, from both sides.
//
// The parent starts the child with StartChild; main() hands "--child <role> <args...>" to the
// binary's roles before GoogleTest starts. A child reports with Say, one line per event on its
// standard output, and names each object it read with Describe.
#pragma once

#include "ChildProcess.h"
#include "NdbObject.h"
#include "OwnerPtr.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vexa::test {

// How long a test waits for a child's next line or its end: generous, for sanitizers and a loaded
// 2-core machine.
constexpr std::chrono::milliseconds kPrompt{10000};

// Starts this test binary again as `--child role args...`; fails the test when it cannot, and
// then returns a child that is not started (every call on it fails).
std::unique_ptr<support::ChildProcess> StartChild(const std::string& role,
                                                  const std::vector<std::string>& args);

// Writes `line` and a line end to standard output, at once.
void Say(const std::string& line);

// "read SEQ" for an object that is exactly support::MakeObject(SEQ, 0), "empty" for none,
// "wrong" for any other.
std::string Describe(const OwnerPtr<NdbObject>& opObject);

}  // namespace vexa::test
