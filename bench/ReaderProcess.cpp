#include "ReaderProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace vexa {

namespace {

// How long a reader may take for one answer; far beyond the slowest read measured.
constexpr int kAnswerDeadlineMs = 60000;

bool WriteByte(int fd, char byte) {
    for (;;) {
        const ssize_t written = write(fd, &byte, 1);
        if (written == 1) {
            return true;
        }
        if (written < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Reads one byte, waiting at most `deadlineMs`; false on end of file, error or time-out.
bool ReadByte(int fd, char& byte, int deadlineMs) {
    pollfd entry{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, deadlineMs);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) {
        return false;
    }
    ssize_t got;
    do {
        got = read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
}

}  // namespace

ReaderProcess::ReaderProcess(const std::string& kind, const std::string& key, std::size_t size) {
    int command[2];
    int answer[2];
    if (pipe2(command, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(answer, O_CLOEXEC) != 0) {
        close(command[0]);
        close(command[1]);
        return;
    }
    // Only the child's ends are inherited; ours stay close-on-exec.
    fcntl(command[0], F_SETFD, 0);
    fcntl(answer[1], F_SETFD, 0);
    std::vector<std::string> arguments{"ovds_bench", "--reader", kind, key, std::to_string(size),
                                       std::to_string(command[0]), std::to_string(answer[1])};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, "/proc/self/exe", nullptr, nullptr, argv.data(),
                                    environ);
    close(command[0]);
    close(answer[1]);
    m_commandFd = command[1];
    m_answerFd = answer[0];
    if (spawned != 0) {
        m_pid = -1;
        return;
    }
    m_ready = AwaitAnswer();
}

ReaderProcess::~ReaderProcess() {
    if (m_commandFd >= 0) {
        close(m_commandFd);
    }
    if (m_pid > 0) {
        // The reader exits when it sees our end of the command pipe closed, which closes its
        // end of the answer pipe; one that does not within the deadline is ended.
        pollfd entry{m_answerFd, POLLIN, 0};
        if (m_answerFd < 0 || poll(&entry, 1, kAnswerDeadlineMs) <= 0) {
            kill(m_pid, SIGKILL);
        }
        waitpid(m_pid, nullptr, 0);
    }
    if (m_answerFd >= 0) {
        close(m_answerFd);
    }
}

bool ReaderProcess::Round() {
    return m_ready && WriteByte(m_commandFd, 'r') && AwaitAnswer();
}

bool ReaderProcess::AwaitAnswer() {
    char byte = 0;
    return ReadByte(m_answerFd, byte, kAnswerDeadlineMs) && byte == 1;
}

int ServeReads(int commandFd, int answerFd, const std::function<bool()>& read) {
    if (!WriteByte(answerFd, 1)) {
        return 1;
    }
    char byte;
    while (ReadByte(commandFd, byte, -1)) {
        if (!WriteByte(answerFd, read() ? 1 : 0)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace vexa
