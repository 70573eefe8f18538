// SPDX-License-Identifier: MIT
#include "NatsServer.h"

#include "LoopbackHttp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace vexa::support {

namespace {

constexpr std::chrono::milliseconds kPollInterval{10};
// A port that no server of the tests takes: below those the kernel hands out.
constexpr int kNobodyListens = 9;

}  // namespace

NatsServer::NatsServer(std::string name, std::string directory, NatsNodePorts ports,
                       std::vector<int> routes, std::string extraConfig,
                       std::vector<LoopbackProxy*> routeLinks)
    : m_name(std::move(name)),
      m_directory(std::move(directory)),
      m_ports(ports),
      m_routes(std::move(routes)),
      m_extraConfig(std::move(extraConfig)),
      m_routeLinks(std::move(routeLinks)) {}

NatsServer::~NatsServer() { Kill(); }

std::string NatsServer::ClientUrl() const {
    return "nats://127.0.0.1:" + std::to_string(m_ports.client);
}

bool NatsServer::WriteConfig() const {
    std::ofstream config(m_directory + "/" + m_name + ".conf");
    config << "server_name: " << m_name << "\n"
           << "listen: 127.0.0.1:" << m_ports.client << "\n"
           << "http: 127.0.0.1:" << m_ports.monitor << "\n"
           << "max_payload: 8MB\n"
           << "jetstream { store_dir: \"" << m_directory << "/" << m_name << "\" }\n";
    if (m_ports.cluster != 0) {
        config << "cluster {\n  name: ovds\n  listen: 127.0.0.1:" << m_ports.cluster
               << "\n  routes: [";
        for (std::size_t i = 0; i < m_routes.size(); ++i) {
            config << (i == 0 ? " " : ", ") << "nats-route://127.0.0.1:" << m_routes[i];
        }
        config << " ]\n";
        // A node tells the others where its routes are, and they may then connect to it
        // directly: a node behind proxies names a port where nobody listens, so that every route
        // keeps to the proxies.
        if (!m_routeLinks.empty()) {
            config << "  advertise: 127.0.0.1:" << kNobodyListens << "\n";
        }
        config << "}\n";
    }
    config << m_extraConfig;
    return static_cast<bool>(config.flush());
}

bool NatsServer::Start() {
    if (m_pid > 0 || !WriteConfig()) {
        return false;
    }
    const std::string config = m_directory + "/" + m_name + ".conf";
    const std::string log = m_directory + "/" + m_name + ".log";
    const pid_t parent = getpid();
    // Everything the child needs is made before fork: between fork and exec it calls only
    // async-signal-safe functions.
    const char* argv[] = {OVDS_NATS_SERVER, "-c", config.c_str(), nullptr};
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A group of its own: when a group that holds a stopped process is left without a parent
        // outside it (another process of the test's group ending), the kernel sends every member
        // SIGHUP and SIGCONT, which would thaw a frozen server.
        setpgid(0, 0);
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    close(logFd);
    m_pid = pid;
    return pid > 0;
}

bool NatsServer::Running() {
    if (m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
        }
    }
    return m_pid > 0;
}

bool NatsServer::AwaitHealthy(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        const std::optional<std::string> health =
            HttpGet(m_ports.monitor, "/healthz", std::chrono::milliseconds(500));
        if (health && health->find("\"ok\"") != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

void NatsServer::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_frozen = false;
    }
}

// A signal takes effect when the process is next scheduled, on a loaded machine some time after
// kill returns: each waits until the process has stopped, or goes on again (or has ended).
void NatsServer::Freeze() {
    if (!m_frozen) {
        Signal(SIGSTOP, WUNTRACED);
        m_frozen = m_pid > 0;
    }
}

void NatsServer::Thaw() {
    if (m_frozen) {
        Signal(SIGCONT, WCONTINUED);
        m_frozen = false;
    }
}

void NatsServer::Signal(int signal, int change) {
    if (m_pid <= 0 || kill(m_pid, signal) != 0) {
        return;
    }
    int status = 0;
    while (waitpid(m_pid, &status, change) == m_pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            m_pid = -1;
            return;
        }
        if (WIFSTOPPED(status) || WIFCONTINUED(status)) {
            return;
        }
    }
}

bool NatsServer::CutOff() {
    for (LoopbackProxy* pLink : m_routeLinks) {
        pLink->Stall();
    }
    return !m_routeLinks.empty();
}

void NatsServer::Rejoin() {
    for (LoopbackProxy* pLink : m_routeLinks) {
        pLink->Pass();
    }
}

void NatsServer::EraseStore() {
    if (m_pid <= 0) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory + "/" + m_name, ignored);
    }
}

std::string NatsServer::LogTail() const {
    std::ifstream log(m_directory + "/" + m_name + ".log");
    std::stringstream text;
    text << log.rdbuf();
    const std::string all = text.str();
    constexpr std::size_t kTail = 4000;
    return all.size() > kTail ? all.substr(all.size() - kTail) : all;
}

}  // namespace vexa::support
