#include "TarnCommand.h"

#include "Interruption.h"
#include "TarnRun.h"

#include <cstdio>

namespace vexa::demo {

int RunTarnCommand() {
    const TarnReport report = RunTarn();
    PrintTarnReport(report, stdout);
    // The run lasts a few milliseconds and is not cut short; Ctrl-C during it still ends the
    // command as interrupted, as it does every other command.
    if (Interrupted()) {
        std::printf("interrupted: %s\n", report.Passed() ? "every check held" : "A CHECK FAILED");
        return 1;
    }
    std::printf("%s\n", report.Passed() ? "every check held" : "A CHECK FAILED");
    return report.Passed() ? 0 : 1;
}

}  // namespace vexa::demo
