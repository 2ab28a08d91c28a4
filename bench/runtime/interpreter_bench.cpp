// Guest instructions per second of the interpreter. On compiled C: the
// fixture workload run under the dispatcher with no translated code, once
// with CRC-32 over 1 MiB and once with repeated 8x8 float matrix products.
// On generated code of a game's size: straight-line and branchy programs of
// 2 KiB to 1 MiB that run from end to end, so every word is fetched and
// decoded from a footprint far larger than any small loop's. The goal is at
// least 300 M instructions per second on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include "bench/support/guest_code.h"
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

// ---- Generated code of a given footprint -----------------------------------

constexpr u32 kCodeBase = 0x08804000;
constexpr u32 kScratch = 0x09000000;
constexpr u32 kPassCounter = 26;  // k0
constexpr u32 kScratchBase = 28;  // gp
constexpr u32 kFlag = 25;         // t9

// The programs are made of the idioms of compiled code the benchmarks share.
using vosk::bench::append_idiom;
using vosk::bench::data_register;
using vosk::bench::i_type;
using vosk::bench::j_type;
using vosk::bench::r_type;

constexpr u32 kStack = 29;  // sp

// `bytes` of code from kCodeBase, ending in a loop back to its start while
// k0 counts passes down, then a jump to the exit.
std::vector<u32> generated_program(u32 bytes, bool branchy, u32 seed) {
    std::mt19937 random(seed);
    std::vector<u32> words;
    const std::size_t body = bytes / 4 - 6;
    while (words.size() < body) {
        if (branchy && random() % 3 == 0) {
            // A forward branch on one bit of a data register, taken about
            // half the time, over the idiom after its delay slot.
            words.push_back(i_type(0x0C, data_register(random), kFlag, 1u << (random() % 8)));  // andi t9
            const std::size_t branch = words.size();
            words.push_back(0);
            words.push_back(r_type(data_register(random), 0, kFlag, 0, 0x21));  // delay slot: a move
            append_idiom(words, random);
            const u32 k = static_cast<u32>(words.size() - branch - 1);
            words[branch] = i_type(random() % 2 == 0 ? 0x04 : 0x05, kFlag, 0, k);  // beq/bne t9, zero
        } else {
            append_idiom(words, random);
        }
    }
    // The last idiom may not be cut: drop whole words back to a plain one.
    words.resize(body, 0);
    for (std::size_t i = body >= 4 ? body - 4 : 0; i < body; ++i) words[i] = 0;
    words.push_back(i_type(0x09, kPassCounter, kPassCounter, 0xFFFF));  // addiu k0, k0, -1
    words.push_back(i_type(0x04, kPassCounter, 0, 2));                   // beq k0, zero, +2
    words.push_back(0);
    words.push_back(j_type(0x02, kCodeBase));                           // j start
    words.push_back(0);
    words.push_back(j_type(0x02, kHostExit));                           // j exit
    return words;
}

void run_generated(benchmark::State& state, bool branchy) {
    const u32 bytes = static_cast<u32>(state.range(0));
    // About 4 M instructions per run, whatever the footprint.
    const u32 passes = std::max<u32>(1, (4u << 20) / (bytes / 4));
    Runtime runtime(kRam);
    runtime.register_function(kHostExit, host_exit, "host_exit");
    const std::vector<u32> program = generated_program(bytes, branchy, 4242 + bytes);
    for (std::size_t i = 0; i < program.size(); ++i) {
        runtime.memory().store32(kCodeBase + 4 * static_cast<u32>(i), program[i]);
    }
    std::ostringstream quiet;
    std::streambuf* const saved = std::cerr.rdbuf(quiet.rdbuf());
    u64 instructions = 0;
    for (auto _ : state) {
        reset_interpreter_stats();
        AllegrexContext& ctx = runtime.cpu();
        for (u32 r = 8; r < 24; ++r) ctx.gpr[r] = 0x9E3779B9u * r;
        ctx.gpr[kPassCounter] = passes;
        ctx.gpr[kScratchBase] = kScratch;
        ctx.gpr[kStack] = kScratch + 0x800;
        runtime.run(kCodeBase, ~u64{0});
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
    state.counters["code_bytes"] = static_cast<double>(bytes);
}

void BM_InterpreterStraightLine(benchmark::State& state) { run_generated(state, false); }
BENCHMARK(BM_InterpreterStraightLine)->Arg(2 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_InterpreterBranchy(benchmark::State& state) { run_generated(state, true); }
BENCHMARK(BM_InterpreterBranchy)->Arg(2 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestle
