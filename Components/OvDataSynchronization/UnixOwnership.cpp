// SPDX-License-Identifier: MIT
#include "UnixOwnership.h"

#include <QString>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vexa {

bool IsOwnRegularFile(const struct stat& status, uid_t uid) {
    return S_ISREG(status.st_mode) && status.st_uid == uid;
}

std::wstring DescribeUser(uid_t uid) {
    std::wstring text = L"uid " + std::to_wstring(uid);
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* pFound = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &pFound) == 0 && pFound != nullptr) {
        text += L" (" + QString::fromLocal8Bit(pFound->pw_name).toStdWString() + L")";
    }
    return text;
}

std::wstring DescribeFile(const struct stat& status) {
    const wchar_t* kind = L"a file";
    if (S_ISREG(status.st_mode)) {
        kind = L"a regular file";
    } else if (S_ISDIR(status.st_mode)) {
        kind = L"a directory";
    } else if (S_ISLNK(status.st_mode)) {
        kind = L"a symbolic link";
    } else if (S_ISFIFO(status.st_mode)) {
        kind = L"a FIFO";
    } else if (S_ISSOCK(status.st_mode)) {
        kind = L"a socket";
    } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        kind = L"a device";
    }
    return kind + std::wstring(L" of ") + DescribeUser(status.st_uid);
}

}  // namespace vexa
