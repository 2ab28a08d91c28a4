#pragma once

// A console reporter that also keeps each benchmark's fastest repetition:
// on a shared machine the one least disturbed. Benchmarks derive from it
// for the table they print after the runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vosk::bench {

class FastestRunsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            keep(cpu_, run.benchmark_name(), run.GetAdjustedCPUTime());
            keep(real_, run.benchmark_name(), run.GetAdjustedRealTime());
        }
    }

    // Per iteration, in the benchmark's unit; 0 when it did not run.
    double fastest_cpu(const std::string& name) const { return find(cpu_, name); }
    double fastest_real(const std::string& name) const { return find(real_, name); }

private:
    using Times = std::map<std::string, double>;

    static void keep(Times& times, const std::string& name, double t) {
        const auto [it, fresh] = times.emplace(name, t);
        if (!fresh) it->second = std::min(it->second, t);
    }
    static double find(const Times& times, const std::string& name) {
        const auto it = times.find(name);
        return it == times.end() ? 0 : it->second;
    }

    Times cpu_;
    Times real_;
};

}  // namespace vosk::bench
