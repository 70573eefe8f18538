// SPDX-License-Identifier: MIT
#include "NatsSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vexa {

namespace {

// The URLs of a comma-separated list, each without the blanks around it; empty entries dropped.
std::vector<std::string> SplitUrls(const std::string& serverUrls) {
    std::vector<std::string> urls;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(serverUrls.find(',', start), serverUrls.size());
        const std::size_t first = serverUrls.find_first_not_of(" \t", start);
        if (first < end) {
            const std::size_t last = serverUrls.find_last_not_of(" \t", end - 1);
            urls.push_back(serverUrls.substr(first, last - first + 1));
        }
        if (end == serverUrls.size()) {
            return urls;
        }
        start = end + 1;
    }
}

bool IsTlsUrl(const std::string& url) {
    const std::string scheme = "tls://";
    return url.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

template <class T>
T OrDefault(T value, T fallback) {
    return value > T{} ? value : fallback;
}

}  // namespace

NatsSettings::NatsSettings(const NdbObjectNatsKeyValue::Options& options)
    : urls(SplitUrls(options.serverUrls)),
      replicas(options.replicas),
      tlsRequired(!options.caFile.empty() || !options.certificateFile.empty() ||
                  !options.keyFile.empty()),
      caFile(options.caFile),
      certificateFile(options.certificateFile),
      keyFile(options.keyFile),
      credentialsFile(options.credentialsFile),
      token(options.token) {
    const NdbObjectNatsKeyValue::Options defaults;
    tlsRequired = tlsRequired || std::any_of(urls.begin(), urls.end(), IsTlsUrl);
    operationTimeout = OrDefault(options.operationTimeout, defaults.operationTimeout);
    requestWait = OrDefault(options.requestWait, defaults.requestWait);
    bandwidthFloor = OrDefault(options.bandwidthFloor, defaults.bandwidthFloor);
    pingInterval = OrDefault(options.pingInterval, defaults.pingInterval);
    const double largestCrossing = static_cast<double>(TransferTime(kMaxValueBytes).count()) /
                                   static_cast<double>(pingInterval.count());
    maxPingsOut = std::max(OrDefault(options.maxPingsOut, defaults.maxPingsOut),
                           static_cast<int>(std::ceil(largestCrossing + 0.5)));
}

std::chrono::milliseconds NatsSettings::TransferTime(std::size_t bytes) const {
    const std::uint64_t scaled = static_cast<std::uint64_t>(bytes) * 1000;
    const std::uint64_t milliseconds = scaled / bandwidthFloor + (scaled % bandwidthFloor != 0);
    return std::chrono::milliseconds(milliseconds);
}

}  // namespace vexa
