// SPDX-License-Identifier: MIT
// Helpers for the tests of producers and consumers: items whose deletion is recorded, a capture
// of warnings and log lines, a thread that runs a blocking call with a deadline, and one Run of
// any of the three worker classes with the function of its kind.
#pragma once

#include "BoundedThread.h"
#include "Consumer.h"
#include "ConsumptionData.h"
#include "DebugMessageMgr.h"
#include "Depository.h"
#include "ItemLedger.h"
#include "LogManager.h"
#include "OwnerPtr.h"
#include "Producer.h"
#include "ScopedWarningSink.h"
#include "TarnInPlaceEditConsumer.h"
#include "TrackedItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexa::test {

using namespace std::chrono_literals;

// Bounds every wait for something that must happen; a fault fails the test after it.
constexpr auto kDeadline = 10s;

// The line that TarnInPlaceEditConsumer::PostMessages writes.
inline const std::wstring kInPlaceEditLogLine = L"这里是子线程，处理完数据向主线程发送消息:";

using support::ItemLedger;
using support::TrackedItem;

// The id of the stop item, on which the tests' consumer functions throw StopConsumer.
constexpr int kStopId = -1;
// The id IdOf gives an empty item.
constexpr int kNoItem = -2;

// What a test's consumer function throws to end a Run; carries the id of the item it was handed.
struct StopConsumer {
    int itemId;
};

// An item of producer 0 whose sequence number is `id`.
inline OwnerPtr<ConsumptionData> MakeItem(int id, ItemLedger& ledger) {
    return OwnerPtr<ConsumptionData>(new TrackedItem(0, id, &ledger));
}

// The id of a MakeItem item, or kNoItem for an empty owner.
inline int IdOf(const OwnerPtr<ConsumptionData>& item) {
    return item ? static_cast<int>(static_cast<const TrackedItem*>(item.Get())->Sequence())
                : kNoItem;
}

// Throws StopConsumer when `item` is the stop item.
inline void ThrowOnStop(const OwnerPtr<ConsumptionData>& item) {
    if (IdOf(item) == kStopId) {
        throw StopConsumer{kStopId};
    }
}

// A consumer function that notes the id of every item it is handed in `seen` and throws
// StopConsumer on the stop item.
inline std::function<void(OwnerPtr<ConsumptionData>)> RecordInto(std::vector<int>& seen) {
    return [&seen](OwnerPtr<ConsumptionData> item) {
        seen.push_back(IdOf(item));
        ThrowOnStop(item);
    };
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
class [[nodiscard]] DiagnosticsCapture {
public:
    DiagnosticsCapture()
        : m_sink(support::ScopedWarningSink::Use::Record, {},
                 [this](LogTypeOfLogManager type, const std::wstring& text) {
                     if (type != LogTypeThreadMessage || text != kInPlaceEditLogLine) {
                         std::lock_guard<std::mutex> lock(m_mutex);
                         m_otherLogLines.push_back(text);
                     }
                     ++m_logLines;
                 }) {}
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    std::vector<DebugWarning> Warnings() const { return m_sink.Warnings(); }
    // Every log line written, the in-place edit lines and the others.
    int LogLines() const { return m_logLines.load(); }
    // The texts of the lines that were not the in-place edit line with log type 6.
    std::vector<std::wstring> OtherLogLines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_otherLogLines;
    }

private:
    std::atomic<int> m_logLines{0};
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_otherLogLines;  // guarded by m_mutex
    support::ScopedWarningSink m_sink;          // made last, once what it fills exists
};

// Runs `body` on a BoundedThread and records how it ended. The destructor frees a body that is
// still blocked by calling `release` until the body ends (a release stores a stop item, say); a
// body that even that cannot free is stuck for good, and the BoundedThread ends the test run.
class StoppableRun {
public:
    enum class Outcome { Running, Returned, Stopped, BadFunctionCall, OtherException };

    StoppableRun(std::function<void()> body, std::function<void()> release)
        : m_release(std::move(release)),
          m_thread([this, body = std::move(body)] { m_outcome = RunBody(body); }) {}

    ~StoppableRun() {
        for (int attempt = 0; attempt < kReleaseAttempts && !m_thread.FinishedWithin(kBlockedGrace);
             ++attempt) {
            m_release();
        }
    }
    StoppableRun(const StoppableRun&) = delete;
    StoppableRun& operator=(const StoppableRun&) = delete;

    // Waits at most `timeout` for the body to end; returns whether it has.
    [[nodiscard]] bool WaitUntilFinished(std::chrono::milliseconds timeout = kDeadline) {
        return m_thread.FinishedWithin(timeout);
    }

    Outcome Result() const { return m_outcome; }

private:
    static constexpr int kReleaseAttempts = 20;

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

    const std::function<void()> m_release;
    std::atomic<Outcome> m_outcome{Outcome::Running};
    BoundedThread m_thread;  // started last, once every member it uses exists
};

// Runs consumer.Run(function) on a thread of its own until it ends, at the latest once stop
// items stored after the deadline made the tests' functions throw; returns how it ended.
inline StoppableRun::Outcome RunUntilEnded(
    Consumer& consumer, const std::function<void(OwnerPtr<ConsumptionData>)>& function,
    Depository& depository, ItemLedger& ledger) {
    StoppableRun thread([&] { consumer.Run(function); },
                        [&] { depository.Add(MakeItem(kStopId, ledger)); });
    EXPECT_TRUE(thread.WaitUntilFinished()) << "Run did not end by the deadline";
    return thread.Result();
}

// The functions a test hands to Run: a Producer runs `make`, a consumer `handle`.
struct RunFunctions {
    std::function<OwnerPtr<ConsumptionData>()> make;
    std::function<void(OwnerPtr<ConsumptionData>)> handle;
};

// One Run of `worker`, a Producer, Consumer or TarnInPlaceEditConsumer, with the function of its
// kind.
template <class Worker>
void RunWith(Worker& worker, const RunFunctions& functions) {
    if constexpr (std::is_same_v<Worker, Producer>) {
        worker.Run(functions.make);
    } else {
        worker.Run(functions.handle);
    }
}

}  // namespace vexa::test
