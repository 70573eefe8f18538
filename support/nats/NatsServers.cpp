// SPDX-License-Identifier: MIT
#include "NatsServers.h"

#include "LoopbackHttp.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vexa::support {

namespace {

constexpr int kAttempts = 3;
// A cluster elects its JetStream meta leader before its nodes report themselves healthy: seconds
// on a loaded machine.
constexpr std::chrono::seconds kHealthyWithin{30};

std::string MakePrivateDirectory() {
    const char* pTmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(pTmp != nullptr && *pTmp != '\0' ? pTmp : "/tmp") + "/ovds-nats-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

NatsServers::NatsServers(std::size_t nodes, std::string extraConfig, Routes routes)
    : m_extraConfig(std::move(extraConfig)), m_routes(routes), m_directory(MakePrivateDirectory()) {
    if (m_directory.empty()) {
        m_problem = "cannot make a temporary directory";
        return;
    }
    for (int attempt = 0; attempt < kAttempts && !m_started; ++attempt) {
        m_started = StartAll(nodes);
    }
}

NatsServers::~NatsServers() {
    m_nodes.clear();
    m_routeLinks.clear();
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

bool NatsServers::StartAll(std::size_t nodes) {
    // A node of an attempt that failed may have begun a store that names the old ports.
    m_nodes.clear();
    m_routeLinks.clear();
    for (const auto& entry : std::filesystem::directory_iterator(m_directory)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
    std::vector<NatsNodePorts> ports(nodes);
    std::vector<int> routes;
    for (NatsNodePorts& node : ports) {
        node.client = FreeLoopbackPort();
        node.monitor = FreeLoopbackPort();
        if (nodes > 1) {
            node.cluster = FreeLoopbackPort();
            routes.push_back(node.cluster);
        }
    }
    // Through proxies, node i reaches node j through the proxy (i, j) in front of j's port.
    std::vector<std::vector<int>> nodeRoutes(nodes, routes);
    std::vector<std::vector<LoopbackProxy*>> nodeLinks(nodes);
    if (m_routes == Routes::kThroughProxies && nodes > 1) {
        for (std::size_t i = 0; i < nodes; ++i) {
            nodeRoutes[i].clear();
            for (std::size_t j = 0; j < nodes; ++j) {
                if (i == j) {
                    continue;
                }
                m_routeLinks.push_back(std::make_unique<LoopbackProxy>(ports[j].cluster));
                if (!m_routeLinks.back()->Started()) {
                    m_problem = "cannot start a proxy for the routes";
                    return false;
                }
                nodeRoutes[i].push_back(m_routeLinks.back()->Port());
                nodeLinks[i].push_back(m_routeLinks.back().get());
                nodeLinks[j].push_back(m_routeLinks.back().get());
            }
        }
    }
    for (std::size_t i = 0; i < nodes; ++i) {
        m_nodes.push_back(std::make_unique<NatsServer>("n" + std::to_string(i), m_directory,
                                                       ports[i], nodeRoutes[i], m_extraConfig,
                                                       nodeLinks[i]));
        if (!m_nodes.back()->Start()) {
            m_problem = "cannot start " OVDS_NATS_SERVER;
            return false;
        }
    }
    for (const auto& node : m_nodes) {
        if (!node->AwaitHealthy(kHealthyWithin)) {
            m_problem = node->Name() + " did not become healthy; its log ends:\n" + node->LogTail();
            return false;
        }
    }
    return true;
}

std::string NatsServers::Urls() const {
    std::string urls;
    for (const auto& node : m_nodes) {
        urls += (urls.empty() ? "" : ",") + node->ClientUrl();
    }
    return urls;
}

}  // namespace vexa::support
