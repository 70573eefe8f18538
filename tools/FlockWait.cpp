#include "FlockWait.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace vexa::demo {

std::optional<FlockWait> FlockWaitOf(pid_t process) {
#ifdef _WIN32
    // Windows shows no one's locks. Under Wine a Windows program could open the Linux host's
    // /proc/locks, which knows nothing of its locks and would answer "not waiting".
    static_cast<void>(process);
    return std::nullopt;
#else
    std::ifstream locks("/proc/locks");
    if (!locks) {
        return std::nullopt;
    }
    std::map<std::string, pid_t> holders;  // lock number -> its holder
    FlockWait result;
    std::string waitedFor;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind;
        fields >> number >> kind;
        const bool waiter = kind == "->";
        if (waiter) {
            fields >> kind;
        }
        std::string mode, access;
        long long pid = 0;
        if (!(fields >> mode >> access >> pid) || kind != "FLOCK") {
            continue;
        }
        if (!waiter) {
            holders.emplace(number, static_cast<pid_t>(pid));
        } else if (pid == process) {
            result.waiting = true;
            waitedFor = number;
        }
    }
    if (result.waiting) {
        const auto holder = holders.find(waitedFor);
        result.holder = holder != holders.end() ? holder->second : 0;
    }
    return result;
#endif
}

}  // namespace vexa::demo
