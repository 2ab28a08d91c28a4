/*
 * Builds one looping sample in guest memory, keys on 32 voices that share it, then times
 * back-to-back 256-frame renders whose voice state carries over from one grain to the next.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "profiles/zorvik/hle/media/sas_core.h"
#include "runtime/guest_memory.h"

namespace {

// One grain of 256 frames with all 32 voices playing looping VAG samples at
// different pitches, under a full envelope: the synthesiser's worst case.
void BM_SasGrainOf32Voices(benchmark::State& state) {
    kestle::GuestMemory memory(32u * 1024 * 1024);
    constexpr std::uint32_t data = 0x08B00000;
    std::vector<kestle::u8> blocks(16 * 64);
    for (std::size_t b = 0; b < 64; ++b) {
        blocks[16 * b] = static_cast<kestle::u8>(((b % 5) << 4) | 6);
        // Only the first and last blocks carry loop flags, so playback wraps over the 64 blocks
        // and the voices keep sounding however many grains the run takes.
        blocks[16 * b + 1] = b == 0 ? 0x04 : b == 63 ? 0x03 : 0x00;
        // The cast keeps the low byte: b = 10, i = 15 gives 535, stored as 23.
        for (std::size_t i = 2; i < 16; ++i) blocks[16 * b + i] = static_cast<kestle::u8>(b * 37 + i * 11);
    }
    memory.copy_in(data, blocks);
    zorvik::audio::SasCore core;
    core.init(256, 32, 0);
    for (std::uint32_t v = 0; v < 32; ++v) {
        core.set_voice(v, data, static_cast<std::uint32_t>(blocks.size()), true);
        core.set_pitch(v, 0x800 + v * 0x100);
        core.set_simple_adsr(v, 0x0FFF, 0x1FC0);
        core.key_on(v);
    }
    std::vector<std::int16_t> out(256 * 2);
    for (auto _ : state) {
        core.render(memory, out.data(), 256);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_SasGrainOf32Voices);

}  // namespace
