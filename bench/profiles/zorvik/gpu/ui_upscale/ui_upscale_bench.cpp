// The interface upscaler's costs: MMPX on interface-sized pictures at one
// and two passes (against plain pixel doubling of the same picture, for the
// ratio), and a full glyph page of the font atlas redrawn at scales 2 to 4,
// with the font's larger cells cached (every later page) and drawn afresh
// (the first page after a font change).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <vector>

#include "profiles/zorvik/gpu/ui_upscale/glyph_page.h"
#include "profiles/zorvik/gpu/ui_upscale/mmpx.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"

namespace zorvik::gpu::ui {
namespace {

using u32 = std::uint32_t;

// Rings, bars and a transparent background in a few colours: the edges and
// flat areas of a HUD picture.
std::vector<u32> interface_picture(unsigned side) {
    static const u32 colours[] = {0x00000000, 0xFF202020, 0xFFE0C080, 0xFF3060C0, 0xFFFFFFFF};
    std::vector<u32> pixels(std::size_t{side} * side);
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            const int dx = static_cast<int>(x % 64) - 32, dy = static_cast<int>(y % 64) - 32;
            const int r = (dx * dx + dy * dy) / 96;
            const u32 bar = (y / 8 + x / 24) % 7 == 0 ? 4 : 0;
            pixels[std::size_t{y} * side + x] = colours[bar != 0 ? bar : static_cast<u32>(r % 4)];
        }
    }
    return pixels;
}

void nearest_2x(const u32* pixels, unsigned width, unsigned height, std::vector<u32>& out) {
    out.resize(std::size_t{width} * height * 4);
    for (unsigned y = 0; y < height * 2; ++y)
        for (unsigned x = 0; x < width * 2; ++x)
            out[std::size_t{y} * width * 2 + x] = pixels[std::size_t{y / 2} * width + x / 2];
}

template <void (*Double)(const u32*, unsigned, unsigned, std::vector<u32>&)>
void BM_Magnify(benchmark::State& state) {
    const unsigned side = static_cast<unsigned>(state.range(0));
    const int passes = static_cast<int>(state.range(1));
    const std::vector<u32> source = interface_picture(side);
    std::vector<u32> a, b;
    for (auto _ : state) {
        a = source;
        unsigned s = side;
        for (int pass = 0; pass < passes; ++pass, s *= 2) {
            Double(a.data(), s, s, b);
            a.swap(b);
        }
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
void BM_Mmpx(benchmark::State& state) { BM_Magnify<mmpx_2x>(state); }
void BM_PixelDoubling(benchmark::State& state) { BM_Magnify<nearest_2x>(state); }
BENCHMARK(BM_Mmpx)->ArgsProduct({{256, 512}, {1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelDoubling)->ArgsProduct({{256, 512}, {1, 2}})->Unit(benchmark::kMillisecond);

void quiet_reload() {
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    fonts::reload();
    std::cout.rdbuf(saved);
}

// A full page: 132 cells holding the glyphs the font services drew for them.
struct Atlas {
    static constexpr u32 base = 0x08400000;
    static constexpr u32 clut = 0x08300000;
    static constexpr u32 page = base + glyph_pages_offset;
    kestle::GuestMemory memory{0x02000000};
    TextureState state;

    Atlas() {
        fonts::set_game_atlas(base);
        for (u32 i = 0; i < 16; ++i) memory.store32(clut + 4 * i, 0xFF000000u | i * 0x00111111u);
        for (u32 c = 0; c < glyph_table_entries; ++c) memory.store16(base + glyph_table_offset + 2 * c, 0xFFFF);
        for (u32 k = 0; k < glyph_cells_per_page; ++k) {
            const u32 code = k < 94 ? '!' + k : 0x3041 + (k - 94);  // ASCII, then kana
            memory.store16(base + glyph_table_offset + 2 * code, static_cast<std::uint16_t>(k));
            fonts::note_glyph_pass(code, 64 * 2, 64 * 1, true);
            const std::vector<std::uint8_t> cell = fonts::glyph_cell(code, 1);
            const u32 left = (k % 12) * 20, top = (k / 12) * 22;
            for (u32 j = 0; j < 20 && cell.size() == 400; ++j) {
                for (u32 i = 0; i < 20; ++i) {
                    const u32 x = left + i, y = top + j, at = page + (y * 256 + x) / 2;
                    const u32 byte = memory.load8(at), v = cell[j * 20 + i];
                    memory.store8(at, static_cast<std::uint8_t>((x & 1) != 0 ? (byte & 0x0F) | v << 4 : (byte & 0xF0) | v));
                }
            }
        }
        state.address = page;
        state.width = state.height = state.buffer_width = 256;
        state.format = 4;
        state.clut_address = clut;
        state.clut_format = 3;
        state.clut_mask = 0xFF;
    }
};

void BM_GlyphPage(benchmark::State& state) {
    quiet_reload();
    if (!fonts::ready()) {
        state.SkipWithError("no host font");
        return;
    }
    const int scale = static_cast<int>(state.range(0));
    const bool fresh = state.range(1) != 0;
    Atlas atlas;
    std::vector<u32> pixels;
    GlyphPageReport report;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            quiet_reload();  // a new font generation: every larger cell is drawn again
            state.ResumeTiming();
        }
        if (!glyph_page(atlas.memory, atlas.state, scale, pixels, report)) state.SkipWithError("page not used");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["cells_redrawn"] = report.redrawn;
    fonts::set_game_atlas(0);
}
BENCHMARK(BM_GlyphPage)->ArgsProduct({{2, 3, 4}, {0, 1}})->ArgNames({"scale", "fresh"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvik::gpu::ui
