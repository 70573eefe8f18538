// SPDX-License-Identifier: MIT
// SystemVSegment: the System V segment that Qt reaches through a key file, as the kernel shows
// it without attaching, and the removal of one that nobody is attached to.
//
// Internal; Unix only (Qt's System V backend). Qt turns its key file into the segment's System V
// key with ftok(file, 'Q'), which keeps only 16 bits of the file's inode, so the segment at that
// key may be another user's (made at the key of a key file that user can see), or belong to
// another key of this user whose key file's inode agrees in those bits. Looking (IPC_STAT) never
// attaches: the attachment count and the last process to attach or detach (shm_nattch,
// shm_lpid) stay what the segment's users made them, so a writer that watches them for its
// readers is not misled by a look.
//
// Thread safe: no state; every call asks the kernel afresh.
#pragma once

#include <QString>

#include <cstddef>
#include <ctime>
#include <string>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace vexa {

class SystemVSegment {
public:
    // ftok(file, 'Q') of the file whose status this is: the C library's formula, which Qt's key
    // relies on too (glibc's and musl's alike). Taken from a status already at hand, it is the
    // key of exactly the file that was looked at, and costs no lookup of a path.
    static key_t KeyOf(const struct stat& status);

    // The segment at the System V key of the key file now; none when there is no key file or
    // no segment at its key, or when the key file may not be used (see KeyFileProblem).
    static SystemVSegment At(const QString& keyFile);
    // The segment at System V key `key`; none when there is none.
    static SystemVSegment AtKey(key_t key);

    // Removes this segment when it is this user's and nobody is attached to it; true when it
    // removed it. The caller holds the key's lock, under which every creator attaches to its
    // segment before letting go, so such a segment is an orphan. The key file stays, for the next
    // segment of the key.
    bool RemoveIfUnused() const;

    // Whether the block at pMapping, `size` bytes that this process has just made and attached
    // read-write (all zeros still), is this segment: this user's, of that size, and showing what
    // is written through the block. It writes a mark into the block, attaches the segment
    // read-only for a moment to look for it, and leaves the block zero again.
    bool IsMappedAt(void* pMapping, std::size_t size) const;

    // Another Qt key file beside keyFile, a regular file of this user's, whose System V key is
    // `key`; empty when none is found among the first kScanLimit entries of the directory.
    static QString OtherKeyFileAt(const QString& keyFile, key_t key);
    static constexpr long kScanLimit = 4096;

    // Why the key file that At looked at may not be used: it exists and is not a regular file of
    // this process's user (what it is, whose, and who this user is). Empty when it is one, or
    // there is none.
    const std::wstring& KeyFileProblem() const { return m_keyFileProblem; }
    bool Exists() const { return m_id >= 0; }
    // True when both its owner and its creator are this process's effective user (an owner can
    // hand a segment over to another user, its creator stays).
    bool IsThisUsers() const;
    // The processes attached to it; 0 for a segment this user cannot read.
    unsigned long Attachments() const { return m_attachments; }
    // Its size in bytes (shm_segsz, which Qt 5 gives as an int); 0 for one this user cannot read.
    std::size_t Bytes() const { return m_bytes; }
    // When it was made, or its owner or mode last set (shm_ctime); 0 for one this user cannot read.
    time_t ChangeTime() const { return m_changeTime; }
    // Its id; -1 when it does not exist.
    int Id() const { return m_id; }
    // The process that made it, and the last to attach to it or detach from it; 0 for a segment
    // this user cannot read.
    pid_t CreatorProcess() const { return m_creatorProcess; }
    pid_t LastProcess() const { return m_lastProcess; }
    // For a warning about a segment that is not this user's: its id, whose it is and who this
    // process's user is.
    std::wstring ForeignOwnerText() const;

private:
    SystemVSegment() = default;

    // The key file's problem (see KeyFileProblem) from its lstat `status`, or the lstat's error.
    static std::wstring ProblemOf(const QString& keyFile, int lstatResult,
                                  const struct stat& status);

    std::wstring m_keyFileProblem;
    int m_id = -1;
    bool m_readable = false;  // IPC_STAT answered; otherwise the owners come from /proc, if known
    bool m_ownersKnown = false;
    uid_t m_owner = 0;
    uid_t m_creator = 0;
    unsigned long m_attachments = 0;
    std::size_t m_bytes = 0;
    time_t m_changeTime = 0;
    pid_t m_creatorProcess = 0;
    pid_t m_lastProcess = 0;
};

}  // namespace vexa
