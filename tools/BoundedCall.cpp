// SPDX-License-Identifier: MIT
#include "BoundedCall.h"

#include "ConsoleText.h"
#include "Interruption.h"
#include "SharedMemoryDiagnostics.h"
#include "WideText.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;
using LockState = SharedMemoryDiagnostics::LockState;

// How long a call may last before the command asks whether it waits for the lock.
constexpr auto kLockSuspicion = std::chrono::milliseconds(200);
// Where the system cannot show who waits for a lock (Windows): how long a call may last before
// the command says that it seems to wait for the lock.
constexpr auto kUnseenLockSuspicion = std::chrono::seconds(1);
// How long a call whose wait ended may go on before the command gives it up, where it gives
// calls up at all: the deadline and Ctrl-C are the command's, and a call that waits for the lock
// has no end of its own.
constexpr auto kStopGrace = std::chrono::seconds(1);

// "the key's lock is held by process 1234", as the system tells it.
std::string LockHolderText(const LockState& lock) {
    return lock.holder > 0 ? "the key's lock is held by process " + std::to_string(lock.holder)
                           : "the key's lock is held by another process";
}

}  // namespace

BoundedCall::BoundedCall(const std::string& key, std::string name, std::string consequence,
                         bool giveUpAfterGrace)
    : m_key(Utf8ToWide(key)),
      m_name(std::move(name)),
      m_consequence(std::move(consequence)),
      m_giveUpAfterGrace(giveUpAfterGrace) {}

std::optional<std::string> BoundedCall::Run(const std::function<void()>& call,
                                            Clock::time_point deadline,
                                            const std::function<std::string()>& ending) {
    const Clock::time_point start = Clock::now();
    // Guarded by `mutex`; `returned` signals the call's end.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread thread([&] {
        call();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        returned.notify_all();
    });
    const auto returnedWithin = [&](std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return returned.wait_for(lock, timeout, [&] { return done; });
    };
    while (!returnedWithin(kPollInterval) && Clock::now() < deadline && !Interrupted()) {
        if (!m_lockNoted) {
            m_lockNoted = NoteLockWait(Clock::now() - start);
        }
    }
    std::optional<std::string> ended;
    if (!returnedWithin(std::chrono::milliseconds(0))) {
        ended = ending();
        EndUnlessCallReturns(returnedWithin, *ended);
    }
    thread.join();
    return ended;
}

bool BoundedCall::NoteLockWait(Clock::duration inCall) const {
    if (inCall <= kLockSuspicion) {
        return false;
    }
    const std::optional<LockState> lock = SharedMemoryDiagnostics::KeyLock(m_key);
    if (lock) {
        if (lock->waitedForHere) {
            Print(stderr, "ovds-demo: %s; waiting for it\n", LockHolderText(*lock).c_str());
        }
        return lock->waitedForHere;
    }
    if (inCall <= kUnseenLockSuspicion) {
        return false;
    }
    Print(stderr,
          "ovds-demo: %s has lasted %s: the key's lock seems to be held by another "
          "process; waiting for it\n",
          m_name.c_str(), SecondsText(inCall).c_str());
    return true;
}

void BoundedCall::EndUnlessCallReturns(
    const std::function<bool(std::chrono::milliseconds)>& returnedWithin,
    const std::string& ending) const {
    const Clock::time_point endAsked = Clock::now();
    while (!returnedWithin(kPollInterval)) {
        const std::optional<LockState> lock = SharedMemoryDiagnostics::KeyLock(m_key);
        const bool waitsForLock = lock && lock->waitedForHere;
        const bool graceOver = Clock::now() - endAsked > kStopGrace;
        if (!waitsForLock && !(graceOver && (m_giveUpAfterGrace || !lock))) {
            continue;
        }
        if (waitsForLock) {
            Print(stderr, "ovds-demo: %s: %s%s\n", ending.c_str(), LockHolderText(*lock).c_str(),
                  m_consequence.c_str());
        } else if (!lock) {
            Print(stderr, "ovds-demo: %s: the key's lock seems to be held by another process%s\n",
                  ending.c_str(), m_consequence.c_str());
        } else {
            Print(stderr, "ovds-demo: %s: the call in progress had not ended %s later\n",
                  ending.c_str(), SecondsText(kStopGrace).c_str());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace vexa::demo
