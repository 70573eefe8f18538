// SPDX-License-Identifier: MIT
// KeyLockFile's part common to every platform: whether the lock is held, and the warning.
#include "KeyLockFile.h"

#include "LibraryWarning.h"
#include "OvDataSynchronizationWarnings.h"

namespace vexa {

bool KeyLockFile::Lock() {
    if (m_locked) {
        return false;
    }
    if (m_path.isEmpty()) {
        m_locked = true;
        return true;
    }
    if (!IsOpen()) {
        std::wstring reason;
        if (!Open(reason)) {
            // Said at each failure: the caller leaves the segment alone, and says nothing else.
            OVDS_WARN("vexa::QtSharedMemory::Lock",
                      OvDataSynchronizationWarnings::kLockFileUnusable, reason);
            return false;
        }
    }
    if (!TakeLock()) {
        Close();
        return false;
    }
    m_locked = true;
    return true;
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
    const QString whole = keyName + suffix;
    if (whole.size() <= longest) {
        return whole;
    }
    constexpr int kHashDigits = 40;
    return QStringLiteral("qipc_sharedmemory_") + keyName.right(kHashDigits) + suffix;
}

}  // namespace vexa
