// SPDX-License-Identifier: MIT
#include "Interruption.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace vexa::demo {

namespace {

// Set by the handler on whichever thread the signal arrives, read by every thread of the
// command: a lock-free atomic serves both, where a volatile sig_atomic_t serves one thread only.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may set it");

extern "C" void OnInterruption(int) { g_interrupted.store(true); }

}  // namespace

void CatchInterruptions() {
    // A signal that this process was started to ignore stays ignored, as a shell starts a
    // background command that Ctrl-C is not meant for.
    for (const int signal : {SIGINT, SIGTERM}) {
        if (std::signal(signal, OnInterruption) == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
}

bool Interrupted() { return g_interrupted.load(); }

}  // namespace vexa::demo
