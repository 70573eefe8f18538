// SPDX-License-Identifier: MIT
// Depository: a bounded, blocking first-in-first-out store of owned data items.
//
// Add stores an item at the back and waits while the depository is full; Remove takes the item
// at the front and waits while it is empty; Empty tells, without waiting, whether it holds
// anything. Beside them: TryAdd and TryRemove never wait, AddFor/AddUntil and
// RemoveFor/RemoveUntil wait at most until a deadline on std::chrono::steady_clock, and Close
// ends every wait for good, so that a host can bound a call and shut its workers down. The
// depository owns the items it holds (an item may be an empty owner; it is stored and counted
// like any other) and deletes those still held when it is destroyed.
//
// Closing: after Close, every add refuses its item with one warning; removes hand out the items
// left, oldest first, then answer at once that there is none. Closing cannot be undone.
//
// Thread safety: any number of threads may call every operation on any number of depositories at
// once. Every depository of the process shares one mutex and one condition variable, created
// when the library is loaded and destroyed when it is unloaded: operations on different
// depositories exclude one another briefly, and every completed add or remove, and every Close,
// wakes every waiter of every depository, which then re-tests its own condition. A host with
// many busy depositories pays for those wake-ups. No item's code and no caller's code runs under
// the lock.
//
// Capacity: 1 or more bounds the count; a negative capacity means no bound; 0 admits no item
// (every add refuses it with a warning instead of waiting for ever).
//
// REQUIRES (not checked): no thread is inside or will enter an operation of a depository once its
// destructor has started; Close first, then join the threads that use it.
#pragma once

#include "ConsumptionData.h"
#include "OvDataSynchronizationExport.h"
#include "OwnerPtr.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace vexa {

class OVDATASYNCHRONIZATION_EXPORT Depository {
public:
    explicit Depository(std::int32_t capacity = 10);
    // Deletes every item still held, each through its own deleter. Takes no lock.
    ~Depository();

    Depository(const Depository&) = delete;
    Depository& operator=(const Depository&) = delete;

    // Appends `item` at the back.
    //   Blocks:    while the depository holds as many items as its capacity, without a time-out.
    //   Wakes:     on any Remove of any depository, going on once its own has room; on Close.
    //   Ownership: the item ends stored or destroyed, destroyed only after the lock is released:
    //              refused with one warning on a closed depository (also when Close ends the
    //              wait) and with capacity 0.
    //   Throws:    std::system_error and std::bad_alloc pass through with the depository
    //              unchanged and the item destroyed.
    void Add(OwnerPtr<ConsumptionData> item);

    // Appends `item` at the back if there is room now; true when it is stored.
    //   Blocks:    never, apart from the short wait for the lock.
    //   Ownership: stored, the item is the depository's and `item` is left empty; refused, `item`
    //              is untouched: full (no warning), closed or capacity 0 (one warning).
    //   Throws:    as Add, with `item` untouched.
    bool TryAdd(OwnerPtr<ConsumptionData>&& item);

    // Appends `item` at the back, first waiting while the depository is full, at most until
    // `deadline`; true when it is stored. A deadline already passed makes it TryAdd;
    // steady_clock::time_point::max() waits as Add does, without one.
    //   Blocks:    while the depository is full and open, until `deadline` at most: a refusal for
    //              want of room comes no earlier than the deadline, and later only by the time
    //              the lock takes.
    //   Wakes:     on any Remove of any depository, going on once its own has room; on Close; at
    //              the deadline. Room that comes at the deadline still takes the item.
    //   Ownership: as TryAdd: a refused item (the deadline passed, closed, capacity 0) stays the
    //              caller's, untouched; closed and capacity 0 warn once.
    //   Throws:    as Add, with `item` untouched.
    bool AddUntil(OwnerPtr<ConsumptionData>&& item, std::chrono::steady_clock::time_point deadline);

    // AddUntil with the deadline `timeout` from now, in any unit. A timeout of zero or less (or a
    // NaN) makes it TryAdd; one of more than half what the clock can still count (well over a
    // century) waits without a deadline.
    template <class Rep, class Period>
    bool AddFor(OwnerPtr<ConsumptionData>&& item,
                const std::chrono::duration<Rep, Period>& timeout) {
        return AddUntil(std::move(item), DeadlineAfter(timeout));
    }

    // Takes the oldest item and hands it, with its ownership, to the caller.
    //   Blocks:    while the depository is empty, without a time-out.
    //   Wakes:     on any Add of any depository, going on once its own holds an item; on Close.
    //   Ownership: the item taken is the caller's.
    //   Closed:    hands out the items left, oldest first, then answers an empty owner at once,
    //              which a stored empty item also is: TryRemove and the timed forms tell them
    //              apart.
    //   Throws:    std::system_error passes through with nothing taken.
    OwnerPtr<ConsumptionData> Remove();

    // Takes the oldest item if there is one now; no value when the depository is empty.
    //   Blocks:    never, apart from the short wait for the lock.
    //   Ownership: the item taken is the caller's; a stored empty item comes as an empty owner.
    //   Throws:    as Remove.
    std::optional<OwnerPtr<ConsumptionData>> TryRemove();

    // Takes the oldest item, first waiting while the depository is empty, at most until
    // `deadline`; no value when the deadline passed with none, or when the depository is closed
    // and empty. A deadline already passed makes it TryRemove; steady_clock::time_point::max()
    // waits as Remove does, without one.
    //   Blocks:    while the depository is empty and open, until `deadline` at most: "no value"
    //              for want of an item comes no earlier than the deadline, and later only by the
    //              time the lock takes.
    //   Wakes:     on any Add of any depository, going on once its own holds an item; on Close,
    //              answering at once; at the deadline. An item that comes at the deadline is
    //              still taken.
    //   Ownership: the item taken is the caller's.
    //   Throws:    as Remove.
    std::optional<OwnerPtr<ConsumptionData>> RemoveUntil(
        std::chrono::steady_clock::time_point deadline);

    // RemoveUntil with the deadline `timeout` from now, in any unit. A timeout of zero or less (or
    // a NaN) makes it TryRemove; one of more than half what the clock can still count (well over
    // a century) waits without a deadline.
    template <class Rep, class Period>
    std::optional<OwnerPtr<ConsumptionData>> RemoveFor(
        const std::chrono::duration<Rep, Period>& timeout) {
        return RemoveUntil(DeadlineAfter(timeout));
    }

    // Whether the depository holds no item: a snapshot taken under the lock; never waits.
    bool Empty() const;

    // Closes the depository for good and wakes every waiter: adds refuse from now on, removes
    // drain what is left. Closing again changes nothing. Never waits, apart from the lock.
    void Close();

    // Whether Close has been called; once true, it stays true. Never waits, apart from the lock.
    bool IsClosed() const;

private:
    // The steady_clock time `timeout` from now: now for zero, less or a NaN, and the clock's
    // last time, no deadline, for a timeout of more than half what it can still count.
    template <class Rep, class Period>
    static std::chrono::steady_clock::time_point DeadlineAfter(
        const std::chrono::duration<Rep, Period>& timeout) {
        using Clock = std::chrono::steady_clock;
        using Seconds = std::chrono::duration<double>;
        const Clock::time_point now = Clock::now();
        // Compared in seconds of a double, which holds any unit and representation of the
        // caller's without overflow.
        const Seconds seconds = timeout;
        if (!(seconds > Seconds::zero())) {
            return now;
        }
        // Half the clock's range left: far beyond any real wait, and a margin that keeps the
        // conversion below from overflowing.
        if (!(seconds < Seconds((Clock::time_point::max() - now) / 2))) {
            return Clock::time_point::max();
        }
        return now + std::chrono::ceil<Clock::duration>(timeout);
    }

    // Fixed after construction.
    const std::int32_t m_capacity;
    // Guarded by the lock shared by every depository. m_closed fills the padding after
    // m_capacity, so the object keeps the size and layout of a depository without it.
    bool m_closed = false;
    std::deque<OwnerPtr<ConsumptionData>> m_items;
};

}  // namespace vexa
