// SPDX-License-Identifier: MIT
// BoundedCall: runs the calls of the library that may wait for the key's lock, each on a thread
// of its own, within the command's wait: until its deadline or Ctrl-C.
//
// NdbObjectSharedMemory's Read and Write wait for the key's lock without a time-out. A command
// makes such a call here and keeps its deadline and Ctrl-C on its main thread. Once a call has
// lasted long enough to suggest it, this says, once per object, that the call waits for the
// key's lock and which process holds it, as the library's SharedMemoryDiagnostics shows them (on
// Windows, which shows neither, after a second that the lock seems to be held by another
// process). A call that waits for the lock when the wait ends can be neither stopped nor joined:
// the command then says so and ends with status 1, without the destructors that would wait for
// the call or pull the library from under it.
//
// Not thread safe: the command's main thread uses it; only the calls run on threads of their own.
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
    // For calls of `key`. `name` names a call where the system cannot show its wait ("a read");
    // `consequence` ends the line that gives a call up (", and reading waits for it"). A call that
    // does not wait for the lock when the wait ends is waited for, but with `giveUpAfterGrace`
    // given up a second later, as are calls where the system cannot show a wait for a lock.
    BoundedCall(const std::string& key, std::string name, std::string consequence,
                bool giveUpAfterGrace);

    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    // Runs `call` and returns once it has returned: nothing when it returned before `deadline`
    // and Ctrl-C; otherwise what `ending` says, asked once when the wait ended ("interrupted
    // after 1.2 s"), which also begins the line that gives the call up.
    std::optional<std::string> Run(const std::function<void()>& call,
                                   std::chrono::steady_clock::time_point deadline,
                                   const std::function<std::string()>& ending);

private:
    // Says, once a call has lasted `inCall`, long enough to suggest it, that it waits for the
    // key's lock and who holds it; answers whether it said so.
    bool NoteLockWait(std::chrono::steady_clock::duration inCall) const;
    // Waits for a call whose wait ended, through `returnedWithin`, or gives it up (see above).
    void EndUnlessCallReturns(const std::function<bool(std::chrono::milliseconds)>& returnedWithin,
                              const std::string& ending) const;

    // Fixed after construction.
    const std::wstring m_key;
    const std::string m_name;
    const std::string m_consequence;
    const bool m_giveUpAfterGrace;

    bool m_lockNoted = false;  // a call of this object has said that it waits for the lock
};

}  // namespace vexa::demo
