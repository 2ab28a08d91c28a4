// The write-back store of one 480 x 272 frame per GE frame format, vector
// rows against the plain per-pixel loop ("frames/s" and bytes per second),
// and texture keys per second: hashed in full against the per-display-list
// lookup that spares the hash for a repeated texture state.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "profiles/zorvik/gpu/writeback/frame_store.h"
#include "profiles/zorvik/gpu/texture_cache_rules.h"
#include "profiles/zorvik/gpu/ge/texture_key.h"
#include "runtime/guest_memory.h"

namespace {

using kestle::u32;
using kestle::u64;
using kestle::u8;

// The picture is packed at 480 pixels per row, unlike the guest frame it is stored into, whose
// rows are 512 pixels apart.
std::vector<u32> noise_picture() {
    std::vector<u32> pixels(480 * 272);
    u64 x = 0x9E3779B97F4A7C15ull;
    for (u32& p : pixels) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        p = static_cast<u32>(x >> 16);
    }
    return pixels;
}

void BM_StoreFrame(benchmark::State& state) {
    const u32 format = static_cast<u32>(state.range(0));
    const bool fast = state.range(1) != 0;
    const std::vector<u32> picture = noise_picture();
    // Sized once for the 512 pixel stride, so the loop measures storing alone.
    std::vector<u8> frame(zorvik::gpu::frame_bytes(512, format));
    for (auto _ : state) {
        zorvik::gpu::store_frame_pixels(frame.data(), 512, format, picture.data(), fast);
        // Makes the compiler treat the stored bytes as read, so the writes cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the 480 visible columns and not the padding up to 512: 522240 bytes a frame for
    // format 3 and 261120 for the two-byte formats.
    state.SetBytesProcessed(state.iterations() * int64_t(480 * 272 * (format == 3 ? 4 : 2)));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Each format runs with the vector rows and then with the plain loop, so the two figures to
// compare stand next to each other.
BENCHMARK(BM_StoreFrame)
    ->ArgNames({"format", "fast"})
    ->Args({0, 1})->Args({0, 0})
    ->Args({1, 1})->Args({1, 0})
    ->Args({2, 1})->Args({2, 0})
    ->Args({3, 1})->Args({3, 0});

// Created and filled on the first call, then shared by both texture key benchmarks.
kestle::GuestMemory& memory() {
    static kestle::GuestMemory m(0x2000000);
    static const bool filled = [] {
        std::vector<u8> bytes(256 * 256 * 4);
        u64 x = 12345;
        for (u8& b : bytes) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            // Takes the top byte because the low bits of a linear congruential generator repeat
            // after short periods.
            b = static_cast<u8>(x >> 56);
        }
        m.copy_in(0x08100000, bytes);
        return true;
    }();
    (void)filled;
    return m;
}

// buffer_width equals the side, so rows follow each other without gaps.
zorvik::gpu::TextureState texture_of_side(u32 side) {
    zorvik::gpu::TextureState t;
    t.enabled = 1;
    t.address = 0x08100000;
    t.width = t.height = static_cast<kestle::u16>(side);
    t.buffer_width = side;
    t.format = 3;
    return t;
}

// A key hashed from the guest bytes every time.
void BM_TextureKeyHashed(benchmark::State& state) {
    const zorvik::gpu::TextureState t = texture_of_side(static_cast<u32>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zorvik::gpu::texture_key(memory(), t));
    state.counters["keys/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// At four bytes per pixel these are 4 KiB, 64 KiB and 256 KiB of texture; the last is exactly the
// size of the filled area.
BENCHMARK(BM_TextureKeyHashed)->Arg(32)->Arg(128)->Arg(256);

// A key found in the per-list map of 64 texture states.
void BM_TextureKeyFromListMap(benchmark::State& state) {
    // Maps the key input derived from a texture state to an entry that holds the finished key. All
    // hashing happens while this is filled, before timing starts.
    std::map<zorvik::gpu::TextureKeyInput, zorvik::gpu::ListTexture> list;
    std::vector<zorvik::gpu::TextureKeyInput> inputs;
    for (u32 i = 0; i < 64; ++i) {
        zorvik::gpu::TextureState t = texture_of_side(64);
        // 0x4000 is the size of one 64 x 64 texture, so the 64 states have distinct addresses and
        // do not overlap.
        t.address += i * 0x4000;
        inputs.push_back(zorvik::gpu::texture_key_input(t));
        list[inputs.back()].key = zorvik::gpu::texture_key(memory(), t);
    }
    std::size_t n = 0;
    for (auto _ : state) {
        // The state is built afresh for each lookup, so the figure includes making the state and
        // its key input as well as the map search.
        const zorvik::gpu::TextureState t = [&] {
            zorvik::gpu::TextureState s = texture_of_side(64);
            s.address += u32(n++ % 64) * 0x4000;
            return s;
        }();
        // The result of find is used without an end check. That holds only because n % 64 cycles
        // through the same addresses that were inserted above; change the two loops together.
        benchmark::DoNotOptimize(list.find(zorvik::gpu::texture_key_input(t))->second.key);
    }
    state.counters["keys/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextureKeyFromListMap);

}  // namespace
