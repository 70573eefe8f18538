#include "ReaderProcess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexa::demo {

namespace {

// This program's own file: argv[0] may be a bare name found on PATH.
std::string SelfPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

ReaderProcess::ReaderProcess(const std::string& key, double waitSeconds) {
    const std::string self = SelfPath();
    if (self.empty()) {
        m_error = "cannot find this program's file";
        return;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> args = {self, "read", "--key", key, "--wait",
                                     std::to_string(waitSeconds)};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const int result = posix_spawn(&m_pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (result != 0) {
        m_pid = -1;
        close(pipeEnds[0]);
        m_error = std::string("cannot start the reader: ") + std::strerror(result);
        return;
    }
    m_output = pipeEnds[0];
}

ReaderProcess::~ReaderProcess() {
    if (Started() && !m_exitStatus) {
        Kill();
    }
    if (m_output >= 0) {
        close(m_output);
    }
}

std::vector<std::string> ReaderProcess::ReadLines(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    if (m_output >= 0) {
        pollfd ready{m_output, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) > 0) {
            char chunk[4096];
            const ssize_t count = read(m_output, chunk, sizeof chunk);
            if (count > 0) {
                m_buffer.append(chunk, static_cast<std::size_t>(count));
            } else if (count == 0) {
                close(m_output);  // the reader closed its output: it has ended or will
                m_output = -1;
            }
        }
    }
    std::size_t end;
    while ((end = m_buffer.find('\n')) != std::string::npos) {
        lines.push_back(m_buffer.substr(0, end));
        m_buffer.erase(0, end + 1);
    }
    if (m_output < 0 && !m_buffer.empty()) {
        lines.push_back(m_buffer);
        m_buffer.clear();
    }
    return lines;
}

std::optional<int> ReaderProcess::ExitStatus() {
    if (!m_exitStatus && Started()) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return m_exitStatus;
}

void ReaderProcess::Interrupt() {
    if (Started() && !m_exitStatus) {
        kill(m_pid, SIGINT);
    }
}

void ReaderProcess::Kill() {
    if (!Started() || m_exitStatus) {
        return;
    }
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_exitStatus = 128 + SIGKILL;
}

}  // namespace vexa::demo
