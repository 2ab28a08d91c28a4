// CPU time of VulkanRenderer::submit over a synthetic frame of about 2,000
// draws, for each vertex path and for a mixed frame, with the share of draws
// that merged into groups. Needs a Vulkan device and a window (run it under
// the test X server on lavapipe); without them every benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/profiles/zorvik/gpu/frame_mix.h"

namespace {

using zorvik::gpu::DrawCall;
using zorvik::gpu::Vertex;
using zorvik::gpu::VulkanRenderer;
using zorvik::gpu::bench::direct_draw;
using zorvik::gpu::bench::Rig;
using zorvik::gpu::bench::rig;
using zorvik::gpu::bench::sprite_draw;

// Feeds prepared draw lists to one shared renderer and times the submit calls alone. Each
// benchmark finishes its vector of draws before taking pointers into it, because growth would move
// the elements, and passes those pointers to run_frames. That function ends every frame with the
// clock paused and derives the merge figures from the renderer's running counters.
constexpr int frame_draws = 2000;

// The same strip handed over as guest vertex bytes for the GPU decoder.
struct RawDraw {
    DrawCall draw;
    // Owns the bytes that draw.raw_vertices points to during the run, so it must outlive the
    // submits.
    std::vector<std::uint8_t> bytes;
};
RawDraw raw_draw(int i) {
    RawDraw r{direct_draw(i), {}};
    const kestle::u32 stride = zorvik::gpu::vertex_stride(r.draw.vertex_type);
    r.bytes.resize(std::size_t{stride} * 4);
    for (std::size_t k = 0; k < 4; ++k) {
        const Vertex& v = r.draw.vertices[k];
        // Colour takes the first four bytes and the position the next twelve, so the stride must
        // be at least 16. The second copy reads x, y and z in one go and relies on their being
        // adjacent in Vertex.
        std::memcpy(&r.bytes[k * stride], &v.color, 4);
        std::memcpy(&r.bytes[k * stride + 4], &v.x, 12);
    }
    r.draw.raw_count = 4;
    r.draw.raw_stride = stride;
    return r;
}

void run_frames(benchmark::State& state, const std::vector<const DrawCall*>& draws) {
    Rig& r = rig();
    if (!r.ready) {
        state.SkipWithError(("no renderer: " + r.error).c_str());
        return;
    }
    VulkanRenderer::Impl& impl = r.renderer.impl();
    std::uint64_t grouped = 0, recorded = 0, submitted = 0;
    for (auto _ : state) {
        // The counters run on across frames, so each frame's share is the difference from these
        // values.
        const std::uint64_t grouped_before = impl.grouped_draws, recorded_before = impl.recorded_draws;
        for (const DrawCall* d : draws) r.renderer.submit(*d, r.memory);
        state.PauseTiming();
        std::string error;
        impl.submit_frame(error);
        // Read after submit_frame, so that draws recorded only at the end of the frame still
        // count.
        grouped += impl.grouped_draws - grouped_before;
        recorded += impl.recorded_draws - recorded_before;
        submitted += draws.size();
        state.ResumeTiming();
    }
    // Lets the GPU finish, so that no work from this run overlaps the next benchmark.
    vkDeviceWaitIdle(impl.device);
    // The inverted rate is the time per draw: 2,000 draws in a 1 ms iteration show as 500 ns.
    state.counters["submit"] = benchmark::Counter(double(draws.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
    state.counters["merged_share"] = submitted ? double(grouped) / double(submitted) : 0.0;
    state.counters["draws_per_recorded"] = recorded ? double(submitted) / double(recorded) : 0.0;
}

void BM_SubmitDirectFrame(benchmark::State& state) {
    std::vector<DrawCall> draws;
    for (int i = 0; i < frame_draws; ++i) draws.push_back(direct_draw(i));
    std::vector<const DrawCall*> order;
    for (const DrawCall& d : draws) order.push_back(&d);
    run_frames(state, order);
}
BENCHMARK(BM_SubmitDirectFrame)->Unit(benchmark::kMicrosecond);

void BM_SubmitExpandedFrame(benchmark::State& state) {
    std::vector<DrawCall> draws;
    for (int i = 0; i < frame_draws; ++i) draws.push_back(sprite_draw(i));
    std::vector<const DrawCall*> order;
    for (const DrawCall& d : draws) order.push_back(&d);
    run_frames(state, order);
}
BENCHMARK(BM_SubmitExpandedFrame)->Unit(benchmark::kMicrosecond);

void BM_SubmitRawFrame(benchmark::State& state) {
    Rig& r = rig();
    // A rig that is not ready passes this test on purpose, as run_frames reports that case with
    // its own error.
    if (r.ready && !r.renderer.impl().gpu_decode_possible) {
        state.SkipWithError("the device cannot decode vertices on the GPU");
        return;
    }
    std::vector<RawDraw> draws;
    for (int i = 0; i < frame_draws; ++i) draws.push_back(raw_draw(i));
    std::vector<const DrawCall*> order;
    for (RawDraw& d : draws) {
        d.draw.raw_vertices = d.bytes.data();
        // The decoded vertices were needed only to fill the bytes; clearing them leaves the raw
        // bytes as the draw's only vertex data.
        d.draw.vertices.clear();
        order.push_back(&d.draw);
    }
    run_frames(state, order);
}
BENCHMARK(BM_SubmitRawFrame)->Unit(benchmark::kMicrosecond);

// A game-like frame: a clear, 3D strips, then the interface's sprites.
void BM_SubmitMixedFrame(benchmark::State& state) {
    // Holds 2,001 draws: the clear, 1,500 strips and 500 sprites.
    const std::vector<DrawCall> draws = zorvik::gpu::bench::mixed_frame(frame_draws);
    std::vector<const DrawCall*> order;
    for (const DrawCall& d : draws) order.push_back(&d);
    run_frames(state, order);
}
BENCHMARK(BM_SubmitMixedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
