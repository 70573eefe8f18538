// SPDX-License-Identifier: MIT
#include "BoundedCall.h"

#include "ConsoleText.h"
#include "DebugMessageMgr.h"
#include "Interruption.h"
#include "OvDataSynchronizationWarnings.h"
#include "SharedMemoryDiagnostics.h"
#include "WideText.h"

#include <algorithm>
#include <utility>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for the lock may last before the command says that it waits.
constexpr auto kLockSuspicion = std::chrono::milliseconds(200);

// "the key's lock is held by process 1234", as far as the system tells it: Windows names no
// holder, nor does Linux once the holder has let go.
std::string LockHolderText(const std::wstring& key) {
    const auto lock = SharedMemoryDiagnostics::KeyLock(key);
    return lock && lock->holder > 0
               ? "the key's lock is held by process " + std::to_string(lock->holder)
               : "the key's lock is held by another process";
}

// While it lives, takes the library's warnings that another holder kept the key's lock until a
// deadline, and hands every other warning on to the sink it replaced (the command's).
class LockHeldWarnings {
public:
    LockHeldWarnings()
        : m_previous(DebugMessageMgr::SetSink([this](const DebugWarning& warning) {
              if (warning.message.rfind(OvDataSynchronizationWarnings::kLockHeld, 0) == 0) {
                  m_taken = true;
              } else if (m_previous) {
                  m_previous(warning);
              } else {
                  PrintWarningLine(warning);
              }
          })) {}
    ~LockHeldWarnings() { DebugMessageMgr::SetSink(std::move(m_previous)); }

    LockHeldWarnings(const LockHeldWarnings&) = delete;
    LockHeldWarnings& operator=(const LockHeldWarnings&) = delete;

    // Whether such a warning came since the last look.
    bool Taken() { return std::exchange(m_taken, false); }

private:
    DebugMessageMgr::Sink m_previous;
    bool m_taken = false;
};

}  // namespace

BoundedCall::BoundedCall(const std::string& key, std::string consequence, LineSink say)
    : m_key(Utf8ToWide(key)), m_consequence(std::move(consequence)), m_say(std::move(say)) {}

std::optional<std::string> BoundedCall::Run(const std::function<void(Clock::time_point)>& call,
                                            Clock::time_point deadline,
                                            const std::function<std::string()>& ending) {
    const Clock::time_point start = Clock::now();
    LockHeldWarnings lockHeld;
    for (;;) {
        call(std::min(deadline, Clock::now() + kPollInterval));
        if (!lockHeld.Taken()) {
            return std::nullopt;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline || Interrupted()) {
            const std::string ended = ending();
            m_say(ended + ": " + LockHolderText(m_key) + m_consequence);
            return ended;
        }
        if (!m_lockNoted && now - start > kLockSuspicion) {
            m_lockNoted = true;
            m_say(LockHolderText(m_key) + "; waiting for it");
        }
    }
}

}  // namespace vexa::demo
