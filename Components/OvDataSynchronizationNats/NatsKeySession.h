// SPDX-License-Identifier: MIT
// NatsKeySession: one key of the library's NATS JetStream key-value bucket, over a connection of
// its own to a server or a cluster. Internal.
//
// Nothing connects at construction. Every operation first connects and opens the bucket while
// that has not succeeded yet, making the bucket when there is none, so a server that comes up
// later is found by a later operation. A request waits for its answer at most the settings'
// request wait plus the time its value takes at the bandwidth floor (a Get, whose value's size is
// known only once it has come, as GetOnce says); one that timed out, found no
// responder, lost its connection or was told that JetStream is temporarily unavailable is sent
// again, after a pause that grows from 50 to 500 ms, until the operation's deadline
// (OperationDeadline), so a Put cut off by a failover is either stored and acknowledged or
// reported as failed. Once connected, the client pings its server and gives up one that stops
// answering (NatsSettings::DeadLinkBound) for any other node it knows of. A node that answers
// pings but whose JetStream requests have gone unanswered for a whole request wait (a node cut
// off from the rest of its cluster) is given up too: the session connects anew, to the other
// nodes first. While the client is reconnecting by itself no request is sent, so that no call
// waits behind a reconnect's handshake past its deadline; a first connection gets at most the
// time left to its operation.
//
// Every Put expects the key's latest revision to be the newest one the session knows of, so the
// servers refuse a copy that arrives after another value was stored. All copies of one Put carry
// the same expectation until a refusal shows that none of them can be stored any more (the key
// has moved past it, and revisions never come back); so a copy delivered late is never stored
// over a value it did not mean to replace. Every copy of one Put also carries one identity, the
// Put's JetStream message ID: the servers answer a copy sent again after its first was stored
// (within their duplicate window of 2 minutes) as a duplicate of that first, and a refusal whose
// latest value carries the identity is the Put's own; so one Put is never stored twice.
//
// On a replicated bucket every Get is confirmed by the majority: the session asks the leader to
// store a message that can never be stored (it expects a last message ID that no value has) while
// expecting the key's revision to be the one the Get found. Only a leader whose proposals the
// majority commits answers it, and refuses it either at once, naming a newer revision (the Get is
// made again), or, once the majority has committed it, for its message ID: then the Get's revision
// was still the key's latest after the Get was answered. A leader cut off from the majority never
// answers it.
//
// The bucket "OvDataSynchronization" keeps one value per key (history 1) of at most
// kMaxValueBytes, in file storage, with the replica count of the session that made it; a session
// that finds it made uses it as it is. A replicated bucket has direct gets turned off, by whichever
// session finds them on, so that every Get is answered by the stream's leader, which holds every
// acknowledged Put, and never by a follower that may still lack the latest. A session that finds
// the bucket gone makes it again with the same settings; one that finds it made anew (its
// creation time changed) starts over with it and changes BucketStamp.
//
// Thread safety: one thread at a time uses a session. The NATS client runs threads of its own
// behind it.
#pragma once

#include "NatsSettings.h"

#include <nats/nats.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

class NatsKeySession {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxValueBytes = NatsSettings::kMaxValueBytes;
    // The largest value with the default limits: kMaxValueBytes less what a Put's header takes.
    static constexpr std::size_t kLargestValue = kMaxValueBytes - NatsSettings::kPutHeaderBytes;
    static const char kBucket[];

    struct Failure {
        enum Stage { kConnect, kBucket, kRequest };
        Stage stage = kRequest;
        std::string text;        // the NATS client's or the server's own words
        bool transient = false;  // another try might have succeeded, but time was up
    };

    template <class T, void (*Destroy)(T*)>
    struct Destroyer {
        void operator()(T* p) const { Destroy(p); }
    };

    // A value as the servers sent it, read where the client received it.
    class Value {
    public:
        const char* Data() const;
        std::size_t Size() const;
        std::uint64_t Revision() const { return m_revision; }

    private:
        friend class NatsKeySession;
        std::unique_ptr<natsMsg, Destroyer<natsMsg, natsMsg_Destroy>> m_message;
        std::uint64_t m_revision = 0;
    };

    enum class Wait { kNewer, kTimedOut, kFailed };

    // natsKey: a valid NATS key. `confirmReads` false leaves the majority's confirmation of Gets
    // out, for the benchmark that measures what it costs; the library always confirms.
    NatsKeySession(const NdbObjectNatsKeyValue::Options& options, std::string natsKey,
                   bool confirmReads = true);
    ~NatsKeySession();

    NatsKeySession(const NatsKeySession&) = delete;
    NatsKeySession& operator=(const NatsKeySession&) = delete;

    const NatsSettings& Settings() const { return m_settings; }
    // The deadline of an operation that begins now and moves a value of `valueBytes`.
    Clock::time_point OperationDeadline(std::size_t valueBytes) const;

    // Connects and opens the bucket unless done already.
    [[nodiscard]] bool Open(Clock::time_point deadline, Failure& failure);

    // The largest value Put may store once Open has succeeded: kLargestValue, or less where the
    // server's max_payload or the bucket's own limit is lower (each less a Put's header).
    std::size_t ValueLimit() const { return m_valueLimit; }

    // The creation time of the bucket the session uses, in nanoseconds since the epoch as the
    // servers tell it; 0 before the bucket was opened. It changes when the session finds that
    // the bucket was made anew, and revisions of the key then start again.
    std::int64_t BucketStamp() const { return m_bucketStamp; }

    // Stores the `size` bytes at pData as the key's latest value; true, with its revision, once
    // acknowledged.
    [[nodiscard]] bool Put(Clock::time_point deadline, const char* pData, std::size_t size,
                           std::uint64_t& revision, Failure& failure);

    // The key's latest value; true with `found` false when it has none.
    [[nodiscard]] bool Get(Clock::time_point deadline, Value& value, bool& found, Failure& failure);

    // Asks the servers whether the bucket is still the one the session opened: makes it again
    // when it is gone and opens the new one when another was made meanwhile (BucketStamp changes).
    [[nodiscard]] bool CheckBucket(Clock::time_point deadline, Failure& failure);

    // Whether the bucket has more than one replica, once opened.
    bool Replicated() const { return m_replicas > 1; }

    // Waits until `end` for the key to have a revision above `after` in the bucket of stamp
    // `bucket` (any revision, once the bucket is another), or a newer revision than `after` to be
    // known already (a Put refused by another's value tells it). The watcher is made by the first
    // call and kept, so updates between calls wait in it; it tells only revisions, not values.
    // The client remakes a watcher that lost its place only after missed heartbeats, some 10 s:
    // so a watcher is also made anew, at once, when the connection has reconnected (updates on
    // the way were lost) or the bucket's stream has elected a new leader (the watcher's consumer
    // may have gone with the old one), which a wait looks at every second without asking the
    // servers anything. While the servers cannot be reached, the bucket is gone or the watcher
    // cannot be made, it tries again, pausing from 50 ms up to 1 s, until `end`: kFailed, with
    // the last failure, when no watcher worked at the end.
    Wait AwaitRevisionAfter(std::uint64_t after, std::int64_t bucket, Clock::time_point end,
                            Failure& failure);

private:
    using Connection =
        std::unique_ptr<natsConnection, Destroyer<natsConnection, natsConnection_Destroy>>;
    using JetStream = std::unique_ptr<jsCtx, Destroyer<jsCtx, jsCtx_Destroy>>;
    using Store = std::unique_ptr<kvStore, Destroyer<kvStore, kvStore_Destroy>>;
    using Watcher = std::unique_ptr<kvWatcher, Destroyer<kvWatcher, kvWatcher_Destroy>>;
    using Subscription =
        std::unique_ptr<natsSubscription, Destroyer<natsSubscription, natsSubscription_Destroy>>;
    using StreamInfo = std::unique_ptr<jsStreamInfo, Destroyer<jsStreamInfo, jsStreamInfo_Destroy>>;

    struct Attempt;
    struct LinkState;

    // Connects to `urls` in this order (in a random order when `shuffle`), each server given
    // what is left until `deadline`, shared among them, but at most the client's usual wait.
    [[nodiscard]] bool Connect(Clock::time_point deadline, const std::vector<std::string>& urls,
                               bool shuffle, Failure& failure);
    // Gives up the server whose JetStream requests have gone unanswered since m_unansweredSince
    // for a whole request wait, connecting to the others first (the server given up last). The
    // old connection stays when no other server can be reached.
    void MoveAwayIfUnanswered(Clock::time_point deadline);
    // Notes a request that went unanswered (timed out, found nobody, or JetStream had no leader)
    // or a JetStream answer that shows the servers' majority at work.
    void Unanswered();
    void Answered() { m_unansweredSince.reset(); }
    // Waits, until `deadline`, while the client is reconnecting by itself; false when it still is.
    [[nodiscard]] bool AwaitLink(Clock::time_point deadline) const;
    // Opens the bucket, making it when there is none, and tunes it.
    [[nodiscard]] bool OpenBucket(Clock::time_point deadline, Failure& failure);
    Attempt MakeBucket(Clock::time_point deadline);
    // Turns direct gets off on a replicated bucket and takes in what `info` tells of it.
    [[nodiscard]] bool TuneBucket(Clock::time_point deadline, StreamInfo& info, Failure& failure);
    Attempt FetchStreamInfo(Clock::time_point deadline, StreamInfo& info);
    // Sends `request` (a callable returning an Attempt) until it succeeds, fails for good or the
    // deadline comes; a connection closed for good is dropped, so the next operation connects anew.
    template <class Request>
    [[nodiscard]] bool Retry(Clock::time_point deadline, Failure::Stage stage, Failure& failure,
                             Request request);
    Attempt PublishOnce(Clock::time_point deadline, const char* pData, std::size_t size,
                        std::uint64_t expected, const std::string& identity,
                        std::uint64_t& revision, bool& duplicate);
    Attempt GetOnce(Clock::time_point deadline, Value& value, bool& found);
    // Asks the majority whether `revision` (0: none) is still the key's latest: Ok when it is;
    // JSStreamWrongLastSequenceErr, with the newer revision learnt, when it is not.
    Attempt ConfirmOnce(Clock::time_point deadline, std::uint64_t revision);
    // Whether the key's latest value, at revision `revision`, is the Put of `identity`.
    [[nodiscard]] bool HoldsPut(Clock::time_point deadline, const std::string& identity,
                                std::uint64_t revision);
    // Records a revision of the key that the servers told of; a revision below the newest known
    // one means the bucket may be another: CheckBucket, and while that fails, the revision waits
    // for ExplainRevision.
    void Learn(Clock::time_point deadline, std::uint64_t revision);
    // Learns again the revision that Learn kept aside, if any, once more asking whose it is.
    void ExplainRevision(Clock::time_point deadline);
    void Drop();
    // Closes `connection` and, once its callbacks are done with it, deletes its link state.
    static void CloseConnection(Connection& connection, LinkState* pLink);
    [[nodiscard]] Attempt MakeWatcher();
    // Whether the watcher may have missed an update; `bucketChanged` when the stream was deleted
    // or made since it was made.
    [[nodiscard]] bool WatcherMayHaveMissed(bool& bucketChanged);
    struct ConnectionCounts {
        std::uint64_t inBytes = 0;
        std::uint64_t reconnects = 0;
    };
    // What the connection has received, as the client counts it.
    ConnectionCounts Counts() const;
    // How often the connection has reconnected, as the client's callbacks told.
    std::uint64_t Reconnects() const;
    jsOptions RequestOptions(Clock::time_point deadline, std::chrono::milliseconds wait) const;

    const NatsSettings m_settings;
    const std::string m_natsKey;
    const std::string m_subject;  // the key's subject in the bucket's stream
    const bool m_confirmReads;
    // Random, so that the identities of its Puts and confirmations are the session's own.
    const std::string m_identityPrefix;
    std::uint64_t m_puts = 0;  // Puts begun, for their identities

    // Made by Open, in this order, and dropped together when the connection is closed for good.
    // The connection's link state is told by the client's callbacks, and lives until its last.
    LinkState* m_pLink = nullptr;
    Connection m_connection;
    JetStream m_jetStream;
    bool m_bucketOpen = false;
    std::uint64_t m_reconnectsAtCheck = 0;  // the connection's reconnects when last looked at
    std::size_t m_valueLimit = 0;
    bool m_directGets = false;  // whether Gets may be answered by any replica
    int m_replicas = 0;
    // Since when JetStream requests have gone unanswered, without an answer in between.
    std::optional<Clock::time_point> m_unansweredSince;
    std::int64_t m_bucketStamp = 0;
    // The newest revision of the key in this bucket that the servers told of, by any answer.
    std::uint64_t m_latestKnown = 0;
    // The newest revision told of below m_latestKnown whose bucket a check could not yet name
    // (0: none): it may be the first of a bucket made anew, which a watcher tells only once.
    std::uint64_t m_unexplainedRevision = 0;
    // The largest value the session has put or got, and whether the last Get ran out of time
    // while a value was arriving: what a Get waits for (GetOnce).
    std::size_t m_largestValue = 0;
    bool m_slowGets = false;
    // Made by the first AwaitRevisionAfter, and anew when it may have missed an update.
    // The JetStream advisories of the bucket's stream: new leaders, deletion, creation, updates.
    Subscription m_streamEvents;
    std::uint64_t m_reconnectsAtWatch = 0;
    Watcher m_watcher;
};

}  // namespace vexa
