// Texture pack speed: replacement lookups per second (`TexturePack::find` on
// textures the pack lists and on ones it does not), and replacement decoding
// in megabytes of RGBA output per second for PNG and KTX2 (zstd UASTC).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/replacement_decode.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "runtime/guest_memory.h"
#include "tests/profiles/zorvik/gpu/texture_packs/replacement_fixtures.h"

namespace {

using kestle::u32;
using kestle::u8;
using zorvik::gpu::TexturePack;
using zorvik::gpu::TextureState;

constexpr u32 base = 0x08100000;

// The same n and x give the same bytes on every run. A zero x would give only zeros, because
// xorshift never leaves zero.
std::vector<u8> noise(std::size_t n, std::uint64_t x = 0x9E3779B97F4A7C15ull) {
    std::vector<u8> bytes(n);
    for (u8& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<u8>(x >> 32);
    }
    return bytes;
}

// A 64 x 64 texture at four bytes per pixel takes 0x4000 bytes, so texture n + 1 starts exactly
// where texture n ends and none overlap.
TextureState texture(u32 n) {
    TextureState t;
    t.enabled = 1;
    t.address = base + n * 0x4000;
    t.format = 3;
    t.width = 64;
    t.height = 64;
    return t;
}

void BM_ReplacementLookup(benchmark::State& state) {
    static kestle::GuestMemory memory(0x2000000);
    // Covers all 256 textures, 4 MiB in total. The memory is static, so when the library calls
    // this function again the same bytes are written over themselves.
    memory.copy_in(base, noise(256 * 0x4000));
    TexturePack pack;
    // Set before any key is computed: the options go into compute_texture_pack_key, and stored
    // keys have to be made under the options the pack holds when find runs.
    pack.options.ignore_address = true;
    const bool listed = state.range(0) != 0;
    for (u32 n = 0; n < 256; ++n) {
        zorvik::gpu::TexturePackKey key;
        u32 w = 0, h = 0;
        zorvik::gpu::compute_texture_pack_key(memory, texture(n), 0, pack.options, key, w, h);
        // In the unlisted run the table stays empty, so every lookup is a miss. In the listed run
        // 256 keys share 16 file names; texture 17, for instance, maps to img1.png.
        if (listed) pack.hashes[key] = "img" + std::to_string(n % 16) + ".png";
    }
    u32 n = 0;
    for (auto _ : state) {
        // The mask cycles through the 256 textures, and stays in step even when n wraps, since 256
        // divides the range of u32.
        benchmark::DoNotOptimize(pack.find(memory, texture(n++ & 255), 0));
    }
    state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplacementLookup)->Arg(1)->Arg(0)->ArgName("listed");

// Shared by both formats. The file is built by the caller, so encoding stays outside the timed
// loop.
void decode(benchmark::State& state, const zorvik::gpu::ImageBytes& file) {
    zorvik::gpu::ImageBytes pixels;
    std::uint32_t w = 0, h = 0;
    std::string reason;
    for (auto _ : state) {
        if (!zorvik::gpu::decode_replacement_image(file, pixels, w, h, reason)) state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(pixels.data());
    }
    // Counts decoded output, not file size: a 256 x 256 image adds 262144 bytes per iteration. The
    // last size stands for all, as every iteration decodes the same file.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pixels.size()));
}

void BM_DecodePng(benchmark::State& state) {
    const int side = int(state.range(0));
    // Noise in the low bits of smooth gradients: about what game art compresses to.
    std::vector<std::uint32_t> pixels(std::size_t(side) * side);
    const std::vector<u8> n = noise(pixels.size());
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t i = std::size_t(y) * side + x;
            // Opaque alpha, row and column gradients that repeat every 256 pixels, and four bits
            // of noise. Pixel x = 300, y = 2 is 0xFF022C00 plus its noise.
            pixels[i] = 0xFF000000u | (u32(y & 0xFF) << 16) | (u32(x & 0xFF) << 8) | (n[i] & 0x0F);
        }
    }
    const std::string png = vosk::testing::make_png(side, side, 0, &pixels);
    decode(state, zorvik::gpu::ImageBytes(png.begin(), png.end()));
}
BENCHMARK(BM_DecodePng)->Arg(256)->Arg(1024);

void BM_DecodeKtx2(benchmark::State& state) {
    vosk::testing::Ktx2Fixture f;
    f.width = f.height = std::uint32_t(state.range(0));
    f.zstd = true;
    decode(state, vosk::testing::make_ktx2(f));
}
BENCHMARK(BM_DecodeKtx2)->Arg(256)->Arg(1024);

}  // namespace
