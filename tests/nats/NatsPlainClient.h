// SPDX-License-Identifier: MIT
// NatsPlainClient: a plain NATS client beside the library, as another program on the same servers
// would be. It puts raw bytes under a key of the library's bucket and asks JetStream about the
// bucket's stream.
//
// Not thread safe: one thread uses a client.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

class NatsPlainClient {
public:
    // Connects to `urls` (separated by commas); the test fails when it cannot.
    explicit NatsPlainClient(const std::string& urls);
    ~NatsPlainClient();

    NatsPlainClient(const NatsPlainClient&) = delete;
    NatsPlainClient& operator=(const NatsPlainClient&) = delete;

    // Makes the library's bucket as a plain client makes one: the client's defaults (direct gets
    // on, no limit on values) and `replicas` replicas; with `keepEveryValue`, the bucket's stream
    // then keeps every value of a key, not only its latest (History).
    [[nodiscard]] bool MakeBucket(int replicas, bool keepEveryValue = false);
    [[nodiscard]] bool DeleteBucket();

    // Stores `bytes` under `natsKey` in the library's bucket, which must exist.
    [[nodiscard]] bool Put(const std::string& natsKey, const std::vector<char>& bytes);

    struct StreamState {
        std::string leader;                 // the server_name of the node that leads it
        std::vector<std::string> caughtUp;  // followers that are current, with no lag
        bool allowDirect = false;           // whether followers may answer reads
        std::uint64_t messages = 0;         // the values it holds, one per key
        std::uint64_t lastSequence = 0;     // the revision of the latest value of any key
        std::int64_t consumers = 0;         // its consumers, each object's watcher among them
    };
    // The state of the bucket's stream as its leader tells it; false when nobody answers.
    [[nodiscard]] bool GetStreamState(StreamState& state);
    // Whether the node `name` leads the bucket's stream or is a follower that is current, as the
    // stream's leader tells it. Ask through a node other than `name`: a node that was cut off or
    // frozen takes itself for the leader until it hears of its successor.
    bool HasCaughtUp(const std::string& name);

    // Every value the bucket keeps of `natsKey`, oldest first; nothing when they cannot be had.
    std::optional<std::vector<std::vector<char>>> History(const std::string& natsKey);

private:
    natsConnection* m_pConnection = nullptr;
    jsCtx* m_pJetStream = nullptr;
};

}  // namespace vexa
