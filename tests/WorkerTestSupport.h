// Helpers for the tests of producers and consumers: items whose deletion is recorded, a capture
// of warnings and log lines, and a thread that runs a blocking call with a deadline.
#pragma once

#include "ConsumptionData.h"
#include "DebugMessageMgr.h"
#include "Depository.h"
#include "LogManager.h"
#include "OwnerPtr.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexa::test {

using namespace std::chrono_literals;

// Bounds every wait for something that must happen; a fault fails the test after it.
constexpr auto kDeadline = 10s;
// How long a test watches for something that must not happen, such as a Run returning early.
constexpr auto kQuietPeriod = 50ms;

// The line that TarnInPlaceEditConsumer::PostMessages writes.
inline const std::wstring kInPlaceEditLogLine = L"这里是子线程，处理完数据向主线程发送消息:";

// Counts how often each item has been deleted. Thread-safe.
class ItemLedger {
public:
    void MarkDeleted(int id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_deletions[id];
    }
    // How often the item `id` has been deleted: 0 while it lives, 1 once deleted.
    int Deletions(int id) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_deletions.find(id);
        return found == m_deletions.end() ? 0 : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, int> m_deletions;  // guarded by m_mutex
};

// An item with an id that tells its ledger when it is deleted.
class TrackedItem : public ConsumptionData {
public:
    TrackedItem(int id, ItemLedger& ledger) : m_id(id), m_ledger(ledger) {}
    ~TrackedItem() override { m_ledger.MarkDeleted(m_id); }
    std::wstring GetData() override { return std::to_wstring(m_id); }
    int Id() const { return m_id; }

private:
    const int m_id;
    ItemLedger& m_ledger;
};

// The id of the stop item, on which the tests' consumer functions throw StopConsumer.
constexpr int kStopId = -1;
// The id IdOf gives an empty item.
constexpr int kNoItem = -2;

// What a test's consumer function throws to end a Run; carries the id of the item it was handed.
struct StopConsumer {
    int itemId;
};

inline OwnerPtr<ConsumptionData> MakeItem(int id, ItemLedger& ledger) {
    return OwnerPtr<ConsumptionData>(new TrackedItem(id, ledger));
}

// The id of a TrackedItem, or kNoItem for an empty owner.
inline int IdOf(const OwnerPtr<ConsumptionData>& item) {
    return item ? static_cast<const TrackedItem*>(item.Get())->Id() : kNoItem;
}

// Throws StopConsumer when `item` is the stop item.
inline void ThrowOnStop(const OwnerPtr<ConsumptionData>& item) {
    if (IdOf(item) == kStopId) {
        throw StopConsumer{kStopId};
    }
}

// Stores items first..last (inclusive) in `depository`, oldest first.
inline void AddItems(Depository& depository, ItemLedger& ledger, int first, int last) {
    for (int id = first; id <= last; ++id) {
        depository.Add(MakeItem(id, ledger));
    }
}

// Routes warnings and log lines to this object for its lifetime, then puts the previous sinks
// back. Log lines are counted rather than kept, since a polling consumer writes very many; a line
// that is not the in-place edit line with log type 6 is kept apart. Thread-safe; the test joins
// every thread that may report before this object is destroyed.
class DiagnosticsCapture {
public:
    DiagnosticsCapture() {
        m_previousWarningSink = DebugMessageMgr::SetSink([this](const DebugWarning& warning) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_warnings.push_back(warning);
        });
        m_previousLogSink = LogManager::SetSink([this](LogTypeOfLogManager type,
                                                       const std::wstring& text) {
            if (type != LogTypeThreadMessage || text != kInPlaceEditLogLine) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_otherLogLines.push_back(text);
            }
            ++m_logLines;
        });
    }
    ~DiagnosticsCapture() {
        LogManager::SetSink(std::move(m_previousLogSink));
        DebugMessageMgr::SetSink(std::move(m_previousWarningSink));
    }
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    std::vector<DebugWarning> Warnings() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_warnings;
    }
    // Every log line written, the in-place edit lines and the others.
    int LogLines() const { return m_logLines.load(); }
    // The texts of the lines that were not the in-place edit line with log type 6.
    std::vector<std::wstring> OtherLogLines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_otherLogLines;
    }

private:
    DebugMessageMgr::Sink m_previousWarningSink;
    LogManager::Sink m_previousLogSink;
    std::atomic<int> m_logLines{0};
    mutable std::mutex m_mutex;
    std::vector<DebugWarning> m_warnings;       // guarded by m_mutex
    std::vector<std::wstring> m_otherLogLines;  // guarded by m_mutex
};

// Waits until `condition` holds, checking it every millisecond, for at most `timeout`; returns
// whether it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = kDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs `body` on a thread of its own and records how it ended. The destructor frees a body that
// is still blocked by calling `release` until the body ends (a release stores a stop item, say),
// then joins, so that a fault of the code under test fails the test instead of hanging it.
class BoundedThread {
public:
    enum class Outcome { Running, Returned, Stopped, BadFunctionCall, OtherException };

    BoundedThread(std::function<void()> body, std::function<void()> release)
        : m_release(std::move(release)), m_thread([this, body = std::move(body)] {
              Finish(RunBody(body));
          }) {}

    ~BoundedThread() {
        while (!WaitUntilFinished(kQuietPeriod * 2)) {
            m_release();
        }
        m_thread.join();
    }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    // Waits at most `timeout` for the body to end; returns whether it has.
    bool WaitUntilFinished(std::chrono::milliseconds timeout = kDeadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_finished.wait_for(lock, timeout, [this] { return m_outcome != Outcome::Running; });
    }

    Outcome Result() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcome;
    }

private:
    static Outcome RunBody(const std::function<void()>& body) {
        try {
            body();
            return Outcome::Returned;
        } catch (const StopConsumer&) {
            return Outcome::Stopped;
        } catch (const std::bad_function_call&) {
            return Outcome::BadFunctionCall;
        } catch (...) {
            return Outcome::OtherException;
        }
    }

    void Finish(Outcome outcome) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outcome = outcome;
        m_finished.notify_all();
    }

    const std::function<void()> m_release;
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    Outcome m_outcome = Outcome::Running;  // guarded by m_mutex
    std::thread m_thread;                  // started last, once every member it uses exists
};

}  // namespace vexa::test
