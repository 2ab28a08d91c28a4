// Nanoseconds per guest call in translated code and in the interpreter, for
// each way the guest calls: a JAL to a leaf in the same unit (call_near), a
// JAL into another unit (call_far), a JALR through a function table in data
// whose leaves lie in other units (call_ptr_table) or in the caller's unit
// (call_ptr_table_near), or whose leaves in another unit share their host
// code with a function that holds a loop (call_ptr_table_loop). One run makes kCalls calls in a guest loop; the
// time per call includes that loop's few instructions.
//
// Host instructions per call: run one case under callgrind with two call
// counts and divide the difference of the cost collected inside BM_Calls by
// the difference of the counts, e.g. (one command)
//   valgrind --tool=callgrind --toggle-collect='*BM_Calls*'
//     call_paths_bench --benchmark_filter='call_far/translated$'
//     --benchmark_min_time=0 --calls=100000
// against the same with --calls=200000. The interpreter's reference runs,
// which the translated results are checked against, are made after all
// benchmarks, outside BM_Calls, so that they are not counted.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench/support/fastest_runs.h"
#include "bench/support/guest_program.h"
#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/translated/translated_unit.h"

namespace kestle::aot_call_paths {
std::span<const UnitRegistration> translated_unit_registrations();
}

namespace {

using kestle::u32;

constexpr u32 kParams = 0x08B00000u;
constexpr u32 kResults = 0x08A00000u;
constexpr u32 kDoneMark = 0xC0FFEEu;

u32 calls_per_run = 100000;

struct CallKind {
    const char* name;
    u32 kernel;
};

constexpr CallKind kKinds[] = {
    {"call_near", 0},
    {"call_far", 1},
    {"call_ptr_table", 2},
    {"call_ptr_table_near", 3},
    {"call_ptr_table_loop", 4},
};

class CallProgram {
public:
    explicit CallProgram(bool translated)
        : program_(CALL_PATHS_ELF, kestle::aot_call_paths::translated_unit_registrations(), translated) {}

    bool run(u32 kernel, u32 calls) {
        program_.memory().store32(kParams, kernel);
        program_.memory().store32(kParams + 4, calls);
        program_.memory().store32(kResults + 4, 0);
        return program_.run() && program_.memory().load32(kResults + 4) == kDoneMark;
    }
    u32 result() const { return program_.memory().load32(kResults); }
    const std::string& stop_reason() const { return program_.stop_reason(); }

private:
    vosk::bench::GuestProgram program_;
};

// The interpreter's result for a kind, which the translated runs must match.
u32 interpreted_result(u32 kernel) {
    static std::map<u32, u32> results;
    const auto known = results.find(kernel);
    if (known != results.end()) return known->second;
    CallProgram program(false);
    const u32 result = program.run(kernel, calls_per_run) ? program.result() : ~u32{0};
    results[kernel] = result;
    return result;
}

// The last result of each kind's translated runs, checked after the runs.
std::map<u32, u32>& translated_results() {
    static std::map<u32, u32> results;
    return results;
}

void BM_Calls(benchmark::State& state, const CallKind* kind, bool translated) {
    CallProgram program(translated);
    for (auto _ : state) {
        if (!program.run(kind->kernel, calls_per_run)) {
            state.SkipWithError(("the guest program did not finish: " + program.stop_reason()).c_str());
            return;
        }
    }
    if (translated) {
        translated_results()[kind->kernel] = program.result();
    }
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(calls_per_run),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void register_benchmarks() {
    for (const CallKind& kind : kKinds) {
        const std::string name = kind.name;
        benchmark::RegisterBenchmark((name + "/translated").c_str(), BM_Calls, &kind, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/interpreted").c_str(), BM_Calls, &kind, false)
            ->Unit(benchmark::kMicrosecond);
    }
}

class CallReporter : public vosk::bench::FastestRunsReporter {
public:
    void print_table() const {
        std::printf("%-20s %24s %18s %24s\n", "call", "translated ns per call", "interpreted ns", "translated faster by");
        for (const CallKind& kind : kKinds) {
            const std::string name = kind.name;
            const double translated = fastest_cpu(name + "/translated");
            const double interpreted = fastest_cpu(name + "/interpreted");
            if (translated <= 0) {
                std::printf("%-20s not run translated\n", kind.name);
                continue;
            }
            // Microseconds per run over the calls of one run.
            const double scale = 1000.0 / calls_per_run;
            if (interpreted <= 0) {
                std::printf("%-20s %12.2f (goal <= 5) %18s %24s\n", kind.name, translated * scale, "-", "-");
                continue;
            }
            std::printf("%-20s %12.2f (goal <= 5) %18.2f %23.1fx\n", kind.name, translated * scale,
                        interpreted * scale, interpreted / translated);
        }
        // A call into code beside a loop against one into a leaf's own code.
        const double own = fastest_cpu("call_ptr_table/translated");
        const double beside_loop = fastest_cpu("call_ptr_table_loop/translated");
        if (own > 0 && beside_loop > 0) {
            std::printf("call_ptr_table_loop / call_ptr_table: %.2fx (goal <= 1.5)\n", beside_loop / own);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // --calls=N sets the calls of one run (for instruction counts).
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--calls=", 8) == 0) {
            const unsigned long calls = std::strtoul(argv[i] + 8, nullptr, 10);
            if (calls == 0 || calls > 0xFFFFFFFFul) {
                std::fprintf(stderr, "--calls needs a number from 1 to 4294967295\n");
                return 1;
            }
            calls_per_run = static_cast<u32>(calls);
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    register_benchmarks();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    // The interpreter's per-run report would drown the table.
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    CallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    int status = 0;
    for (const CallKind& kind : kKinds) {
        const auto ran = translated_results().find(kind.kernel);
        if (ran != translated_results().end() && ran->second != interpreted_result(kind.kernel)) {
            std::printf("%s: the translated result differs from the interpreter's\n", kind.name);
            status = 1;
        }
    }
    return status;
}
