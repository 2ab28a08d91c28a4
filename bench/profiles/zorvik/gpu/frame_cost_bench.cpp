// Whole frames of the renderer, as a game hands them over: the mix of
// frame_mix.h at 0, 500 and 2000 draws, ended offscreen or presented to the
// window. Per frame: wall time (the frame rate), the GPU time of the frame's
// timestamps, the main thread's CPU and the whole process's CPU, which holds
// a software driver's own threads. The 0-draw frame (the clear alone) beside
// an empty frame shows what every frame costs whatever it draws.
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>
#include <vector>

#include "bench/profiles/zorvik/gpu/frame_mix.h"

namespace {

using zorvik::gpu::DrawCall;
using zorvik::gpu::bench::frame_address;
using zorvik::gpu::bench::Rig;
using zorvik::gpu::bench::rig;

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void run_whole_frames(benchmark::State& state, const std::vector<DrawCall>& frame, bool presented) {
    Rig& r = rig();
    if (!r.ready) {
        state.SkipWithError(("no renderer: " + r.error).c_str());
        return;
    }
    auto& impl = r.renderer.impl();
    const auto one_frame = [&] {
        r.renderer.begin_frame();
        for (const DrawCall& d : frame) r.renderer.submit(d, r.memory);
        if (presented) {
            r.renderer.present(frame_address);
        } else {
            std::string error;
            impl.submit_frame(error);
        }
    };
    // Pipelines and targets are made before the clock starts.
    for (int i = 0; i < 3; ++i) one_frame();
    vkDeviceWaitIdle(impl.device);
    double gpu_ms = 0.0;
    std::int64_t gpu_frames = 0;
    const double process_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        impl.last_gpu_ms = -1.0;
        one_frame();
        // The timestamps read back at this frame's start: a frame still in flight.
        if (impl.last_gpu_ms >= 0.0) {
            gpu_ms += impl.last_gpu_ms;
            ++gpu_frames;
        }
    }
    vkDeviceWaitIdle(impl.device);
    const double frames = double(state.iterations());
    state.counters["gpu_ms"] = gpu_frames ? gpu_ms / double(gpu_frames) : -1.0;
    state.counters["main_cpu_ms"] = (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_before) * 1000.0 / frames;
    state.counters["process_cpu_ms"] = (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_before) * 1000.0 / frames;
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// A frame that opens and submits nothing: the floor under every frame.
void BM_EmptyFrame(benchmark::State& state) {
    run_whole_frames(state, {}, state.range(0) != 0);
}
BENCHMARK(BM_EmptyFrame)->ArgName("presented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixedFrame(benchmark::State& state) {
    run_whole_frames(state, zorvik::gpu::bench::mixed_frame(int(state.range(0))), state.range(1) != 0);
}
BENCHMARK(BM_MixedFrame)
    ->ArgNames({"draws", "presented"})
    ->ArgsProduct({{0, 500, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
