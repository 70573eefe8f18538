// SPDX-License-Identifier: MIT
#include "TrustChildRoles.h"

#include "IDbObjectArchiveUtils.h"
#include "IpcTestDir.h"
#include "NdbObjectSharedMemory.h"
#include "ScopedWarningSink.h"
#include "SegmentTable.h"
#include "TestChild.h"
#include "TestObjects.h"
#include "WideText.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iostream>
#include <memory>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexa {

namespace {

using support::MakeObject;
using support::ScopedWarningSink;
using test::Describe;
using test::Say;

constexpr uid_t kNobody = 65534;

std::string ErrorText() { return std::strerror(errno); }

// Says the warnings taken since the last report, then `line`.
void Report(const std::string& line, ScopedWarningSink& warnings) {
    for (const std::wstring& message : warnings.Messages()) {
        Say("warning " + WideToUtf8(message));
    }
    warnings.Clear();
    Say(line);
}

// The segment Write would leave for MakeObject(seq) under `key`: length, object, trailer.
std::vector<char> SegmentOf(const std::wstring& key, std::int64_t seq) {
    std::vector<char> bytes;
    const NdbObject object = MakeObject(seq);
    IDbObjectArchiveUtils::StoreDbObject(&object, bytes, nullptr);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    std::vector<char> segment;
    for (int i = 0; i < 4; ++i) {
        segment.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    }
    segment.insert(segment.end(), bytes.begin(), bytes.end());
    const std::vector<char> trailer = IpcTestDir::TrailerOf(key);
    segment.insert(segment.end(), trailer.begin(), trailer.end());
    return segment;
}

// Makes something at a path and removes it again, in a loop on a thread of its own, until it is
// stopped, or by itself after a bounded count of turns and time.
class Toggler {
public:
    // `make` makes the thing at the path and answers whether it could.
    explicit Toggler(const std::function<bool()>& make, std::string path)
        : m_path(std::move(path)), m_thread([this, make] { Run(make); }) {}
    ~Toggler() { Stop(); }
    Toggler(const Toggler&) = delete;
    Toggler& operator=(const Toggler&) = delete;

    // Ends the loop; how many times it made the thing.
    long Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_made;
    }

private:
    static constexpr long kTurns = 10000000;
    static constexpr std::chrono::seconds kTime{60};

    void Run(const std::function<bool()>& make) {
        const auto end = std::chrono::steady_clock::now() + kTime;
        for (long turn = 0; turn < kTurns && !m_stop; ++turn) {
            if (make()) {
                ++m_made;
                unlink(m_path.c_str());
            }
            if (turn % 1024 == 0 && std::chrono::steady_clock::now() >= end) {
                break;
            }
        }
    }

    const std::string m_path;
    std::atomic<bool> m_stop{false};
    long m_made = 0;  // written by the loop's thread until it is joined
    std::thread m_thread;
};

// Another user's doings on a key, command by command (see the header).
class OtherUser {
public:
    explicit OtherUser(const std::wstring& key)
        : m_key(key), m_keyFile(IpcTestDir::NativeKeyOf(key)) {}
    ~OtherUser() {
        m_toggler.reset();
        for (const std::string& path : m_madeFiles) {
            unlink(path.c_str());
        }
        if (m_planted >= 0) {
            shmctl(m_planted, IPC_RMID, nullptr);
        }
        if (m_madeKeyFile) {
            unlink(m_keyFile.c_str());
        }
        for (const int file : m_heldFiles) {
            close(file);
        }
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    std::string Run(std::istringstream& words) {
        std::string command;
        words >> command;
        if (command == "key-file") {
            const int file = open(m_keyFile.c_str(), O_CREAT | O_EXCL | O_RDWR, 0640);
            if (file < 0) {
                return "failed: " + ErrorText();
            }
            m_madeKeyFile = true;
            close(file);
            return "done";
        }
        if (command == "plant") {
            std::int64_t seq = 0;
            unsigned mode = 0;
            words >> seq >> std::oct >> mode;
            return Plant(seq, mode);
        }
        if (command == "give-to") {
            long uid = 0;
            words >> uid;
            struct shmid_ds status {};
            shmctl(m_planted, IPC_STAT, &status);
            status.shm_perm.uid = static_cast<uid_t>(uid);
            return shmctl(m_planted, IPC_SET, &status) == 0 ? "done" : "failed: " + ErrorText();
        }
        if (command == "make-file" || command == "hold-lock-file") {
            std::string path;
            unsigned mode = 0;
            words >> path >> std::oct >> mode;
            const int file = open(path.c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, mode);
            if (file < 0) {
                return "failed: " + ErrorText();
            }
            m_heldFiles.push_back(file);
            m_madeFiles.push_back(path);
            if (command == "make-file") {
                return "done";
            }
            return flock(file, LOCK_EX) == 0 ? "locked" : "failed: " + ErrorText();
        }
        if (command == "make-link") {
            std::string path;
            std::string target;
            words >> path >> target;
            if (symlink(target.c_str(), path.c_str()) != 0) {
                return "failed: " + ErrorText();
            }
            m_madeFiles.push_back(path);
            return "done";
        }
        if (command == "toggle-link" || command == "toggle-file") {
            std::string path;
            std::string argument;
            words >> path >> argument;
            if (m_toggler) {
                return "failed: a loop runs already";
            }
            const bool link = command == "toggle-link";
            const unsigned mode =
                link ? 0 : static_cast<unsigned>(std::stoul(argument, nullptr, 8));
            m_toggler = std::make_unique<Toggler>(
                [=] {
                    if (link) {
                        return symlink(argument.c_str(), path.c_str()) == 0;
                    }
                    const int file = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                                          static_cast<mode_t>(mode));
                    close(file);
                    return file >= 0;
                },
                path);
            return "toggling";
        }
        if (command == "stop") {
            if (!m_toggler) {
                return "failed: no loop runs";
            }
            const long made = m_toggler->Stop();
            m_toggler.reset();
            return "stopped " + std::to_string(made);
        }
        if (command == "read") {
            if (!m_reader) {
                m_reader = std::make_unique<NdbObjectSharedMemory>(m_key);
            }
            return Describe(m_reader->Read());
        }
        return "unknown command " + command;
    }

private:
    std::string Plant(std::int64_t seq, unsigned mode) {
        const std::vector<char> content = SegmentOf(m_key, seq);
        const key_t key = ftok(m_keyFile.c_str(), 'Q');
        m_planted = shmget(key, content.size(), IPC_CREAT | IPC_EXCL | static_cast<int>(mode));
        if (m_planted < 0) {
            return "failed: " + ErrorText();
        }
        void* pData = shmat(m_planted, nullptr, 0);
        if (pData == reinterpret_cast<void*>(-1)) {
            return "failed: " + ErrorText();
        }
        std::memcpy(pData, content.data(), content.size());
        shmdt(pData);
        return "planted " + std::to_string(m_planted);
    }

    const std::wstring m_key;
    const std::string m_keyFile;
    std::unique_ptr<NdbObjectSharedMemory> m_reader;
    int m_planted = -1;
    bool m_madeKeyFile = false;
    std::vector<int> m_heldFiles;
    std::vector<std::string> m_madeFiles;  // by make-file and hold-lock-file, removed at the end
    std::unique_ptr<Toggler> m_toggler;
};

int RunAsNobody(const std::wstring& key) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        Say("cannot become nobody: " + ErrorText());
        return 1;
    }
    umask(0);
    ScopedWarningSink warnings;
    OtherUser other(key);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        Report(other.Run(words), warnings);
    }
    return 0;
}

// Gives `directory` a tmpfs of this process's own, gone with it: inodes are handed out in turn
// there. An empty answer when it could; otherwise why not.
std::string MountPrivateTmpfs(const std::string& directory) {
    if (unshare(CLONE_NEWNS) != 0) {
        return "unshare: " + ErrorText();
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "mount --make-rprivate /: " + ErrorText();
    }
    if (mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
        return "mount tmpfs: " + ErrorText();
    }
    return std::string();
}

bool InodeMeets(const struct stat& status, const struct stat& target) {
    return status.st_dev == target.st_dev && (status.st_ino & 0xffff) == (target.st_ino & 0xffff);
}

// On a tmpfs of its own: makes and removes files in `directory` until the next file made there
// takes an inode that agrees with `target`'s in its low 16 bits.
[[nodiscard]] bool WrapInodes(const std::string& directory, const struct stat& target) {
    const std::string filler = directory + "/filler";
    for (long i = 0; i < 3 * 65536L; ++i) {
        const int file = open(filler.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        struct stat status {};
        fstat(file, &status);
        close(file);
        unlink(filler.c_str());
        status.st_ino += 1;
        if (InodeMeets(status, target)) {
            return true;
        }
    }
    return false;
}

long long AttachmentsOfSegmentMadeHere() {
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (entry.creatorPid == getpid()) {
            return entry.attachments;
        }
    }
    return -1;
}

int Collide(const std::wstring& key, const std::string& directory) {
    const std::string notMounted = MountPrivateTmpfs(directory);
    Say(notMounted.empty() ? "directory tmpfs" : "directory plain (" + notMounted + ")");
    setenv("TMPDIR", directory.c_str(), 1);
    ScopedWarningSink warnings;
    const std::wstring configKey = key + L"-config";
    const std::wstring ordersKey = key + L"-orders";
    NdbObjectSharedMemory config(configKey);
    const NdbObject configObject = MakeObject(1);
    if (!config.Write(&configObject)) {
        Report("config not written", warnings);
        return 1;
    }
    // Makes the lock file of orders now, so that its key file is the next file made.
    NdbObjectSharedMemory(ordersKey).Read();
    const std::string configFile = IpcTestDir::NativeKeyOf(configKey);
    const std::string ordersFile = IpcTestDir::NativeKeyOf(ordersKey);
    struct stat target {};
    stat(configFile.c_str(), &target);
    // A plain directory's file system may hand out inodes in any order, and freed ones again:
    // there the second key file is a hard link to the first, which has the same inode.
    const bool made = notMounted.empty() ? WrapInodes(directory, target)
                                         : link(configFile.c_str(), ordersFile.c_str()) == 0;
    Say(made ? "collision made" : "collision none: " + ErrorText());
    if (!made) {
        return 1;
    }
    NdbObjectSharedMemory orders(ordersKey);
    const NdbObject ordersObject = MakeObject(2);
    Report(std::string("orders-write ") + (orders.Write(&ordersObject) ? "true" : "false"),
           warnings);
    const bool same = ftok(ordersFile.c_str(), 'Q') == ftok(configFile.c_str(), 'Q');
    Say(std::string("same-system-v-key ") + (same ? "yes" : "no"));
    // The reader of orders stays, so that the count shows whether it let go of config's segment.
    NdbObjectSharedMemory ordersReader(ordersKey);
    Report("orders-read " + Describe(ordersReader.Read()), warnings);
    Report("config-read " + Describe(NdbObjectSharedMemory(configKey).Read()), warnings);
    Say("config-attachments " + std::to_string(AttachmentsOfSegmentMadeHere()));
    unlink(ordersFile.c_str());  // made by orders' failed Write, which keeps it as Qt does
    return 0;
}

// Limits the address space to what this process maps now and `more` bytes besides.
[[nodiscard]] bool LimitAddressSpace(std::size_t more) {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    struct rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) + more;
    return statm && setrlimit(RLIMIT_AS, &limit) == 0;
}

constexpr std::size_t kAddressSpaceLeft = 16 << 20;

}  // namespace

std::optional<int> RunTrustChildRole(const std::string& role, const std::wstring& key,
                                     const std::vector<std::string>& args) {
    if (role == "as-nobody") {
        return RunAsNobody(key);
    }
    if (role == "collide" && args.size() == 1) {
        return Collide(key, args[0]);
    }
    if (role == "limited-write" && args.size() == 1) {
        NdbObject object = MakeObject(1);
        object.SetField(L"blob", std::vector<char>(std::stoul(args[0]) << 20, 'b'));
        NdbObjectSharedMemory writer(key);
        ScopedWarningSink warnings;
        if (!LimitAddressSpace(kAddressSpaceLeft)) {
            Say("cannot limit the address space: " + ErrorText());
            return 1;
        }
        Report(std::string("write ") + (writer.Write(&object) ? "true" : "false"), warnings);
        return 0;
    }
    if (role == "limited-read") {
        NdbObjectSharedMemory reader(key);
        ScopedWarningSink warnings;
        if (!LimitAddressSpace(kAddressSpaceLeft)) {
            Say("cannot limit the address space: " + ErrorText());
            return 1;
        }
        for (int i = 0; i < 2; ++i) {
            Report(Describe(reader.Read()), warnings);
        }
        return 0;
    }
    if (role == "write-once" && args.size() == 1) {
        ScopedWarningSink warnings;
        NdbObjectSharedMemory writer(key);
        std::string line;
        if (!std::getline(std::cin, line)) {
            return 1;
        }
        const NdbObject object = MakeObject(std::stoll(args[0]));
        Report(std::string("write ") + (writer.Write(&object) ? "true" : "false"), warnings);
        return 0;
    }
    return std::nullopt;
}

}  // namespace vexa
