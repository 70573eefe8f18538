// SPDX-License-Identifier: MIT
// `ovds-demo write --nats URLS` and `ovds-demo read --nats URLS`: the same exchange through a
// NATS JetStream key-value bucket (NdbObjectNatsKeyValue), between processes on any machines that
// reach the servers.
//
// write stores the object in the bucket and returns at once: the bucket keeps it, so there is no
// reader to wait for. read takes the latest object of the key, or waits for one through the
// bucket's watcher until its --wait ends.
#pragma once

#include "ExchangeCommands.h"

#include <CLI/CLI.hpp>

namespace vexa::demo {

// --nats URLS, --replicas N, and the TLS and credentials files --nats-ca, --nats-cert,
// --nats-key and --nats-creds.
void AddNatsOptions(CLI::App& command, NatsTarget& target);

// 0 once the servers have stored the object; 1 when the write failed.
int RunNatsWriteCommand(const WriteOptions& options);
// 0 with the object printed; 1 when none came within the wait or it could not be read.
int RunNatsReadCommand(const ReadOptions& options);

}  // namespace vexa::demo
