// Glyphs rasterised per second with the default host font: cold (every
// glyph and sub-pixel shift drawn for the first time) and cached (the same
// glyph asked for again, as the game does for repeated text).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <vector>

#include "profiles/zorvik/hle/fonts/host_fonts.h"

namespace zorvik {
namespace {

// Latin letters and kana and kanji of the game's menus.
const std::vector<std::uint32_t>& sample_codes() {
    static const std::vector<std::uint32_t> codes = [] {
        std::vector<std::uint32_t> c;
        for (std::uint32_t code = 'A'; code <= 'Z'; ++code) c.push_back(code);
        for (std::uint32_t code = 'a'; code <= 'z'; ++code) c.push_back(code);
        for (const std::uint32_t code : {0x3042u, 0x30A2u, 0x304Cu, 0x30AEu, 0x88C5u, 0x5099u, 0x5263u, 0x7ADCu}) {
            c.push_back(code);
        }
        return c;
    }();
    return codes;
}

// Reloading also empties the caches; its start line is not part of the run.
void quiet_reload() {
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    fonts::reload();
    std::cout.rdbuf(saved);
}

void BM_RenderGlyphCold(benchmark::State& state) {
    quiet_reload();
    if (!fonts::ready()) {
        state.SkipWithError("no host font");
        return;
    }
    const std::vector<std::uint32_t>& codes = sample_codes();
    std::size_t next = 0;
    int shift = 0;
    for (auto _ : state) {
        if (next == codes.size()) {
            next = 0;
            if (++shift == 64 * 64) {
                state.PauseTiming();
                quiet_reload();
                shift = 0;
                state.ResumeTiming();
            }
        }
        const float fx = static_cast<float>(shift % 64) / 64.0f;
        const float fy = static_cast<float>(shift / 64) / 64.0f;
        benchmark::DoNotOptimize(fonts::render(codes[next++], fx, fy));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderGlyphCold);

void BM_RenderGlyphCached(benchmark::State& state) {
    quiet_reload();
    if (!fonts::ready()) {
        state.SkipWithError("no host font");
        return;
    }
    const std::vector<std::uint32_t>& codes = sample_codes();
    for (const std::uint32_t code : codes) fonts::render(code, 0.25f, 0.5f);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fonts::render(codes[next], 0.25f, 0.5f));
        next = next + 1 == codes.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderGlyphCached);

}  // namespace
}  // namespace zorvik
