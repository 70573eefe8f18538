#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vexa {

namespace {

std::string SelfPath() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& args) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const std::string self = SelfPath();
    std::vector<std::string> argv = {self, "--child", role};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const int result = posix_spawn(&m_pid, self.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_input = toChild[1];
    m_output = fromChild[0];
    if (result != 0) {
        m_pid = -1;
        ADD_FAILURE() << "posix_spawn failed: " << result;
    }
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (m_pid > 0) {
        int status = 0;
        if (!WaitForExit(status, std::chrono::milliseconds(2000))) {
            Kill();
            waitpid(m_pid, &status, 0);
        }
    }
    if (m_output >= 0) {
        close(m_output);
    }
}

bool ChildProcess::Pump() {
    char chunk[4096];
    for (;;) {
        pollfd descriptor{m_output, POLLIN, 0};
        if (poll(&descriptor, 1, 0) <= 0) {
            return true;
        }
        const ssize_t count = read(m_output, chunk, sizeof chunk);
        if (count <= 0) {
            return count < 0 && errno == EINTR;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

bool ChildProcess::TakeBufferedLine(std::string& line) {
    const std::size_t end = m_buffer.find('\n');
    if (end == std::string::npos) {
        return false;
    }
    line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    return true;
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (TakeBufferedLine(line)) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (m_output < 0 || left.count() <= 0) {
            return false;
        }
        pollfd descriptor{m_output, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left.count())) > 0) {
            char chunk[4096];
            const ssize_t count = read(m_output, chunk, sizeof chunk);
            if (count == 0) {
                return false;
            }
            if (count > 0) {
                m_buffer.append(chunk, static_cast<std::size_t>(count));
            }
        }
    }
}

void ChildProcess::Send(const std::string& line) {
    const std::string text = line + "\n";
    if (m_input >= 0 && write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "cannot write to the child";
    }
}

void ChildProcess::CloseInput() {
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
}

void ChildProcess::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
    }
}

bool ChildProcess::WaitForExit(int& status, std::chrono::milliseconds timeout) {
    if (m_pid <= 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t result = waitpid(m_pid, &status, WNOHANG);
        if (result == m_pid) {
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace vexa
