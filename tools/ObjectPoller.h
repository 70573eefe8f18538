// ObjectPoller: reads the object under a key again and again, on a thread of its own, until an
// object comes, a warning comes or it is asked to stop.
//
// NdbObjectSharedMemory::Read waits without a time-out while another program holds the key's
// lock. Reading on a thread of its own lets the command that polls keep its own deadline and
// notice Ctrl-C meanwhile; a thread that stays in such a wait can then be neither joined nor
// stopped, and its owner ends the process instead of destroying the poller.
//
// Thread safety: one thread owns the poller and calls its operations; only the reads run on the
// poller's thread. Warnings of the process are counted while it lives, and each is still shown
// (handed on to the sink in place before, or written as a WarningLine).
#pragma once

#include "NdbObjectSharedMemory.h"
#include "ScopedWarningSink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vexa::demo {

class ObjectPoller {
public:
    enum class Outcome {
        Waiting,  // no object yet
        Object,   // an object was read: TakeObject
        Warning,  // a read issued a warning: the content cannot be read
    };

    // Starts reading the key every `interval`.
    ObjectPoller(const std::string& key, std::chrono::milliseconds interval);
    // Stops and joins the thread: call it only once Stop has answered true.
    ~ObjectPoller();

    ObjectPoller(const ObjectPoller&) = delete;
    ObjectPoller& operator=(const ObjectPoller&) = delete;

    // The outcome, waiting at most `timeout` for one other than Waiting.
    Outcome WaitFor(std::chrono::milliseconds timeout);

    // How long the read in progress has lasted; zero between reads.
    std::chrono::steady_clock::duration TimeInRead();

    // Asks the thread to stop after the read in progress and answers whether it has ended,
    // waiting at most `timeout`. The outcome stays readable: a read in progress may still
    // have brought an object.
    bool Stop(std::chrono::milliseconds timeout);

    // The object read; empty unless the outcome is Object.
    OwnerPtr<NdbObject> TakeObject();

private:
    void Poll(const std::string& key);

    // Fixed after construction.
    const std::chrono::milliseconds m_interval;
    const support::ScopedWarningSink m_warnings;

    // Guarded by m_mutex; m_changed signals a new outcome, the end of the thread and Stop.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Outcome m_outcome = Outcome::Waiting;
    OwnerPtr<NdbObject> m_object;
    std::chrono::steady_clock::time_point m_readStart{};  // of the read in progress, or epoch
    bool m_stopRequested = false;
    bool m_ended = false;

    // Started last, once the state above exists.
    std::thread m_thread;
};

}  // namespace vexa::demo
