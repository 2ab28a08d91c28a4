// The interpreter's C workload (CRC-32, float matrices, recursion, sorting,
// a jump table, divisions, unaligned fields) three ways: compiled for the
// host, translated from its guest build, and interpreted. After the runs
// the ratios are printed; the goal is translated code at least 10 times
// the interpreter's speed and within 3 times of the host build.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "bench/support/fastest_runs.h"
#include "bench/support/guest_program.h"
#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/translated/translated_unit.h"
#include "tests/guest/programs/interp_workload.h"

namespace kestle::aot_bench_workload {
std::span<const UnitRegistration> translated_unit_registrations();
}

namespace {

using kestle::u32;

// These three sizes feed both native_workload and the guest's parameter words, so a change here
// alters the work of all three ways alike.
constexpr u32 kCrcBytes = 4096;
constexpr u32 kMatrixRounds = 3;
constexpr int kFib = 15;
// The guest program's workload_main, compiled for the host.
void native_workload(std::vector<unsigned char>& buffer, unsigned* results) {
    // wl_crc_table has to fill the table before wl_crc32 reads it. The slots of results follow the
    // guest's result words, since run_guest compares them index by index.
    static unsigned table[256];
    wl_fill(buffer.data(), kCrcBytes, 12345u);
    wl_crc_table(table);
    results[0] = wl_crc32(buffer.data(), kCrcBytes, table);
    unsigned element = 0;
    results[1] = wl_matrix(kMatrixRounds, &element);
    results[2] = element;
    results[3] = static_cast<unsigned>(wl_fib(kFib));
    results[4] = wl_sort(99u);
    int s = 0;
    // Sixteen calls, from -2 to 13, fold into one word. Multiplying by 3 makes their order count:
    // values a then b give 3a + b, so two swapped results would show.
    for (int i = -2; i < 14; ++i) s = s * 3 + wl_switch(i);
    results[5] = static_cast<unsigned>(s);
    results[6] = static_cast<unsigned>(wl_divisions(7u));
    results[7] = wl_unaligned(3u);
}

class GuestWorkload {
public:
    explicit GuestWorkload(bool translated)
        : program_(WORKLOAD_ELF, kestle::aot_bench_workload::translated_unit_registrations(), translated) {
        // Parameters are words, hence index times 4. They are stored once, after program_ has
        // loaded the image; run() resets the CPU context but does not store them again.
        program_.memory().store32(WL_PARAMS + 4 * WL_PARAM_CRC_BYTES, kCrcBytes);
        program_.memory().store32(WL_PARAMS + 4 * WL_PARAM_MATRIX_ROUNDS, kMatrixRounds);
        program_.memory().store32(WL_PARAMS + 4 * WL_PARAM_FIB, static_cast<u32>(kFib));
    }

    // The dispatch limit ends a guest that never reaches its exit word; the stop reason is then
    // not "guest exited" and this returns false.
    bool run() { return program_.run(100'000'000); }
    u32 result(u32 i) const { return program_.memory().load32(WL_RESULTS + 4 * i); }

private:
    vosk::bench::GuestProgram program_;
};

void BM_Native(benchmark::State& state) {
    std::vector<unsigned char> buffer(kCrcBytes);
    unsigned results[8] = {};
    for (auto _ : state) {
        native_workload(buffer, results);
        // Together with the clobber below, this makes the compiler treat the results as used, so
        // the workload is not optimized away.
        benchmark::DoNotOptimize(results);
        benchmark::ClobberMemory();
    }
}

// Loading the guest and computing the expected results happen before the timed loop, so neither is
// measured.
void run_guest(benchmark::State& state, bool translated) {
    GuestWorkload workload(translated);
    std::vector<unsigned char> buffer(kCrcBytes);
    unsigned expected[8] = {};
    native_workload(buffer, expected);
    for (auto _ : state) {
        if (!workload.run()) {
            state.SkipWithError("the guest workload did not finish");
            return;
        }
    }
    // Checked after the loop, outside the timing, so the values compared are those of the last
    // run.
    for (u32 i = 0; i < 8; ++i) {
        if (workload.result(i) != expected[i]) {
            state.SkipWithError(("result " + std::to_string(i) + " differs from the host build").c_str());
            return;
        }
    }
}

void BM_Translated(benchmark::State& state) { run_guest(state, true); }
void BM_Interpreted(benchmark::State& state) { run_guest(state, false); }

// print_ratios looks the three up by these names, and its ratios hold only while all share one
// time unit.
BENCHMARK(BM_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Translated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Interpreted)->Unit(benchmark::kMicrosecond);

class RatioReporter : public vosk::bench::FastestRunsReporter {
public:
    void print_ratios() const {
        const double native = fastest_cpu("BM_Native");
        const double translated = fastest_cpu("BM_Translated");
        const double interpreted = fastest_cpu("BM_Interpreted");
        // A filter can leave a way out; stopping here also keeps zero out of the divisions.
        if (native <= 0 || translated <= 0 || interpreted <= 0) {
            std::printf("ratios: not all three ways ran\n");
            return;
        }
        // Times are divided, slower over faster: 500 us interpreted and 40 us translated print
        // 12.5x.
        std::printf("translated vs interpreted: %.1fx faster (goal: at least 10x)\n", interpreted / translated);
        std::printf("translated vs native: %.2fx slower (goal: at most 3x)\n", translated / native);
        std::printf("interpreted vs native: %.1fx slower\n", interpreted / native);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // This comes before stderr is redirected, so a complaint about a mistyped flag is still seen.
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
