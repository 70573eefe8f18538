#include "TarnCommand.h"

#include "TarnRun.h"

#include <cstdio>

namespace vexa::demo {

int RunTarnCommand() {
    const TarnReport report = RunTarn();
    PrintTarnReport(report, stdout);
    std::printf("%s\n", report.Passed() ? "every check held" : "A CHECK FAILED");
    return report.Passed() ? 0 : 1;
}

}  // namespace vexa::demo
