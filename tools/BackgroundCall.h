// BackgroundCall: one call of the library run on a thread of its own, so that the command that
// made it keeps its deadline and notices Ctrl-C while the call waits for the key's lock.
//
// A call that waits for the lock can be neither stopped nor joined: its owner then ends the
// process instead of destroying the object (see LockWaitReport). Otherwise the destructor joins
// the thread, waiting for the call to end.
//
// Thread safety: one thread owns the object and calls its operations; only the call runs on the
// new thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vexa::demo {

class BackgroundCall {
public:
    explicit BackgroundCall(std::function<void()> call);
    ~BackgroundCall();

    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    // Whether the call has returned, waiting at most `timeout` for it.
    bool FinishedWithin(std::chrono::milliseconds timeout);

    // How long the call has been running; its whole time once it has returned.
    std::chrono::steady_clock::duration Elapsed();

private:
    // Fixed after construction.
    const std::chrono::steady_clock::time_point m_start;

    // Guarded by m_mutex; m_finished signals the call's end.
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::chrono::steady_clock::time_point m_end{};  // epoch while the call runs

    // Started last, once the state above exists.
    std::thread m_thread;
};

}  // namespace vexa::demo
