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
// making it with `replicas` replicas when it does not exist. Each operation gives up after 15 s:
// a request that times out or finds no leader (a node died and a new leader is being elected)
// is sent again until then, so a Write returns true only once the value is stored, and false
// with a warning when that could not be had in time. A Read after a Write that returned true, by
// any object on any node, gives that object or a newer one, never an older one. Failures issue
// one debug warning each (none when there is simply nothing to read, or a wait times out) and
// give the neutral result.
//
// The object owns its connection; the NATS client runs threads of its own behind it. Thread
// safety: one thread at a time uses a given object; objects are independent of one another.
#pragma once

#include "NdbObject.h"
#include "OvDataSynchronizationNatsExport.h"
#include "OwnerPtr.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vexa {

class NatsKeySession;

class OVDATASYNCHRONIZATIONNATS_EXPORT NdbObjectNatsKeyValue {
public:
    // The object of `key` on the NATS servers `serverUrls`: "nats://host:port", several separated
    // by commas (nodes of one cluster; the client also learns the others from the first it
    // reaches). `replicas` (1 to 5, at most the cluster's size) is used only if this object makes
    // the bucket. Connects to nothing yet.
    NdbObjectNatsKeyValue(const std::wstring& key, const std::string& serverUrls, int replicas = 1);
    // Closes the connection; the value stays in the bucket.
    ~NdbObjectNatsKeyValue();

    NdbObjectNatsKeyValue(const NdbObjectNatsKeyValue&) = delete;
    NdbObjectNatsKeyValue& operator=(const NdbObjectNatsKeyValue&) = delete;

    // Stores a copy of *pObject as the key's latest value; true once the servers have stored it.
    // Fails with a warning, before any request, when pObject is null or cannot be serialised;
    // with a warning naming the limit when the value would be too large; with a warning when
    // the servers cannot be reached or did not store it within 15 s.
    bool Write(const NdbObject* pObject);

    // A new object built from the key's latest value, or an empty pointer: silently when the key
    // has no value, with a warning when the value is damaged, not of this library, of another
    // key or of another database type, or cannot be fetched.
    OwnerPtr<NdbObject> Read();

    // Waits up to `timeout` for the key to take a value newer than any this object has read or
    // written, then reads the latest value as Read does; an empty pointer, silently, when none
    // came in time. For an object that has seen no value yet, the current one is newer. Woken by
    // a watcher that the first call starts and that lives as long as the object; it is made anew
    // within a second when a failover may have cost it an update. While the cluster has no
    // leader, the wait times out; it warns when the servers cannot be reached.
    OwnerPtr<NdbObject> WaitForNewer(std::chrono::milliseconds timeout);

private:
    OwnerPtr<NdbObject> ReadLatest(const char* pFunction);

    // Fixed after construction.
    const std::wstring m_key;
    OwnerPtr<NatsKeySession> m_opSession;  // never empty

    // The newest revision of the key that this object has written or read.
    std::uint64_t m_lastSeenRevision = 0;
};

}  // namespace vexa
