// SPDX-License-Identifier: MIT
// NatsServers: one nats-server, or a cluster of three, started for a test or a benchmark in a
// private temporary directory, each node on loopback ports of its own.
//
// The constructor picks free ports, starts every node and waits until each reports itself
// healthy, trying again with new ports when a port was taken meanwhile; Started() tells whether
// it succeeded and Problem() why not. The destructor kills every node and removes the directory
// with the stores. A node can be killed and started again (NatsServer), on the same ports with
// its store. The servers die with the thread that made this object (see NatsServer).
//
// A cluster's routes may run through proxies of their own, one for each node that connects to
// another, so that a node can be cut off from the others (NatsServer::CutOff) while its clients
// stay connected to it.
//
// Not thread safe: one thread drives the servers.
#pragma once

#include "NatsServer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vexa::support {

class NatsServers {
public:
    enum class Routes { kDirect, kThroughProxies };

    // `nodes`: 1 for a single server, 3 for a cluster. `extraConfig`: lines every node's config
    // ends with (see NatsServer).
    explicit NatsServers(std::size_t nodes, std::string extraConfig = {},
                         Routes routes = Routes::kDirect);
    ~NatsServers();

    NatsServers(const NatsServers&) = delete;
    NatsServers& operator=(const NatsServers&) = delete;

    bool Started() const { return m_started; }
    const std::string& Problem() const { return m_problem; }

    std::size_t Size() const { return m_nodes.size(); }
    // The nodes' server_names are "n0", "n1", ...
    NatsServer& Node(std::size_t index) { return *m_nodes[index]; }
    // Every node's client URL, separated by commas.
    std::string Urls() const;

private:
    [[nodiscard]] bool StartAll(std::size_t nodes);

    const std::string m_extraConfig;
    const Routes m_routes;
    std::string m_directory;
    // The proxies outlive the nodes whose routes they carry.
    std::vector<std::unique_ptr<LoopbackProxy>> m_routeLinks;
    std::vector<std::unique_ptr<NatsServer>> m_nodes;
    bool m_started = false;
    std::string m_problem;
};

}  // namespace vexa::support
