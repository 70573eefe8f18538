// SPDX-License-Identifier: MIT
#include "MachineDescription.h"

#include <sched.h>

#include <fstream>

namespace vexa::bench {

namespace {

int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

}  // namespace

std::string MachineDescription() {
    return std::to_string(UsableCpus()) + " CPUs (nproc), " + CpuModel();
}

}  // namespace vexa::bench
