// SPDX-License-Identifier: MIT
// `ovds-demo write` and `ovds-demo read`: two processes, usually in two terminals, exchanging
// one database object through NdbObjectSharedMemory.
//
// write stores the object under a key and keeps it alive (its NdbObjectSharedMemory attached)
// until a reader has attached or the hold ends: the segment lives only while some process is
// attached to it. read waits for an object under the key and prints its fields.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace vexa::demo {

// Where `--nats` points the exchange: empty urls for the shared-memory segment. The files are
// those of NdbObjectNatsKeyValue::Options, empty when not given.
struct NatsTarget {
    std::string urls;
    int replicas = 1;
    std::string caFile;
    std::string certificateFile;
    std::string keyFile;
    std::string credentialsFile;
};

struct WriteOptions {
    std::string key;
    std::vector<std::string> fields;
    int blobMib = 0;
    double holdSeconds = 60;
    NatsTarget nats;
};

struct ReadOptions {
    std::string key;
    double waitSeconds = 10;
    NatsTarget nats;
};

// The moment `seconds` from now: the end of a command's wait or hold.
std::chrono::steady_clock::time_point DeadlineAfter(double seconds);

void AddWriteOptions(CLI::App& command, WriteOptions& options);
void AddReadOptions(CLI::App& command, ReadOptions& options);

// 0 once a reader has attached; 1 when the write failed or no reader came within the hold.
int RunWriteCommand(const WriteOptions& options);
// 0 with the object printed; 1 when no object came within the wait.
int RunReadCommand(const ReadOptions& options);

}  // namespace vexa::demo
