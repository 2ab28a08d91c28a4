// The cost of one binding-resolver update and of one pad sample (both
// resolvers, the lead-in and the re-sync), on the default layout with a few
// keys held. Each runs at least once per frame and once per game pad read.
#include <benchmark/benchmark.h>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/input/layout.h"
#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/settings.h"

namespace {

using namespace zorvik;

void resolver_update(benchmark::State& state) {
    const input::Layout& layout = input::layout(input::Preset::default_);
    const input::Table table = input::table(layout, false);
    input::Resolver resolver;
    // W and Space held, Q pressed every other update.
    std::uint64_t now = 0;
    bool q = false;
    const input::IsDown down = [&q](std::uint16_t code) {
        return code == SDL_SCANCODE_W || code == SDL_SCANCODE_SPACE || (q && code == SDL_SCANCODE_Q);
    };
    for (auto _ : state) {
        q = !q;
        benchmark::DoNotOptimize(resolver.update(table, down, now, 50, {}));
        now += 16;
    }
}
BENCHMARK(resolver_update);

void pad_sample(benchmark::State& state) {
    settings::Settings settings;
    gpu::VulkanRenderer renderer;
    gpu::VulkanRenderer::Impl& r = renderer.impl();
    r.settings_record = &settings;
    std::uint64_t now = 0;
    r.pad_clock = [&now] { return now; };
    renderer.set_scripted_key(SDL_SCANCODE_W, true);
    renderer.set_scripted_key(SDL_SCANCODE_SPACE, true);
    r.pointer_captured = true;
    int i = 0;
    for (auto _ : state) {
        r.mouse_buttons = (++i & 1) ? 1u << 4 : 0u;  // item left, clicked on and off
        r.counted_read = true;
        r.sample_pad(false);
        benchmark::DoNotOptimize(r.pad);
        now += 16;
    }
}
BENCHMARK(pad_sample);

}  // namespace
