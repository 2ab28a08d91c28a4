// Guest instructions per second of the interpreter on compiled C: the
// fixture workload run under the dispatcher with no translated code, once
// with CRC-32 over 1 MiB and once with repeated 8x8 float matrix products.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "tests/guest/programs/interp_workload.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;
constexpr u32 kHostExit = 0x08800000;

void host_exit(Runtime& runtime, AllegrexContext&) { runtime.stop("guest exited"); }

void run_workload(benchmark::State& state, u32 crc_bytes, u32 matrix_rounds) {
    Runtime runtime(kRam);
    const Elf32Image image = Elf32Image::from_file(FIXTURE_INTERP_WORKLOAD);
    image.load_into(runtime.memory(), 0x08804000);
    runtime.register_function(kHostExit, host_exit, "host_exit");
    runtime.memory().store32(WL_PARAMS + 4 * WL_PARAM_CRC_BYTES, crc_bytes);
    runtime.memory().store32(WL_PARAMS + 4 * WL_PARAM_MATRIX_ROUNDS, matrix_rounds);
    runtime.memory().store32(WL_PARAMS + 4 * WL_PARAM_FIB, 10);

    // The end-of-run statistics report would flood the output.
    std::ostringstream quiet;
    std::streambuf* const saved = std::cerr.rdbuf(quiet.rdbuf());
    u64 instructions = 0;
    for (auto _ : state) {
        reset_interpreter_stats();
        runtime.cpu().eat_vfpu_prefixes();
        runtime.run(image.entry(), ~u64{0});
        instructions += interpreter_stats().instructions;
        quiet.str({});
    }
    std::cerr.rdbuf(saved);
    if (runtime.stop_reason() != "guest exited") {
        state.SkipWithError(runtime.stop_reason().c_str());
        return;
    }
    state.counters["guest_instructions_per_second"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["guest_instructions_per_run"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kAvgIterations);
}

void BM_InterpreterCrc32OneMiB(benchmark::State& state) { run_workload(state, 1u << 20, 0); }
BENCHMARK(BM_InterpreterCrc32OneMiB)->Unit(benchmark::kMillisecond);

void BM_InterpreterMatrixProducts(benchmark::State& state) { run_workload(state, 0, 400); }
BENCHMARK(BM_InterpreterMatrixProducts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestle
