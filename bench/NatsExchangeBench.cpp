// SPDX-License-Identifier: MIT
// A round trip is one Write by the writer (this process) and one Read by a reader process, the
// two taking turns over a pipe (RunRoundTrips). Both keep their NdbObjectNatsKeyValue, and so
// their connection, for every round, as a host would: making one connects to the server, and
// the untimed first round includes that. The raw round trips do the same with the NATS client's
// own kvStore_Put and kvStore_Get of a blob of the same size (RawNatsBucket). Beside them, the
// library's Gets alone on a bucket of three replicas, with the majority's confirmation and
// without it: what the confirmation costs.
#include "NatsExchangeBench.h"

#include "NatsKeySession.h"
#include "NatsServers.h"
#include "NdbObject.h"
#include "NdbObjectNatsKeyValue.h"
#include "ProcessExchangeBench.h"
#include "RawNatsBucket.h"
#include "ReaderProcess.h"
#include "WideText.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vexa::bench {

namespace {

std::vector<char> MakeBlob(std::size_t size) {
    std::vector<char> blob(size);
    for (std::size_t i = 0; i < size; ++i) {
        blob[i] = static_cast<char>(i * 131 + 7);
    }
    return blob;
}

NdbObject MakeBlobObject(std::size_t size) {
    NdbObject object;
    object.SetField(L"blob", MakeBlob(size));
    return object;
}

// The one server (kNodes 1) or the three-node cluster of the run, started by the first benchmark
// that needs it, on the thread that runs the benchmarks; null, with `state` ended in an error,
// when it cannot be started.
template <std::size_t kNodes>
support::NatsServers* Servers(benchmark::State& state) {
    static const std::unique_ptr<support::NatsServers> servers = [] {
        auto started = std::make_unique<support::NatsServers>(kNodes);
        return started->Started() ? std::move(started) : nullptr;
    }();
    if (!servers) {
        state.SkipWithError("nats-server could not be started");
    }
    return servers.get();
}

// One Get each, by the library's own session, of a value written once on a bucket of three
// replicas, with the majority's confirmation or without it.
void ReplicatedGets(benchmark::State& state, std::size_t size, bool confirmed) {
    support::NatsServers* pCluster = Servers<3>(state);
    if (pCluster == nullptr) {
        return;
    }
    NdbObjectNatsKeyValue::Options options;
    options.serverUrls = pCluster->Urls();
    options.replicas = 3;
    NatsKeySession session(options, "bench-r3-" + std::to_string(size), confirmed);
    const std::vector<char> blob = MakeBlob(size);
    const auto get = [&] {
        NatsKeySession::Value value;
        bool found = false;
        NatsKeySession::Failure failure;
        return session.Get(session.OperationDeadline(size), value, found, failure) && found;
    };
    // The cluster's first requests may wait for its first leader.
    bool written = false;
    for (int attempt = 0; attempt < 20 && !written; ++attempt) {
        std::uint64_t revision = 0;
        NatsKeySession::Failure failure;
        written = session.Put(session.OperationDeadline(size), blob.data(), blob.size(), revision,
                              failure);
    }
    if (!written || !get()) {
        state.SkipWithError("the value could not be written and read");
        return;
    }
    for (auto _ : state) {
        if (!get()) {
            state.SkipWithError("a Get failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The reader's target: "<mode>:<key>@<server URL>", mode "library" or "raw".
std::string ReaderTarget(const char* pMode, const std::string& key, const std::string& url) {
    return std::string(pMode) + ":" + key + "@" + url;
}

void NatsRoundTrips(benchmark::State& state, std::size_t size) {
    support::NatsServers* pServer = Servers<1>(state);
    if (pServer == nullptr) {
        return;
    }
    const std::string key = "bench-" + std::to_string(size);
    const NdbObject object = MakeBlobObject(size);
    NdbObjectNatsKeyValue writer(Utf8ToWide(key), pServer->Urls());
    ReaderProcess reader("nats", ReaderTarget("library", key, pServer->Urls()), size);
    RunRoundTrips(state, reader, size, [&] { return writer.Write(&object); });
}

void RawNatsRoundTrips(benchmark::State& state, std::size_t size) {
    support::NatsServers* pServer = Servers<1>(state);
    if (pServer == nullptr) {
        return;
    }
    const std::string key = "bench-raw-" + std::to_string(size);
    const std::vector<char> blob = MakeBlob(size);
    RawNatsBucket writer(pServer->Urls(), key);
    if (!writer.Ready()) {
        state.SkipWithError("the raw bucket could not be opened");
        return;
    }
    ReaderProcess reader("nats", ReaderTarget("raw", key, pServer->Urls()), size);
    RunRoundTrips(state, reader, size, [&] { return writer.Put(blob.data(), blob.size()); });
}

}  // namespace

void RegisterNatsExchangeBenchmarks(const BenchSettings& settings) {
    RegisterRoundTrips({{"nats", NatsRoundTrips}, {"nats-raw", RawNatsRoundTrips}}, false,
                       settings);
    const std::pair<const char*, std::size_t> kReadSizes[] = {
        {"64B", 64}, {"4KiB", 4 << 10}, {"1MiB", 1 << 20}};
    for (const auto& [label, bytes] : kReadSizes) {
        for (const bool confirmed : {true, false}) {
            const std::size_t size = bytes;
            benchmark::RegisterBenchmark(
                (std::string("nats-r3/") + label + (confirmed ? "/get" : "/get-unconfirmed"))
                    .c_str(),
                [size, confirmed](benchmark::State& state) {
                    ReplicatedGets(state, size, confirmed);
                })
                ->UseRealTime()
                ->MinTime(settings.minTime);
        }
    }
}

int ServeNatsReads(const std::string& target, std::size_t size) {
    const std::size_t colon = target.find(':');
    const std::size_t at = target.find('@');
    if (colon == std::string::npos || at == std::string::npos || at < colon) {
        return 2;
    }
    const std::string mode = target.substr(0, colon);
    const std::string key = target.substr(colon + 1, at - colon - 1);
    const std::string url = target.substr(at + 1);
    if (mode == "raw") {
        RawNatsBucket reader(url, key);
        return ServeReads([&] { return reader.Get() == size; });
    }
    NdbObjectNatsKeyValue reader(Utf8ToWide(key), url);
    return ServeReads([&] {
        const OwnerPtr<NdbObject> opObject = reader.Read();
        const NdbValue* pBlob = opObject ? opObject->GetField(L"blob") : nullptr;
        const auto* pBytes = pBlob != nullptr ? std::get_if<std::vector<char>>(pBlob) : nullptr;
        return pBytes != nullptr && pBytes->size() == size;
    });
}

}  // namespace vexa::bench
