// SPDX-License-Identifier: MIT
// NatsSettings: what NdbObjectNatsKeyValue::Options ask for, with the defaults in place of values
// that mean nothing (a time or count of 0 or less), and the waits they give. Internal.
//
// A request for a value of N bytes waits requestWait plus N at the bandwidth floor; an operation
// sends its requests again for operationTimeout plus the same. The client's pings allow a value
// of kMaxValueBytes to cross at the floor before a ping queued behind it counts as lost, so the
// count of pings out is raised to cover that time with half a ping to spare.
//
// Thread safety: fixed after construction.
#pragma once

#include "NdbObjectNatsKeyValue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

struct NatsSettings {
    // Values above 8 MiB are refused: the server loses values of 32 MiB and more that it has
    // acknowledged, and its max_payload should stay at 8 MB or below.
    static constexpr std::size_t kMaxValueBytes = std::size_t{8} << 20;
    // What the header of a Put takes of the server's limits, which count header and value:
    // "NATS/1.0", the Put's identity (16 hex digits, a dash and a count of up to 20 digits) and
    // the revision it expects to replace (up to 20 digits), at most 123 bytes, rounded up.
    static constexpr std::size_t kPutHeaderBytes = 128;

    explicit NatsSettings(const NdbObjectNatsKeyValue::Options& options);

    // The time `bytes` take at the bandwidth floor, rounded up to whole milliseconds.
    std::chrono::milliseconds TransferTime(std::size_t bytes) const;
    // The longest a link may be silent before the client gives it up.
    std::chrono::milliseconds DeadLinkBound() const { return pingInterval * (maxPingsOut + 1); }

    std::vector<std::string> urls;  // without blanks; empty entries dropped
    int replicas;
    // Whether every server must speak TLS: a tls:// URL or any TLS file asks for it.
    bool tlsRequired;
    std::string caFile;
    std::string certificateFile;
    std::string keyFile;
    std::string credentialsFile;
    std::string token;
    std::chrono::milliseconds operationTimeout;
    std::chrono::milliseconds requestWait;
    std::uint64_t bandwidthFloor;
    std::chrono::milliseconds pingInterval;
    int maxPingsOut;
};

}  // namespace vexa
