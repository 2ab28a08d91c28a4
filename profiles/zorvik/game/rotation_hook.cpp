// The replaced rotation helper: while the camera follows the hunter it takes
// the gathered motion itself (smooth yaw, an orbiting tilt), and while a
// ranged weapon aims it scales the game's own aim steps to the turn.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "profiles/zorvik/game/camera_motion.h"
#include "profiles/zorvik/game/camera_traces.h"
#include "profiles/zorvik/game/game_camera.h"
#include "profiles/zorvik/game/game_camera_state.h"
#include "profiles/zorvik/game/lock_on.h"

namespace zorvik::camera {

namespace {

using detail::camera_state;
using detail::HookState;

// Yaw is a 16-bit angle: 65536 units for 360 degrees, so 90 degrees are 16384 units.
constexpr float units_per_degree = 182.04445f;
constexpr float degrees_per_radian = 57.29578f;
constexpr std::uint32_t update_return = 0x088E626C;  // the camera update's call of the helper

// Indices into ctx.gpr by the MIPS register numbering.
constexpr int reg_a1 = 5;
constexpr int reg_s1 = 17;
constexpr int reg_s5 = 21;
constexpr int reg_sp = 29;
constexpr int reg_ra = 31;

// Address, expected word and meaning of the code the hook leans on for its registers, stack slots
// and field offsets. prepare_game_camera gives up when check_code does not accept them, so a new
// offset used below deserves a row here.
constexpr std::array<CodeWord, 24> rotation_rows{{
    {0x088E6264, 0x0E21E2DC, "jal 0x08878B70: the camera update calls the rotation helper"},
    {0x088E6254, 0x27A50050, "addiu a1,sp,0x50: the helper's angles are on the update's stack"},
    {0x08878B70, 0x27BDFFE0, "addiu sp,sp,-0x20: the rotation helper's first instruction"},
    {0x088E6214, 0x92230076, "lbu v1,0x76(s1): the camera mode"},
    {0x088E68F0, 0x8E220070, "lw v0,0x70(s1): the camera's preset"},
    {0x088E68F8, 0xE7A00034, "swc1 f0,0x34(sp): the eye offset's height, from the preset"},
    {0x088E6904, 0xE7A20038, "swc1 f2,0x38(sp): the eye offset's distance, from the preset"},
    {0x088E6908, 0xC4410010, "lwc1 f1,0x10(v0): the preset's look-at height"},
    {0x088E6910, 0x0A23988F, "j 0x088E623C: modes 0-2 join the path that calls the helper"},
    {0x088E61A0, 0xA6220080, "sh v0,0x80(s1): the target yaw"},
    {0x088E61A4, 0x86220082, "lh v0,0x82(s1): the filtered yaw"},
    {0x088E61AC, 0x9224008E, "lbu a0,0x8e(s1): the recentre snap"},
    {0x088E77D4, 0x96260084, "lhu a2,0x84(s1): the camera's buttons"},
    {0x088E6B58, 0xC6220004, "lwc1 f2,0x4(s1): the eye height the 1/8 filter eases"},
    {0x0896D47C, 0x3E000000, "0.125: that filter's coefficient"},
    {0x088E5434, 0x0E83D878, "jal 0x0A0F61E0: the camera asks the weapon whether it is aiming"},
    {0x088E5448, 0x82220091, "lb v0,0x91(s1): the aim the weapon reported"},
    {0x088E7AFC, 0x82260091, "lb a2,0x91(s1): the camera follows the aim while it is not negative"},
    {0x088E7B20, 0x8EA20074, "lw v0,0x74(s5): what it follows is the hunter's facing"},
    {0x088E34C8, 0x82630C22, "lb v1,0xc22(s3): and the hunter's vertical aim"},
    {0x088A68A8, 0x90820C22, "lbu v0,0xc22(a0): the game's own step of the vertical aim"},
    {0x088A68C8, 0x24020064, "addiu v0,zero,0x64: which it limits to 100"},
    {0x088E4DCC, 0x8C420BB0, "lw v0,0xbb0(v0): the camera reads the hunter's weapon flags"},
    {0x088E4DD0, 0x30421000, "andi v0,v0,0x1000: and builds the scope's view while this bit is set"},
}};

// The aim fields of the hunter: the facing, then three vertical aim axes.
struct AimAxis {
    std::uint32_t offset;
    bool wide;  // s16, else s8
    // Values are held between -limit and +limit.
    int limit;
    // The largest change between two frames that still counts as an aim step; a bigger one is a
    // jump and stays as the game made it.
    int guard;
    float units_per_degree;
};
constexpr std::uint32_t facing_offset = 0x188;
// The facing is kept in two places, and each write of it below goes to both.
constexpr std::uint32_t facing_copy_offset = 0x74;
constexpr int facing_guard = 1024;
constexpr std::array<AimAxis, 3> aim_axes{{
    {0xC22, false, 100, 16, 2.333903f},
    {0x1457, false, 100, 16, 2.333903f},
    {0xC24, true, 8192, 1024, 149.3698f},
}};
// Reaches just past the furthest field used, the byte at 0x1457, which is 5207. Checking this size
// once covers the hunter's fields read here.
constexpr std::uint32_t hunter_size = 5208;
// Degrees of pointer motion that may wait for a step of the game.
constexpr float pointer_carry_limit = 45.0f;
constexpr int pointer_idle_frames = 4;

float load_float(const kestle::GuestMemory& m, std::uint32_t a) { return std::bit_cast<float>(m.load32(a)); }
void store_float(kestle::GuestMemory& m, std::uint32_t a, float v) { m.store32(a, std::bit_cast<std::uint32_t>(v)); }

int sign(int v) { return (v > 0) - (v < 0); }

// Turns the camera behind the hunter. Yaw goes into the camera's own fields and the helper's
// angles; tilt is done by moving the eye offset on the caller's stack along a circle around the
// look-at point. While no tilt has been anchored, the game's offset stays as it is.
void follow_update(kestle::GuestMemory& memory, const kestle::AllegrexContext& ctx) {
    HookState& h = camera_state().hook;
    h.driving = true;
    // Makes the next aim_update start afresh with new reference values.
    h.aiming = false;
    // Taken ahead of the checks, so a frame that returns early has used up its motion too.
    const Turn turn = take();
    const std::uint32_t s1 = ctx.gpr[reg_s1];
    const std::uint32_t sp = ctx.gpr[reg_sp];
    const std::uint32_t a1 = ctx.gpr[reg_a1];
    const std::uint32_t preset = memory.load32(s1 + 0x70);
    if (!memory.contains(preset, 0x14)) return;
    const float height = load_float(memory, sp + 0x34);
    const float distance = load_float(memory, sp + 0x38);
    const float look_at = load_float(memory, preset + 0x10);
    // The eye's distance from the look-at point, which the tilt keeps constant. Height 250,
    // look-at 100 and distance 360 give 390.
    const float radius = std::hypot(height - look_at, distance);
    // Also turns away NaN and infinity, which would otherwise be written into the game's memory.
    if (!std::isfinite(radius) || radius < 1.0f || radius > 10000.0f) return;
    const std::uint16_t buttons = memory.load16(s1 + 0x84);
    const bool recentring = (buttons & 0x100) != 0 || memory.load8(s1 + 0x8E) != 0;
    const bool pitch_buttons = (buttons & 0x50) != 0;
    const bool analog = detail::analog_active();

    if (analog && !recentring && turn.x_moved) {
        // Degrees to units, with the fraction carried so slow turns are not lost. 0.01 degrees are
        // -1.82 units: -1 is applied and -0.82 kept, and the same turn next frame makes -2.64, so
        // -2 is applied.
        const float v = h.yaw_carry - turn.x * units_per_degree;
        const int c = static_cast<int>(std::trunc(v));
        h.yaw_carry = v - static_cast<float>(c);
        // The cast wraps at a full turn: 65530 plus 10 becomes 4.
        const auto yaw = static_cast<std::uint16_t>(memory.load16(s1 + 0x82) + c);
        // Target and filtered yaw get the same value, leaving the game's filter nothing to ease;
        // the word at a1 + 4 makes the turn show in this very call of the helper.
        memory.store16(s1 + 0x80, yaw);
        memory.store16(s1 + 0x82, yaw);
        memory.store32(a1 + 4, yaw);
    }
    const auto trace = [&] {
        detail::trace_follow_state({h.frame, s1, analog, turn.x, turn.y, memory.load16(s1 + 0x80),
                                    memory.load16(s1 + 0x82), height, distance, look_at, h.anchored,
                                    h.anchored_angle, recentring, pitch_buttons, load_float(memory, sp + 0x34),
                                    load_float(memory, sp + 0x38)});
    };
    // The game moves the camera itself here, or no analog input is active. Letting go of the
    // anchor makes the next tilt start from wherever the game has left the eye.
    if (pitch_buttons || recentring || !analog) {
        h.anchored = false;
        trace();
        return;
    }
    const float old_angle = h.anchored_angle;
    if (turn.y_moved) {
        if (!h.anchored) {
            h.anchored = true;
            // Starts from the tilt in effect, so the first motion does not jump: 150 above the
            // look-at point at distance 360 is 22.6 degrees. The distance can be negative, hence
            // fabs.
            h.anchored_angle = std::atan2(height - look_at, std::fabs(distance)) * degrees_per_radian;
        }
        // Kept in degrees and short of straight up or down, where the horizontal distance would
        // shrink to 0.
        h.anchored_angle = std::clamp(h.anchored_angle + turn.y, -60.0f, 70.0f);
    }
    if (!h.anchored) {
        trace();
        return;
    }
    const float r = h.anchored_angle / degrees_per_radian;
    // Written in each anchored frame, moved or not, because the update puts its preset's offset
    // into these slots again.
    store_float(memory, sp + 0x34, look_at + radius * std::sin(r));
    // Keeps the sign the game gave the distance, so the eye stays on its side of the hunter.
    store_float(memory, sp + 0x38, std::copysign(radius * std::fabs(std::cos(r)), distance));
    if (turn.y_moved && old_angle != h.anchored_angle) {
        // The game eases the eye height by 1/8 a frame; move it along so the tilt does not lag.
        const float before = old_angle / degrees_per_radian;
        store_float(memory, s1 + 4, load_float(memory, s1 + 4) + radius * (std::sin(r) - std::sin(before)));
    }
    trace();
}

// The casts extend the sign: a byte of 0xF6 is -10, not 246.
std::int32_t load_field(const kestle::GuestMemory& memory, std::uint32_t address, bool wide) {
    return wide ? static_cast<std::int16_t>(memory.load16(address)) : static_cast<std::int8_t>(memory.load8(address));
}

void store_field(kestle::GuestMemory& memory, std::uint32_t address, bool wide, std::int32_t value) {
    if (wide) {
        memory.store16(address, static_cast<std::uint16_t>(value));
    } else {
        memory.store8(address, static_cast<std::uint8_t>(value));
    }
}

// Pointer motion (mouse, touch) is carried between frames so a small pointer
// move still becomes one of the game's aim steps; unused carry goes after a
// few frames.
float carried(float& carry, int& idle, float pending, bool stick_moved) {
    // Motion is added up to the limit and restarts the idle count. Without motion the carry lasts
    // four more frames and is dropped in the fifth.
    if (pending != 0.0f) {
        carry = std::clamp(carry + pending, -pointer_carry_limit, pointer_carry_limit);
        idle = 0;
    } else if (carry != 0.0f && ++idle > pointer_idle_frames) {
        carry = 0.0f;
        idle = 0;
    }
    // The stick wins for this frame, but the carry itself stays.
    if (stick_moved) return 0.0f;
    return carry;
}

// How far the stick is pushed along one axis for a pointer direction of
// -1/0/+1 per axis: fully when straight, 0.70710677 on a diagonal.
constexpr float diagonal = 0.70710677f;

float push_share(const StickDirection& d) { return d.x != 0.0f && d.y != 0.0f ? diagonal : 1.0f; }

// Zero falls into the negative slot, so callers test for a nonzero component first.
std::size_t direction_slot(float component) { return component > 0.0f ? 1 : 0; }

// A direction shown in frame 10 counts in frames 10 and 11; a shown_frame of 0 means none was
// shown.
bool shown_recently(const HookState& h) { return h.shown_frame != 0 && h.shown_frame + 1 >= h.frame; }

// Values for the trace only; no decision is taken from them.
struct AimLine {
    bool scope = false;
    Turn stick, mouse;
    float carried_x = 0.0f, carried_y = 0.0f;
    int anticipated_yaw = 0, anticipated_axis = 0;
    int game_yaw = 0, game_axis = 0;
    std::uint16_t yaw = 0;
    std::int32_t pitch = 0;
};

void trace_aim_update(const HookState& h, const AimLine& l) {
    std::ostream* out = detail::aim_trace();
    if (out == nullptr) return;
    const StickDirection shown = shown_recently(h) ? h.shown : StickDirection{};
    *out << h.frame << ",update,scope=" << l.scope << ",stick=" << l.stick.x << ":" << l.stick.y
         << ",mouse=" << l.mouse.x << ":" << l.mouse.y << ",carried=" << l.carried_x << ":" << l.carried_y
         << ",shown=" << shown.x << ":" << shown.y << ",anticipated=" << l.anticipated_yaw << ":"
         << l.anticipated_axis << ",game=" << l.game_yaw << ":" << l.game_axis << ",yaw=" << l.yaw
         << ",pitch=" << l.pitch << '\n'
         << std::flush;
}

// Lets the game decide whether and which way the aim moves, and replaces only the size of its
// step. Each field is compared with the value left here last frame; the difference gives the sign,
// the turn gives the amount. A field the game did not move is not moved here either.
void aim_update(kestle::GuestMemory& memory, const kestle::AllegrexContext& ctx, bool scope) {
    HookState& h = camera_state().hook;
    const std::uint32_t s5 = ctx.gpr[reg_s5];
    if (memory.raw_pointer(s5, hunter_size) == nullptr) return;
    h.driving = false;
    // Remembered for the anticipation, which runs outside the hook and has no registers to read.
    h.hunter_seen = s5;
    const std::uint32_t facing_address = s5 + facing_offset;
    // The first aiming frame has no earlier values to compare with, so it only records them and
    // discards the motion gathered so far.
    if (!h.aiming) {
        h.aiming = true;
        h.yaw_carry = 0.0f;
        h.pointer_x = h.pointer_y = 0.0f;
        h.pointer_x_idle = h.pointer_y_idle = 0;
        // Slot 0 is the facing; vertical axis i uses slot i + 1.
        h.fields[0] = {memory.load16(facing_address), 0.0f};
        for (std::size_t i = 0; i < aim_axes.size(); ++i) {
            h.fields[i + 1] = {load_field(memory, s5 + aim_axes[i].offset, aim_axes[i].wide), 0.0f};
        }
        discard();
        return;
    }
    AimLine line;
    line.scope = scope;
    // The pointer sources are taken by number before the call without one, so their motion stays
    // apart from the stick's.
    const Turn mouse = take(2);
    const Turn touch = take(3);
    const Turn stick = take();
    line.stick = stick;
    line.mouse = Turn{mouse.x + touch.x, mouse.y + touch.y, mouse.x_moved || touch.x_moved,
                      mouse.y_moved || touch.y_moved};
    const float px = carried(h.pointer_x, h.pointer_x_idle, mouse.x + touch.x, stick.x_moved);
    const float py = carried(h.pointer_y, h.pointer_y_idle, mouse.y + touch.y, stick.y_moved);
    line.carried_x = px;
    line.carried_y = py;
    // A moved stick replaces the pointer on that axis; the two are not added.
    const float turn_x = stick.x_moved ? stick.x : px;
    const float turn_y = stick.y_moved ? stick.y : py;
    // The game's steps answer the pointer's direction only when no stick moved.
    const bool learning = !stick.x_moved && !stick.y_moved && shown_recently(h);
    detail::Anticipation& a = h.anticipation;

    // Facing: the game's own step replaced by the turn's size.
    const std::uint16_t facing = memory.load16(facing_address);
    // The difference is taken in 16 bits so it survives the wrap: from 65530 to 5 is a step of 11.
    const int step = static_cast<std::int16_t>(static_cast<std::uint16_t>(facing - h.fields[0].last));
    // The part that game_camera_anticipate_aim has already put in. With 200 put in and a step of
    // 300, the game's own share is 100.
    const int pre_facing = a.facing ? a.facing_step : 0;
    const int own_facing = step - pre_facing;
    line.anticipated_yaw = pre_facing;
    line.game_yaw = own_facing;
    if (learning && h.shown.x != 0.0f && own_facing != 0 && std::abs(own_facing) <= facing_guard) {
        // The shown direction is of length 1: its component is the push.
        h.learned_facing[direction_slot(h.shown.x)] = {0, own_facing / std::fabs(h.shown.x)};
    }
    // With a step put in early, only the game's own share must stay within its guard.
    if (step != 0 && std::abs(own_facing) <= facing_guard) {
        // Magnitude only, as the sign comes from the game's step. 0.5 degrees are 91.02 units: 91
        // are applied and 0.02 carried.
        const float size = std::fabs(turn_x) * units_per_degree + h.fields[0].carry;
        const int whole = static_cast<int>(size);
        h.fields[0].carry = size - static_cast<float>(whole);
        // The pointer's carry is spent only here, once a step has taken it; until then it waits
        // for one.
        if (std::fabs(turn_x) > 0.0f) h.pointer_x = 0.0f;
        // Counted from last, not from the present value, so the game's step is replaced rather
        // than added to. Without a turn whole is 0 and the step is undone.
        const auto value = static_cast<std::uint16_t>(h.fields[0].last + whole * sign(step));
        memory.store16(facing_address, value);
        memory.store16(s5 + facing_copy_offset, value);
    }
    // Read back even if nothing was written, so a jump beyond the guard becomes the new reference
    // instead of a step in the next frame.
    h.fields[0].last = memory.load16(facing_address);
    // Moved to the value left now, so that settle_aim_anticipation sees only what the game adds
    // afterwards.
    if (a.facing) a.facing_base = static_cast<std::uint16_t>(h.fields[0].last);
    line.yaw = static_cast<std::uint16_t>(h.fields[0].last);

    // The first vertical axis the game moved gets the turn instead.
    bool served = false;
    // Separate from served: an axis moved by the anticipated step alone is served but teaches
    // nothing, because the game's own share is 0.
    bool learned = false;
    std::size_t served_axis = 0;
    // Goes through all axes even after one was served, since each needs its last value renewed.
    for (std::size_t i = 0; i < aim_axes.size(); ++i) {
        const AimAxis& axis = aim_axes[i];
        detail::AimField& f = h.fields[i + 1];
        const std::uint32_t address = s5 + axis.offset;
        const std::int32_t now = load_field(memory, address, axis.wide);
        const int axis_step = now - f.last;
        const int pre = a.axis == static_cast<int>(i) ? a.axis_step : 0;
        const int own = axis_step - pre;
        if (!learned && own != 0 && std::abs(own) <= axis.guard) {
            learned = true;
            line.game_axis = own;
            if (learning && h.shown.y != 0.0f) {
                h.learned_axis[direction_slot(h.shown.y)] = {static_cast<int>(i), own / std::fabs(h.shown.y)};
            }
        }
        // Tests the whole step for movement but only the game's share against the guard, so an
        // anticipated step cannot push a normal one out of range.
        if (!served && axis_step != 0 && std::abs(own) <= axis.guard) {
            served = true;
            served_axis = i;
            const float size = std::fabs(turn_y) * axis.units_per_degree + f.carry;
            const int whole = static_cast<int>(size);
            f.carry = size - static_cast<float>(whole);
            if (std::fabs(turn_y) > 0.0f) h.pointer_y = 0.0f;
            std::int32_t value = f.last + whole * sign(axis_step);
            if (std::abs(value) >= axis.limit) {
                // From 98 a step of 5 would give 103; it stops at 100.
                value = std::clamp(value, -axis.limit, axis.limit);
                f.carry = 0.0f;  // dropped at the limit
            }
            store_field(memory, address, axis.wide, value);
        }
        f.last = load_field(memory, address, axis.wide);
        if (a.axis == static_cast<int>(i)) {
            a.axis_base = f.last;
            line.anticipated_axis = pre;
        }
    }
    // Tells settle_aim_anticipation that the turn has already taken the place of the early step.
    if (a.any()) a.served = true;
    line.pitch = h.fields[served_axis + 1].last;
    trace_aim_update(h, line);
}

// The direction of pointer motion not yet spent: what is carried plus what is still waiting. Each
// axis becomes -1, 0 or 1, with a dead zone of 0.05 degrees: 0.03 and -0.2 give 0 and -1.
std::optional<StickDirection> mouse_aim_direction() {
    const HookState& h = camera_state().hook;
    const float x = h.pointer_x + peek(2).x + peek(3).x;
    const float y = h.pointer_y + peek(2).y + peek(3).y;
    auto axis = [](float v) { return v > 0.05f ? 1.0f : (v < -0.05f ? -1.0f : 0.0f); };
    const StickDirection d{axis(x), axis(y)};
    if (d.x == 0.0f && d.y == 0.0f) return std::nullopt;
    return d;
}

}  // namespace

namespace detail {

// Runs in place of the game's rotation helper, changes camera or aim for the one call that comes
// from the camera update, and then passes control to the helper itself.
void camera_rotation_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    HookState& h = camera_state().hook;
    h.hook_frame = h.frame;
    kestle::GuestMemory& memory = runtime.memory();
    const std::uint32_t s1 = ctx.gpr[reg_s1];
    std::ostream* modes = detail::camera_modes_trace();
    if (modes != nullptr && (ctx.gpr[reg_ra] == update_return || ctx.gpr[reg_ra] == 0x088E5E24)) {
        // The hunter's words only for the follow call outside aiming.
        const bool follow = ctx.gpr[reg_ra] == update_return && memory.raw_pointer(s1, 392) != nullptr &&
                            memory.load8(s1 + 0x76) == 0 && static_cast<std::int8_t>(memory.load8(s1 + 0x91)) < 0;
        detail::trace_call(*modes, memory, h.frame, ctx, follow ? ctx.gpr[reg_s5] : 0);
    }
    // Other callers of the helper are told apart by their return address and get no change. The
    // pointer checks cover the camera, stack and angle fields used below.
    if (ctx.gpr[reg_ra] == update_return && memory.raw_pointer(s1, 392) != nullptr &&
        memory.raw_pointer(ctx.gpr[reg_sp], 400) != nullptr && memory.raw_pointer(ctx.gpr[reg_a1], 12) != nullptr) {
        h.camera_seen = s1;
        if (memory.load8(s1 + 0x76) != 0) {
            // Motion left over from mode 0 must not act when that mode comes back.
            clear_hook_motion(h);
        } else {
            const std::uint32_t s5 = ctx.gpr[reg_s5];
            const bool scope = memory.raw_pointer(s5, hunter_size) != nullptr &&
                               (memory.load32(s5 + 0xBB0) & 0x1000) != 0;
            // The byte is signed, so 0xFF is -1 and means the weapon is not aiming. The scope's
            // flag selects aiming whatever this byte says.
            if (static_cast<std::int8_t>(memory.load8(s1 + 0x91)) < 0 && !scope) {
                follow_update(memory, ctx);
            } else {
                aim_update(memory, ctx, scope);
            }
        }
    }
    // Last, because the helper works on the angles that follow_update may just have changed; it
    // runs in the other branches too.
    if (h.helper != nullptr) h.helper(runtime, ctx);
}

}  // namespace detail

std::span<const CodeWord> game_code_signature() { return rotation_rows; }

// Has to succeed before the hook can pass calls on: only then is helper set. The state is reset
// first, so after a failure nothing of an earlier run remains.
bool prepare_game_camera(kestle::Runtime& runtime, kestle::RecompiledFunction helper) {
    HookState& h = camera_state().hook;
    h = HookState{};
    reset();
    lock_on_reset();
    if (helper == nullptr || !runtime.has_function(rotation_helper_address)) {
        std::cerr << "[camera] the rotation helper is not in the generated code; analog camera unavailable\n"
                  << std::flush;
        return false;
    }
    if (!check_code(runtime.memory(), rotation_rows, "camera", "analog camera unavailable", std::cerr)) return false;
    h.helper = helper;
    h.prepared = true;
    return true;
}

// Gives the direction of the pointer motion as a vector of length 1, or nothing outside aiming,
// and records it so that aim_update can link the game's next step to it.
std::optional<StickDirection> game_camera_mouse_aim() {
    HookState& h = camera_state().hook;
    if (!h.registered || !h.aiming) return std::nullopt;
    const std::optional<StickDirection> d = mouse_aim_direction();
    if (!d) {
        h.shown_aim = false;
        return std::nullopt;
    }
    // Cannot be 0, as d has a nonzero component; a diagonal of 1 and 1 becomes 0.7071 each.
    const float length = std::hypot(d->x, d->y);
    const StickDirection shown{d->x / length, d->y / length};
    // Traces only the first frame of a run.
    if (!h.shown_aim) {
        if (std::ostream* out = detail::aim_trace()) {
            *out << h.frame << ",show," << shown.x << ":" << shown.y << '\n' << std::flush;
        }
    }
    h.shown_aim = true;
    h.shown = shown;
    h.shown_frame = h.frame;
    return shown;
}

namespace detail {

void settle_aim_anticipation(kestle::GuestMemory& memory) {
    HookState& h = camera_state().hook;
    if (!h.anticipation.any()) return;
    // Cleared before anything else, so one anticipation is settled at most once, even when the
    // hunter can no longer be read.
    const Anticipation a = std::exchange(h.anticipation, Anticipation{});
    const std::uint32_t s5 = h.hunter_seen;
    if (memory.raw_pointer(s5, hunter_size) == nullptr) return;
    // Served: the game's late step on top of the turn goes. Not served (the
    // hook did not run): the pre-applied steps are taken back.
    if (a.facing) {
        const std::uint16_t facing = memory.load16(s5 + facing_offset);
        const int off = static_cast<std::int16_t>(static_cast<std::uint16_t>(facing - a.facing_base));
        if (off != 0 && std::abs(off) <= facing_guard) {
            // If 200 was added to 1000, the base is 1200, and a late step of 200 makes 1400. Both
            // cases end at 1200 here: served goes back to the base, not served subtracts the early
            // step. After serving, though, the base is the value aim_update left, not this sum.
            const auto value = static_cast<std::uint16_t>(a.served ? a.facing_base : facing - a.facing_step);
            memory.store16(s5 + facing_offset, value);
            memory.store16(s5 + facing_copy_offset, value);
        }
    }
    if (a.axis >= 0) {
        const AimAxis& axis = aim_axes[static_cast<std::size_t>(a.axis)];
        const std::uint32_t address = s5 + axis.offset;
        const std::int32_t now = load_field(memory, address, axis.wide);
        const int off = now - a.axis_base;
        if (off != 0 && std::abs(off) <= axis.guard) {
            const std::int32_t value = a.served ? a.axis_base : std::clamp(now - a.axis_step, -axis.limit, axis.limit);
            store_field(memory, address, axis.wide, value);
        }
    }
}

}  // namespace detail

// Puts the game's expected aim step in ahead of time, from the step sizes aim_update has learned,
// and notes the amount so that aim_update can tell it from the game's own.
void game_camera_anticipate_aim(kestle::Runtime& runtime) {
    kestle::GuestMemory& memory = runtime.memory();
    // Before the early returns, so an older anticipation is settled even if no new one follows,
    // and two never pile up.
    detail::settle_aim_anticipation(memory);
    HookState& h = camera_state().hook;
    if (!game_camera_aim_boost()) return;
    for (Source s = 0; s < 3; ++s) {
        const Rate r = rate(s);
        if (r.x != 0.0f || r.y != 0.0f) return;
    }
    const std::optional<StickDirection> d = mouse_aim_direction();
    const std::uint32_t s5 = h.hunter_seen;
    if (!d || memory.raw_pointer(s5, hunter_size) == nullptr) return;
    // The game shows the pointer's turn one frame late: it steps its aim
    // after the camera has followed. Its step, put in now, is what the hook
    // replaces by the turn in the coming frame.
    detail::Anticipation& a = h.anticipation;
    if (d->x != 0.0f) {
        const detail::LearnedStep& learned = h.learned_facing[direction_slot(d->x)];
        // Learned sizes are for a full push, so a diagonal takes its share: 200 becomes 141. With
        // nothing learned the step is 0 and the facing is left alone.
        const int step = learned.axis < 0 ? 0 : static_cast<int>(std::lround(learned.units * push_share(*d)));
        if (step != 0) {
            const std::uint16_t facing = memory.load16(s5 + facing_offset);
            const auto value = static_cast<std::uint16_t>(facing + step);
            memory.store16(s5 + facing_offset, value);
            memory.store16(s5 + facing_copy_offset, value);
            a.facing = true;
            a.facing_step = step;
            a.facing_base = value;
        }
    }
    if (d->y != 0.0f) {
        const detail::LearnedStep& learned = h.learned_axis[direction_slot(d->y)];
        if (learned.axis >= 0) {
            const AimAxis& axis = aim_axes[static_cast<std::size_t>(learned.axis)];
            const std::uint32_t address = s5 + axis.offset;
            const std::int32_t now = load_field(memory, address, axis.wide);
            const auto step = static_cast<std::int32_t>(std::lround(learned.units * push_share(*d)));
            const std::int32_t value = std::clamp(now + step, -axis.limit, axis.limit);
            // At the limit nothing changes, so nothing is noted as anticipated.
            if (value != now) {
                store_field(memory, address, axis.wide, value);
                a.axis = learned.axis;
                // The step after clamping: from 95 a step of 10 stops at 100 and is noted as 5,
                // the amount aim_update will subtract.
                a.axis_step = value - now;
                a.axis_base = value;
            }
        }
    }
}

}  // namespace zorvik::camera
