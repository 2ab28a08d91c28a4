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

u32 r_type(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
u32 j_type(u32 op, u32 target) { return (op << 26) | ((target >> 2) & 0x03FFFFFFu); }

constexpr u32 kStack = 29;  // sp

u32 data_register(std::mt19937& random) { return 8 + random() % 16; }  // t0-s7

// Compiled code is made of a few idioms with varying registers and offsets:
// the generated programs are too, so the host's predictors see code as
// regular as a game's while the footprint stays that of the whole program.
void append_idiom(std::vector<u32>& out, std::mt19937& random) {
    const u32 a = data_register(random);
    const u32 b = data_register(random);
    const u32 c = data_register(random);
    const u32 d = data_register(random);
    const u32 off = 4 * (random() % 256);
    switch (random() % 6) {
    case 0:  // a global through its address
        out.push_back(i_type(0x0F, 0, a, kScratch >> 16));                 // lui
        out.push_back(i_type(0x09, a, a, off));                            // addiu
        out.push_back(i_type(0x23, a, b, 0));                              // lw
        out.push_back(r_type(b, d, c, 0, 0x21));                           // addu
        break;
    case 1:  // stack slots
        out.push_back(i_type(0x23, kStack, a, off));                       // lw
        out.push_back(i_type(0x23, kStack, b, off + 4));                   // lw
        out.push_back(r_type(a, b, c, 0, 0x21));                           // addu
        out.push_back(i_type(0x2B, kStack, c, off + 8));                   // sw
        break;
    case 2:  // an array element
        out.push_back(i_type(0x0C, b, a, 0x3FC));                          // andi
        out.push_back(r_type(a, kScratchBase, a, 0, 0x21));                // addu
        out.push_back(i_type(0x23, a, d, 0));                              // lw
        break;
    case 3:  // compares and flags
        out.push_back(r_type(b, c, a, 0, 0x2B));                           // sltu
        out.push_back(r_type(d, a, d, 0, 0x26));                           // xor
        out.push_back(i_type(0x0D, b, b, random()));                       // ori
        break;
    case 4:  // a byte field
        out.push_back(r_type(0, b, a, 8, 0x02));                           // srl
        out.push_back(i_type(0x0C, a, a, 0xFF));                           // andi
        out.push_back(r_type(0, a, c, 2, 0x00));                           // sll
        out.push_back(r_type(d, c, d, 0, 0x21));                           // addu
        break;
    default:  // a move and a counter
        out.push_back(r_type(b, 0, a, 0, 0x21));                           // addu (move)
        out.push_back(i_type(0x09, c, c, 1));                              // addiu
        out.push_back(i_type(0x2B, kScratchBase, a, off));                 // sw
        break;
    }
}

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
