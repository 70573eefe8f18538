// SPDX-License-Identifier: MIT
#include "Depository.h"

#include "LibraryWarning.h"
#include "Mutex.h"
#include "MutexLock.h"
#include "OvDataSynchronizationWarnings.h"
#include "ThreadSafety.h"

#include <condition_variable>
#include <utility>

namespace vexa {

namespace {

using Clock = std::chrono::steady_clock;
using Items = std::deque<OwnerPtr<ConsumptionData>>;

// One lock and one condition for every depository of the process. Defined in this order, they
// are created at library load the lock first and destroyed at unload the condition first.
Mutex g_depositoryLock;
std::condition_variable g_depositoryCondition;

// What the shared lock guards of one depository, as an operation reaches it: the pointers are
// fixed for the call, what they point to is read and written only with the lock held. (The
// members themselves are declared in the public header, which names no lock.)
template <class Closed, class Held>
struct Guarded {
    Closed* closed OVDS_PT_GUARDED_BY(g_depositoryLock);
    Held* items OVDS_PT_GUARDED_BY(g_depositoryLock);
};
using State = Guarded<bool, Items>;
using ConstState = Guarded<const bool, const Items>;

// The deadline of the waits that have none.
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// The longest a timed wait sleeps at once before it looks at the clock again. A standard
// library that waits on another clock (MinGW's converts the deadline to the system clock)
// overflows converting a deadline near the steady clock's end; a sleep of at most this keeps the
// conversion in range.
constexpr std::chrono::hours kLongestSleep{24};

// Whether `items` leave room under `capacity`: the capacity, widened with its sign and read as
// unsigned, so that a negative one is beyond any count and never makes an add wait.
bool HasRoom(const Items& items, std::int32_t capacity) {
    const auto limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(capacity));
    return static_cast<std::uint64_t>(items.size()) < limit;
}

// Waits once on the shared condition, with the shared lock held by `lock`; false, at once, when
// `deadline` has passed. Its callers re-test their own condition after every wake-up, so one
// that concerns another depository only sends them back to waiting.
[[nodiscard]] bool WaitOnce(MutexLock& lock, Clock::time_point deadline) {
    if (deadline == kNoDeadline) {
        lock.Wait(g_depositoryCondition);
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
        return false;
    }
    lock.WaitUntil(g_depositoryCondition,
                   deadline - now > kLongestSleep ? now + kLongestSleep : deadline);
    return true;
}

// How an add ended.
enum class Stored { Yes, NoRoom, CapacityZero, Closed };

// Every add's one path: appends `item` once `items` has room, waiting at most until `deadline`.
// A refused item is left in `item`. Issues no warning: its caller does, with the lock released.
[[nodiscard]] Stored StoreUntil(std::int32_t capacity, State state, OwnerPtr<ConsumptionData>& item,
                                Clock::time_point deadline) OVDS_EXCLUDES(g_depositoryLock) {
    if (capacity == 0) {
        return Stored::CapacityZero;
    }
    MutexLock lock(g_depositoryLock);
    while (!*state.closed && !HasRoom(*state.items, capacity)) {
        if (!WaitOnce(lock, deadline)) {
            return Stored::NoRoom;
        }
    }
    if (*state.closed) {
        return Stored::Closed;
    }
    state.items->push_back(std::move(item));
    // Notify under the lock: every waiter of every depository re-tests its own condition.
    g_depositoryCondition.notify_all();
    return Stored::Yes;
}

// Issues the one warning of `function` for an add refused by capacity 0 or by a closed
// depository, after StoreUntil has released the lock; whether the item was stored.
[[nodiscard]] bool Reported(const char* function, Stored stored) {
    if (stored == Stored::CapacityZero) {
        OVDS_WARN(function, OvDataSynchronizationWarnings::kCapacityZero);
    } else if (stored == Stored::Closed) {
        OVDS_WARN(function, OvDataSynchronizationWarnings::kDepositoryClosed);
    }
    return stored == Stored::Yes;
}

// Every remove's one path: moves the oldest of `items` into `taken` once there is one, waiting
// at most until `deadline` while the depository is open; false, `taken` untouched, when the
// deadline passed first or the depository is closed and empty. (Each move of an owner costs two
// calls of its deleter: the plain Remove makes one, as it did before the other forms came.)
[[nodiscard]] bool TakeUntil(State state, Clock::time_point deadline,
                             OwnerPtr<ConsumptionData>& taken) OVDS_EXCLUDES(g_depositoryLock) {
    MutexLock lock(g_depositoryLock);
    while (!*state.closed && state.items->empty()) {
        if (!WaitOnce(lock, deadline)) {
            return false;
        }
    }
    if (state.items->empty()) {
        return false;
    }
    taken = std::move(state.items->front());
    state.items->pop_front();
    g_depositoryCondition.notify_all();
    return true;
}

// A remove's answer: the item taken, or none.
std::optional<OwnerPtr<ConsumptionData>> TakeOrNone(State state, Clock::time_point deadline) {
    std::optional<OwnerPtr<ConsumptionData>> item(std::in_place);
    if (!TakeUntil(state, deadline, *item)) {
        item.reset();
    }
    return item;
}

}  // namespace

Depository::Depository(std::int32_t capacity) : m_capacity(capacity) {}

Depository::~Depository() = default;

void Depository::Add(OwnerPtr<ConsumptionData> item) {
    // The caller destroys a refused item after this returns, under no lock.
    static_cast<void>(
        Reported("vexa::Depository::Add",
                 StoreUntil(m_capacity, State{&m_closed, &m_items}, item, kNoDeadline)));
}

bool Depository::TryAdd(OwnerPtr<ConsumptionData>&& item) {
    return Reported("vexa::Depository::TryAdd", StoreUntil(m_capacity, State{&m_closed, &m_items},
                                                           item, Clock::time_point::min()));
}

bool Depository::AddUntil(OwnerPtr<ConsumptionData>&& item, Clock::time_point deadline) {
    return Reported("vexa::Depository::AddUntil",
                    StoreUntil(m_capacity, State{&m_closed, &m_items}, item, deadline));
}

OwnerPtr<ConsumptionData> Depository::Remove() {
    // Closed and empty, the answer is the empty owner it starts as.
    OwnerPtr<ConsumptionData> item;
    static_cast<void>(TakeUntil(State{&m_closed, &m_items}, kNoDeadline, item));
    return item;
}

std::optional<OwnerPtr<ConsumptionData>> Depository::TryRemove() {
    return TakeOrNone(State{&m_closed, &m_items}, Clock::time_point::min());
}

std::optional<OwnerPtr<ConsumptionData>> Depository::RemoveUntil(Clock::time_point deadline) {
    return TakeOrNone(State{&m_closed, &m_items}, deadline);
}

bool Depository::Empty() const {
    const ConstState state{&m_closed, &m_items};
    MutexLock lock(g_depositoryLock);
    return state.items->empty();
}

void Depository::Close() {
    const State state{&m_closed, &m_items};
    MutexLock lock(g_depositoryLock);
    *state.closed = true;
    g_depositoryCondition.notify_all();
}

bool Depository::IsClosed() const {
    const ConstState state{&m_closed, &m_items};
    MutexLock lock(g_depositoryLock);
    return *state.closed;
}

}  // namespace vexa
