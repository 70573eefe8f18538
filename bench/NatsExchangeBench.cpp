// A round trip is one Write by the writer (this process) and one Read by a reader process, the
// two taking turns over a pipe (RunRoundTrips). Both keep their NdbObjectNatsKeyValue, and so
// their connection, for every round, as a host would: making one connects to the server, and
// the untimed first round includes that.
#include "NatsExchangeBench.h"

#include "NatsServers.h"
#include "NdbObject.h"
#include "NdbObjectNatsKeyValue.h"
#include "ProcessExchangeBench.h"
#include "ReaderProcess.h"
#include "WideText.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <variant>
#include <vector>

namespace vexa {

namespace {

struct ObjectSize {
    const char* label;
    std::size_t bytes;
};

constexpr ObjectSize kSizes[] = {{"64B", 64}, {"4KiB", 4 << 10}, {"1MiB", 1 << 20}};

NdbObject MakeBlobObject(std::size_t size) {
    std::vector<char> blob(size);
    for (std::size_t i = 0; i < size; ++i) {
        blob[i] = static_cast<char>(i * 131 + 7);
    }
    NdbObject object;
    object.SetField(L"blob", std::move(blob));
    return object;
}

// The one server of the run, started by the first benchmark that needs it, on the thread that
// runs the benchmarks; null when it cannot be started.
nats_support::NatsServers* Server() {
    static const std::unique_ptr<nats_support::NatsServers> server = [] {
        auto started = std::make_unique<nats_support::NatsServers>(1);
        return started->Started() ? std::move(started) : nullptr;
    }();
    return server.get();
}

void NatsRoundTrips(benchmark::State& state, std::size_t size) {
    nats_support::NatsServers* pServer = Server();
    if (pServer == nullptr) {
        state.SkipWithError("nats-server could not be started");
        return;
    }
    const std::string key = "bench-" + std::to_string(size);
    const NdbObject object = MakeBlobObject(size);
    NdbObjectNatsKeyValue writer(Utf8ToWide(key), pServer->Urls());
    ReaderProcess reader("nats", key + "@" + pServer->Urls(), size);
    RunRoundTrips(state, reader, size, [&] { return writer.Write(&object); });
}

}  // namespace

void RegisterNatsExchangeBenchmarks(const BenchSettings& settings) {
    for (const ObjectSize& size : kSizes) {
        const std::size_t bytes = size.bytes;
        benchmark::RegisterBenchmark(
            (std::string("process/") + size.label + "/nats").c_str(),
            [bytes](benchmark::State& state) { NatsRoundTrips(state, bytes); })
            ->UseRealTime()
            ->MinTime(settings.minTime);
    }
}

int ServeNatsReads(const std::string& target, std::size_t size) {
    const std::size_t at = target.find('@');
    if (at == std::string::npos) {
        return 2;
    }
    NdbObjectNatsKeyValue reader(Utf8ToWide(target.substr(0, at)), target.substr(at + 1));
    return ServeReads([&] {
        const OwnerPtr<NdbObject> opObject = reader.Read();
        const NdbValue* pBlob = opObject ? opObject->GetField(L"blob") : nullptr;
        const auto* pBytes = pBlob != nullptr ? std::get_if<std::vector<char>>(pBlob) : nullptr;
        return pBytes != nullptr && pBytes->size() == size;
    });
}

}  // namespace vexa
