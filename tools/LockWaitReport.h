// LockWaitReport: what the exchange commands say while a call of the library waits for the key's
// lock, and how they end without it.
//
// NdbObjectSharedMemory's Read and Write wait for the key's lock without a time-out. The commands
// run them on threads of their own (ObjectPoller, BackgroundCall) and keep their deadline and
// Ctrl-C on the main thread; these helpers tell, from what the system shows of the process's own
// locks (FlockWait), whether such a call waits for the lock and who holds it. No state.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vexa::demo {

// Says, once a call has lasted `inCall`, long enough to suggest it, that it waits for the key's
// lock and who holds it, where the system shows that; answers whether it said so. `call` names
// the call where the system cannot show the wait ("a read").
bool NoteLockWait(const char* call, std::chrono::steady_clock::duration inCall);

// Waits for a call that was asked to end, through `finishedWithin` (whether it has ended, waiting
// at most the time given). Once the call waits for the key's lock, this says so after `ending`,
// then `consequence`, and ends the process with status 1, without the destructors that would
// wait for the call or pull the library from under it. A call that does not wait for the lock is
// waited for, but for `giveUpAfterGrace` calls: those are given up a second after, as are calls
// on systems that cannot show a wait for a lock.
void EndUnlessCallEnds(const std::function<bool(std::chrono::milliseconds)>& finishedWithin,
                       const std::string& ending, const std::string& consequence,
                       bool giveUpAfterGrace);

}  // namespace vexa::demo
