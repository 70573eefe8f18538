// SPDX-License-Identifier: MIT
// Loopback helpers for the servers the tests and benchmarks start: the address of a port on
// 127.0.0.1, a free TCP port, and one HTTP GET of a server's monitoring endpoint.
//
// Thread safety: no state.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string>

namespace vexa::support {

// 127.0.0.1:port, for bind() and connect().
sockaddr_in LoopbackAddress(int port);

// A TCP port on 127.0.0.1 that nobody listened on a moment ago (the kernel's pick for port 0).
// Another process may take it before the caller does: callers retry with new ports on a clash.
int FreeLoopbackPort();

// The body of `GET path` from 127.0.0.1:port, or nothing when the server does not answer within
// `timeout`.
std::optional<std::string> HttpGet(int port, const std::string& path,
                                   std::chrono::milliseconds timeout);

}  // namespace vexa::support
