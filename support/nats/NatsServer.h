// SPDX-License-Identifier: MIT
// NatsServer: one nats-server process with JetStream, listening on loopback ports of its own, for
// the tests and the benchmarks. Nothing is mocked: it is the packaged server.
//
// The node's config, log and file store live in the directory the caller gives (see
// NatsServers). Start writes the config and starts the process; Kill ends it, and Start again
// restarts it on the same ports with the same store. The process dies with the thread that
// started it (a parent-death signal), so a test binary that crashes or is killed leaves no server
// behind, and the destructor kills and reaps one that still runs. It runs in a process group of
// its own, so that only Thaw lets a frozen one go on. Start a server from the thread
// that outlives it, e.g. a test's own thread.
//
// Config: max_payload 8MB, JetStream with its store in <directory>/<name>; for a node of a
// cluster, the cluster "ovds" with the routes the caller gives (every node's cluster port, or the
// proxies in front of the others'); then the caller's own lines (a tls block, an authorization
// block). A node whose routes run through proxies can be cut off from the others (CutOff) while
// its own clients stay connected to it.
//
// Not thread safe: one thread drives a server.
#pragma once

#include "LoopbackProxy.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexa::support {

struct NatsNodePorts {
    int client = 0;
    int monitor = 0;
    int cluster = 0;  // 0: not a node of a cluster
};

class NatsServer {
public:
    // `routes`: the ports this node's routes go to: the cluster ports of every node of the
    // cluster, or proxies in front of the other nodes'. `routeLinks`: the proxies that carry
    // this node's routes, both ways (none when its routes are direct); they outlive the node.
    // `extraConfig`: lines added to the config as they are.
    NatsServer(std::string name, std::string directory, NatsNodePorts ports,
               std::vector<int> routes, std::string extraConfig = {},
               std::vector<LoopbackProxy*> routeLinks = {});
    ~NatsServer();

    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    // Starts the process; false when it cannot be started.
    [[nodiscard]] bool Start();
    // Waits up to `timeout` until the server reports itself healthy (JetStream ready, also after
    // a restart); false when it does not, or its process ended.
    [[nodiscard]] bool AwaitHealthy(std::chrono::milliseconds timeout);
    // Ends the process at once (SIGKILL), as a crash would, and reaps it.
    void Kill();
    bool Running();
    // Freezes the process (SIGSTOP), as a long pause of a machine or a virtual machine would:
    // its connections stay open and nothing answers on them. Thaw lets a frozen one go on
    // (SIGCONT). Each returns once the process has stopped, or goes on again.
    void Freeze();
    void Thaw();
    // Stalls every route between this node and the others, both ways, without closing one: the
    // node is cut off from the cluster while its own clients stay connected and their pings are
    // answered. Rejoin lets the routes carry on. False where the routes are direct.
    bool CutOff();
    void Rejoin();
    // Removes the node's store while the process is not running: the next Start begins empty.
    void EraseStore();

    const std::string& Name() const { return m_name; }
    std::string ClientUrl() const;
    int ClientPort() const { return m_ports.client; }
    int MonitorPort() const { return m_ports.monitor; }
    // The end of the server's log, to show when something went wrong.
    std::string LogTail() const;

private:
    [[nodiscard]] bool WriteConfig() const;
    // Sends `signal` and waits for the state change `change` (WUNTRACED, WCONTINUED) it makes.
    void Signal(int signal, int change);

    // Fixed after construction.
    const std::string m_name;
    const std::string m_directory;
    const NatsNodePorts m_ports;
    const std::vector<int> m_routes;
    const std::string m_extraConfig;
    const std::vector<LoopbackProxy*> m_routeLinks;

    pid_t m_pid = -1;  // the running process, or -1
    bool m_frozen = false;
};

}  // namespace vexa::support
