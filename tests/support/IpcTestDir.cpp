// SPDX-License-Identifier: MIT
#include "IpcTestDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSharedMemory>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xxhash.h>

#include <filesystem>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexa {

namespace {

// Gives a test its own temporary directory by pointing the environment at a fresh one, and derives
// the key, lock file and trailer names that the test compares with. The constructors save the old
// variables before anything can fail; the destructor puts them back, reports what was left and
// then deletes the directory. The name helpers ask Qt at the time of the call, so their answers
// follow the directory in force then.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

#ifndef _WIN32
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Removes the System V object that Qt made from the key file at `path` (ftok with 'Q').
void RemoveIpcObjectOf(const std::string& path, bool isSemaphore) {
    // ftok computes the key from the file's identity, so the key file must still exist here: the
    // destructor calls this before it deletes the directory.
    const key_t key = ftok(path.c_str(), 'Q');
    if (key == -1) {
        return;
    }
    if (isSemaphore) {
        // Without IPC_CREAT this only looks the semaphore up, so cleaning up never makes a new
        // one.
        const int id = semget(key, 1, 0);
        if (id != -1) {
            semctl(id, 0, IPC_RMID);
        }
    } else {
        // Size 0 accepts an existing segment of whatever size.
        const int id = shmget(key, 0, 0);
        if (id != -1) {
            shmctl(id, IPC_RMID, nullptr);
        }
    }
}
#endif

}  // namespace

// The order matters: m_previous holds the old values by the same index.
const std::vector<const char*>& IpcTestDir::TemporaryDirectoryVariables() {
#ifdef _WIN32
    static const std::vector<const char*> variables = {"TMP", "TEMP"};
#else
    static const std::vector<const char*> variables = {"TMPDIR"};
#endif
    return variables;
}

IpcTestDir::IpcTestDir() : IpcTestDir(QDir::tempPath().toStdString()) {}

#ifndef _WIN32
IpcTestDir::IpcTestDir(ForEveryUser) : IpcTestDir(std::string(P_tmpdir)) {
    // The path is empty when the delegated constructor failed, which has then been reported
    // already. chmod, unlike a mode given at creation, is not cut down by the umask.
    if (!m_path.empty() && chmod(m_path.c_str(), 01777) != 0) {
        ADD_FAILURE() << "cannot give " << m_path << " mode 01777: " << std::strerror(errno);
    }
}
#endif

IpcTestDir::IpcTestDir(const std::string& parent) {
    // Saved before the early return below, so the destructor can restore them even when no
    // directory was made. An unset variable is kept as nullopt, apart from one set to an empty
    // value.
    for (const char* variable : TemporaryDirectoryVariables()) {
        m_previous.push_back(qEnvironmentVariableIsSet(variable)
                                 ? std::optional<std::string>(qgetenv(variable).toStdString())
                                 : std::nullopt);
    }
    QTemporaryDir dir(QString::fromStdString(parent) + QStringLiteral("/ovds-ipc-test-XXXXXX"));
    if (!dir.isValid()) {
        ADD_FAILURE() << "cannot make a temporary directory in " << parent << ": "
                      << dir.errorString().toStdString();
        return;
    }
    // `dir` is local and would otherwise delete the directory as this constructor returns; the
    // destructor deletes it instead.
    dir.setAutoRemove(false);
    m_path = dir.path().toStdString();
    UseAsTemporaryDirectory(m_path);
}

IpcTestDir::~IpcTestDir() {
    for (std::size_t i = 0; i < m_previous.size(); ++i) {
        const char* variable = TemporaryDirectoryVariables()[i];
        if (m_previous[i]) {
            qputenv(variable, QByteArray::fromStdString(*m_previous[i]));
        } else {
            qunsetenv(variable);
        }
    }
    if (m_path.empty()) {
        return;
    }
    const std::filesystem::path directory = std::filesystem::u8path(m_path);
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().u8string();
        // "k.lock" passes the first test and "k.lock.1000" the second; a bare key file "k" passes
        // neither and fails the test.
        if (!EndsWith(name, ".lock") && name.find(".lock.") == std::string::npos) {
            ADD_FAILURE() << "left behind: " << name;
#ifndef _WIN32
            if (StartsWith(name, "qipc_sharedmemory_")) {
                RemoveIpcObjectOf(entry.path().string(), false);
            } else if (StartsWith(name, "qipc_systemsem_")) {
                RemoveIpcObjectOf(entry.path().string(), true);
            }
#endif
        }
    }
    std::filesystem::remove_all(directory, error);
}

void IpcTestDir::UseAsTemporaryDirectory(const std::string& path) {
    const QByteArray value =
        QFile::encodeName(QDir::toNativeSeparators(QString::fromStdString(path)));
    for (const char* variable : TemporaryDirectoryVariables()) {
        qputenv(variable, value);
    }
}

std::wstring IpcTestDir::UniqueKey(const std::wstring& name) {
    // Seeded once per process; later calls draw the next number, so the same name gives a
    // different key each time.
    static std::mt19937_64 random{std::random_device{}()};
    return L"ovds-test-" OVDS_TEST_KEY_TAG L"-" + std::to_wstring(ProcessId()) + L"-" +
           std::to_wstring(random()) + L"-" + name;
}

std::string IpcTestDir::NativeKeyOf(const std::wstring& key) {
    // The probe is only given a key, never created or attached, so no segment comes of it.
    QSharedMemory probe;
    probe.setKey(QString::fromStdWString(key));
    return QFile::encodeName(probe.nativeKey()).toStdString();
}

std::string IpcTestDir::LockFileOf(const std::wstring& key) {
#ifdef _WIN32
    // The native key is a mapping name here, not a path, so the directory has to be put in front.
    return QDir::tempPath().toStdString() + "/" + NativeKeyOf(key) + ".lock";
#else
    return NativeKeyOf(key) + ".lock." + std::to_string(geteuid());
#endif
}

#ifndef _WIN32
std::string IpcTestDir::SharedLockFileOf(const std::wstring& key) {
    return NativeKeyOf(key) + ".lock";
}
#endif

std::vector<char> IpcTestDir::TrailerOf(const std::wstring& key) {
    const QByteArray utf8 = QString::fromStdWString(key).toUtf8();
    const std::uint64_t hash = XXH3_64bits(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::vector<char> trailer = {'O', 'V', 'S', 'K'};
    // Shifting gives the low byte first whatever the machine's byte order: a hash of
    // 0x1122334455667788 appends 0x88 first and 0x11 last.
    for (int i = 0; i < 8; ++i) {
        trailer.push_back(static_cast<char>((hash >> (8 * i)) & 0xff));
    }
    return trailer;
}

std::int64_t IpcTestDir::ProcessId() { return QCoreApplication::applicationPid(); }

}  // namespace vexa
