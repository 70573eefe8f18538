// SPDX-License-Identifier: MIT
#include "TestChild.h"

#include "TestObjects.h"

#include <gtest/gtest.h>

#include <iostream>

namespace vexa::test {

// Puts "--child" and the role before the caller's arguments, and reports a failed start as a test
// failure while still returning the object, so the result is never null.
std::unique_ptr<support::ChildProcess> StartChild(const std::string& role,
                                                  const std::vector<std::string>& args) {
    std::vector<std::string> arguments = {"--child", role};
    arguments.insert(arguments.end(), args.begin(), args.end());
    auto child =
        std::make_unique<support::ChildProcess>(support::ChildProcess::SelfPath(), arguments);
    if (!child->Started()) {
        ADD_FAILURE() << "cannot start the child " << role << ": " << child->Error();
    }
    return child;
}

// Flushed because output to a pipe may be buffered, which would keep the parent waiting for the
// line.
void Say(const std::string& line) { std::cout << line << '\n' << std::flush; }

std::string Describe(const OwnerPtr<NdbObject>& opObject) {
    if (!opObject) {
        return "empty";
    }
    const auto numbers = support::GenuineNumbers(*opObject);
    // A genuine object with another key is "wrong" too: seq 7 with key 0 gives "read 7", with key
    // 2 "wrong".
    return numbers && numbers->key == 0 ? "read " + std::to_string(numbers->seq) : "wrong";
}

}  // namespace vexa::test
