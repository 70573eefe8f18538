// SPDX-License-Identifier: MIT
#include "NatsPlainClient.h"

#include "NatsKeySession.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vexa {

// A failed EXPECT_EQ does not end the constructor: the test is marked failed but runs on. When
// connecting fails, the JetStream step is skipped and its context stays null.
NatsPlainClient::NatsPlainClient(const std::string& urls) {
    natsStatus status = natsConnection_ConnectTo(&m_pConnection, urls.c_str());
    if (status == NATS_OK) {
        status = natsConnection_JetStream(&m_pJetStream, m_pConnection, nullptr);
    }
    EXPECT_EQ(status, NATS_OK) << "plain client: " << natsStatus_GetText(status);
}

NatsPlainClient::~NatsPlainClient() {
    // The context was made from the connection, so it goes first.
    jsCtx_Destroy(m_pJetStream);
    natsConnection_Destroy(m_pConnection);
}

bool NatsPlainClient::MakeBucket(int replicas, bool keepEveryValue) {
    kvConfig config;
    kvConfig_Init(&config);
    config.Bucket = NatsKeySession::kBucket;
    config.Replicas = replicas;
    kvStore* pStore = nullptr;
    natsStatus status = js_CreateKeyValue(&pStore, m_pJetStream, &config);
    // Frees only the client's handle; the bucket stays on the server.
    kvStore_Destroy(pStore);
    if (status != NATS_OK || !keepEveryValue) {
        return status == NATS_OK;
    }
    // JetStream keeps a key-value bucket as a stream named KV_ plus the bucket's name, so its
    // limits can be changed there.
    const std::string stream = std::string("KV_") + NatsKeySession::kBucket;
    jsStreamInfo* pInfo = nullptr;
    status = js_GetStreamInfo(&pInfo, m_pJetStream, stream.c_str(), nullptr, nullptr);
    jsStreamInfo* pUpdated = nullptr;
    if (status == NATS_OK) {
        // -1 means no limit, which a bucket's own history setting cannot express. The rest of the
        // configuration goes back as the server gave it, because an update carries the whole
        // configuration.
        pInfo->Config->MaxMsgsPerSubject = -1;
        status = js_UpdateStream(&pUpdated, m_pJetStream, pInfo->Config, nullptr, nullptr);
    }
    jsStreamInfo_Destroy(pUpdated);
    jsStreamInfo_Destroy(pInfo);
    return status == NATS_OK;
}

bool NatsPlainClient::DeleteBucket() {
    return js_DeleteKeyValue(m_pJetStream, NatsKeySession::kBucket) == NATS_OK;
}

bool NatsPlainClient::Put(const std::string& natsKey, const std::vector<char>& bytes) {
    kvStore* pStore = nullptr;
    // The bucket is looked up for every Put, so no handle outlives a bucket that is deleted and
    // made again.
    natsStatus status = js_KeyValue(&pStore, m_pJetStream, NatsKeySession::kBucket);
    std::uint64_t revision = 0;
    if (status == NATS_OK) {
        status = kvStore_Put(&revision, pStore, natsKey.c_str(), bytes.data(),
                             static_cast<int>(bytes.size()));
    }
    kvStore_Destroy(pStore);
    return status == NATS_OK;
}

bool NatsPlainClient::GetStreamState(StreamState& state) {
    jsStreamInfo* pInfo = nullptr;
    const std::string stream = std::string("KV_") + NatsKeySession::kBucket;
    if (js_GetStreamInfo(&pInfo, m_pJetStream, stream.c_str(), nullptr, nullptr) != NATS_OK) {
        return false;
    }
    // Clears what an earlier call left, so that followers do not pile up in caughtUp when a caller
    // polls with the same object. On failure the caller's state is untouched.
    state = StreamState();
    state.allowDirect = pInfo->Config->AllowDirect;
    state.messages = pInfo->State.Msgs;
    state.lastSequence = pInfo->State.LastSeq;
    state.consumers = pInfo->State.Consumers;
    // An unclustered server may give no cluster information; leader and caughtUp then stay empty.
    if (const jsClusterInfo* pCluster = pInfo->Cluster) {
        state.leader = pCluster->Leader != nullptr ? pCluster->Leader : "";
        // Replicas lists the peers other than the leader, so a healthy stream of three replicas
        // gives two names.
        for (int i = 0; i < pCluster->ReplicasLen; ++i) {
            const jsPeerInfo* pPeer = pCluster->Replicas[i];
            if (pPeer->Current && !pPeer->Offline && pPeer->Lag == 0) {
                state.caughtUp.emplace_back(pPeer->Name);
            }
        }
    }
    jsStreamInfo_Destroy(pInfo);
    return true;
}

bool NatsPlainClient::HasCaughtUp(const std::string& name) {
    StreamState state;
    // The leader is never in caughtUp and needs its own comparison. A failed query counts as not
    // caught up.
    return GetStreamState(state) &&
           (state.leader == name ||
            std::count(state.caughtUp.begin(), state.caughtUp.end(), name) == 1);
}

// Looks up the key's last message first, then reads from the oldest up to that sequence, so it
// knows where to stop without waiting for a time-out. With messages at 3, 7 and 9, last is 9 and
// the loop ends after the third. A key without messages gives nothing.
std::optional<std::vector<std::vector<char>>> NatsPlainClient::History(const std::string& natsKey) {
    const std::string stream = std::string("KV_") + NatsKeySession::kBucket;
    const std::string subject = std::string("$KV.") + NatsKeySession::kBucket + "." + natsKey;
    natsMsg* pLast = nullptr;
    if (js_GetLastMsg(&pLast, m_pJetStream, stream.c_str(), subject.c_str(), nullptr, nullptr) !=
        NATS_OK) {
        return std::nullopt;
    }
    const std::uint64_t last = natsMsg_GetSequence(pLast);
    natsMsg_Destroy(pLast);
    jsSubOptions options;
    jsSubOptions_Init(&options);
    // An ordered consumer delivers in stream order and starts over by itself after a gap.
    options.Ordered = true;
    options.Config.DeliverPolicy = js_DeliverAll;
    natsSubscription* pSubscription = nullptr;
    // Every value is kept for the reader, however many wait: none is dropped as too many.
    if (js_SubscribeSync(&pSubscription, m_pJetStream, subject.c_str(), nullptr, &options,
                         nullptr) != NATS_OK ||
        natsSubscription_SetPendingLimits(pSubscription, -1, -1) != NATS_OK) {
        natsSubscription_Destroy(pSubscription);
        return std::nullopt;
    }
    std::optional<std::vector<std::vector<char>>> values{std::in_place};
    for (std::uint64_t seq = 0; seq < last;) {
        natsMsg* pMessage = nullptr;
        jsMsgMetaData* pMeta = nullptr;
        // The 10 s limit applies to each message, not to the whole history.
        if (natsSubscription_NextMsg(&pMessage, pSubscription, 10000) != NATS_OK ||
            natsMsg_GetMetaData(&pMeta, pMessage) != NATS_OK) {
            natsMsg_Destroy(pMessage);
            // Drops the values read so far: the caller gets the full history or nothing, never a
            // part.
            values.reset();
            break;
        }
        // The stream's sequence, comparable with last; the consumer's own would count 1, 2, 3.
        seq = pMeta->Sequence.Stream;
        const char* pData = natsMsg_GetData(pMessage);
        // Copies the bytes, since pData points into the message destroyed below.
        values->emplace_back(pData, pData + natsMsg_GetDataLength(pMessage));
        jsMsgMetaData_Destroy(pMeta);
        natsMsg_Destroy(pMessage);
    }
    natsSubscription_Destroy(pSubscription);
    return values;
}

}  // namespace vexa
