// SPDX-License-Identifier: MIT
// UnixKeyFile: Qt's key file of one key, opened or made by the library itself before Qt makes a
// segment, so that the segment's System V key is that of the very file it checked.
//
// Internal; Unix only (Qt's System V backend). Qt's create() makes the key file only when nothing
// holds its name, and then turns whatever holds the name into the segment's key (ftok, which
// follows a symbolic link): another user who put a link there in between would have this user's
// new segment keyed by a file of theirs, where no reader of this user looks. The constructor makes
// the file (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0640 less the umask, as Qt makes it) or opens the
// one there without following a link or waiting, and keeps it only when fstat shows a regular
// file of this process's effective user; the System V key comes from that status. In a sticky
// directory (as /tmp is) nobody else can then remove or replace the file while it lives.
//
// Thread safety: one thread at a time uses a given object. It owns its descriptor, which it closes.
#pragma once

#include <QString>

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace vexa {

class UnixKeyFile {
public:
    // Opens the key file at `path`, making it when nothing holds the name.
    explicit UnixKeyFile(const QString& path);
    ~UnixKeyFile();

    UnixKeyFile(const UnixKeyFile&) = delete;
    UnixKeyFile& operator=(const UnixKeyFile&) = delete;

    // Whether it is open: a regular file of this process's user.
    bool IsOpen() const { return m_file >= 0; }
    // Why it is not: what holds the name, whose it is and who this user is; empty when open.
    const std::wstring& Problem() const { return m_problem; }
    // Whether this object made it.
    bool WasMade() const { return m_made; }
    // ftok(file, 'Q') of the open file.
    key_t SystemVKey() const;
    // Whether the segment at SystemVKey(), made at `segmentMade` (shm_ctime), could be another
    // key's: this object made the file just now, the file has another name too (a hard link), or
    // it changed after the segment was made. Otherwise the segment came after this very file, and
    // is this key's: that is what a Write that fails with "already exists" normally finds.
    bool CouldBeAnotherKeys(time_t segmentMade) const;

    // Removes the file, if this object made it and its name still holds it.
    void RemoveIfMade();

private:
    const QString m_path;
    int m_file = -1;
    bool m_made = false;
    struct stat m_status {};  // of the open file
    std::wstring m_problem;
};

}  // namespace vexa
