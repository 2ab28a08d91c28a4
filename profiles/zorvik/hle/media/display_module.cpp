/*
 * Handles the game's display calls and the frame flip that follows each new frame buffer.
 * set_frame_buffer() records address, stride and format in the shared media state, and
 * flip_frame() uses them to upload, present, count timing, capture and pump window events, in that
 * order. ensure_renderer() creates the renderer and ties it to the kernel's idle and poll hooks;
 * without one, a flip only runs the game's probes and counts the frame.
 */
#include "profiles/zorvik/hle/media/display_module.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "platform/text_helpers.h"
#include "profiles/zorvik/cloud/sync_job.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/kernel/fast_forward.h"
#include "profiles/zorvik/hle/kernel/fast_loading.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries.h"
#include "profiles/zorvik/hle/media/photo_mode.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "runtime/runtime.h"

namespace zorvik {
namespace {

using kestle::AllegrexContext;
using kestle::Runtime;

constexpr std::uint32_t vram_base = 0x04000000;

struct Captures {
    std::filesystem::path folder;
    // Captures every 60th presented frame by default; 0 turns captures off.
    std::uint64_t every = 60;
};

// ZORVIK_SCREENSHOT_DIR and ZORVIK_SCREENSHOT_EVERY, read once.
const Captures& captures() {
    static const Captures settings = [] {
        Captures c;
        try {
            c.folder = environment_path("ZORVIK_SCREENSHOT_DIR");
        } catch (const std::exception&) {
            c.folder.clear();
        }
        if (const std::optional<std::string> every = environment_utf8("ZORVIK_SCREENSHOT_EVERY")) {
            // Text that doesn't start with a number parses as 0, which disables captures.
            c.every = std::strtoull(every->c_str(), nullptr, 10);
        }
        return c;
    }();
    return settings;
}

void set_mode(Runtime&, AllegrexContext& ctx) {
    MediaState& media = media_state();
    media.display_mode = arg(ctx, 0);
    media.display_width = arg(ctx, 1);
    media.display_height = arg(ctx, 2);
    kernel().finish(ctx, 0);
}

void set_frame_buffer(Runtime& runtime, AllegrexContext& ctx) {
    MediaState& media = media_state();
    media.frame_buffer_address = arg(ctx, 0);
    media.frame_buffer_width = arg(ctx, 1);
    media.pixel_format = arg(ctx, 2);
    // Flips only after all three values are stored, since flip_frame() reads them from the media
    // state.
    flip_frame(runtime);
    kernel().finish(ctx, 0);
}

void take_capture(gpu::VulkanRenderer& renderer) {
    const Captures& c = captures();
    // The zero test has to come before the remainder, which would otherwise divide by zero.
    if (c.folder.empty() || c.every == 0 || renderer.frames_presented() % c.every != 0) return;
    const std::uint64_t frame = renderer.frames_presented();
    const std::filesystem::path path = c.folder / ("frame_" + std::to_string(frame) + ".bmp");
    if (!renderer.capture_frame(path)) return;
    std::string where;
    try {
        where = path_to_utf8(path);
    } catch (const std::exception&) {
        where = path.string();
    }
    std::cout << "[render] frame " << frame << " (" << renderer.draws_submitted() << " draws) -> " << where << "\n"
              << std::flush;
}

}  // namespace

// Rounds a flip down to whole grid steps from the previous one, which evens out small delays. If
// the grid were 100 and the previous flip 1000, 1250 would become 1200, while 1090 (under one
// step) and 1300 (three steps) would stay as they are.
std::uint64_t snap_flip_time(std::optional<std::uint64_t> previous, std::uint64_t t) {
    if (!previous) return t;
    const std::uint64_t p = *previous;
    if (t >= p + flip_grid_us && t < p + 3 * flip_grid_us) return p + ((t - p) / flip_grid_us) * flip_grid_us;
    return t;
}

// An address with an empty top byte is taken as an offset into video memory: 0x00088000 becomes
// 0x04088000, while 0x44000000 is kept.
std::uint32_t shown_frame_address(std::uint32_t stored) {
    return (stored & 0xFF000000) == 0 ? stored | vram_base : stored;
}

// The mask drops the top address bits, so the uncached mirror 0x44000000 still counts as video
// memory. Only format 3, uploaded at 4 bytes per pixel, qualifies.
bool processor_drawn_frame(std::uint32_t address, std::uint32_t pixel_format) {
    return (address & 0x1F000000) != vram_base && pixel_format == 3;
}

void register_display(HleRegistrar& registrar) {
    registrar.add("sceDisplay", "sceDisplaySetMode", set_mode);
    registrar.add("sceDisplay", "sceDisplaySetFrameBuf", set_frame_buffer);
}

namespace {
// Plain function pointers, null when no hook is set. renderer_created is called once, inside
// ensure_renderer(), so it must be set before that.
void (*renderer_created)(gpu::VulkanRenderer&) = nullptr;
void (*over_game)() = nullptr;
}  // namespace

void set_over_game_hook(void (*hook)()) { over_game = hook; }

void set_renderer_created_hook(void (*hook)(gpu::VulkanRenderer& renderer)) { renderer_created = hook; }

// Makes a single attempt: after a failure or ZORVIK_NO_RENDER, later calls don't try again and
// just return the active renderer, if there is one.
gpu::VulkanRenderer* ensure_renderer() {
    static bool tried = false;
    if (tried) return active_renderer();
    tried = true;
    if (std::getenv("ZORVIK_NO_RENDER")) {
        std::cout << "Renderer: disabled by ZORVIK_NO_RENDER\n" << std::flush;
        return nullptr;
    }
    auto renderer = std::make_unique<gpu::VulkanRenderer>();
    gpu::RendererConfig config;
    config.title = "Project Vosk";
    if (const std::optional<std::string> title = environment_utf8("ZORVIK_WINDOW_TITLE"); title && !title->empty()) {
        config.title = *title;
    }
    std::string error;
    if (!renderer->initialize(config, error)) {
        std::cerr << "Renderer: unavailable (" << error << "); running headless\n" << std::flush;
        renderer.reset();
        return nullptr;
    }
    MediaState& media = media_state();
    // The media state owns the renderer from here on; the pointers handed out below don't own it.
    media.renderer = std::move(renderer);
    Kernel& k = kernel();
    // Both hooks look the renderer up on each call instead of keeping a pointer, so they do
    // nothing when none is active.
    k.set_idle_hook([](RealTime deadline) {
        if (gpu::VulkanRenderer* r = active_renderer()) r->present_until(deadline);
    });
    k.set_poll_hook([] {
        if (gpu::VulkanRenderer* r = active_renderer()) r->present_due();
    });
    if (renderer_created) renderer_created(*media.renderer);
    return media.renderer.get();
}

// The game's own frame probe runs before the upload and present, so changes it makes to guest
// memory can still reach this frame.
void flip_frame(Runtime& runtime) {
    static std::optional<std::uint64_t> last_flip;
    load_trace::note_flip();
    revalidate_overlays(runtime);
    if (service_probes().game_frame != nullptr) service_probes().game_frame(runtime);
    gpu::VulkanRenderer* renderer = active_renderer();
    Kernel& k = kernel();
    if (!renderer) {
        // Headless: frame timing is still counted.
        perf::counters().end_frame(k.now_us(), true);
        if (service_probes().after_present != nullptr) service_probes().after_present(runtime);
        return;
    }

    MediaState& media = media_state();
    const std::uint32_t address = shown_frame_address(media.frame_buffer_address);
    const auto start = std::chrono::steady_clock::now();
    kestle::GuestMemory& memory = runtime.memory();
    if (processor_drawn_frame(address, media.pixel_format)) {
        // Multiplied in 64 bits so that large guest values can't wrap. The stride counts, not the
        // visible width: 512 × 272 × 4 is 557056 bytes.
        const std::uint64_t bytes = std::uint64_t{media.frame_buffer_width} * media.display_height * 4;
        renderer->upload_frame(address, memory.raw_pointer(address, bytes), media.display_width,
                               media.display_height, media.frame_buffer_width);
    }
    renderer->write_back_frame(memory);
    renderer->set_fast_forward(fast_loading::active() || fast_forward::active());

    const std::uint64_t t = snap_flip_time(last_flip, k.last_vblank_us());
    // Keeps the snapped time, not the raw VBlank, so the next flip is measured from the same grid.
    last_flip = t;
    if (over_game) over_game();
    // The snapped time is emulated; the kernel converts it to the real time at which the frame is
    // due.
    const bool presented = renderer->present(address, k.real_time_of(t));
    turn_over_frame_lists();
    if (service_probes().game_frame_presented != nullptr) service_probes().game_frame_presented(runtime);
    if (service_probes().after_present != nullptr) service_probes().after_present(runtime);

    // The result of a finished sync job is taken here, which also starts the
    // sync of a save made while it ran. There is no note on screen to show
    // its message in yet; it stays in cloud::status().
    (void)cloud::poll();

    // Render time: everything from the upload to here.
    perf::counters().add_render_time(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
    perf::counters().end_frame(k.now_us(), presented);

    // Runs after the render time is taken, so writing a capture doesn't count as rendering.
    take_capture(*renderer);
    // False once the window is closed; the frame events and photo mode are then skipped, and the
    // run ends at the bottom.
    bool running = renderer->pump_events();
    if (running && service_probes().game_frame_events != nullptr) service_probes().game_frame_events(runtime);
    if (running && photo_mode_on()) {
        // Holding a frame can also end the run, so its result replaces `running`.
        running = hold_photo_frame(runtime, *renderer, address);
    } else if (frame_step_pending()) {
        // Reached with photo mode off while a single-frame step is still pending: the hold is
        // released here.
        leave_photo_hold(*renderer);
    }
    // The fast-forward bind is read from the pad the pump just sampled.
    fast_forward::note_bind(renderer->pad().fast_forward);
    // Closing the window is a normal end of the run, not a failure.
    if (!running) runtime.end_normally("window closed");
}

}  // namespace zorvik
