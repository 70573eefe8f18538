// SPDX-License-Identifier: MIT
// The NATS exchange's round trips beside the segment's: the same objects, a writer process and a
// reader process taking turns, through one nats-server that the benchmark starts on a loopback
// port of its own, with its store in a private temporary directory.
#pragma once

#include "BenchSettings.h"

#include <cstddef>
#include <string>

namespace vexa::bench {

// Registers "process/<size>/nats" for objects of 64 B, 4 KiB and 1 MiB, and
// "process/<size>/nats-raw" for the NATS client's own Put and Get of a blob of that size; and
// "nats-r3/<size>/get" and "nats-r3/<size>/get-unconfirmed", the library's Gets alone on a bucket
// of three replicas, with and without the majority's confirmation. The server, and the cluster,
// start with the first benchmark that needs them and stop when the program ends.
void RegisterNatsExchangeBenchmarks(const BenchSettings& settings);

// The reader child of those benchmarks: `target` is "<mode>:<key>@<server URL>", where mode
// "library" reads through NdbObjectNatsKeyValue and "raw" through the client's kvStore_Get.
int ServeNatsReads(const std::string& target, std::size_t size);

}  // namespace vexa::bench
