// SPDX-License-Identifier: MIT
#include "BenchResults.h"

#include <algorithm>

namespace vexa::bench {

namespace {

using nlohmann::json;

// Our names have three parts ("thread/1p1c/library"); Google Benchmark appends its own
// ("/min_time:0.200", "/real_time", ...).
std::string BaseName(const std::string& name) {
    std::size_t end = 0;
    for (int part = 0; part < 3; ++part) {
        end = name.find('/', end);
        if (end == std::string::npos) {
            return name;
        }
        if (part < 2) {
            ++end;
        }
    }
    return name.substr(0, end);
}

std::optional<double> Number(const json& entry, const std::string& field) {
    auto found = entry.find(field);
    if (found == entry.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

}  // namespace

BenchResults::BenchResults(const json& document)
    : m_context(document.value("context", json::object())) {
    for (const json& entry : document.at("benchmarks")) {
        if (entry.value("error_occurred", false)) {
            continue;
        }
        const std::string key = BaseName(entry.value("run_name", entry.value("name", "")));
        if (entry.value("run_type", "") == "aggregate") {
            if (entry.value("aggregate_name", "") == "median") {
                m_medians[key] = entry;
            }
        } else {
            m_runs[key].push_back(entry);
        }
    }
}

std::optional<double> BenchResults::Get(const std::string& name, const std::string& field) const {
    if (auto median = m_medians.find(name); median != m_medians.end()) {
        return Number(median->second, field);
    }
    auto runs = m_runs.find(name);
    if (runs == m_runs.end()) {
        return std::nullopt;
    }
    std::vector<double> values;
    for (const json& run : runs->second) {
        if (auto value = Number(run, field)) {
            values.push_back(*value);
        }
    }
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string BenchResults::Context(const std::string& key, const std::string& fallback) const {
    auto found = m_context.find(key);
    return found != m_context.end() && found->is_string() ? found->get<std::string>() : fallback;
}

std::optional<double> BenchResults::LoadAverage() const {
    auto found = m_context.find("load_avg");
    if (found == m_context.end() || !found->is_array() || found->empty() ||
        !found->front().is_number()) {
        return std::nullopt;
    }
    return found->front().get<double>();
}

bool BenchResults::Repeated() const { return !m_medians.empty(); }

bool SharedMemoryGetsHugePages(const std::string& shmemEnabled) {
    return shmemEnabled == "advise" || shmemEnabled == "within_size" || shmemEnabled == "always";
}

}  // namespace vexa::bench
