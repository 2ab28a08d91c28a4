// Nanoseconds per chained call: the direct form with a compile-time target
// against the looked-up forms.
#include <benchmark/benchmark.h>

#include "runtime/runtime.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;
// Lies 0x10 bytes into the 0x4000-byte unit that prepare registers at 0x08808000.
constexpr u32 kTarget = 0x08808010;
constexpr u64 kCallsPerIteration = 1 << 16;

// The inverted rate is elapsed time divided by iterations times 65,536: an iteration of 131 µs
// shows as about 2 ns per call.
benchmark::Counter per_call() {
    return benchmark::Counter(static_cast<double>(kCallsPerIteration),
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A callee that does one register's worth of guest work and returns.
void callee_entry(Runtime&, AllegrexContext& ctx, u16, GuestMemory::AotFastView&) { ctx.gpr[2] += 1; }
// Does the same work as callee_entry, so the two benchmarks differ in how the call gets there and
// not in what it runs.
void callee_wrapper(Runtime&, AllegrexContext& ctx) { ctx.gpr[2] += 1; }

void prepare(Runtime& runtime) {
    runtime.register_generated_unit(1, 0x08808000, 0x4000, callee_wrapper, callee_entry);
    runtime.register_function(kTarget, callee_wrapper, "recomp_unit_bench");
}

void BM_ChainedDirect(benchmark::State& state) {
    Runtime runtime(kRam);
    prepare(runtime);
    GuestMemory::AotFastView view = runtime.memory().aot_fast_view();
    AllegrexContext& ctx = runtime.cpu();
    for (auto _ : state) {
        for (u64 i = 0; i < kCallsPerIteration; ++i) {
            // The target is a template argument, so ctx.pc is not set here, unlike in the
            // looked-up form.
            benchmark::DoNotOptimize(runtime.invoke_chained_direct<callee_entry, 1, 5, kTarget>(ctx, &view));
        }
    }
    state.counters["per_call"] = per_call();
}
BENCHMARK(BM_ChainedDirect);

void BM_ChainedCall(benchmark::State& state) {
    Runtime runtime(kRam);
    prepare(runtime);
    GuestMemory::AotFastView view = runtime.memory().aot_fast_view();
    AllegrexContext& ctx = runtime.cpu();
    for (auto _ : state) {
        for (u64 i = 0; i < kCallsPerIteration; ++i) {
            // The lookup takes its target from ctx.pc, so it is stored before each call, and that
            // store counts in the measured time.
            ctx.pc = kTarget;
            benchmark::DoNotOptimize(runtime.invoke_chained_call(ctx, &view));
        }
    }
    state.counters["per_call"] = per_call();
}
BENCHMARK(BM_ChainedCall);

}  // namespace
}  // namespace kestle
