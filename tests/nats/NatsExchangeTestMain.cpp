// SPDX-License-Identifier: MIT
// The NATS exchange's test binary: runs as a child role when started with "--child" (see
// NatsChildRoles.h), otherwise runs the tests.
#include "NatsChildRoles.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        return vexa::RunNatsChildRole(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
