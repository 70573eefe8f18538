// SPDX-License-Identifier: MIT
// ovds_bench_summary: reads the JSON that ovds_bench wrote and prints one table of ratios, with
// "met" or "not met" beside every target. Targets are reported, never enforced: the exit status
// says only whether the results could be read. With MEMORY.json (bench/DemoPeakMemory.sh) it
// also prints the demo's peak memory for one 512 MiB object beside its target. After
// --huge-pages, the results (and peak memory) of a second run, made with huge pages for shared
// memory, add a second table of the process exchange (and their peak memory).
//
// With --system-calls SYSCALLS.json (bench/SystemCallCount.sh) it prints the system calls of one
// Write and one fresh Read of the library and of the design's floor under the process exchange.
//
// Usage: ovds_bench_summary RESULTS.json [MEMORY.json] [--huge-pages RESULTS.json [MEMORY.json]]
//                           [--system-calls SYSCALLS.json]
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
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using vexa::bench::BenchResults;

std::string Format(std::optional<double> value, const char* format) {
    if (!value) {
        return "n/a";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

std::optional<double> Ratio(std::optional<double> numerator, std::optional<double> denominator) {
    if (!numerator || !denominator || *denominator == 0) {
        return std::nullopt;
    }
    return *numerator / *denominator;
}

std::optional<double> Scaled(std::optional<double> value, double factor) {
    if (!value) {
        return std::nullopt;
    }
    return *value * factor;
}

// "met" / "not met" for ratio >= least; empty when no target applies.
std::string Verdict(std::optional<double> ratio, std::optional<double> least) {
    if (!least) {
        return "";
    }
    if (!ratio) {
        return "n/a";
    }
    return *ratio >= *least ? "met" : "not met";
}

// The cells right-aligned in their widths, the first left-aligned; a row whose last cells are
// empty ends at its last text.
void PrintRow(const std::vector<std::string>& cells, const std::vector<int>& widths) {
    std::string row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        char cell[128];
        std::snprintf(cell, sizeof cell, i == 0 ? "%-*s" : "  %*s", widths[i], cells[i].c_str());
        row += cell;
    }
    row.erase(row.find_last_not_of(' ') + 1);
    std::printf("%s\n", row.c_str());
}

void PrintThreadExchange(const BenchResults& results) {
    std::printf(
        "Thread exchange, capacity 10 (handoff: capacity 1). Ratios are speed ratios: "
        "above 1 the library is faster.\n");
    const std::vector<int> widths{26, 11, 11, 11, 11, 9, 9, 12, 8};
    PrintRow({"scenario", "library", "model", "textbook", "tbb", "lib/model", "lib/text", "target",
              "result"},
             widths);
    // The hand-off's time is the kernel's wake-up of a thread blocked in the depository, which
    // the library and the model (one design) wait for alike: on a shared machine their ratio
    // swings with the machine's load from run to run (0.2 to 0.9 seen), so it is shown without
    // a target.
    struct Scenario {
        const char* label;
        const char* name;
        const char* field;
        bool lowerIsBetter;
        double scale;
        const char* format;
        std::optional<double> least;
        const char* target;
    };
    const Scenario scenarios[] = {
        {"1p/1c (Mitems/s)", "1p1c", "items_per_second", false, 1e-6, "%.3f", 0.9, ">=0.9 model"},
        {"4p/4c (Mitems/s)", "4p4c", "items_per_second", false, 1e-6, "%.3f", 0.9, ">=0.9 model"},
        {"8 x 1p/1c (Mitems/s)", "8pipelines", "items_per_second", false, 1e-6, "%.3f", 0.9,
         ">=0.9 model"},
        {"4p/4c RemoveFor (Mitems/s)", "4p4c-removefor", "items_per_second", false, 1e-6, "%.3f",
         0.9, ">=0.9 model"},
        {"handoff p50 (ns)", "handoff", "p50_ns", true, 1, "%.0f", std::nullopt, "none"},
        {"handoff p99 (ns)", "handoff", "p99_ns", true, 1, "%.0f", std::nullopt, "none"},
        {"Add+Remove (ns)", "single", "items_per_second", true, 0, "%.1f", 1 / 1.2, "<=1.2x time"},
    };
    for (const Scenario& scenario : scenarios) {
        const auto get = [&](const char* queue) {
            auto value =
                results.Get(std::string("thread/") + scenario.name + "/" + queue, scenario.field);
            // Add+Remove is measured as a rate and shown as the time of one pair.
            if (value && scenario.scale == 0) {
                value = 1e9 / *value;
            } else {
                value = Scaled(value, scenario.scale);
            }
            return value;
        };
        const auto library = get("library");
        const auto model = get("model");
        const auto textbook = get("textbook");
        const auto tbb = get("tbb");
        const auto speed = [&](std::optional<double> peer) {
            return scenario.lowerIsBetter ? Ratio(peer, library) : Ratio(library, peer);
        };
        const auto versusModel = speed(model);
        PrintRow({scenario.label, Format(library, scenario.format), Format(model, scenario.format),
                  Format(textbook, scenario.format), Format(tbb, scenario.format),
                  Format(versusModel, "%.2f"), Format(speed(textbook), "%.2f"), scenario.target,
                  Verdict(versusModel, scenario.least)},
                 widths);
    }
    // The ratio of two benchmarks' rates, formatted.
    const auto rateRatio = [&](const char* numerator, const char* denominator) {
        return Format(Ratio(results.Get(numerator, "items_per_second"),
                            results.Get(denominator, "items_per_second")),
                      "%.2f");
    };
    std::printf(
        "The design's own cost with 8 busy depositories: model/textbook = %s "
        "(one lock and one condition for all, every operation wakes every waiter).\n",
        rateRatio("thread/8pipelines/model", "thread/8pipelines/textbook").c_str());
    std::printf(
        "RemoveFor with a deadline an hour away against Remove, 4p/4c on one depository: "
        "library %s.\n\n",
        rateRatio("thread/4p4c-removefor/library", "thread/4p4c/library").c_str());
}

// "met" or "not met" for the least ratio, then the moonshot's verdict when there is one.
std::string Verdicts(std::optional<double> ratio, double least, std::optional<double> moonshot) {
    std::string said = Verdict(ratio, least);
    if (moonshot && ratio) {
        said += *ratio >= *moonshot ? ", moonshot met" : ", moonshot not met";
    }
    return said;
}

std::string TargetText(double least, std::optional<double> moonshot) {
    std::string text = Format(least, ">=%.1f");
    if (moonshot) {
        text += " (" + Format(moonshot, "%.1f") + ")";
    }
    return text;
}

// The transparent-huge-page settings that a run of ovds_bench recorded (bench/ThpSettings.h).
struct ThpSettings {
    std::string anonymous;
    std::string shmem;

    // Whether shared memory got huge pages where the library asks for them.
    bool SharedMemoryHuge() const { return vexa::bench::SharedMemoryGetsHugePages(shmem); }
};

ThpSettings ThpOf(const BenchResults& results) {
    return {results.Context("thp_enabled", "not recorded"),
            results.Context("thp_shmem_enabled", "not recorded")};
}

// One table of the process exchange, as measured under the shared-memory setting `thp`. The
// design's floor is the target at every size; the Qt pattern beside it at 64 B, 4 KiB and
// 64 MiB; raw POSIX shared memory at 64 MiB where shared memory gets huge pages.
void PrintProcessExchange(const BenchResults& results, const ThpSettings& thp) {
    const bool huge = thp.SharedMemoryHuge();
    std::printf(
        "Process exchange %s huge pages for shared memory (shmem_enabled %s): writer Write, "
        "reader in another process makes, Reads and destroys its object, in turn (round "
        "trips/s). Targets: lib/floor and lib/Qt, moonshot in brackets.\n",
        huge ? "with" : "without", thp.shmem.c_str());
    const std::vector<int> widths{8, 11, 11, 11, 11, 9, 8, 9, 12, 25, 12, 25};
    PrintRow({"object", "library", "floor", "Qt pattern", "POSIX shm", "lib/floor", "lib/Qt",
              "lib/POSIX", "floor target", "result", "Qt target", "result"},
             widths);
    struct Size {
        const char* label;
        bool versusQt;
        std::optional<double> qtMoonshot;
    };
    const Size sizes[] = {{"64B", true, 1.5},
                          {"4KiB", true, std::nullopt},
                          {"1MiB", false, std::nullopt},
                          {"64MiB", true, 1.5}};
    constexpr double kLeastVersusFloor = 0.9;
    constexpr double kMoonshotVersusFloor = 1.0;
    constexpr double kLeastVersusQt = 1.2;
    const auto get = [&](const char* label, const char* peer) {
        return results.Get(std::string("process/") + label + "/" + peer, "items_per_second");
    };
    for (const Size& size : sizes) {
        const auto library = get(size.label, "library");
        const auto versusFloor = Ratio(library, get(size.label, "floor"));
        const auto versusQt = Ratio(library, get(size.label, "qt"));
        PrintRow({size.label, Format(library, "%.1f"), Format(get(size.label, "floor"), "%.1f"),
                  Format(get(size.label, "qt"), "%.1f"), Format(get(size.label, "posix"), "%.1f"),
                  Format(versusFloor, "%.2f"), Format(versusQt, "%.2f"),
                  Format(Ratio(library, get(size.label, "posix")), "%.3f"),
                  TargetText(kLeastVersusFloor, kMoonshotVersusFloor),
                  Verdicts(versusFloor, kLeastVersusFloor, kMoonshotVersusFloor),
                  size.versusQt ? TargetText(kLeastVersusQt, size.qtMoonshot) : "",
                  size.versusQt ? Verdicts(versusQt, kLeastVersusQt, size.qtMoonshot) : ""},
                 widths);
    }
    const auto largestVersusPosix = Ratio(get("64MiB", "library"), get("64MiB", "posix"));
    if (huge) {
        std::printf(
            "64MiB against raw POSIX shared memory: %s, target >=0.7 (moonshot 1.0): %s\n\n",
            Format(largestVersusPosix, "%.3f").c_str(),
            Verdicts(largestVersusPosix, 0.7, 1.0).c_str());
    } else {
        // Without huge pages every Write pays the kernel for a new segment's 4 KiB pages, which
        // the reused POSIX segment does not; the floor pays them too and is the target instead.
        std::printf(
            "64MiB against raw POSIX shared memory: %s, target none without huge pages "
            "(lib/floor instead)\n\n",
            Format(largestVersusPosix, "%.3f").c_str());
    }
}

// The NATS exchange beside the segment and beside the NATS client's own Put and Get: a writer
// process Writes (Puts), a reader process Reads (Gets), in turn. The target is on time per round
// trip: the library's at most 1.2 times the raw client's.
void PrintNatsExchange(const BenchResults& results) {
    std::printf(
        "Process exchange through one local nats-server beside the segment and the raw NATS "
        "client (round trips/s; ms per round trip; lib/raw in time).\n");
    const std::vector<int> widths{8, 11, 11, 11, 9, 9, 9, 8, 11, 8};
    PrintRow({"object", "segment", "nats", "raw nats", "nats/seg", "nats ms", "raw ms", "lib/raw",
              "target", "result"},
             widths);
    constexpr double kMostVersusRaw = 1.2;
    for (const char* size : {"64B", "4KiB", "1MiB"}) {
        const auto get = [&](const char* peer) {
            return results.Get(std::string("process/") + size + "/" + peer, "items_per_second");
        };
        const auto segment = get("library");
        const auto nats = get("nats");
        const auto raw = get("nats-raw");
        const auto versusRaw = Ratio(raw, nats);
        std::string verdict = "n/a";
        if (versusRaw) {
            verdict = *versusRaw <= kMostVersusRaw ? "met" : "not met";
        }
        PrintRow({size, Format(segment, "%.1f"), Format(nats, "%.1f"), Format(raw, "%.1f"),
                  Format(Ratio(nats, segment), "%.3f"),
                  Format(Ratio(std::optional<double>(1000.0), nats), "%.2f"),
                  Format(Ratio(std::optional<double>(1000.0), raw), "%.2f"),
                  Format(versusRaw, "%.2f"), Format(kMostVersusRaw, "<=%.1fx raw"), verdict},
                 widths);
    }
    std::printf("\n");
    // What a Read's confirmation by the majority costs on three replicas (one replica has none).
    std::printf(
        "The library's Gets alone on a bucket of three replicas, confirmed by the majority and "
        "not (ms per Get).\n");
    const std::vector<int> readWidths{8, 11, 13, 9};
    PrintRow({"object", "confirmed", "unconfirmed", "cost"}, readWidths);
    for (const char* size : {"64B", "4KiB", "1MiB"}) {
        const auto milliseconds = [&](const char* kind) {
            return Ratio(
                std::optional<double>(1000.0),
                results.Get(std::string("nats-r3/") + size + "/" + kind, "items_per_second"));
        };
        const auto confirmed = milliseconds("get");
        const auto unconfirmed = milliseconds("get-unconfirmed");
        std::optional<double> cost;
        if (confirmed && unconfirmed) {
            cost = *confirmed - *unconfirmed;
        }
        PrintRow(
            {size, Format(confirmed, "%.3f"), Format(unconfirmed, "%.3f"), Format(cost, "%.3f")},
            readWidths);
    }
    std::printf("\n");
}

void PrintBandwidth(const BenchResults& results) {
    std::printf("64 MiB copies and the archive alone (GB/s).\n");
    const auto get = [&](const char* name) {
        return Scaled(results.Get(name, "bytes_per_second"), 1e-9);
    };
    const auto fresh = get("memcpy/64MiB/fresh");
    const auto touched = get("memcpy/64MiB/touched");
    const auto store = get("archive/64MiB/store");
    const auto load = get("archive/64MiB/load");
    std::optional<double> together;
    if (store && load && *store > 0 && *load > 0) {
        together = 1 / (1 / *store + 1 / *load);
    }
    std::printf(
        "memcpy into fresh pages %s, into touched pages %s; StoreDbObject %s, "
        "LoadDbObject %s, together %s\n",
        Format(fresh, "%.2f").c_str(), Format(touched, "%.2f").c_str(),
        Format(store, "%.2f").c_str(), Format(load, "%.2f").c_str(),
        Format(together, "%.2f").c_str());
    // Each store and load fills memory it has just allocated: its limit is a copy into fresh
    // pages, not into touched ones.
    std::printf("Store+Load / hot memcpy = %s (no target); its limit, fresh / hot memcpy = %s\n",
                Format(Ratio(together, touched), "%.2f").c_str(),
                Format(Ratio(fresh, touched), "%.2f").c_str());
}

// The peak resident memory of the demo's writer and reader for one 512 MiB object, as
// bench/DemoPeakMemory.sh measured it under the shared-memory setting it recorded.
void PrintPeakMemory(const json& memory) {
    const ThpSettings thp{"", memory.value("shmem_enabled", "not recorded")};
    std::printf(
        "\nPeak resident memory, one 512 MiB object, %s huge pages for shared memory "
        "(shmem_enabled %s): `ovds-demo write --blob-mib 512` and `ovds-demo read` under "
        "/usr/bin/time -f %%M.\n",
        thp.SharedMemoryHuge() ? "with" : "without", thp.shmem.c_str());
    if (memory.contains("skipped")) {
        std::printf("not measured: %s\n", memory.at("skipped").get<std::string>().c_str());
        return;
    }
    constexpr double kMostTimesPayload = 2.1;
    const double payload = memory.at("payload_kib").get<double>();
    for (const char* side : {"writer", "reader"}) {
        const double peak = memory.at(std::string(side) + "_kib").get<double>();
        const double times = peak / payload;
        std::printf("%s %s MiB = %s x payload, target <=%.1f x: %s\n", side,
                    Format(peak / 1024, "%.0f").c_str(), Format(times, "%.2f").c_str(),
                    kMostTimesPayload, times <= kMostTimesPayload ? "met" : "not met");
    }
}

// The system calls of one round trip as bench/SystemCallCount.sh counted them: per kind (the
// library, the floor) the writer's Write and the reader's fresh object, each call by name.
void PrintSystemCalls(const json& counts) {
    std::printf(
        "System calls of one round trip of a 64 B object (strace over %s round trips, less the "
        "reader's turns): the writer's Write, and the reader's fresh object made, Read and "
        "destroyed.\n",
        counts.contains("round_trips") ? std::to_string(counts.at("round_trips").get<int>()).c_str()
                                       : "n/a");
    if (counts.contains("skipped")) {
        std::printf("not counted: %s\n\n", counts.at("skipped").get<std::string>().c_str());
        return;
    }
    for (const char* kind : {"library", "floor"}) {
        for (const auto& [side, label] : {std::pair{"write", "Write"}, std::pair{"read", "Read"}}) {
            const json& count = counts.at(kind).at(side);
            std::string calls;
            for (const auto& [name, number] : count.at("calls").items()) {
                calls += (calls.empty() ? "" : ", ") + name + " " + number.dump();
            }
            std::printf("%-8s %-5s %3s: %s\n", kind, label, count.at("total").dump().c_str(),
                        calls.c_str());
        }
    }
    std::printf("\n");
}

// The JSON document in `path`; throws json::exception when it cannot be parsed.
std::optional<json> ReadJson(const char* path) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << "ovds_bench_summary: cannot open " << path << "\n";
        return std::nullopt;
    }
    return json::parse(file);
}

// The results and, when given, the peak memory of one run of the benchmarks.
struct Run {
    std::optional<BenchResults> results;
    ThpSettings thp;
    std::optional<json> memory;
};

// Reads RESULTS.json and, when memoryPath is not null, MEMORY.json; `pReading` follows the file
// being read, for the message of a parse error.
std::optional<Run> ReadRun(const char* resultsPath, const char* memoryPath, const char*& pReading) {
    pReading = resultsPath;
    const std::optional<json> document = ReadJson(resultsPath);
    if (!document) {
        return std::nullopt;
    }
    BenchResults results(*document);
    Run run{results, ThpOf(results), std::nullopt};
    if (memoryPath != nullptr) {
        pReading = memoryPath;
        run.memory = ReadJson(memoryPath);
        if (!run.memory) {
            return std::nullopt;
        }
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // RESULTS.json [MEMORY.json], then optionally --huge-pages and the same again; anywhere,
    // --system-calls and its file.
    std::vector<std::vector<const char*>> runs(1);
    const char* systemCallsPath = nullptr;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--system-calls") {
            usage = usage || i + 1 == argc;
            systemCallsPath = i + 1 < argc ? argv[++i] : nullptr;
        } else if (std::string(argv[i]) == "--huge-pages" && runs.size() == 1) {
            runs.emplace_back();
        } else {
            runs.back().push_back(argv[i]);
        }
    }
    for (const auto& files : runs) {
        usage = usage || files.empty() || files.size() > 2;
    }
    if (usage) {
        std::cerr << "usage: ovds_bench_summary RESULTS.json [MEMORY.json] "
                     "[--huge-pages RESULTS.json [MEMORY.json]] [--system-calls SYSCALLS.json]\n";
        return 2;
    }
    const char* pReading = argv[1];
    try {
        std::vector<Run> read;
        for (const auto& files : runs) {
            std::optional<Run> run =
                ReadRun(files[0], files.size() == 2 ? files[1] : nullptr, pReading);
            if (!run) {
                return 1;
            }
            read.push_back(std::move(*run));
        }
        const Run& first = read.front();
        std::printf("\nMachine: %s\n", vexa::bench::MachineDescription().c_str());
        std::printf("Transparent huge pages: anonymous memory %s, shared memory %s\n\n",
                    first.thp.anonymous.c_str(), first.thp.shmem.c_str());
        PrintThreadExchange(*first.results);
        for (const Run& run : read) {
            PrintProcessExchange(*run.results, run.thp);
        }
        if (systemCallsPath != nullptr) {
            pReading = systemCallsPath;
            const std::optional<json> counts = ReadJson(systemCallsPath);
            if (!counts) {
                return 1;
            }
            PrintSystemCalls(*counts);
        }
        PrintNatsExchange(*first.results);
        PrintBandwidth(*first.results);
        for (const Run& run : read) {
            if (run.memory) {
                PrintPeakMemory(*run.memory);
            }
        }
    } catch (const json::exception& error) {
        std::cerr << "ovds_bench_summary: " << pReading << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
