#include "ObjectPoller.h"

#include "WarningText.h"
#include "WideText.h"

#include <utility>

namespace vexa::demo {

ObjectPoller::ObjectPoller(const std::string& key, std::chrono::milliseconds interval)
    : m_interval(interval),
      m_warnings(support::ScopedWarningSink::Use::Forward, PrintWarningLine),
      m_thread([this, key] { Poll(key); }) {}

ObjectPoller::~ObjectPoller() {
    Stop(std::chrono::milliseconds::max());
    m_thread.join();
}

void ObjectPoller::Poll(const std::string& key) {
    NdbObjectSharedMemory memory(Utf8ToWide(key));
    std::unique_lock<std::mutex> lock(m_mutex);
    // At least one read, however soon the stop comes: `read --wait 0` tries once.
    for (;;) {
        m_readStart = std::chrono::steady_clock::now();
        lock.unlock();
        OwnerPtr<NdbObject> object = memory.Read();
        lock.lock();
        m_readStart = {};
        // Damaged content stays damaged until the next Write: reading on would only repeat
        // the warning.
        if (m_warnings.Count() != 0) {
            m_outcome = Outcome::Warning;
            break;
        }
        if (object) {
            m_object = std::move(object);
            m_outcome = Outcome::Object;
            break;
        }
        if (m_changed.wait_for(lock, m_interval, [this] { return m_stopRequested; })) {
            break;
        }
    }
    m_ended = true;
    m_changed.notify_all();
}

ObjectPoller::Outcome ObjectPoller::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return m_outcome != Outcome::Waiting; });
    return m_outcome;
}

std::chrono::steady_clock::duration ObjectPoller::TimeInRead() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readStart == std::chrono::steady_clock::time_point{}
               ? std::chrono::steady_clock::duration::zero()
               : std::chrono::steady_clock::now() - m_readStart;
}

bool ObjectPoller::Stop(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopRequested = true;
    m_changed.notify_all();
    if (timeout == std::chrono::milliseconds::max()) {
        m_changed.wait(lock, [this] { return m_ended; });
        return true;
    }
    return m_changed.wait_for(lock, timeout, [this] { return m_ended; });
}

OwnerPtr<NdbObject> ObjectPoller::TakeObject() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_object);
}

}  // namespace vexa::demo
