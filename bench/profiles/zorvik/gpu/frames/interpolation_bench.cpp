// Milliseconds per in-between present: blended (the older frame replayed
// toward the newer one) and plain (a frame picture shown as it is), over two
// finished frames of 500 moving triangles each. Needs a Vulkan device and a
// window (run it under the test X server on lavapipe); without them every
// benchmark is skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/settings.h"
#include "runtime/guest_memory.h"

namespace {

using zorvik::gpu::DrawCall;
using zorvik::gpu::PrimitiveType;
using zorvik::gpu::Vertex;
using zorvik::gpu::VulkanRenderer;

constexpr int frame_draws = 500;
// Guest time between the two finished frames in microseconds, about 29.97 frames a second. With
// the rate set to 60 below, there is room for a present in between.
constexpr std::int64_t frame_us = 33366;

// State shared by both benchmarks. It lives on the heap behind a unique_ptr because the renderer
// is given a pointer to settings and its clock callback holds a pointer to the Rig, so the object
// must not move.
struct Rig {
    VulkanRenderer renderer;
    kestle::GuestMemory memory{0x02000000};
    zorvik::settings::Settings settings;
    std::string error;
    bool ready = false;
    // The clock in microseconds that the renderer reads. Only frame() advances it, so it stands
    // still while a benchmark loop runs.
    std::int64_t now = 1'000'000'000;
};

std::chrono::steady_clock::time_point at(std::int64_t us) {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
}

// Draw i has the same address, colour and vertices in both frames; only the world matrix changes
// with turn. The vertices are filled in here directly, so nothing is written to guest memory at
// vertex_address.
DrawCall triangle(int i, float turn) {
    DrawCall d;
    d.target.fb_address = 0x04000000;
    d.target.fb_width = 512;
    d.target.pixel_format = 3;
    d.has_color = 1;
    d.depth.write_enabled = 0;
    d.prim = PrimitiveType::Triangles;
    d.vertex_type = (3u << 7) | (7u << 2);
    d.vertex_address = 0x08100000 + 0x100 * static_cast<std::uint32_t>(i);
    d.count = 3;
    Vertex a, b, c;
    a.x = -0.1f, a.y = -0.1f;
    b.x = 0.1f, b.y = -0.1f;
    c.y = 0.1f;
    a.color = b.color = c.color = 0xFF00FF00 + static_cast<std::uint32_t>(i);
    d.vertices = {a, b, c};
    // Each index adds 0.01 radians, so neighbouring triangles differ in angle: draw 499 at turn
    // 0.1 stands at 5.09 radians.
    const float r = turn + 0.01f * float(i);
    // A grid of 25 columns and 20 rows. Draw 499 falls in column 24, row 19, which gives x = 1.38
    // and y = 0.9.
    const float x = -1.5f + 3.0f * float(i % 25) / 25.0f, y = -1.0f + 2.0f * float(i / 25) / 20.0f;
    d.world = {std::cos(r), std::sin(r), 0, 0, -std::sin(r), std::cos(r), 0, 0, 0, 0, 1, 0, x, y, 3, 1};
    d.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Laid out like world, with the translation in the last four values, this sets w to z and
    // halves z. A triangle at z = 3 gets w = 3 and depth 1.5 / 3 = 0.5, and x = 1.38 lands at
    // 0.46, inside the view.
    d.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0};
    return d;
}

// Submits the whole grid, then moves the clock on before presenting, so each frame is stamped one
// frame_us after the previous one.
void frame(Rig& r, float turn) {
    for (int i = 0; i < frame_draws; ++i) r.renderer.submit(triangle(i, turn), r.memory);
    r.now += frame_us;
    r.renderer.present(0x04000000, at(r.now));
}

// Builds the renderer and its two frames on the first call and keeps them for the rest of the
// process. A failed set-up is kept too, so the second benchmark skips with the same error instead
// of trying again.
Rig& rig() {
    static std::unique_ptr<Rig> made = [] {
        auto r = std::make_unique<Rig>();
        // The last argument 0 leaves a value already set in the environment untouched.
        setenv("ZORVIK_NO_GPU_SELFTEST", "1", 0);
        zorvik::gpu::RendererConfig config;
        config.data_folder = std::filesystem::temp_directory_path() / "vosk-interpolation-bench";
        std::error_code ignored;
        std::filesystem::create_directories(config.data_folder, ignored);
        r->settings.frame_rate = zorvik::settings::FrameRate::rate_60;
        r->settings.frame_rate_auto = false;
        config.settings = &r->settings;
        r->ready = r->renderer.initialize(config, r->error);
        if (r->ready) {
            Rig* raw = r.get();
            r->renderer.impl().present_clock_now = [raw] { return raw->now; };
            r->renderer.present(0x04000000, at(r->now));  // the governor takes the wanted rate
            // The second frame is turned by 0.1 radians, which gives every triangle an older and a
            // newer pose to blend between.
            frame(*r, 0.0f);
            frame(*r, 0.1f);
            // From here ready means more than an initialised renderer: an older picture must exist
            // and the matching must have given no reason for a cut.
            r->ready = r->renderer.impl().older_picture && r->renderer.impl().matching.cut == nullptr;
            if (!r->ready) r->error = "the two frames cannot be blended";
        }
        return r;
    }();
    return *made;
}

// t is the blend position handed to the renderer. The blended flag does not affect the presents;
// it only turns on the check after the loop.
void present_at(benchmark::State& state, float t, bool blended) {
    Rig& r = rig();
    if (!r.ready) {
        state.SkipWithError(("no renderer: " + r.error).c_str());
        return;
    }
    auto& impl = r.renderer.impl();
    zorvik::gpu::pacing::PresentClock::Present present;
    present.moment = r.now;
    present.blend = t;
    std::uint32_t made = 0;
    // The rig is shared, so this count runs on from one benchmark to the next. Only its growth
    // during this run tells whether anything was blended.
    const std::uint32_t blended_before = impl.stats.blended;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Presents that return false still count as iterations, so made falling below the
        // iteration count shows that some were not shown.
        if (impl.present_between(present, false)) ++made;
    }
    // Settle the last present so the next benchmark starts on an idle GPU.
    vkDeviceWaitIdle(impl.device);
    // Read after the wait for an idle device, so this figure includes GPU work still queued when
    // the loop ended, which the library's own time column leaves out.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_present"] = state.iterations() ? ms / double(state.iterations()) : 0.0;
    state.counters["made"] = made;
    // Without this check, a run that fell back to plain presents would be reported as the cost of
    // blending.
    if (blended && impl.stats.blended == blended_before) state.SkipWithError("no present was blended");
}

void BM_BlendedPresent(benchmark::State& state) { present_at(state, 0.5f, true); }
void BM_PlainPresent(benchmark::State& state) { present_at(state, 1.0f, false); }

// Wall time is used because waiting on the GPU takes little CPU time on this thread, and CPU time
// would understate a present.
BENCHMARK(BM_BlendedPresent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
