// CPU time of VulkanRenderer::submit over a synthetic frame of about 2,000
// draws, for each vertex path and for a mixed frame, with the share of draws
// that merged into groups. Needs a Vulkan device and a window (run it under
// the test X server on lavapipe); without them every benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/ge/vertex_decoder.h"
#include "profiles/zorvik/settings/settings.h"
#include "runtime/guest_memory.h"

namespace {

using zorvik::gpu::DrawCall;
using zorvik::gpu::PrimitiveType;
using zorvik::gpu::Vertex;
using zorvik::gpu::VulkanRenderer;

constexpr int frame_draws = 2000;

struct Rig {
    VulkanRenderer renderer;
    kestle::GuestMemory memory{0x02000000};
    zorvik::settings::Settings settings;
    std::string error;
    bool ready = false;
};

Rig& rig() {
    static std::unique_ptr<Rig> r = [] {
        auto made = std::make_unique<Rig>();
        setenv("ZORVIK_NO_GPU_SELFTEST", "1", 0);
        zorvik::gpu::RendererConfig config;
        config.data_folder = std::filesystem::temp_directory_path() / "vosk-draw-submission-bench";
        std::error_code ignored;
        std::filesystem::create_directories(config.data_folder, ignored);
        config.settings = &made->settings;
        made->ready = made->renderer.initialize(config, made->error);
        return made;
    }();
    return *r;
}

zorvik::gpu::Matrix4 identity() {
    zorvik::gpu::Matrix4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

DrawCall base_draw() {
    DrawCall d;
    d.target.fb_address = 0x04000000;
    d.target.fb_width = 512;
    d.target.pixel_format = 3;
    d.world = d.view = d.projection = identity();
    d.viewport.x_scale = 240.0f;
    d.viewport.y_scale = -136.0f;
    d.viewport.x_center = 2048.0f + 240.0f;
    d.viewport.y_center = 2048.0f + 136.0f;
    d.viewport.offset_x = d.viewport.offset_y = 2048.0f;
    d.has_color = 1;
    d.depth.write_enabled = 0;
    return d;
}

// A small strip of a model: 4 vertices, with state that changes every 8 draws.
DrawCall direct_draw(int i) {
    DrawCall d = base_draw();
    d.prim = PrimitiveType::TriangleStrip;
    d.vertex_type = (3u << 7) | (7u << 2);
    const float x = -1.0f + 0.001f * float(i % 1000), y = 0.9f - 0.1f * float(i % 17);
    for (int k = 0; k < 4; ++k) {
        Vertex v;
        v.x = x + 0.01f * float(k & 1);
        v.y = y - 0.01f * float(k >> 1);
        v.color = 0xFF000000u | (0x1F1F1Fu * unsigned(i % 8));
        d.vertices.push_back(v);
    }
    d.alpha_test.enabled = 1;
    d.alpha_test.reference = static_cast<kestle::u32>((i / 8) % 4);
    return d;
}

// A through-mode sprite of the interface.
DrawCall sprite_draw(int i) {
    DrawCall d = base_draw();
    d.prim = PrimitiveType::Sprites;
    d.through = 1;
    d.vertex_type = (1u << 23) | (3u << 7) | (7u << 2);
    Vertex a, b;
    a.x = float(i % 470);
    a.y = float(i % 262);
    b.x = a.x + 8.0f;
    b.y = a.y + 8.0f;
    d.vertices = {a, b};
    return d;
}

// The same strip handed over as guest vertex bytes for the GPU decoder.
struct RawDraw {
    DrawCall draw;
    std::vector<std::uint8_t> bytes;
};
RawDraw raw_draw(int i) {
    RawDraw r{direct_draw(i), {}};
    const kestle::u32 stride = zorvik::gpu::vertex_stride(r.draw.vertex_type);
    r.bytes.resize(std::size_t{stride} * 4);
    for (std::size_t k = 0; k < 4; ++k) {
        const Vertex& v = r.draw.vertices[k];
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
        const std::uint64_t grouped_before = impl.grouped_draws, recorded_before = impl.recorded_draws;
        for (const DrawCall* d : draws) r.renderer.submit(*d, r.memory);
        state.PauseTiming();
        std::string error;
        impl.submit_frame(error);
        grouped += impl.grouped_draws - grouped_before;
        recorded += impl.recorded_draws - recorded_before;
        submitted += draws.size();
        state.ResumeTiming();
    }
    vkDeviceWaitIdle(impl.device);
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
    if (r.ready && !r.renderer.impl().gpu_decode_possible) {
        state.SkipWithError("the device cannot decode vertices on the GPU");
        return;
    }
    std::vector<RawDraw> draws;
    for (int i = 0; i < frame_draws; ++i) draws.push_back(raw_draw(i));
    std::vector<const DrawCall*> order;
    for (RawDraw& d : draws) {
        d.draw.raw_vertices = d.bytes.data();
        d.draw.vertices.clear();
        order.push_back(&d.draw);
    }
    run_frames(state, order);
}
BENCHMARK(BM_SubmitRawFrame)->Unit(benchmark::kMicrosecond);

// A game-like frame: a clear, 3D strips, then the interface's sprites.
void BM_SubmitMixedFrame(benchmark::State& state) {
    std::vector<DrawCall> draws;
    DrawCall clear = sprite_draw(0);
    clear.clear_mode = 1;
    clear.clear_flags = 7;
    clear.vertices[0].x = clear.vertices[0].y = 0.0f;
    clear.vertices[1].x = 480.0f;
    clear.vertices[1].y = 272.0f;
    draws.push_back(clear);
    for (int i = 0; i < frame_draws * 3 / 4; ++i) draws.push_back(direct_draw(i));
    for (int i = 0; i < frame_draws / 4; ++i) draws.push_back(sprite_draw(i));
    std::vector<const DrawCall*> order;
    for (const DrawCall& d : draws) order.push_back(&d);
    run_frames(state, order);
}
BENCHMARK(BM_SubmitMixedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
