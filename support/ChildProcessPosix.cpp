// SPDX-License-Identifier: MIT
// ChildProcess on POSIX systems: posix_spawn, pipes, waitpid.
#include "ChildProcess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vexa::support {

namespace {

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Writes all of `text` to `fd`. A child that no longer reads makes the write fail with EPIPE;
// SIGPIPE, which would end this process, is blocked for the calling thread meanwhile and a
// pending one is taken back.
[[nodiscard]] bool WriteAll(int fd, const std::string& text) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t written = 0;
    bool broken = false;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EINTR) {
            broken = errno == EPIPE;
            break;
        }
    }
    if (broken) {
        const timespec noWait{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written == text.size();
}

}  // namespace

struct ChildProcess::Platform {
    pid_t pid = -1;
    int input = -1;   // our end of the child's standard input
    int output = -1;  // our end of the child's standard output
};

std::string ChildProcess::SelfPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    // Close-on-exec: a child started meanwhile by another thread inherits none of them; the
    // child's own ends are dup2'ed onto its standard input and output, which clears the flag.
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int result =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (result != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        m_error = "cannot start " + program + ": " + std::strerror(result);
        return;
    }
    m_platform = std::make_unique<Platform>();
    m_platform->pid = pid;
    m_platform->input = toChild[1];
    m_platform->output = fromChild[0];
}

ChildProcess::~ChildProcess() {
    if (m_platform) {
        Finish();
        CloseIfOpen(m_platform->output);
    }
}

bool ChildProcess::Started() const { return m_platform != nullptr; }

std::int64_t ChildProcess::Id() const { return m_platform ? m_platform->pid : 0; }

void ChildProcess::Receive(std::chrono::milliseconds timeout) {
    if (!m_platform || m_platform->output < 0) {
        m_outputEnded = true;
        return;
    }
    int wait = static_cast<int>(timeout.count());
    char chunk[4096];
    for (;;) {
        pollfd descriptor{m_platform->output, POLLIN, 0};
        const int ready = poll(&descriptor, 1, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        const ssize_t count = read(m_platform->output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            CloseIfOpen(m_platform->output);
            m_outputEnded = true;
            return;
        }
        m_received.append(chunk, static_cast<std::size_t>(count));
        wait = 0;  // take what else has arrived, then return
    }
}

bool ChildProcess::Send(const std::string& line) {
    return m_platform && m_platform->input >= 0 && WriteAll(m_platform->input, line + "\n");
}

void ChildProcess::CloseInput() {
    if (m_platform) {
        CloseIfOpen(m_platform->input);
    }
}

void ChildProcess::Terminate() { kill(m_platform->pid, SIGKILL); }

void ChildProcess::Interrupt() {
    if (Started() && !m_exitCode) {
        kill(m_platform->pid, SIGINT);
    }
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!m_platform || m_exitCode) {
        return m_exitCode;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t result = waitpid(m_platform->pid, &status, WNOHANG);
        if (result == m_platform->pid) {
            m_exitCode = ExitCodeOf(status);
            return m_exitCode;
        }
        if (result < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace vexa::support
