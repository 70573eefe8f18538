#include "LockWaitReport.h"

#include "ConsoleOutput.h"
#include "ConsoleText.h"
#include "FlockWait.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// How long a call may last before the command asks whether it waits for the lock.
constexpr auto kLockSuspicion = std::chrono::milliseconds(200);
// Where the system cannot show who waits for a lock (Windows): how long a call may last before
// the command says that it seems to wait for the lock.
constexpr auto kUnseenLockSuspicion = std::chrono::seconds(1);
// How long a call that has been asked to end may go on before the command gives it up, where it
// gives calls up at all: the deadline and Ctrl-C are the command's, and a call that waits for the
// lock has no end of its own.
constexpr auto kStopGrace = std::chrono::seconds(1);

std::string Seconds(Clock::duration duration) {
    return SecondsText(std::chrono::duration<double>(duration).count());
}

// "the key's lock is held by process 1234", as /proc/locks tells it.
std::string LockHolderText(const FlockWait& wait) {
    return wait.holder > 0 ? "the key's lock is held by process " + std::to_string(wait.holder)
                           : "the key's lock is held by another process";
}

}  // namespace

bool NoteLockWait(const char* call, Clock::duration inCall) {
    if (inCall <= kLockSuspicion) {
        return false;
    }
    const std::optional<FlockWait> wait = FlockWaitOf(getpid());
    if (wait) {
        if (wait->waiting) {
            Print(stderr, "ovds-demo: %s; waiting for it\n", LockHolderText(*wait).c_str());
        }
        return wait->waiting;
    }
    if (inCall <= kUnseenLockSuspicion) {
        return false;
    }
    Print(stderr,
          "ovds-demo: %s has lasted %s: the key's lock seems to be held by another "
          "process; waiting for it\n",
          call, Seconds(inCall).c_str());
    return true;
}

void EndUnlessCallEnds(const std::function<bool(std::chrono::milliseconds)>& finishedWithin,
                       const std::string& ending, const std::string& consequence,
                       bool giveUpAfterGrace) {
    const Clock::time_point endAsked = Clock::now();
    while (!finishedWithin(kPollInterval)) {
        const std::optional<FlockWait> wait = FlockWaitOf(getpid());
        const bool waitsForLock = wait && wait->waiting;
        const bool graceOver = Clock::now() - endAsked > kStopGrace;
        if (!waitsForLock && !(graceOver && (giveUpAfterGrace || !wait))) {
            continue;
        }
        if (waitsForLock) {
            Print(stderr, "ovds-demo: %s: %s%s\n", ending.c_str(), LockHolderText(*wait).c_str(),
                  consequence.c_str());
        } else if (!wait) {
            Print(stderr, "ovds-demo: %s: the key's lock seems to be held by another process%s\n",
                  ending.c_str(), consequence.c_str());
        } else {
            Print(stderr, "ovds-demo: %s: the call in progress had not ended %s later\n",
                  ending.c_str(), Seconds(kStopGrace).c_str());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace vexa::demo
