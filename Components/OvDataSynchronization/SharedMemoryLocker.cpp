// SPDX-License-Identifier: MIT
#include "SharedMemoryLocker.h"

namespace vexa {

namespace {

LockAnswer LockAnswerOf(ISharedMemory* pSharedMemory,
                        std::chrono::steady_clock::time_point deadline) {
    if (pSharedMemory == nullptr) {
        return LockAnswer::kFailed;
    }
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        return pSharedMemory->Lock() ? LockAnswer::kTaken : LockAnswer::kFailed;
    }
    return pSharedMemory->LockUntil(deadline);
}

}  // namespace

SharedMemoryLocker::SharedMemoryLocker(ISharedMemory* pSharedMemory)
    : SharedMemoryLocker(pSharedMemory, std::chrono::steady_clock::time_point::max()) {}

// Unlock without the lock does nothing, so the destructor needs no record of the answer.
SharedMemoryLocker::SharedMemoryLocker(ISharedMemory* pSharedMemory,
                                       std::chrono::steady_clock::time_point deadline)
    : m_pSharedMemory(pSharedMemory), m_answer(LockAnswerOf(pSharedMemory, deadline)) {}

SharedMemoryLocker::~SharedMemoryLocker() {
    if (m_pSharedMemory != nullptr) {
        m_pSharedMemory->Unlock();
    }
}

}  // namespace vexa
