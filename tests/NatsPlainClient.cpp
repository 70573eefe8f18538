// SPDX-License-Identifier: MIT
#include "NatsPlainClient.h"

#include "NatsKeySession.h"

#include <gtest/gtest.h>

namespace vexa {

NatsPlainClient::NatsPlainClient(const std::string& urls) {
    natsStatus status = natsConnection_ConnectTo(&m_pConnection, urls.c_str());
    if (status == NATS_OK) {
        status = natsConnection_JetStream(&m_pJetStream, m_pConnection, nullptr);
    }
    EXPECT_EQ(status, NATS_OK) << "plain client: " << natsStatus_GetText(status);
}

NatsPlainClient::~NatsPlainClient() {
    kvWatcher_Destroy(m_pWatcher);
    kvStore_Destroy(m_pWatchedStore);
    jsCtx_Destroy(m_pJetStream);
    natsConnection_Destroy(m_pConnection);
}

bool NatsPlainClient::MakeBucket(int replicas) {
    kvConfig config;
    kvConfig_Init(&config);
    config.Bucket = NatsKeySession::kBucket;
    config.Replicas = replicas;
    kvStore* pStore = nullptr;
    const natsStatus status = js_CreateKeyValue(&pStore, m_pJetStream, &config);
    kvStore_Destroy(pStore);
    return status == NATS_OK;
}

bool NatsPlainClient::DeleteBucket() {
    return js_DeleteKeyValue(m_pJetStream, NatsKeySession::kBucket) == NATS_OK;
}

bool NatsPlainClient::Put(const std::string& natsKey, const std::vector<char>& bytes) {
    kvStore* pStore = nullptr;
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
    state = StreamState();
    state.allowDirect = pInfo->Config->AllowDirect;
    state.messages = pInfo->State.Msgs;
    state.lastSequence = pInfo->State.LastSeq;
    if (const jsClusterInfo* pCluster = pInfo->Cluster) {
        state.leader = pCluster->Leader != nullptr ? pCluster->Leader : "";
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

bool NatsPlainClient::Watch(const std::string& natsKey) {
    if (js_KeyValue(&m_pWatchedStore, m_pJetStream, NatsKeySession::kBucket) != NATS_OK) {
        return false;
    }
    kvWatchOptions options;
    kvWatchOptions_Init(&options);
    return kvStore_Watch(&m_pWatcher, m_pWatchedStore, natsKey.c_str(), &options) == NATS_OK;
}

std::optional<std::vector<char>> NatsPlainClient::NextWatched(std::chrono::milliseconds timeout) {
    for (;;) {
        kvEntry* pEntry = nullptr;
        if (kvWatcher_Next(&pEntry, m_pWatcher, timeout.count()) != NATS_OK) {
            return std::nullopt;
        }
        // A null entry marks the end of the values the watch found when it began.
        if (pEntry != nullptr) {
            const char* pData = static_cast<const char*>(kvEntry_Value(pEntry));
            std::vector<char> value(pData, pData + kvEntry_ValueLen(pEntry));
            kvEntry_Destroy(pEntry);
            return value;
        }
    }
}

}  // namespace vexa
