// SPDX-License-Identifier: MIT
// Depository: a bounded, blocking first-in-first-out store of owned data items.
//
// Add stores an item at the back and waits while the depository is full; Remove takes the item
// at the front and waits while it is empty; Empty tells, without waiting, whether it holds
// anything. The depository owns the items it holds (an item may be an empty owner; it is stored
// and counted like any other) and deletes those still held when it is destroyed.
//
// Thread safety: any number of threads may call Add, Remove and Empty on any number of
// depositories at once. Every depository of the process shares one mutex and one condition
// variable, created when the library is loaded and destroyed when it is unloaded: operations on
// different depositories exclude one another briefly, and every completed Add or Remove wakes
// every waiter of every depository, which then re-tests its own condition. A host with many busy
// depositories pays for those wake-ups. No item's code and no caller's code runs under the lock.
//
// Capacity: 1 or more bounds the count; a negative capacity means no bound; 0 admits no item
// (Add refuses it with a warning instead of waiting for ever).
//
// REQUIRES (not checked): no thread is inside or will enter Add, Remove or Empty of a depository
// once its destructor has started.
#pragma once

#include "ConsumptionData.h"
#include "OvDataSynchronizationExport.h"
#include "OwnerPtr.h"

#include <cstdint>
#include <deque>

namespace vexa {

class OVDATASYNCHRONIZATION_EXPORT Depository {
public:
    explicit Depository(std::int32_t capacity = 10);
    // Deletes every item still held, each through its own deleter. Takes no lock.
    ~Depository();

    Depository(const Depository&) = delete;
    Depository& operator=(const Depository&) = delete;

    // Appends `item`, first waiting, without a time-out, while the depository holds as many
    // items as its capacity; woken by any Remove, it goes on once its own depository has room.
    // On every way out the item ends stored or destroyed, destroyed only after the lock is
    // released. With capacity 0 the item is refused at once: one warning, the item destroyed.
    // std::system_error and std::bad_alloc pass through with the depository unchanged.
    void Add(OwnerPtr<ConsumptionData> item);

    // Takes the oldest item and hands it, with its ownership, to the caller, first waiting,
    // without a time-out, while the depository is empty; woken by any Add, it goes on once its
    // own depository holds an item. std::system_error passes through with nothing taken.
    OwnerPtr<ConsumptionData> Remove();

    // Whether the depository holds no item: a snapshot taken under the lock; never waits.
    bool Empty() const;

private:
    const std::int32_t m_capacity;
    // Guarded by the lock shared by every depository.
    std::deque<OwnerPtr<ConsumptionData>> m_items;
};

}  // namespace vexa
