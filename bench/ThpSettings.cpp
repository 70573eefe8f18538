// SPDX-License-Identifier: MIT
#include "ThpSettings.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace vexa::bench {

namespace {

std::string ThpChoice(const std::string& name) {
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/" + name);
    std::string text;
    std::getline(file, text);
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
        return "unavailable";
    }
    return text.substr(open + 1, close - open - 1);
}

}  // namespace

void RecordThpSettings() {
    for (const char* name : {"enabled", "shmem_enabled"}) {
        benchmark::AddCustomContext(std::string("thp_") + name, ThpChoice(name));
    }
}

}  // namespace vexa::bench
