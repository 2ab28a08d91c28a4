/*
 * Serves the game's pad reads from the host pad. A read samples the renderer's pad, passes buttons
 * and sticks through the hooks in the shared PadShaping, fills the guest's records and blocks the
 * thread until VBlank. The right stick has its own function, shape_right_stick(), which depends
 * only on its arguments and the hooks. The two sampling setters store their value and hand back
 * the previous one.
 */
#include "profiles/zorvik/hle/media/controller_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/kernel/fast_loading.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/hle/kernel/wait_state.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/runtime.h"

namespace zorvik {
namespace {

using kestle::AllegrexContext;
using kestle::Runtime;

constexpr std::uint32_t record_size = 16;
constexpr std::uint32_t most_records = 64;

// Read once per process. When set, a read uses the pad state the renderer already holds instead of
// sampling anew.
bool pad_at_flip() {
    static const bool on = std::getenv("ZORVIK_PAD_AT_FLIP") != nullptr;
    return on;
}

bool trace_reads() {
    static const bool on = std::getenv("ZORVIK_TRACE_PAD_READS") != nullptr;
    return on;
}

std::uint8_t stick_byte(long v) { return static_cast<std::uint8_t>(std::clamp<long>(v, 0, 255)); }

void set_sampling_cycle(Runtime&, AllegrexContext& ctx) {
    MediaState& media = media_state();
    const std::uint32_t previous = media.sampling_cycle;
    media.sampling_cycle = arg(ctx, 0);
    kernel().finish(ctx, previous);
}

void set_sampling_mode(Runtime&, AllegrexContext& ctx) {
    MediaState& media = media_state();
    const std::uint32_t previous = media.sampling_mode;
    media.sampling_mode = arg(ctx, 0);
    if (std::getenv("ZORVIK_TRACE_PAD") && media.sampling_mode != previous) {
        std::cout << "[pad] sceCtrlSetSamplingMode " << media.sampling_mode << "\n" << std::flush;
    }
    kernel().finish(ctx, previous);
}

void read_buffer_positive(Runtime& runtime, AllegrexContext& ctx) {
    const std::uint32_t address = arg(ctx, 0);
    const std::uint32_t count = pad_record_count(arg(ctx, 1));
    const PadShaping& shaping = pad_shaping();
    std::uint32_t buttons = 0;
    // 128 is a centred stick; without a renderer the game reads this idle pad.
    std::uint8_t lx = 128, ly = 128, rx = 128, ry = 128;

    if (gpu::VulkanRenderer* renderer = active_renderer()) {
        if (!pad_at_flip()) renderer->sample_pad();
        const gpu::PadState pad = renderer->pad();
        // Takes the host's buttons before shaping, so presses added by features don't count here.
        fast_loading::note_buttons(pad.buttons != 0);
        // Order matters: turn buttons go in before motion_map_pad, which can remap or remove them,
        // while motion_map_buttons are added after it and reach the game unchanged.
        buttons = pad.buttons | (shaping.turn_buttons ? shaping.turn_buttons() : 0u);
        if (shaping.motion_map_pad) buttons = shaping.motion_map_pad(buttons);
        if (shaping.motion_map_buttons) buttons |= shaping.motion_map_buttons();
        lx = pad.lx;
        ly = pad.ly;
        if (shaping.motion_map_stick) shaping.motion_map_stick(lx, ly);
        rx = pad.rx;
        ry = pad.ry;
        shape_right_stick(shaping, settings::current().right_stick == settings::RightStick::camera, rx, ry);
    }
    // The game sees an idle pad while the free camera flies.
    if (shaping.free_camera_active && shaping.free_camera_active()) {
        buttons = 0;
        lx = ly = rx = ry = 128;
    }
    Kernel& k = kernel();
    if (trace_reads()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", buttons);
        std::cout << "[pad-read] " << k.now_us() << " count " << count << " buttons 0x" << hex << "\n" << std::flush;
    }
    kestle::GuestMemory& memory = runtime.memory();
    // The low 32 bits of the microsecond clock, which wrap after about 71 minutes.
    const std::uint32_t stamp = static_cast<std::uint32_t>(k.now_us());
    // One byte per axis, lx lowest; an idle pad packs to 0x80808080.
    const std::uint32_t sticks = std::uint32_t{lx} | std::uint32_t{ly} << 8 | std::uint32_t{rx} << 16 |
                                 std::uint32_t{ry} << 24;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Every record of one read carries the same sample and stamp.
        const std::uint32_t at = address + i * record_size;
        memory.store32(at, stamp);
        memory.store32(at + 4, buttons);
        memory.store32(at + 8, sticks);
        memory.store32(at + 12, 0);
    }
    // The records are stored before the thread parks, so they show the pad at the call, not at the
    // VBlank that ends the wait.
    WaitState wait;
    wait.type = wait_kind::vblank;
    k.block(ctx, wait, count);
}

}  // namespace

PadShaping& pad_shaping() {
    static PadShaping shaping;
    return shaping;
}

// 0 gives 1, 5 gives 5 and 100 gives 64, so a large request can't make the read write more than
// 1024 bytes.
std::uint32_t pad_record_count(std::uint32_t requested) {
    if (requested == 0) return 1;
    return std::min(requested, most_records);
}

// The first case that applies wins: a driven camera centres the stick, aim boost stretches it to
// full deflection, and the mouse's stock turn acts only on a centred stick.
void shape_right_stick(const PadShaping& shaping, bool camera_mode, std::uint8_t& x, std::uint8_t& y) {
    if (shaping.game_camera_driving && shaping.game_camera_driving()) {
        // The camera features turn the game's camera; the game must not too.
        x = y = 128;
        return;
    }
    if (shaping.game_camera_aim_boost && shaping.game_camera_aim_boost()) {
        double m = double(x) - 128.0;
        double l = double(y) - 128.0;
        // The mouse supplies the direction only while the stick is exactly centred, so a moved
        // stick takes priority.
        if (m == 0.0 && l == 0.0 && shaping.game_camera_mouse_aim) {
            if (const auto direction = shaping.game_camera_mouse_aim()) {
                m = std::round(direction->first * 127.0);
                l = std::round(direction->second * 127.0);
            }
        }
        // Keeps the direction and sets the length to 127: an offset of (30, 40) has length 50 and
        // becomes (76, 102), stored as 204 and 230. A zero length is skipped, as it has no
        // direction and would divide by zero.
        const double r = std::sqrt(m * m + l * l);
        if (r > 0.0) {
            x = stick_byte(std::lround(m * 127.0 / r) + 128);
            y = stick_byte(std::lround(l * 127.0 / r) + 128);
        }
        return;
    }
    if (x == 128 && y == 128 && camera_mode && shaping.game_camera_mouse_stock_turn) {
        const int turn = shaping.game_camera_mouse_stock_turn();
        // 255 and 1 both lie 127 from the centre, so the two turns are equally strong.
        if (turn > 0) x = 255;
        if (turn < 0) x = 1;
    }
}

void register_controller(HleRegistrar& registrar) {
    registrar.add("sceCtrl", "sceCtrlSetSamplingCycle", set_sampling_cycle);
    registrar.add("sceCtrl", "sceCtrlSetSamplingMode", set_sampling_mode);
    registrar.add("sceCtrl", "sceCtrlReadBufferPositive", read_buffer_positive);
}

}  // namespace zorvik
