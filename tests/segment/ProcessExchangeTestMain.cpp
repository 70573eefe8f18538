// SPDX-License-Identifier: MIT
// The process-exchange test binary: runs as a child role when started with "--child" (see
// ChildRoles.h), otherwise runs the tests.
#include "ChildRoles.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        return vexa::RunChildRole(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
