// SPDX-License-Identifier: MIT
// Consumer: binds a host function that handles one data item to one depository.
//
// Run takes item after item out of the depository, on the caller's thread, and hands each, with
// its ownership, to the function, until the depository is closed and empty; on a depository
// that is never closed it runs for ever, or until an exception. A host stops it with
// Depository::Close: Run hands over the items left, then returns. The consumer holds a plain
// pointer to the depository and owns nothing; a copy drains the same depository. A null
// depository is accepted and reported by a warning when the consumer is made and again by every
// Run, which then returns at once.
//
// REQUIRES (not checked): the host keeps the depository alive while a Run bound to it can be
// running or called.
//
// Thread safety: Run only reads the object, so any number of threads may run one consumer, or
// copies of it, at once; assigning to a consumer while another thread runs it is a data race. All
// synchronisation is the depository's, and no lock is held while the host's function runs.
#pragma once

#include "ConsumptionData.h"
#include "OvDataSynchronizationExport.h"
#include "OwnerPtr.h"

#include <functional>

namespace vexa {

class Depository;

class OVDATASYNCHRONIZATION_EXPORT Consumer {
public:
    // Warns when pDepository is null; the consumer is complete either way.
    explicit Consumer(Depository* pDepository);
    // Copy only the depository pointer; copying never warns.
    Consumer(const Consumer& other);
    Consumer& operator=(const Consumer& other);
    virtual ~Consumer();

    // Takes the oldest item and moves it into `function`, item after item, until the depository
    // is closed and empty; then returns.
    //   Blocks:    while the depository is empty and open, without a time-out: on a depository
    //              that is never closed, Run never returns on its own.
    //   Wakes:     on any Add to the depository; on its Close, to hand over what is left.
    //   Ownership: what the function does not take over (by its by-value parameter, or by moving
    //              the item elsewhere) is deleted before the next item is taken. Run owns
    //              `function` and destroys it on every way out.
    //   Throws:    nothing of its own; passes on unchanged std::bad_function_call when `function`
    //              is empty (after the first item has been taken), whatever the function throws,
    //              and what Depository::Remove throws (nothing taken). That pass's item is
    //              destroyed unless the function moved it elsewhere; items not yet taken stay in
    //              the depository.
    //   Null depository: one warning; returns without calling the function.
    virtual void Run(std::function<void(OwnerPtr<ConsumptionData>)> function);

protected:
    // Not owned; the host keeps it alive. May be null.
    Depository* m_pDepository;
};

}  // namespace vexa
