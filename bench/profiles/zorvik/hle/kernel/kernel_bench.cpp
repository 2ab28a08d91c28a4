// Nanoseconds per guest thread switch, and per system-software call that
// blocks its caller and resumes another thread, through the dispatcher and a
// real import stub.
#include <benchmark/benchmark.h>

#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "runtime/runtime.h"
#include "runtime/translated/import_stubs.h"

namespace zorvik {
namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using kestle::u32;
using kestle::u64;

constexpr u32 ram_size = 32u * 1024 * 1024;
constexpr u32 code_a = 0x08900000;
constexpr u32 code_b = 0x08900100;
constexpr u32 stub_slot = 33;
constexpr u64 calls_per_run = 1 << 16;

benchmark::Counter per_item(u64 items_per_iteration) {
    return benchmark::Counter(static_cast<double>(items_per_iteration),
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One kernel per process: both benchmarks share it and its two threads,
// which take turns sleeping. Pacing is off, so no real time is spent.
struct Setup {
    Setup() {
        service_probes().pacing_settings = [] {
            PacingSettings s;
            s.unthrottled = true;
            return s;
        };
        Kernel& k = kernel();
        k.install(runtime, 0x08A10000, 0x08A00000);
        kestle::register_import_stubs(runtime);
        k.start_loader_thread(runtime.cpu(), code_a);
        a = k.current_uid();
        b = k.create_thread("partner", code_b, 32, 0x1000, 0, 0x08A10000);
        k.start_thread(runtime.cpu(), b, 0, 0);
    }

    // Wakes the other thread and puts the caller to sleep: one switch.
    void hand_over(AllegrexContext& ctx) {
        Kernel& k = kernel();
        Thread& other = *k.find_thread(k.current_uid() == a ? b : a);
        if (other.status == ThreadStatus::waiting) {
            k.wake(other, 0);
        }
        WaitState sleep;
        sleep.type = wait_kind::sleep;
        k.block(ctx, sleep, 0);
    }

    Runtime runtime{ram_size};
    int a = 0;
    int b = 0;
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_GuestThreadSwitch(benchmark::State& state) {
    Setup& s = setup();
    AllegrexContext& ctx = s.runtime.cpu();
    for (auto _ : state) {
        // Where the sleeper resumes, as a call of its own code would leave it.
        ctx.gpr[31] = kernel().current_uid() == s.a ? code_a : code_b;
        s.hand_over(ctx);
        benchmark::DoNotOptimize(ctx.pc);
    }
    state.counters["per_switch"] = per_item(1);
}
BENCHMARK(BM_GuestThreadSwitch);

// Each thread's code calls the stub, whose handler blocks it and resumes the
// other thread after its own earlier call: two dispatches per call.
void call_stub(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[31] = ctx.pc;
    ctx.pc = kestle::import_stubs()[stub_slot].address;
}

void BM_BlockingImportCall(benchmark::State& state) {
    Setup& s = setup();
    const kestle::ImportStub& stub = kestle::import_stubs()[stub_slot];
    s.runtime.register_hle(std::string(stub.module), stub.nid,
                           [&s](Runtime&, AllegrexContext& ctx) { s.hand_over(ctx); });
    s.runtime.register_function(code_a, &call_stub, "bench_thread_a");
    s.runtime.register_function(code_b, &call_stub, "bench_thread_b");
    for (auto _ : state) {
        s.runtime.run(s.runtime.cpu().pc, 2 * calls_per_run);
        benchmark::DoNotOptimize(s.runtime.cpu().pc);
    }
    state.counters["per_call"] = per_item(calls_per_run);
}
BENCHMARK(BM_BlockingImportCall);

}  // namespace
}  // namespace zorvik
