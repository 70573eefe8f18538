#include "IpcTestDir.h"

#include <QFile>
#include <QSharedMemory>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <random>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

namespace vexa {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> FilesIn(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* pDir = opendir(path.c_str())) {
        while (dirent* pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(pDir);
    }
    return names;
}

// Removes the System V object that Qt made from the key file at `path` (ftok with 'Q').
void RemoveIpcObjectOf(const std::string& path, bool isSemaphore) {
    const key_t key = ftok(path.c_str(), 'Q');
    if (key == -1) {
        return;
    }
    if (isSemaphore) {
        const int id = semget(key, 1, 0);
        if (id != -1) {
            semctl(id, 0, IPC_RMID);
        }
    } else {
        const int id = shmget(key, 0, 0);
        if (id != -1) {
            shmctl(id, IPC_RMID, nullptr);
        }
    }
}

}  // namespace

IpcTestDir::IpcTestDir() {
    const char* pTmpDir = std::getenv("TMPDIR");
    m_hadTmpDir = pTmpDir != nullptr;
    m_previousTmpDir = m_hadTmpDir ? pTmpDir : "";
    std::string pattern = (m_hadTmpDir && *pTmpDir != '\0' ? m_previousTmpDir : "/tmp") +
                          "/ovds-ipc-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
        return;
    }
    m_path = pattern;
    setenv("TMPDIR", m_path.c_str(), 1);
}

IpcTestDir::~IpcTestDir() {
    if (m_hadTmpDir) {
        setenv("TMPDIR", m_previousTmpDir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    if (m_path.empty()) {
        return;
    }
    for (const std::string& name : FilesIn(m_path)) {
        const std::string path = m_path + "/" + name;
        if (!EndsWith(name, ".lock")) {
            ADD_FAILURE() << "left behind: " << name;
            if (StartsWith(name, "qipc_sharedmemory_")) {
                RemoveIpcObjectOf(path, false);
            } else if (StartsWith(name, "qipc_systemsem_")) {
                RemoveIpcObjectOf(path, true);
            }
        }
        unlink(path.c_str());
    }
    rmdir(m_path.c_str());
}

std::wstring IpcTestDir::UniqueKey(const std::wstring& name) {
    static std::mt19937_64 random{std::random_device{}()};
    return L"ovds-test-" OVDS_TEST_KEY_TAG L"-" + std::to_wstring(getpid()) + L"-" +
           std::to_wstring(random()) + L"-" +
           name;
}

std::string IpcTestDir::NativeKeyOf(const std::wstring& key) {
    QSharedMemory probe;
    probe.setKey(QString::fromStdWString(key));
    return QFile::encodeName(probe.nativeKey()).toStdString();
}

}  // namespace vexa
