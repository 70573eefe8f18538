#include "Interruption.h"

#include <csignal>
#include <initializer_list>

namespace vexa::demo {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterruption(int) { g_interrupted = 1; }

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

bool Interrupted() { return g_interrupted != 0; }

}  // namespace vexa::demo
