// Pipeline lookups per draw (the last-key cache and the map) and the cost of
// building a key from a draw record. The pipelines are stand-in handles: a
// lookup that hits never calls the driver.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace {

using zorvik::gpu::PipelineKey;
using zorvik::gpu::VulkanRenderer;

std::vector<PipelineKey> frame_keys(std::size_t count) {
    std::vector<PipelineKey> keys;
    for (std::size_t i = 0; i < count; ++i) {
        PipelineKey k;
        k.blend = static_cast<std::uint8_t>(i & 1);
        k.src_factor = static_cast<std::uint32_t>(i % 11);
        k.dst_factor = static_cast<std::uint32_t>((i / 11) % 11);
        k.depth_test = static_cast<std::uint8_t>((i >> 2) & 1);
        k.depth_func = static_cast<std::uint32_t>(i % 8);
        k.alpha_test = static_cast<std::uint8_t>((i >> 3) & 1);
        keys.push_back(k);
    }
    return keys;
}

void fill(VulkanRenderer::Impl& impl, const std::vector<PipelineKey>& keys) {
    std::uintptr_t handle = 1;
    for (const PipelineKey& k : keys) impl.pipelines.emplace(k, reinterpret_cast<VkPipeline>(handle++));
}

// Draws that keep their state: the one-entry cache answers.
void BM_LookupRepeatedKey(benchmark::State& state) {
    VulkanRenderer::Impl impl;
    const auto keys = frame_keys(64);
    fill(impl, keys);
    for (auto _ : state) benchmark::DoNotOptimize(impl.find_pipeline(keys[7]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupRepeatedKey);

// Every draw changes state: a map search among the frame's pipelines.
void BM_LookupChangingKeys(benchmark::State& state) {
    VulkanRenderer::Impl impl;
    const auto keys = frame_keys(static_cast<std::size_t>(state.range(0)));
    fill(impl, keys);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(impl.find_pipeline(keys[i]));
        i = (i + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupChangingKeys)->Arg(16)->Arg(256);

void BM_BuildKey(benchmark::State& state) {
    zorvik::gpu::DrawCall draw;
    draw.prim = zorvik::gpu::PrimitiveType::Triangles;
    draw.blend = {1, 10, 10, 0, 0x404040, 0xBFBFBF};
    draw.depth.test_enabled = 1;
    draw.depth.function = 4;
    draw.alpha_test = {1, 6, 0x20, 0xFF};
    draw.cull_enabled = 1;
    const auto switches = zorvik::gpu::key_switches();
    for (auto _ : state) {
        benchmark::DoNotOptimize(draw);
        benchmark::DoNotOptimize(zorvik::gpu::pipeline_key_for(draw, false, switches));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildKey);

}  // namespace
