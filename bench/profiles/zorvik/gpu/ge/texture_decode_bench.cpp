// Texture decoding throughput in megapixels per second (the "MP/s" counter)
// per GE texture format, for the direct decoder, the snapshot pair and the
// reference decoder, and the cost of a texture key.
#include <benchmark/benchmark.h>

#include <vector>

#include "profiles/zorvik/gpu/ge/texture_decode.h"
#include "profiles/zorvik/gpu/ge/texture_key.h"
#include "runtime/guest_memory.h"

namespace {

using kestle::u32;
using kestle::u64;
using kestle::u8;
using zorvik::gpu::TextureSnapshot;
using zorvik::gpu::TextureState;

// The noise written here is 256 * 256 * 4 + 2048 = 264192 bytes and ends at 0x08140800, well below
// the CLUT.
constexpr u32 texture_address = 0x08100000;
constexpr u32 clut_address = 0x08300000;
constexpr u32 side = 256;

kestle::GuestMemory& memory() {
    static kestle::GuestMemory m(0x2000000);
    return m;
}

// Noise texture bytes and CLUT, written once.
void fill_memory() {
    // The static initialiser runs the fill a single time, however many benchmarks call texture().
    static const bool done = [] {
        u64 x = 0x9E3779B97F4A7C15ull;
        // Four bytes per pixel covers the widest format, so one fill serves them all. The CLUT
        // reuses the first 2048 of these bytes.
        std::vector<u8> bytes(side * side * 4 + 2048);
        for (u8& b : bytes) {
            // A xorshift step. The seed must not be zero, since zero would stay zero; a fixed seed
            // gives every run the same bytes.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<u8>(x >> 32);
        }
        memory().copy_in(texture_address, bytes);
        memory().copy_in(clut_address, std::span<const u8>(bytes.data(), 2048));
        return true;
    }();
    (void)done;
}

// Fills guest memory before describing the texture, so a benchmark that gets its state here needs
// no other set-up. The CLUT fields are set for every format, though only the clut registrations
// are named for using one.
TextureState texture(u8 format, bool swizzled) {
    fill_memory();
    TextureState t;
    t.enabled = 1;
    t.address = texture_address;
    t.width = side;
    t.height = side;
    t.format = format;
    t.swizzled = swizzled ? 1 : 0;
    t.clut_address = clut_address;
    t.clut_format = 3;
    t.clut_mask = 0xFF;
    return t;
}

void count_pixels(benchmark::State& state) {
    // One iteration is 65536 pixels, or 0.065536 MP. kIsRate divides the total by the elapsed
    // time, so 1000 iterations in one second read as 65.5 MP/s.
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * side * side / 1e6, benchmark::Counter::kIsRate);
}

// out is declared outside the loop so that its storage can be reused; after the first iteration
// the figure is mostly decoding rather than allocation.
void BM_DecodeTexture(benchmark::State& state, u8 format, bool swizzled) {
    const TextureState t = texture(format, swizzled);
    std::vector<u32> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorvik::gpu::decode_texture(memory(), t, out));
        benchmark::DoNotOptimize(out.data());
    }
    count_pixels(state);
}

// Always linear, so its results compare with the unswizzled BM_DecodeTexture entries of the same
// name.
void BM_DecodeReference(benchmark::State& state, u8 format) {
    const TextureState t = texture(format, false);
    std::vector<u32> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorvik::gpu::decode_texture_reference(memory(), t, out));
        benchmark::DoNotOptimize(out.data());
    }
    count_pixels(state);
}

// Snapshot on the emulation thread plus the decode a worker would do.
void BM_SnapshotAndDecode(benchmark::State& state, u8 format, bool swizzled) {
    const TextureState t = texture(format, swizzled);
    // Kept across iterations like out, so buffers it holds can be reused.
    TextureSnapshot snapshot;
    std::vector<u32> out;
    for (auto _ : state) {
        zorvik::gpu::snapshot_texture(memory(), t, snapshot);
        benchmark::DoNotOptimize(zorvik::gpu::decode_snapshot(snapshot, out));
        benchmark::DoNotOptimize(out.data());
    }
    count_pixels(state);
}

// Overrides the side set by texture(), and so needs its own counter: count_pixels assumes 256 x
// 256.
void BM_TextureKey(benchmark::State& state, u8 format, int size) {
    TextureState t = texture(format, false);
    t.width = static_cast<kestle::u16>(size);
    t.height = static_cast<kestle::u16>(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorvik::gpu::texture_key(memory(), t));
    }
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * size * size / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// The second argument is only the label in the report. The values after it are the format code and
// whether the texture is swizzled, and label and code must be kept in step by hand.
BENCHMARK_CAPTURE(BM_DecodeTexture, rgb565, 0, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, rgba5551, 1, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, rgba4444, 2, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, rgba8888, 3, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, clut4, 4, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, clut8, 5, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, clut16, 6, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, clut32, 7, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, dxt1, 8, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, dxt3, 9, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, dxt5, 10, false);
BENCHMARK_CAPTURE(BM_DecodeTexture, rgb565_swizzled, 0, true);
BENCHMARK_CAPTURE(BM_DecodeTexture, rgba8888_swizzled, 3, true);
BENCHMARK_CAPTURE(BM_DecodeTexture, clut4_swizzled, 4, true);
BENCHMARK_CAPTURE(BM_DecodeTexture, clut8_swizzled, 5, true);

BENCHMARK_CAPTURE(BM_DecodeReference, rgb565, 0);
BENCHMARK_CAPTURE(BM_DecodeReference, rgba8888, 3);
BENCHMARK_CAPTURE(BM_DecodeReference, clut4, 4);
BENCHMARK_CAPTURE(BM_DecodeReference, clut8, 5);

BENCHMARK_CAPTURE(BM_SnapshotAndDecode, rgb565, 0, false);
BENCHMARK_CAPTURE(BM_SnapshotAndDecode, rgba8888, 3, false);
BENCHMARK_CAPTURE(BM_SnapshotAndDecode, clut4_swizzled, 4, true);
BENCHMARK_CAPTURE(BM_SnapshotAndDecode, clut8, 5, false);

// At four bytes per pixel, side 128 is 64 KiB and side 512 is 1 MiB. The larger one ends at
// 0x08200000, still short of the CLUT.
BENCHMARK_CAPTURE(BM_TextureKey, rgba8888_64KiB_full, 3, 128);
BENCHMARK_CAPTURE(BM_TextureKey, rgba8888_1MiB_sampled, 3, 512);
