// SPDX-License-Identifier: MIT
// BoundedCall: the calls of a command that wait for the key's lock, bounded by the command's
// deadline and by Ctrl-C through the deadline that NdbObjectSharedMemory's Read and Write take.
//
// Run makes its call again and again with a deadline a moment ahead (kPollInterval), for as long
// as the library answers that another holder kept the key's lock: its warning kLockHeld, which
// Run takes out of the warnings while the call runs, handing every other warning on. A call
// that got past the lock is never given up: it ends when its work is done, and its answer is the
// command's. Once the wait has lasted long enough to suggest it, Run says, once per object, that
// the call waits for the key's lock and which process holds it, where SharedMemoryDiagnostics
// shows it; and the line that ends a wait says the same. Those lines go where the caller says.
//
// Not thread safe: the command's main thread uses it, and no other thread of the command issues
// warnings while Run runs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vexa::demo {

// How often the exchange commands look again while they wait.
constexpr std::chrono::milliseconds kPollInterval{20};

class BoundedCall {
public:
    // Where the lines about a wait go: standard error for a command, the step's notes in the
    // tour.
    using LineSink = std::function<void(const std::string&)>;

    // For calls of `key`; `consequence` ends the line that gives a wait up ("; nothing was
    // written").
    BoundedCall(const std::string& key, std::string consequence, LineSink say);

    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    // Calls `call` with deadlines up to `deadline` until a call got past the key's lock: then
    // nothing, and the call's answer stands. When the deadline or Ctrl-C came while another
    // holder kept the lock: what `ending` says, asked then ("gave up after 1.2 s (--hold)"),
    // which also begins the line that gives the wait up.
    std::optional<std::string> Run(
        const std::function<void(std::chrono::steady_clock::time_point)>& call,
        std::chrono::steady_clock::time_point deadline, const std::function<std::string()>& ending);

private:
    // Fixed after construction.
    const std::wstring m_key;
    const std::string m_consequence;
    const LineSink m_say;

    bool m_lockNoted = false;  // a wait of this object has said that it waits for the lock
};

}  // namespace vexa::demo
