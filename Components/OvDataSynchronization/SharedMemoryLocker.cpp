// SPDX-License-Identifier: MIT
#include "SharedMemoryLocker.h"

#include "ISharedMemory.h"

namespace vexa {

// Unlock without the lock does nothing, so the destructor needs no record of the answer.
SharedMemoryLocker::SharedMemoryLocker(ISharedMemory* pSharedMemory)
    : m_pSharedMemory(pSharedMemory),
      m_held(m_pSharedMemory != nullptr && m_pSharedMemory->Lock()) {}

SharedMemoryLocker::~SharedMemoryLocker() {
    if (m_pSharedMemory != nullptr) {
        m_pSharedMemory->Unlock();
    }
}

}  // namespace vexa
