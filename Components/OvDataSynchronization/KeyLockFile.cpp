// KeyLockFile's part common to every platform: whether the lock is held, and the warning.
#include "KeyLockFile.h"

#include "LibraryWarning.h"

namespace vexa {

namespace {

const wchar_t kLockFileError[] = L"共享内存锁文件无法打开，未加锁：";

}  // namespace

bool KeyLockFile::Lock() { return TakeLock(true); }

bool KeyLockFile::TakeLock(bool warnIfUnopenable) {
    if (m_held) {
        return true;
    }
    if (!IsOpen()) {
        if (m_path.isEmpty()) {
            return false;
        }
        QString reason;
        if (!Open(reason)) {
            // Said once per object: a reader that polls would repeat it at every try.
            if (warnIfUnopenable && !m_reported) {
                m_reported = true;
                OVDS_WARN("vexa::QtSharedMemory::Lock", kLockFileError + reason.toStdWString());
            }
            return false;
        }
    }
    m_held = LockOpenFile();
    return m_held;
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

bool KeyLockFile::Unlock() {
    if (!m_held) {
        return false;
    }
    UnlockOpenFile();
    m_held = false;
    return true;
}

KeyLockFile::LockUnlessHeld::LockUnlessHeld(KeyLockFile& lockFile)
    : m_lockFile(lockFile), m_lockedHere(!lockFile.m_held && lockFile.TakeLock(false)) {}

KeyLockFile::LockUnlessHeld::~LockUnlessHeld() {
    if (m_lockedHere) {
        m_lockFile.Unlock();
    }
}

}  // namespace vexa
