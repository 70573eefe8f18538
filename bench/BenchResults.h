// SPDX-License-Identifier: MIT
// BenchResults: the figures of one run of ovds_bench, as read from the JSON file it wrote, for
// the programs that print them (ovds_bench_summary) and draw them (ovds_bench_plot_data).
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexa::bench {

class BenchResults {
public:
    // Throws nlohmann::json::exception where the document is not ovds_bench's.
    explicit BenchResults(const nlohmann::json& document);

    // The field of the named benchmark, e.g. Get("thread/1p1c/library", "items_per_second"):
    // the median of its repetitions where Google Benchmark computed one, otherwise the median of
    // the runs in the file; nothing where the benchmark or the field is absent or failed.
    std::optional<double> Get(const std::string& name, const std::string& field) const;

    // A text of the run's context (Google Benchmark's own, with thp_enabled and
    // thp_shmem_enabled), or `fallback` where the run did not record it.
    std::string Context(const std::string& key, const std::string& fallback) const;

    // The one-minute load average when the run started, where recorded.
    std::optional<double> LoadAverage() const;

    // Whether the figures are medians of repetitions (a full run), not single measurements.
    bool Repeated() const;

private:
    nlohmann::json m_context;
    std::map<std::string, nlohmann::json> m_medians;
    std::map<std::string, std::vector<nlohmann::json>> m_runs;
};

// Whether the shared-memory setting `shmemEnabled` (shmem_enabled) gives huge pages to shared
// memory that asks for them, as the library's segments of 2 MiB or more do.
bool SharedMemoryGetsHugePages(const std::string& shmemEnabled);

}  // namespace vexa::bench
