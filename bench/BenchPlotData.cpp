// SPDX-License-Identifier: MIT
// ovds_bench_plot_data: reads the JSON that ovds_bench wrote and writes what bench/BenchPlot.gp
// draws, into DIR:
//   process.dat  one row per object size: its bytes, then round trips per second of the
//                library, the design's floor, the plain Qt pattern, raw POSIX shared memory,
//                NATS and raw libnats, then the first four again from the run with huge pages
//                for shared memory (NaN where a figure was not measured);
//   thread.dat   one row per thread-exchange scenario: its label (with the model's own figure:
//                millions of items or of Add+Remove pairs a second, or a hand-off's latency),
//                then the speed of the library, the textbook queue and TBB relative to the model;
//   settings.gp  the run's particulars as gnuplot variables: titles, and which series exist.
// The exit status says only whether the results could be read and the files written.
//
// Usage: ovds_bench_plot_data DIR RESULTS.json [--huge-pages RESULTS.json]
#include "BenchResults.h"
#include "MachineDescription.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vexa::bench::BenchResults;

constexpr const char* kNoFigure = "NaN";

std::string Figure(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) {
        return kNoFigure;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

// `text` as a gnuplot string in double quotes, a line break as \n.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

struct ObjectSize {
    const char* label;
    long long bytes;
};

constexpr ObjectSize kObjectSizes[] = {
    {"64B", 64}, {"4KiB", 4096}, {"1MiB", 1048576}, {"64MiB", 67108864}};
constexpr const char* kSegmentPeers[] = {"library", "floor", "qt", "posix"};
constexpr const char* kNatsPeers[] = {"nats", "nats-raw"};

std::optional<double> RoundTrips(const BenchResults& results, const ObjectSize& size,
                                 const char* peer) {
    return results.Get(std::string("process/") + size.label + "/" + peer, "items_per_second");
}

// Writes process.dat; whether any NATS figure was there.
bool WriteProcessExchange(std::ostream& out, const BenchResults& results,
                          const BenchResults* pHugePages) {
    bool nats = false;
    out << "# bytes library floor qt posix nats nats-raw library-huge floor-huge qt-huge "
           "posix-huge\n";
    for (const ObjectSize& size : kObjectSizes) {
        out << size.bytes;
        for (const char* peer : kSegmentPeers) {
            out << ' ' << Figure(RoundTrips(results, size, peer));
        }
        for (const char* peer : kNatsPeers) {
            const auto figure = RoundTrips(results, size, peer);
            nats = nats || figure.has_value();
            out << ' ' << Figure(figure);
        }
        for (const char* peer : kSegmentPeers) {
            out << ' '
                << (pHugePages != nullptr ? Figure(RoundTrips(*pHugePages, size, peer))
                                          : kNoFigure);
        }
        out << '\n';
    }
    return nats;
}

// A scenario of the thread exchange, drawn as speeds relative to the model's: rates as they
// are, times (hand-off latencies) inverted.
struct ThreadScenario {
    const char* label;
    const char* name;
    const char* field;
    bool isTime;
    double unit;
    const char* unitName;
};

constexpr ThreadScenario kThreadScenarios[] = {
    {"1p/1c", "1p1c", "items_per_second", false, 1e6, "M/s"},
    {"4p/4c", "4p4c", "items_per_second", false, 1e6, "M/s"},
    {"8 x 1p/1c", "8pipelines", "items_per_second", false, 1e6, "M/s"},
    {"4p/4c timed", "4p4c-removefor", "items_per_second", false, 1e6, "M/s"},
    {"hand-off p50", "handoff", "p50_ns", true, 1e3, "µs"},
    {"hand-off p99", "handoff", "p99_ns", true, 1e3, "µs"},
    {"Add+Remove", "single", "items_per_second", false, 1e6, "M/s"},
};
constexpr const char* kThreadPeers[] = {"library", "textbook", "tbb"};

void WriteThreadExchange(std::ostream& out, const BenchResults& results) {
    out << "# scenario library/model textbook/model tbb/model\n";
    for (const ThreadScenario& scenario : kThreadScenarios) {
        const auto get = [&](const char* queue) {
            return results.Get(std::string("thread/") + scenario.name + "/" + queue,
                               scenario.field);
        };
        const auto model = get("model");
        char label[96];
        if (model) {
            std::snprintf(label, sizeof label, "%s\n%.3g %s", scenario.label,
                          *model / scenario.unit, scenario.unitName);
        } else {
            std::snprintf(label, sizeof label, "%s", scenario.label);
        }
        out << Quoted(label);
        for (const char* queue : kThreadPeers) {
            std::optional<double> speed;
            const auto peer = get(queue);
            if (peer && model && *peer > 0 && *model > 0) {
                speed = scenario.isTime ? *model / *peer : *peer / *model;
            }
            out << ' ' << Figure(speed);
        }
        out << '\n';
    }
}

void WriteSettings(std::ostream& out, const BenchResults& results, bool nats, bool hugeRun) {
    const std::string shmem = results.Context("thp_shmem_enabled", "not recorded");
    const bool huge = vexa::bench::SharedMemoryGetsHugePages(shmem);
    std::string run = results.Repeated() ? "./dev bench, medians of 5" : "./dev bench --quick";
    run += ", " + results.Context("date", "undated").substr(0, 10) + ", " +
           vexa::bench::MachineDescription();
    if (const auto load = results.LoadAverage()) {
        char text[64];
        std::snprintf(text, sizeof text, ", load average %.1f at the start", *load);
        run += text;
    }
    out << "run_title = " << Quoted(run) << '\n';
    out << "huge_pages = " << (huge ? 1 : 0) << '\n';
    out << "shmem_enabled = " << Quoted(shmem) << '\n';
    out << "has_nats = " << (nats ? 1 : 0) << '\n';
    out << "has_huge_run = " << (hugeRun ? 1 : 0) << '\n';
}

std::optional<BenchResults> Read(const char* path) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << "ovds_bench_plot_data: cannot open " << path << "\n";
        return std::nullopt;
    }
    try {
        return BenchResults(nlohmann::json::parse(file));
    } catch (const nlohmann::json::exception& error) {
        std::cerr << "ovds_bench_plot_data: " << path << ": " << error.what() << "\n";
        return std::nullopt;
    }
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file.flush()) {
        std::cerr << "ovds_bench_plot_data: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool hugeRun = argc == 5 && std::string(argv[3]) == "--huge-pages";
    if (argc != 3 && !hugeRun) {
        std::cerr << "usage: ovds_bench_plot_data DIR RESULTS.json [--huge-pages RESULTS.json]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::optional<BenchResults> results = Read(argv[2]);
    std::optional<BenchResults> hugePages;
    if (!results || (hugeRun && !(hugePages = Read(argv[4])))) {
        return 1;
    }
    std::ostringstream process;
    const bool nats = WriteProcessExchange(process, *results, hugePages ? &*hugePages : nullptr);
    std::ostringstream thread;
    WriteThreadExchange(thread, *results);
    std::ostringstream settings;
    WriteSettings(settings, *results, nats, hugeRun);
    const bool written = Write(dir + "/process.dat", process.str()) &&
                         Write(dir + "/thread.dat", thread.str()) &&
                         Write(dir + "/settings.gp", settings.str());
    return written ? 0 : 1;
}
