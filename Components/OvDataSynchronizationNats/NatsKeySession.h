// NatsKeySession: one key of the library's NATS JetStream key-value bucket, over a connection of
// its own to a server or a cluster. Internal.
//
// Nothing connects at construction. Every operation first connects and opens the bucket while
// that has not succeeded yet, making the bucket when there is none, so a server that comes up
// later is found by a later operation. Each request waits at most kRequestWait for its answer; a
// request that timed out, found no responder, lost its connection or was told that JetStream is
// temporarily unavailable is sent again, after a pause that grows from 50 to 500 ms, until the
// operation's deadline (OperationDeadline: kRetryBudget from its start), so a Put cut off by a
// failover is either stored and acknowledged or reported as failed. Once connected, the client
// reconnects by itself, to any node it knows of.
//
// The bucket "OvDataSynchronization" keeps one value per key (history 1) of at most
// kMaxValueBytes, in file storage, with the replica count of the session that made it; a session
// that finds it made uses it as it is. A replicated bucket has direct gets turned off, by whichever
// session finds them on, so that every Get is answered by the stream's leader, which holds every
// acknowledged Put, and never by a follower that may still lack the latest.
//
// Thread safety: one thread at a time uses a session. The NATS client runs threads of its own
// behind it.
#pragma once

#include <nats/nats.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

class NatsKeySession {
public:
    using Clock = std::chrono::steady_clock;

    // Values above 8 MiB are refused: the server loses values of 32 MiB and more that it has
    // acknowledged, and its max_payload should stay at 8 MB or below.
    static constexpr std::size_t kMaxValueBytes = std::size_t{8} << 20;
    static constexpr std::chrono::milliseconds kRequestWait{2000};
    static constexpr std::chrono::seconds kRetryBudget{15};
    static const char kBucket[];

    struct Failure {
        enum Stage { kConnect, kBucket, kRequest };
        Stage stage = kRequest;
        std::string text;        // the NATS client's own words
        bool transient = false;  // another try might have succeeded, but time was up
    };

    enum class Wait { kNewer, kTimedOut, kFailed };

    // serverUrls: "nats://host:port", several separated by commas. natsKey: a valid NATS key.
    NatsKeySession(const std::string& serverUrls, int replicas, std::string natsKey);
    ~NatsKeySession();

    NatsKeySession(const NatsKeySession&) = delete;
    NatsKeySession& operator=(const NatsKeySession&) = delete;

    static Clock::time_point OperationDeadline() { return Clock::now() + kRetryBudget; }

    // Connects and opens the bucket unless done already.
    bool Open(Clock::time_point deadline, Failure& failure);

    // The largest value Put may store once Open has succeeded: kMaxValueBytes, or less where the
    // server's max_payload or the bucket's own limit is lower.
    std::size_t ValueLimit() const { return m_valueLimit; }

    // Stores `value` as the key's latest value; true, with its revision, once acknowledged. A Put
    // whose answer was lost is sent again only when a Get shows that the key does not hold it.
    bool Put(Clock::time_point deadline, const std::vector<char>& value, std::uint64_t& revision,
             Failure& failure);

    // The key's latest value and its revision; true with `found` false when it has none.
    bool Get(Clock::time_point deadline, std::vector<char>& value, std::uint64_t& revision,
             bool& found, Failure& failure);

    // Waits up to `timeout` for a value of the key above revision `after`. The watcher is made by
    // the first call and kept, so updates between calls wait in it; it tells only revisions, not
    // values. The client remakes a watcher that lost its place only after missed heartbeats,
    // some 10 s: so a watcher is also made anew, at once, when the connection has reconnected
    // (updates on the way were lost) or the bucket's stream has elected a new leader (the
    // watcher's consumer may have gone with the old one), which a wait looks at every second
    // without asking the servers anything. A watcher that fails is dropped and made anew by the
    // next call. While the cluster has no leader to make one, the wait times out.
    Wait AwaitRevisionAfter(std::uint64_t after, std::chrono::milliseconds timeout,
                            Failure& failure);

private:
    template <class T, void (*Destroy)(T*)>
    struct Destroyer {
        void operator()(T* p) const { Destroy(p); }
    };
    using Connection =
        std::unique_ptr<natsConnection, Destroyer<natsConnection, natsConnection_Destroy>>;
    using JetStream = std::unique_ptr<jsCtx, Destroyer<jsCtx, jsCtx_Destroy>>;
    using Store = std::unique_ptr<kvStore, Destroyer<kvStore, kvStore_Destroy>>;
    using Watcher = std::unique_ptr<kvWatcher, Destroyer<kvWatcher, kvWatcher_Destroy>>;
    using Subscription =
        std::unique_ptr<natsSubscription, Destroyer<natsSubscription, natsSubscription_Destroy>>;

    bool Connect(Failure& failure);
    bool OpenBucket(Clock::time_point deadline, Failure& failure);
    bool TuneBucket(Clock::time_point deadline, Failure& failure);
    // Sends `request` (a callable returning natsStatus) until it succeeds, fails for good or the
    // deadline comes; a connection closed for good is dropped, so the next operation connects anew.
    template <class Request>
    bool Retry(Clock::time_point deadline, Failure::Stage stage, Failure& failure, Request request);
    void Drop();
    bool MakeWatcher(Clock::time_point deadline, Failure& failure);
    bool WatcherMayHaveMissed();
    std::uint64_t Reconnects() const;

    // Fixed after construction.
    const std::vector<std::string> m_serverUrls;
    const int m_replicas;
    const std::string m_natsKey;

    // Made by Open, in this order, and dropped together when the connection is closed for good.
    Connection m_connection;
    JetStream m_jetStream;
    Store m_store;
    std::size_t m_valueLimit = 0;
    // Made by the first AwaitRevisionAfter, and anew when it may have missed an update.
    Subscription m_leaderElections;  // the JetStream advisories of the stream's new leaders
    std::uint64_t m_reconnectsAtWatch = 0;
    Watcher m_watcher;
};

}  // namespace vexa
