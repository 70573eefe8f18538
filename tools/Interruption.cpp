#include "Interruption.h"

#include <csignal>

namespace vexa::demo {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterruption(int) { g_interrupted = 1; }

}  // namespace

void CatchInterruptions() {
    std::signal(SIGINT, OnInterruption);
    std::signal(SIGTERM, OnInterruption);
}

bool Interrupted() { return g_interrupted != 0; }

}  // namespace vexa::demo
