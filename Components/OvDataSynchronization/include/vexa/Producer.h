// SPDX-License-Identifier: MIT
// Producer: binds a host function that makes one data item to one depository.
//
// Run calls the function once, on the caller's thread, and stores the item it returns in the
// depository; a closed depository refuses it, as Depository::Add does. The producer holds a plain
// pointer to the depository and owns nothing; a copy feeds the same depository. A null depository
// is accepted and reported by a warning when the producer is made and again by every Run, which
// then does nothing.
//
// REQUIRES (not checked): the host keeps the depository alive while a Run bound to it can be
// running or called.
//
// Thread safety: Run only reads the object, so any number of threads may run one producer, or
// copies of it, at once; assigning to a producer while another thread runs it is a data race. All
// synchronisation is the depository's, and no lock is held while the host's function runs.
#pragma once

#include "ConsumptionData.h"
#include "OvDataSynchronizationExport.h"
#include "OwnerPtr.h"

#include <functional>

namespace vexa {

class Depository;

class OVDATASYNCHRONIZATION_EXPORT Producer {
public:
    // Warns when pDepository is null; the producer is complete either way.
    explicit Producer(Depository* pDepository);
    // Copy only the depository pointer; copying never warns.
    Producer(const Producer& other);
    Producer& operator=(const Producer& other);
    virtual ~Producer();

    // Calls `function` once and stores the item it returns, empty or not, in the depository.
    //   Blocks:    while the depository is full, without a time-out; the item is made first.
    //   Wakes:     on any Remove from the depository; on its Close.
    //   Ownership: the item goes to the depository; one that a closed depository refuses (also
    //              when Close ends the wait) is deleted after Depository::Add's one warning. Run
    //              owns `function` and destroys it on every way out.
    //   Throws:    nothing of its own; passes on unchanged, with nothing stored,
    //              std::bad_function_call when `function` is empty, whatever the function
    //              throws, and what Depository::Add throws (it destroys the item).
    //   Null depository: one warning; the function is not called.
    virtual void Run(std::function<OwnerPtr<ConsumptionData>()> function);

private:
    // Not owned; the host keeps it alive. May be null.
    Depository* m_pDepository;
};

}  // namespace vexa
