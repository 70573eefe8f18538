#include "SharedMemoryLocker.h"

#include "ISharedMemory.h"

namespace vexa {

SharedMemoryLocker::SharedMemoryLocker(ISharedMemory* pSharedMemory)
    : m_pSharedMemory(pSharedMemory) {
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
