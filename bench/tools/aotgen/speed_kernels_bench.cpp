// The speed kernels three ways: compiled for the host (-O2, no
// vectorisation), translated from their guest build, and interpreted. After
// the runs a table gives, per kernel, translated against interpreted (goal:
// at least 10 times faster) and against native (goal: at most 3 times
// slower), and for the call kernels the time of one call in translated code
// (goal: at most 5 ns).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench/tools/aotgen/speed_kernels_native.h"
#include "bench/support/guest_program.h"
#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/translated/translated_unit.h"

// The guest header's numbers (its functions live in the native file).
namespace speed_kernels {
enum { SK_CRC32, SK_MATRIX, SK_COPY, SK_SORT, SK_NEAR_CALLS, SK_POINTER_CALLS, SK_KERNELS };
constexpr unsigned kParams = 0x08B00000u;
constexpr unsigned kResults = 0x08A00000u;
constexpr unsigned kDataBytes = 0x40000u;
}  // namespace speed_kernels

namespace kestle::aot_speed_kernels {
std::span<const UnitRegistration> translated_unit_registrations();
}

namespace {

using kestle::u32;
using namespace speed_kernels;

struct Kernel {
    const char* name;
    unsigned id;
    unsigned size;
    unsigned rounds;
    bool counts_calls;
};

constexpr Kernel kKernels[] = {
    {"crc32", SK_CRC32, 4096, 4, false},
    {"matrix", SK_MATRIX, 16, 4, false},
    {"copy", SK_COPY, 4096, 8, false},
    {"sort", SK_SORT, 128, 4, false},
    {"near_calls", SK_NEAR_CALLS, 0, 20000, true},
    {"pointer_calls", SK_POINTER_CALLS, 0, 20000, true},
};

class GuestKernels {
public:
    explicit GuestKernels(bool translated)
        : program_(SPEED_KERNELS_ELF, kestle::aot_speed_kernels::translated_unit_registrations(), translated) {}

    bool run(const Kernel& k) {
        program_.memory().store32(kParams + 0, k.id);
        program_.memory().store32(kParams + 4, k.size);
        program_.memory().store32(kParams + 8, k.rounds);
        return program_.run() && program_.memory().load32(kResults + 4) == 0xC0FFEEu;
    }
    u32 result() const { return program_.memory().load32(kResults); }
    const std::string& stop_reason() const { return program_.stop_reason(); }

private:
    vosk::bench::GuestProgram program_;
};

unsigned native_result(const Kernel& k) {
    static std::vector<unsigned char> data(kDataBytes);
    return speed_kernel_native(k.id, k.size, k.rounds, data.data());
}

void BM_Native(benchmark::State& state, const Kernel* k) {
    std::vector<unsigned char> data(kDataBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(speed_kernel_native(k->id, k->size, k->rounds, data.data()));
        benchmark::ClobberMemory();
    }
}

void run_guest(benchmark::State& state, const Kernel* k, bool translated) {
    GuestKernels guest(translated);
    for (auto _ : state) {
        if (!guest.run(*k)) {
            state.SkipWithError(("the guest kernel did not finish: " + guest.stop_reason()).c_str());
            return;
        }
    }
    if (guest.result() != native_result(*k)) {
        state.SkipWithError("the guest result differs from the host build");
    }
}

void BM_Translated(benchmark::State& state, const Kernel* k) { run_guest(state, k, true); }
void BM_Interpreted(benchmark::State& state, const Kernel* k) { run_guest(state, k, false); }

const bool registered = [] {
    for (const Kernel& k : kKernels) {
        const std::string name = k.name;
        benchmark::RegisterBenchmark(("BM_Native/" + name).c_str(), BM_Native, &k)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Translated/" + name).c_str(), BM_Translated, &k)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Interpreted/" + name).c_str(), BM_Interpreted, &k)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

// Keeps each benchmark's processor time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()].push_back(run.GetAdjustedCPUTime());
            }
        }
    }

    void print_ratios() const {
        std::printf("%-14s %22s %22s %18s\n", "kernel", "translated/interpreted", "translated/native",
                    "ns per call");
        for (const Kernel& k : kKernels) {
            const std::string name = k.name;
            const double native = fastest("BM_Native/" + name);
            const double translated = fastest("BM_Translated/" + name);
            const double interpreted = fastest("BM_Interpreted/" + name);
            if (native <= 0 || translated <= 0 || interpreted <= 0) {
                std::printf("%-14s not all three ways ran\n", k.name);
                continue;
            }
            char calls[32] = "-";
            if (k.counts_calls) {
                // Microseconds per run over the calls of one run.
                std::snprintf(calls, sizeof calls, "%.1f (goal <= 5)", translated * 1000.0 / k.rounds);
            }
            std::printf("%-14s %11.1fx (goal >= 10) %11.2fx (goal <= 3) %18s\n", k.name, interpreted / translated,
                        translated / native, calls);
        }
    }

private:
    // On a shared machine the fastest repetition is the one least disturbed.
    double fastest(const std::string& name) const {
        const auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) return 0;
        return *std::min_element(it->second.begin(), it->second.end());
    }

    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    (void)registered;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The interpreter's per-run report would drown the table.
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
