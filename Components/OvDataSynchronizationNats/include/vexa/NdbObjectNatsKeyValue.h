// SPDX-License-Identifier: MIT
// NdbObjectNatsKeyValue: hands one database object from process to process, on one machine or
// several, through a key of a NATS JetStream key-value bucket.
//
// Objects made with the same key and servers of the same NATS system, in any process on any
// machine, share one value: the latest object written under the key. Write stores a copy of an
// object as that value; Read builds a new object from it for its caller and consumes nothing;
// WaitForNewer waits, through a watcher, for a value newer than any this object has seen. The
// value outlives every process: it stays in the bucket, on every replica, until the next Write.
//
// The value is the object's bytes as IDbObjectArchiveUtils::StoreDbObject produced them
// (checksummed), followed by the wide key they were written under, so a value damaged, written
// by another program or under another key is refused, never read as an object. Values take at
// most 8 MiB (less when the server's max_payload is lower). Keys are any wide text: each is
// stored under a NATS key made of a readable part and a SHA-256 of the whole key.
//
// The first operation connects to one of the servers and opens the bucket "OvDataSynchronization",
// making it with `replicas` replicas when it does not exist; a later operation that finds it gone
// (a server restarted with an empty store) makes it again with the same settings. Each request
// waits for its answer at most Options::requestWait plus the time its value takes at
// Options::bandwidthFloor, and is sent again, until the operation's time is up, when it timed
// out, found no leader (a node died or froze and a new leader is being elected) or lost its
// connection. A Write carries the revision it means to replace, so that a copy of it that a
// frozen server or a stalled link delivers late is refused rather than stored over a newer value:
// a Write returns true only once its value is stored, and a value acknowledged to any writer is
// never replaced by an older Write; every copy of one Write carries one identity, so that it is
// stored once however often it is sent. A Read, and the object WaitForNewer returns, by any
// object on any node, is never older than an object whose Write had returned true before the
// call began: on a replicated bucket the cluster's majority confirms every read, so that a node
// cut off from the others cannot answer with an old value. A link that stops answering pings (a
// frozen server, a stalled network), or a server whose JetStream requests go unanswered (a node
// cut off from its cluster), is given up within a few seconds for another server.
// Failures issue one debug warning each (none when there is simply nothing to read, or a wait
// times out; WaitForNewer one per outage) and give the neutral result.
//
// The object owns its connection; the NATS client runs threads of its own behind it. Thread
// safety: one thread at a time uses a given object; objects are independent of one another.
#pragma once

#include "NdbObject.h"
#include "OvDataSynchronizationNatsExport.h"
#include "OwnerPtr.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa {

class NatsKeySession;

class OVDATASYNCHRONIZATIONNATS_EXPORT NdbObjectNatsKeyValue {
public:
    // How an object reaches the servers and how long it waits for them. A time or count of 0 or
    // less, or an empty URL list, takes the default (none for the URLs: operations then fail).
    struct Options {
        // "nats://host:port" or "tls://host:port", several separated by commas (nodes of one
        // cluster; the client also learns the others from the first it reaches). A URL may carry
        // "user:password@" before the host. A tls:// URL makes TLS required of every server.
        std::string serverUrls;
        // 1 to 5, at most the cluster's size; used only if this object makes the bucket.
        int replicas = 1;
        // TLS, required of every server once any of these is given. PEM files: the authorities
        // that sign the servers' certificates (empty: the system's), and this client's
        // certificate chain and private key for servers that ask for one.
        std::string caFile;
        std::string certificateFile;
        std::string keyFile;
        // Authentication besides a user and password in a URL: a NATS .creds file (user JWT and
        // NKey seed) or a token. Neither is ever shown in a warning.
        std::string credentialsFile;
        std::string token;
        // An operation sends its requests again for this long, plus the time its value takes at
        // the bandwidth floor, before it fails.
        std::chrono::milliseconds operationTimeout{15000};
        // One request waits this long for its answer, plus the time its value takes at the floor.
        std::chrono::milliseconds requestWait{2000};
        // Bytes per second the slowest link to the servers carries at least.
        std::uint64_t bandwidthFloor = 2000000;
        // The client pings its server this often; a server that leaves more pings than
        // maxPingsOut unanswered is given up for another, within pingInterval * (maxPingsOut + 1).
        // maxPingsOut is raised where needed so that the largest value crosses at the floor
        // before a ping behind it counts as lost.
        std::chrono::milliseconds pingInterval{1000};
        int maxPingsOut = 5;
    };

    // The object of `key` on the NATS servers `serverUrls` (as Options::serverUrls), with
    // `replicas` replicas should it make the bucket, and the other options' defaults. Connects
    // to nothing yet.
    NdbObjectNatsKeyValue(const std::wstring& key, const std::string& serverUrls, int replicas = 1);
    // The object of `key` as `options` say. Connects to nothing yet.
    NdbObjectNatsKeyValue(const std::wstring& key, const Options& options);
    // Closes the connection; the value stays in the bucket.
    ~NdbObjectNatsKeyValue();

    NdbObjectNatsKeyValue(const NdbObjectNatsKeyValue&) = delete;
    NdbObjectNatsKeyValue& operator=(const NdbObjectNatsKeyValue&) = delete;

    // Stores a copy of *pObject as the key's latest value; true once the servers have stored it.
    // Fails with a warning, before any request, when pObject is null or cannot be serialised;
    // with a warning naming the limit when the value would be too large; with a warning when
    // the servers cannot be reached or did not store it within the operation's time. A Write
    // reported failed after a time-out may still be stored by a server that held its copy, but
    // only over the value it was meant to replace, never over a newer one.
    bool Write(const NdbObject* pObject);

    // A new object built from the key's latest value, or an empty pointer: silently when the key
    // has no value, with a warning when the value is damaged, not of this library, of another
    // key or of another database type, or cannot be fetched.
    OwnerPtr<NdbObject> Read();

    // Waits up to `timeout` for the key to take a value strictly newer than any this object has
    // read or written, then reads it as Read does; an empty pointer, silently, when none came in
    // time. For an object that has seen no value yet, the current one is newer. Woken by a
    // watcher that the first call starts and that lives as long as the object; it is made anew
    // when a failover may have cost it an update. While the servers cannot be reached or the
    // watcher cannot be made, it tries again, with growing pauses, until the time-out, and warns
    // once for each such outage: at once when the failure is not one that passes (a refusal),
    // and after the operation time-out of failures that pass (no leader, no answer). Returns
    // within `timeout` and 0.5 s; once a newer value has come, its fetch may take 0.25 s and the
    // time the largest value it has read takes at the bandwidth floor beyond that. A bucket
    // deleted meanwhile is made again (or the one made anew is opened), with one warning.
    OwnerPtr<NdbObject> WaitForNewer(std::chrono::milliseconds timeout);

private:
    OwnerPtr<NdbObject> ReadLatest(const char* pFunction, bool strictlyNewer,
                                   std::chrono::steady_clock::time_point deadline);
    // Called after every answer of the servers: when the session found the bucket made anew
    // since this object last saw it, warns once from `pFunction` and forgets the revisions seen.
    void NoticeRenewedBucket(const char* pFunction);

    const std::wstring m_key;
    const OwnerPtr<NatsKeySession> m_opSession;  // never empty

    // The newest revision of the key that this object has written or read, and the bucket it
    // belongs to (its creation time; 0 before any).
    std::uint64_t m_lastSeenRevision = 0;
    std::int64_t m_lastSeenBucket = 0;
    // The largest value this object has read, for the time WaitForNewer gives its fetch.
    std::size_t m_largestRead = 0;
    // An outage of WaitForNewer: calls that ended with no working watcher since m_outageSince,
    // and whether it has been warned of.
    bool m_inOutage = false;
    std::chrono::steady_clock::time_point m_outageSince;
    bool m_outageWarned = false;
};

}  // namespace vexa
