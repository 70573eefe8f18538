// SPDX-License-Identifier: MIT
#include "NatsChildRoles.h"

#include "NdbObjectNatsKeyValue.h"
#include "ScopedWarningSink.h"
#include "TestChild.h"
#include "WideText.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace vexa {

using test::Describe;
using test::Say;

// Picks the role from argv[2], plays it on one key-value object and says each result, returning 0
// once the role has run and 2 on a usage error.
int RunNatsChildRole(int argc, char** argv) {
    const support::ScopedWarningSink warnings(support::ScopedWarningSink::Use::Count);
    if (argc < 5) {
        std::fprintf(stderr, "usage: --child ROLE URLS KEY [ARGS]\n");
        return 2;
    }
    const std::string role = argv[2];
    // The key goes in first, the reverse of the command line's URLS KEY order.
    NdbObjectNatsKeyValue object(Utf8ToWide(argv[4]), argv[3]);
    if (role == "read") {
        Say(Describe(object.Read()));
        Say(Describe(object.Read()));
        Say("warnings " + std::to_string(warnings.Count()));
        return 0;
    }
    // Without a sixth argument, wait falls through to the unknown-role error, so argv[5] is read
    // only when present.
    if (role == "wait" && argc >= 6) {
        Say(Describe(object.Read()));
        Say("waiting");
        Say(Describe(object.WaitForNewer(std::chrono::milliseconds(std::stol(argv[5])))));
        return 0;
    }
    std::fprintf(stderr, "unknown child role %s\n", role.c_str());
    return 2;
}

}  // namespace vexa
