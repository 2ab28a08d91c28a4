// Cost of pairing one interpolated game frame's draws with the next frame's:
// the time per iteration is the matching cost per frame (2,000 draws).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "profiles/zorvik/gpu/frames/draw_matcher.h"

namespace {

using kestle::u32;
using zorvik::gpu::DrawCall;
using zorvik::gpu::Matrix4;
using zorvik::gpu::PrimitiveType;
using namespace zorvik::gpu::interpolation;

constexpr u32 frame_buffer = 0x04000000;
constexpr u32 draws_per_frame = 2000;

Matrix4 translated(float x, float y, float z) {
    Matrix4 m = identity_matrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Matrix4 turned(float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    Matrix4 m = identity_matrix();
    m[0] = std::cos(a);
    m[2] = -std::sin(a);
    m[8] = std::sin(a);
    m[10] = std::cos(a);
    return m;
}

// A frame like a busy scene: 1,100 meshes drawn once and 100 meshes drawn
// eight times each (crowds, props), with a HUD of through-mode draws on top
// that never take part. `shuffle` swaps the instances' drawing order, so
// every repeated mesh has to be paired again by nearness.
std::vector<DrawSummary> frame(float camera_degrees, float drift, bool shuffle) {
    std::vector<DrawSummary> draws;
    draws.reserve(draws_per_frame);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-400.0f, 400.0f);
    const Matrix4 view = multiply(turned(camera_degrees), translated(0, -5, -50));
    DrawCall d;
    d.prim = PrimitiveType::Triangles;
    d.projection = identity_matrix();
    d.projection[11] = -1.0f;
    d.target.fb_address = frame_buffer;
    d.texture.enabled = 1;
    d.view = view;
    const auto add = [&](u32 mesh, float x, float z) {
        d.vertex_address = 0x08900000 + mesh * 0x200;
        d.texture.address = 0x09000000 + (mesh % 64) * 0x8000;
        d.vertex_type = 0x11A3;
        d.count = 36 + mesh % 7;
        d.world = translated(x + drift, 0, z);
        draws.push_back(summarize(d));
    };
    for (u32 mesh = 0; mesh < 1100; ++mesh) add(mesh, place(random), place(random));
    for (u32 mesh = 0; mesh < 100; ++mesh) {
        float spots[8][2];
        for (auto& spot : spots) {
            spot[0] = place(random);
            spot[1] = place(random);
        }
        for (u32 k = 0; k < 8; ++k) {
            const u32 at = shuffle ? 7 - k : k;
            add(2000 + mesh, spots[at][0], spots[at][1]);
        }
    }
    d.through = 1;
    while (draws.size() < draws_per_frame) add(5000 + static_cast<u32>(draws.size()), 0, 0);
    mark_eligible(draws, frame_buffer);
    return draws;
}

void run(benchmark::State& state, bool shuffle) {
    const std::vector<DrawSummary> older = frame(0.0f, 0.0f, false);
    const std::vector<DrawSummary> newer = frame(1.5f, 0.3f, shuffle);
    Matcher matcher;
    const CutThresholds thresholds;
    u32 matched = 0;
    for (auto _ : state) {
        const Matching& m = matcher.match(older, newer, thresholds);
        matched = m.matched;
        benchmark::DoNotOptimize(m.pairs.data());
    }
    state.SetItemsProcessed(state.iterations() * draws_per_frame);
    state.counters["matched"] = matched;
}

void BM_MatchFrameOf2000Draws(benchmark::State& state) { run(state, false); }
void BM_MatchFrameOf2000DrawsReorderedInstances(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_MatchFrameOf2000Draws)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchFrameOf2000DrawsReorderedInstances)->Unit(benchmark::kMicrosecond);

}  // namespace
