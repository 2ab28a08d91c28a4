// Nanoseconds per dispatch of registered host functions and per import round
// trip through a cache slot.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/runtime.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;
constexpr u32 kChainBase = 0x08804000;
constexpr u32 kChainLength = 4096;
constexpr u64 kDispatchesPerRun = 1 << 16;

// Time per item, shown in seconds with an SI prefix (n = nanoseconds).
benchmark::Counter per_item(u64 items_per_iteration) {
    return benchmark::Counter(static_cast<double>(items_per_iteration),
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void next_word(Runtime&, AllegrexContext& ctx) { ctx.pc += 4; }
void back_to_start(Runtime&, AllegrexContext& ctx) { ctx.pc = kChainBase; }

// A run of registered functions, each handing on to the next word; the last
// one loops. Every step is a full top-level dispatch.
void BM_DispatchChain(benchmark::State& state) {
    Runtime runtime(kRam);
    for (u32 i = 0; i + 1 < kChainLength; ++i) {
        runtime.register_function(kChainBase + 4 * i, next_word, "recomp_unit_bench");
    }
    runtime.register_function(kChainBase + 4 * (kChainLength - 1), back_to_start, "recomp_unit_bench");
    for (auto _ : state) {
        runtime.run(kChainBase, kDispatchesPerRun);
        benchmark::DoNotOptimize(runtime.cpu().pc);
    }
    state.counters["per_dispatch"] = per_item(kDispatchesPerRun);
}
BENCHMARK(BM_DispatchChain);

// The same chain under the diagnostic loop (ring of recent dispatches only),
// for comparison with the normal loop above, which must carry none of it.
void BM_DispatchChainDiagnostic(benchmark::State& state) {
    setenv("KESTLE_TRACE_ON_ERROR", "1", 1);
    Runtime runtime(kRam);
    for (u32 i = 0; i + 1 < kChainLength; ++i) {
        runtime.register_function(kChainBase + 4 * i, next_word, "recomp_unit_bench");
    }
    runtime.register_function(kChainBase + 4 * (kChainLength - 1), back_to_start, "recomp_unit_bench");
    for (auto _ : state) {
        runtime.run(kChainBase, kDispatchesPerRun);
        benchmark::DoNotOptimize(runtime.cpu().pc);
    }
    state.counters["per_dispatch"] = per_item(kDispatchesPerRun);
    unsetenv("KESTLE_TRACE_ON_ERROR");
}
BENCHMARK(BM_DispatchChainDiagnostic);

constexpr u32 kCaller = 0x08804000;
constexpr u32 kStub = 0x0890B8E0;
constexpr u32 kNid = 0x293B45B8;

// Caller and stub as translated code has them: the caller calls the stub,
// the stub calls the system-software handler through its slot and returns.
void call_stub(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[31] = kCaller;
    ctx.pc = kStub;
}
void import_stub(Runtime& runtime, AllegrexContext& ctx) {
    ctx.pc = ctx.gpr[31];
    runtime.invoke_import_cached(7, "ThreadManForUser", kNid, ctx);
}

void BM_ImportRoundTrip(benchmark::State& state) {
    Runtime runtime(kRam);
    runtime.register_hle("ThreadManForUser", kNid, [](Runtime&, AllegrexContext& ctx) { ctx.gpr[2] += 1; });
    runtime.register_function(kCaller, call_stub, "recomp_unit_bench");
    runtime.register_function(kStub, import_stub, "ThreadManForUser::0x293B45B8");
    for (auto _ : state) {
        // Two dispatches per round trip: the caller and the stub.
        runtime.run(kCaller, kDispatchesPerRun * 2);
        benchmark::DoNotOptimize(runtime.cpu().gpr[2]);
    }
    state.counters["per_round_trip"] = per_item(kDispatchesPerRun);
}
BENCHMARK(BM_ImportRoundTrip);

// The cached call alone, without the dispatcher around it.
void BM_ImportCachedCall(benchmark::State& state) {
    Runtime runtime(kRam);
    runtime.register_hle("ThreadManForUser", kNid, [](Runtime&, AllegrexContext& ctx) { ctx.gpr[2] += 1; });
    AllegrexContext& ctx = runtime.cpu();
    for (auto _ : state) {
        runtime.invoke_import_cached(7, "ThreadManForUser", kNid, ctx);
    }
    benchmark::DoNotOptimize(ctx.gpr[2]);
}
BENCHMARK(BM_ImportCachedCall);

}  // namespace
}  // namespace kestle
