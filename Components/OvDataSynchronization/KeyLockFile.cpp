// SPDX-License-Identifier: MIT
// KeyLockFile's part common to every platform: whether the lock is held, and the warning.
#include "KeyLockFile.h"

#include "LibraryWarning.h"
#include "OvDataSynchronizationWarnings.h"

#include <algorithm>
#include <thread>

namespace vexa {

namespace {

using Clock = std::chrono::steady_clock;

// The pauses of LockUntil between two attempts: the first, doubled after each attempt up to the
// longest. A lock let go is taken within the longest pause at most; a held one costs an attempt
// (one system call) per pause.
constexpr std::chrono::microseconds kFirstPause{500};
constexpr std::chrono::milliseconds kLongestPause{10};

}  // namespace

bool KeyLockFile::Lock() { return LockUntil(Clock::time_point::max()) == LockAnswer::kTaken; }

LockAnswer KeyLockFile::LockUntil(Clock::time_point deadline) {
    if (m_locked) {
        return LockAnswer::kFailed;
    }
    if (m_path.isEmpty()) {
        m_locked = true;
        return LockAnswer::kTaken;
    }
    if (!IsOpen()) {
        std::wstring reason;
        if (!Open(reason)) {
            // Said at each failure: the caller leaves the segment alone, and says nothing else.
            OVDS_WARN("vexa::QtSharedMemory::Lock",
                      OvDataSynchronizationWarnings::kLockFileUnusable, reason);
            return LockAnswer::kFailed;
        }
    }
    const LockAnswer answer = deadline == Clock::time_point::max()
                                  ? (TakeLock() ? LockAnswer::kTaken : LockAnswer::kFailed)
                                  : TakeLockBy(deadline);
    if (answer == LockAnswer::kFailed) {
        Close();
    }
    m_locked = answer == LockAnswer::kTaken;
    return answer;
}

// The deadline is tested after each attempt, never before it: a deadline already passed gets one
// attempt, and an answer of kHeldElsewhere comes no earlier than the deadline.
LockAnswer KeyLockFile::TakeLockBy(Clock::time_point deadline) {
    Clock::duration pause = kFirstPause;
    for (;;) {
        const LockAnswer answer = TryTakeLock();
        const Clock::time_point now = Clock::now();
        if (answer != LockAnswer::kHeldElsewhere || now >= deadline) {
            return answer;
        }
        std::this_thread::sleep_for(std::min(pause, deadline - now));
        pause = std::min<Clock::duration>(pause * 2, kLongestPause);
    }
}

bool KeyLockFile::Unlock() {
    if (!m_locked) {
        return false;
    }
    m_locked = false;
    if (IsOpen()) {
        ReleaseLock();
    }
    return true;
}

// Qt's native keys and key file names end in the 40 hexadecimal digits of the key's SHA-1, after
// its prefix and the key's ASCII letters: left without the letters, a name stays the key's own.
QString KeyLockFile::FileName(const QString& keyName, const QString& suffix, int longest) {
    QString whole = keyName + suffix;
    if (whole.size() <= longest) {
        return whole;
    }
    constexpr int kHashDigits = 40;
    return QStringLiteral("qipc_sharedmemory_") + keyName.right(kHashDigits) + suffix;
}

}  // namespace vexa
