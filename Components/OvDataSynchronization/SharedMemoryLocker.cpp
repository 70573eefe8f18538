// SPDX-License-Identifier: MIT
#include "SharedMemoryLocker.h"

#include "ISharedMemory.h"

namespace vexa {

SharedMemoryLocker::SharedMemoryLocker(ISharedMemory* pSharedMemory)
    : m_pSharedMemory(pSharedMemory) {
    // The answer is not kept: callers go on either way, and Unlock without the lock does nothing.
    if (m_pSharedMemory != nullptr) {
        m_pSharedMemory->Lock();
    }
}

SharedMemoryLocker::~SharedMemoryLocker() {
    if (m_pSharedMemory != nullptr) {
        m_pSharedMemory->Unlock();
    }
}

}  // namespace vexa
