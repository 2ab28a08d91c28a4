/*
 * Changes the hunter's motions and attacks by rules from a text file. set_motion_hook catches the
 * game's own motion requests and rewrites them, holds them back or lets them pass.
 * motion_map_frame runs the timed rules: dash, hits, jump, guard and follow-up motions.
 * motion_map_pad and motion_map_stick supply the input, and the pad must be fed before the frame
 * step for a press to count in that frame. They all share one global state without a lock, so
 * calls must not overlap. prepare_motion_map has to succeed before the frame step does anything.
 */
#include "profiles/zorvik/game/motion_map.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/motion_rules.h"
#include "profiles/zorvik/game/small_text_file.h"

namespace zorvik::game {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t hunter = 0x090AF180;
constexpr std::uint32_t hunter_tag = 0x089B6378;
constexpr std::uint32_t pos_x = 0x090AF1C0, pos_y = 0x090AF1C4, pos_z = 0x090AF1C8;
// The dash writes its new x to every one of these places; the first is pos_x itself.
constexpr std::uint32_t x_copies[] = {0x090AF1C0, 0x090AF380, 0x090AF390};
constexpr std::uint32_t z_copies[] = {0x090AF1C8, 0x090AF388, 0x090AF398};
constexpr std::uint32_t height_copy = 0x090AF384;
constexpr std::uint32_t action_a = 0x090AF419, action_b = 0x090AF408, action_c = 0x090AF355;
// The same byte as action_c, so a rehit write can show up as the third action number in the trace.
constexpr std::uint32_t rehit_byte = 0x090AF355, rehit_clear = 0x090AF356;
constexpr std::uint32_t motion_field = 0x090AF4A4;
constexpr std::uint32_t attack_input = 0x090AF601;
constexpr std::uint32_t attack_maker = 0x09C14250;
constexpr std::uint32_t attack_table = 0x09BF7118;
constexpr std::uint32_t part_records = 0x090B87B8;
constexpr std::uint32_t part_record_size = 592;
// Return address given to the calls made from here. It is only compared with pc: once pc equals
// it, the guest function has returned.
constexpr std::uint32_t return_marker = 0x08000000;
// Upper bounds on the steps of one guest call, so a call that never comes back to the marker still
// ends.
constexpr std::uint32_t motion_step_limit = 4096;
constexpr std::uint32_t hit_step_limit = 20000;

constexpr std::uint32_t pad_r = 0x0200, pad_triangle = 0x1000, pad_circle = 0x2000, pad_cross = 0x4000,
                        pad_square = 0x8000;

constexpr int reg_a0 = 4, reg_a1 = 5, reg_a2 = 6, reg_a3 = 7, reg_sp = 29, reg_ra = 31;

// An attack made by a hit rule whose values are still to be written. `waited` counts the frames it
// has been put off.
struct FlightAttack {
    AttackValues values;
    std::uint32_t waited = 0;
};

// The values currently shown for one part, on their way to the rule's target.
struct FormState {
    float value = 0.0f, angle = 0.0f;
};

// Everything remembered for one run. Assigning State{} resets it as a whole; clock_override lies
// outside and survives that.
struct State {
    bool installed = false;
    kestle::RecompiledFunction previous = nullptr;
    kestle::RecompiledFunction previous_make_attack = nullptr;
    fs::path path;
    // Write time of the rules file when it was last looked at; empty until the first look.
    std::optional<fs::file_time_type> file_time;
    bool trace = false;
    MotionRules rules;
    std::map<std::uint32_t, FormState> form_states;
    std::map<std::uint32_t, FlightAttack> in_flight;

    std::uint32_t last_motion = 0;
    double motion_began = 0.0;
    // How often each motion with rules was entered since the last motion without rules.
    // find_next_rule gets this count.
    std::map<std::uint32_t, std::uint32_t> entry_counts;
    std::uint32_t buffered = 0;
    double buffered_at = 0.0;
    std::uint32_t pad_now = 0, pad_last = 0;

    bool in_air = false, air_jump_used = false, landed = false;
    float ground_height = 0.0f, height = 0.0f, velocity = 0.0f;
    // -1e9 lies far in the past, so tests such as "landed within 0.6 s" fail until a landing has
    // happened.
    double last_step = 0.0, landing_time = -1e9;

    bool dash_armed = false, stick_out = false;
    double flick_time = -1e9, return_time = -1e9;
    float flick_x = 0.0f, flick_y = 0.0f;
    bool previous_valid = false;
    float previous_x = 0.0f, previous_z = 0.0f;

    std::optional<double> last_forms;
    std::string note;
    // Set while start_motion or run_hits calls the game's function, so the matching hook lets that
    // call through untouched.
    bool starting_motion = false;
    bool making_attack = false;
};

State state;
std::function<double()> clock_override;

// Seconds from an arbitrary start; only differences between two readings mean anything.
double now() {
    if (clock_override) return clock_override();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float load_float(const kestle::GuestMemory& m, std::uint32_t a) { return std::bit_cast<float>(m.load32(a)); }
void store_float(kestle::GuestMemory& m, std::uint32_t a, float v) { m.store32(a, std::bit_cast<std::uint32_t>(v)); }

// Gives 0 when the field is unreadable, which stays below the 1000 and 1400 thresholds tested by
// the callers.
std::uint32_t current_motion(const kestle::GuestMemory& m) {
    return m.contains(motion_field, 2) ? m.load16(motion_field) : 0;
}

void trace_line(const std::string& line) {
    if (state.trace) std::cout << line << "\n" << std::flush;
}

// Runs on each hunter motion request that reaches the hook, so an edited file takes effect without
// a restart. A missing file or an unchanged write time leaves the rules as they are.
void load_motion_rules() {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(state.path, error);
    if (error || (state.file_time && *state.file_time == time)) return;
    // Stored before the read, so a file that cannot be read is reported once per change and not on
    // every request.
    state.file_time = time;
    const std::optional<std::string> text = read_small_text_file(state.path);
    if (!text) {
        std::cout << "[motion] cannot read " << path_to_utf8(state.path)
                  << ": not a regular file of at most 1 MiB; the rules read last stay\n"
                  << std::flush;
        return;
    }
    parse_motion_rules(*text, state.rules);
    std::cout << motion_rules_summary(state.rules) << "\n" << std::flush;
}

// Buffered attack bits: fresh ones join bits at most 0.12 s old.
void buffer_bits(std::uint32_t bits, double t) {
    // 0x10 at 1.00 s and 0x20 at 1.10 s join to 0x30, the "yb" press. With the second at 1.20 s,
    // only 0x20 would remain. Each call renews the time.
    state.buffered = (t - state.buffered_at <= 0.12 && state.buffered != 0) ? (bits | state.buffered) : bits;
    state.buffered_at = t;
}

std::string mode_note(std::string name) {
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name + " mode";
}

// Runs the game's own set-motion function to its end on a copy of the registers, so the live
// context keeps its values. Afterwards it applies what depends on the new motion: mode, rehit
// bytes and air lift.
void start_motion(kestle::Runtime& runtime, const kestle::AllegrexContext& live, std::uint32_t motion) {
    kestle::AllegrexContext copy = live;
    copy.gpr[reg_a0] = hunter;
    copy.gpr[reg_a1] = motion;
    copy.gpr[reg_a2] = 2;
    // Moves the copy's stack 512 bytes down, away from the stack data the live context still uses.
    copy.gpr[reg_sp] -= 512;
    copy.gpr[reg_ra] = return_marker;
    copy.pc = set_motion_address;
    state.starting_motion = true;
    // Each step continues at copy.pc. The loop ends at the marker, when a step reports failure or
    // at the limit; the trace tells whether the call returned.
    std::uint32_t calls = 0;
    while (calls < motion_step_limit && copy.pc != return_marker && runtime.invoke_isolated_aot(copy.pc, copy)) ++calls;
    state.starting_motion = false;

    MotionRules& rules = state.rules;
    // Only a real change of mode leaves a note, which motion_map_take_note hands out later.
    if (const auto it = rules.modes.find(motion); it != rules.modes.end() && it->second != rules.current_mode) {
        state.note = mode_note(it->second);
        rules.current_mode = it->second;
    }
    kestle::GuestMemory& memory = runtime.memory();
    if (rules.rehit && motion >= 1400 && motion <= 1499 && !state.in_air && memory.contains(rehit_byte, 2)) {
        memory.store8(rehit_byte, 1);
        memory.store8(rehit_clear, 0);
    }
    // In the air, motions from 1400 up raise the velocity to at least the lift: with lift 2,
    // falling at -3 becomes 2 and rising at 5 stays 5. Dives keep their speed.
    if (state.in_air && motion >= 1400 && !rules.dives.contains(motion)) {
        state.velocity = std::max(rules.jump.lift, state.velocity);
    }
    std::ostringstream line;
    line << "[motion] rule: " << state.last_motion << " -> " << motion;
    if (copy.pc != return_marker) line << " (call did not return)";
    line << " in " << calls << " step(s)";
    trace_line(line.str());
}

// True when started (the frame then ends).
bool start_found(kestle::Runtime& runtime, const kestle::AllegrexContext& ctx, const std::string& label) {
    const std::optional<std::uint32_t> motion = state.rules.find_start_motion(label);
    if (!motion) return false;
    start_motion(runtime, ctx, *motion);
    return true;
}

// Has two outcomes: the call goes on to the previous handler, perhaps with another motion in a1,
// or it is held back by setting pc to the return address, as if it had returned at once. Requests
// for other objects and those from start_motion pass unchanged.
void set_motion_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    if (!state.starting_motion && ctx.pc == set_motion_address && ctx.gpr[reg_a0] == hunter) {
        load_motion_rules();
        const MotionRules& rules = state.rules;
        const kestle::GuestMemory& memory = runtime.memory();
        // The tests below use the number the game asked for, not a replacement already put in a1.
        const std::uint32_t e = ctx.gpr[reg_a1];
        const double t = now();
        std::string text;
        if (const auto it = rules.replacements.find(e); it != rules.replacements.end()) ctx.gpr[reg_a1] = it->second;
        // Later matches win: the armed dash overrides a plain replacement, and a drawn replacement
        // overrides both while the current motion is above 999.
        if (state.dash_armed && rules.dash.motion != 0 && e == 1004) ctx.gpr[reg_a1] = rules.dash.motion;
        if (const auto it = rules.drawn_replacements.find(e);
            it != rules.drawn_replacements.end() && current_motion(memory) > 999) {
            ctx.gpr[reg_a1] = it->second;
        }
        if (rules.jump.motion != 0) {
            // Within 0.6 s of a landing these three requests are kept out too, so they do not cut
            // off the landing motion.
            const bool after_landing = t - state.landing_time <= 0.6 && (e == 15 || e == 19 || e == 62);
            if ((state.in_air && e < 100) || after_landing) {
                trace_line("[motion] " + std::to_string(e) + " kept out (jump)");
                ctx.pc = ctx.gpr[reg_ra];
                return;
            }
            // A request from 100 to 999 ends the jump and goes through, and the height is no
            // longer written.
            if (state.in_air && e >= 100 && e <= 999) state.in_air = false;
        }
        if (e >= 1400 && e <= 1499 && rules.frame_rules()) {
            const std::uint32_t d = current_motion(memory);
            const std::uint32_t input = memory.contains(attack_input, 1) ? memory.load8(attack_input) & 0x30 : 0;
            // The label comes from the input byte, else from buffered bits, else from the number:
            // 1412 % 100 is 12, above 9, so "b"; 1405 gives "y".
            std::string label = input_label(input);
            if (label.empty()) label = input_label(state.buffered & 0x30);
            if (label.empty()) label = e % 100 > 9 ? "b" : "y";
            // The running motion has rules of its own, so the press is only buffered.
            // motion_map_frame starts the follow-up when its time has come.
            if (rules.has_motion_rules(d)) {
                buffer_bits(label == "yb" ? 0x30 : label == "b" ? 0x20 : 0x10, t);
                trace_line("[motion] " + std::to_string(e) + " held back [" + label + "]");
                ctx.pc = ctx.gpr[reg_ra];
                return;
            }
            std::optional<std::uint32_t> start;
            // A start out of the dash prefers the "d" label, then the plain label, then "y". When
            // none is found, a1 stays as it is.
            if (rules.dash.motion != 0 && d == rules.dash.motion) start = rules.find_start_motion("d" + label);
            if (!start) start = rules.find_start_motion(label);
            if (!start) start = rules.find_start_motion("y");
            if (start && *start != 0) {
                ctx.gpr[reg_a1] = *start;
                text = " [" + label + "]";
            }
        }
        if (state.trace) {
            std::ostringstream line;
            line << "[motion] " << e;
            if (ctx.gpr[reg_a1] != e) line << " -> " << ctx.gpr[reg_a1];
            line << text << " (a2 " << ctx.gpr[reg_a2] << ", a3 " << ctx.gpr[reg_a3] << ")";
            trace_line(line.str());
        }
    }
    state.previous(runtime, ctx);
}

// While hit rules exist, drops the attacks the game makes for the hunter in motions from 1000 up,
// whether or not the current motion has a hit rule. Attacks made by run_hits pass because
// making_attack is set.
void make_attack_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    const std::uint32_t motion = current_motion(runtime.memory());
    if (ctx.pc == make_attack_address && !state.making_attack && !state.rules.hits.empty() &&
        ctx.gpr[reg_a1] == hunter && motion >= 1000) {
        trace_line("[motion] left out the game's own attack " + std::to_string(ctx.gpr[reg_a2]) + " in " +
                   std::to_string(motion));
        ctx.pc = ctx.gpr[reg_ra];
        return;
    }
    if (state.previous_make_attack) state.previous_make_attack(runtime, ctx);
}

// Confirms that the memory still holds the hunter's attack of this number, as the object may be
// gone or replaced since it was noted. The 224 bytes cover the object fields update_rule_attacks
// uses.
bool attack_object_is(const kestle::GuestMemory& m, std::uint32_t object, std::uint32_t number) {
    return m.contains(object, 224) && m.load32(object + 0x10) == hunter && m.load8(object + 0x0D) == number;
}

void update_rule_attacks(kestle::GuestMemory& m) {
    for (auto it = state.in_flight.begin(); it != state.in_flight.end();) {
        const std::uint32_t object = it->first;
        FlightAttack& a = it->second;
        bool waits = false;
        if (attack_object_is(m, object, a.values.number)) {
            // Waits up to 7 frames for the byte at 0x14 to become 1, then writes the values
            // regardless.
            if (m.load8(object + 0x14) != 1 && a.waited < 7) {
                ++a.waited;
                waits = true;
            } else {
                const AttackValues& v = a.values;
                m.store16(object + 0x1C, 0);
                m.store16(object + 0x1E, static_cast<std::uint16_t>(v.c));
                m.store8(object + 0x25, static_cast<std::uint8_t>(v.d));
                m.store8(object + 0x26, static_cast<std::uint8_t>(v.b));
                const std::uint32_t entry = attack_table + 4 * v.b;
                if (m.contains(entry, 4)) m.store32(object + 0x34, m.load32(entry));
                m.store8(object + 0x30, static_cast<std::uint8_t>(v.e));
                if (v.d == 1) m.store8(object + 0x2C, 3);
            }
        }
        // An entry leaves the map once its values are written or its object no longer matches.
        // erase returns the next iterator, so the loop stays valid.
        it = waits ? std::next(it) : state.in_flight.erase(it);
    }
}

// Moves toward `target` by at most `step`.
float approach(float value, float target, float step) {
    // From 10 toward 12 with step 5 gives 12, not 15: the target is never overshot.
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

void apply_forms(kestle::GuestMemory& m, std::uint32_t cur, double t) {
    const MotionRules& rules = state.rules;
    if (rules.forms.empty()) return;
    // The first call gets 0 and a long pause counts as 0.1 s at most, so a blend does not leap
    // after a stall.
    const double dt = state.last_forms ? std::clamp(t - *state.last_forms, 0.0, 0.1) : 0.0;
    state.last_forms = t;
    const auto form = rules.forms.find(cur > 999 ? rules.current_mode : std::string("away"));
    if (form == rules.forms.end()) return;
    // With blend_seconds 0.5 and a 0.05 s frame the rate is 0.1, so the value moves at most 6 and
    // the angle at most 0.16 in that frame.
    const float rate = rules.blend_seconds > 0.0f ? static_cast<float>(dt) / rules.blend_seconds : 1.0f;
    for (const auto& [part, shape] : form->second) {
        // A part seen for the first time starts at its target and does not blend in.
        auto [it, fresh] = state.form_states.try_emplace(part, FormState{shape.value, shape.angle});
        FormState& s = it->second;
        if (!fresh) {
            s.value = approach(s.value, shape.value, rate * 60.0f);
            s.angle = approach(s.angle, shape.angle, rate * 1.6f);
        }
        // A nonzero forms_count adds a second bank that many records further on: with 10, part 3
        // is written in records 3 and 13.
        for (std::uint32_t bank = 0; bank < (rules.forms_count != 0 ? 2u : 1u); ++bank) {
            const std::uint32_t record = part_records + (bank * rules.forms_count + part) * part_record_size;
            if (!m.contains(record, 160)) continue;
            // Writes only where two floats of the record match the rule within 0.01, so a record
            // holding something else is left alone.
            if (std::fabs(load_float(m, record + 0x24) - shape.match_a) > 0.01f ||
                std::fabs(load_float(m, record + 0x28) - shape.match_b) > 0.01f) {
                continue;
            }
            for (const std::uint32_t field : {0x20u, 0x68u, 0x90u}) store_float(m, record + field, s.value);
            for (const std::uint32_t field : {0x14u, 0x84u}) store_float(m, record + field, s.angle);
        }
    }
}

// Makes the attacks that are due `h` seconds into motion `cur`, each once per entry into the
// motion. motion_map_frame clears the fired marks when the motion changes.
void run_hits(kestle::Runtime& runtime, const kestle::AllegrexContext& live, std::uint32_t cur, double h) {
    const auto hits = state.rules.hits.find(cur);
    if (hits == state.rules.hits.end()) return;
    kestle::GuestMemory& m = runtime.memory();
    for (HitRule& hit : hits->second) {
        if (hit.fired || hit.seconds > h) continue;
        // Marked before the call, so an attack whose call fails is not tried again on every later
        // frame.
        hit.fired = true;
        state.making_attack = true;
        bool returned = false;
        std::uint32_t created = 0;
        if (runtime.has_function(make_attack_address) && m.contains(attack_maker, 4)) {
            kestle::AllegrexContext copy = live;
            copy.gpr[reg_a0] = m.load32(attack_maker);
            copy.gpr[reg_a1] = hunter;
            copy.gpr[reg_a2] = hit.attack.number;
            copy.gpr[reg_a3] = 0;
            copy.gpr[reg_sp] -= 1024;
            copy.gpr[reg_ra] = return_marker;
            copy.pc = make_attack_address;
            for (std::uint32_t calls = 0; calls < hit_step_limit && copy.pc != return_marker &&
                                          runtime.invoke_isolated_aot(copy.pc, copy);
                 ++calls) {
            }
            returned = copy.pc == return_marker;
            if (returned && m.contains(attack_maker, 4)) {
                // After the call this slot is read as the address of the new object.
                // attack_object_is confirms it before anything relies on it.
                const std::uint32_t slot = m.load32(attack_maker) + 0x5030;
                if (m.contains(slot, 4)) created = m.load32(slot);
            }
        }
        state.making_attack = false;
        // Only rules with from_attack set have further values to write, and update_rule_attacks
        // does that from the next frame on.
        if (returned && hit.attack.from_attack && attack_object_is(m, created, hit.attack.number)) {
            if (state.in_flight.size() > 64) state.in_flight.clear();
            state.in_flight[created] = FlightAttack{hit.attack, 0};
        }
        std::ostringstream line;
        line << "[motion] hit: attack " << hit.attack.number << " at " << h << " s into " << cur;
        if (!returned) line << " (call did not return)";
        trace_line(line.str());
    }
}

// Called every frame while hit rules exist, so the hook goes in as soon as the function is
// registered. Finding the hook already there ends the call, which keeps it from becoming its own
// previous handler.
void install_make_attack_hook(kestle::Runtime& runtime) {
    const kestle::RecompiledFunction present = runtime.function_at(make_attack_address);
    const kestle::GuestMemory& m = runtime.memory();
    if (present == nullptr || present == make_attack_hook || !m.contains(make_attack_address, 8)) return;
    // The first two words must be the expected ones, so the hook is not laid over other code at
    // this address.
    if (m.load32(make_attack_address) != 0x27BDFFE0 || m.load32(make_attack_address + 4) != 0xAFBF001C) return;
    state.previous_make_attack = present;
    state.in_flight.clear();
    runtime.register_function(make_attack_address, make_attack_hook, "zorvik_make_attack");
}

// The jump's frame step; true when the frame ends here.
bool jump_frame(kestle::Runtime& runtime, const kestle::AllegrexContext& ctx, std::uint32_t cur, double t,
                std::uint32_t pressed) {
    const MotionRules& rules = state.rules;
    const JumpRule& jump = rules.jump;
    kestle::GuestMemory& m = runtime.memory();
    const bool r = state.pad_now & pad_r;
    const bool cross = pressed & pad_cross;
    if (!state.in_air) {
        // R with a fresh cross press takes off, from motions below 1400 or from one that has
        // rules. The false below lets the rest of the frame run.
        if (r && cross && (cur < 1400 || rules.has_motion_rules(cur))) {
            state.in_air = true;
            state.air_jump_used = false;
            state.ground_height = state.height = load_float(m, pos_y);
            state.velocity = jump.velocity;
            state.last_step = t;
            state.buffered = 0;
            start_motion(runtime, ctx, jump.motion);
        }
        return false;
    }
    // A frame counts as 0.05 s at most, so a stall does not become one huge fall.
    const float dt = static_cast<float>(std::clamp(t - state.last_step, 0.0, 0.05));
    state.last_step = t;
    // One more jump per flight, at 80 percent of the take-off velocity.
    if (r && cross && !state.air_jump_used) {
        state.air_jump_used = true;
        state.velocity = jump.velocity * 0.8f;
        state.buffered = 0;
        start_motion(runtime, ctx, jump.air_motion);
    }
    // Velocity changes before height: at velocity 10, gravity 20 and 0.05 s, the velocity becomes
    // 9 and the height grows by 0.45.
    state.velocity -= jump.gravity * dt;
    state.height += state.velocity * dt;
    bool landed = false;
    // Landing needs a downward velocity, so the hunter does not land while still rising from the
    // ground height.
    if (state.height <= state.ground_height && state.velocity < 0.0f) {
        landed = true;
        state.in_air = false;
        state.landing_time = t;
        state.height = state.ground_height;
        state.buffered = 0;
        state.landed = true;
        // A dive plays on through the landing; any other motion gives way to the landing motion.
        if (!rules.dives.contains(cur)) start_motion(runtime, ctx, jump.landing_motion);
    }
    store_float(m, pos_y, state.height);
    store_float(m, height_copy, state.height);
    if (landed) return true;

    const std::uint32_t held = state.pad_now;
    if (pressed & (pad_triangle | pad_circle)) {
        // The label follows what is held, not only what is fresh: circle pressed while triangle is
        // down gives "yb".
        const std::string label = !(held & pad_triangle) ? "b" : (held & pad_circle) ? "yb" : "y";
        if (r) return start_found(runtime, ctx, "ar" + label);
        // When the motion has a follow-up for this label, the press is buffered and
        // motion_map_frame times it. Otherwise the air attack starts at once.
        if (rules.find_next_rule(cur, label, state.entry_counts[cur])) {
            state.buffered = label == "b" ? 0x20u : label == "yb" ? 0x30u : 0x10u;
            state.buffered_at = t;
            return false;
        }
        return start_found(runtime, ctx, "a" + label);
    }
    if ((pressed & pad_square) || (cross && !r)) {
        const std::string label = (pressed & pad_square) ? "s" : "c";
        if (rules.find_next_rule(cur, label, state.entry_counts[cur])) {
            state.buffered = label == "s" ? 0x80 : 0x40;
            state.buffered_at = t;
            return false;
        }
        return start_found(runtime, ctx, "a" + label);
    }
    return false;
}

// The guard's frame step; true when the frame ends here.
bool guard_frame(kestle::Runtime& runtime, const kestle::AllegrexContext& ctx, std::uint32_t cur, double h,
                 std::uint32_t pressed) {
    // R leads from 1000 or 1001 into m1. After t1 seconds m1 goes on to m2 if R is held, otherwise
    // to m3. Triangle and circle with R try the guard attacks first and fall through when the
    // rules have no such label.
    const GuardRule& g = state.rules.guard;
    const bool r = state.pad_now & pad_r;
    if (r && (cur == 1000 || cur == 1001 || cur == g.m1 || cur == g.m2)) {
        if (pressed & (pad_triangle | pad_circle)) {
            const std::uint32_t held = state.pad_now;
            const std::string label = (held & pad_triangle) && (held & pad_circle) ? "ryb"
                                      : (held & pad_triangle)                      ? "ry"
                                                                                   : "rb";
            if (start_found(runtime, ctx, label)) return true;
        }
        if (cur == 1000 || cur == 1001) {
            start_motion(runtime, ctx, g.m1);
            return true;
        }
    }
    if (cur == g.m1 && h >= g.t1) {
        start_motion(runtime, ctx, r ? g.m2 : g.m3);
        return true;
    }
    if (cur == g.m2) {
        // Releasing R leaves m2 at once, while m1 first runs for its t1 seconds.
        if (!r) {
            start_motion(runtime, ctx, g.m3);
            return true;
        }
        if (h >= g.t2) {
            start_motion(runtime, ctx, g.m2);
            return true;
        }
    }
    return false;
}

}  // namespace

// Does nothing unless the variable names a path, a previous handler is given and the set-motion
// function exists. The rules are not read here but on the first hunter motion request.
void prepare_motion_map(kestle::Runtime& runtime, kestle::RecompiledFunction previous) {
    const std::optional<std::string> path = environment_utf8("ZORVIK_MOTION_MAP");
    if (!path || path->empty() || previous == nullptr || !runtime.has_function(set_motion_address)) return;
    state = State{};
    state.previous = previous;
    state.path = path_from_utf8(*path);
    state.trace = environment_utf8("ZORVIK_TRACE_MOTION").has_value();
    runtime.register_function(set_motion_address, set_motion_hook, "zorvik_set_motion");
    state.installed = true;
    std::cout << "[motion] replacing motions from " << *path << "\n" << std::flush;
}

void motion_map_frame(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    MotionRules& rules = state.rules;
    if (!state.installed || !rules.frame_rules()) return;
    kestle::GuestMemory& m = runtime.memory();
    // Requires the expected tag at the start of the hunter's data. The 1280 bytes also cover the
    // position, action, motion and input fields, so the loads below need no further check.
    if (!m.contains(hunter, 1280) || m.load32(hunter) != hunter_tag) return;

    const std::uint32_t cur = m.load16(motion_field);
    const double t = now();
    // Buttons down now but not in the last frame: 0x0200 followed by 0x1200 leaves 0x1000, a fresh
    // triangle.
    const std::uint32_t pressed = state.pad_now & ~state.pad_last;
    state.pad_last = state.pad_now;

    if (cur != state.last_motion) {
        if (state.trace) {
            std::ostringstream line;
            line << "[motion] now " << cur;
            if (rules.has_motion_rules(cur)) line << " (rules)";
            line << " after " << t - state.motion_began << " s, action " << unsigned{m.load8(action_a)} << "/"
                 << unsigned{m.load8(action_b)} << "/" << unsigned{m.load8(action_c)};
            trace_line(line.str());
        }
        state.last_motion = cur;
        state.motion_began = t;
        // A press buffered for the old motion must not trigger a follow-up of the new one.
        state.buffered = 0;
        if (rules.has_motion_rules(cur)) {
            ++state.entry_counts[cur];
        } else {
            state.entry_counts.clear();
            // In the first motion without rules after a landing, an action value of 9 is set back
            // to 0; other values stay.
            if (state.landed && m.load8(action_a) == 9) m.store8(action_a, 0);
            state.landed = false;
        }
        if (const auto hits = rules.hits.find(cur); hits != rules.hits.end()) {
            for (HitRule& hit : hits->second) hit.fired = false;
        }
    }
    const double h = t - state.motion_began;

    if (rules.dash.motion != 0) {
        // Starts the dash when the stick arms it during motion 1004. The hook covers the other
        // order, where 1004 is requested with the dash already armed.
        if (state.dash_armed && !state.in_air && cur == 1004) {
            state.previous_valid = false;
            start_motion(runtime, ctx, rules.dash.motion);
            return;
        }
        if (cur == rules.dash.motion && state.dash_armed) {
            float x = load_float(m, pos_x);
            float z = load_float(m, pos_z);
            const float dx = x - state.previous_x, dz = z - state.previous_z;
            // Stretches the distance covered since the last frame: with factor 1.5, a move of 4
            // becomes 6. Moves of 100 units or more count as a change of place and are not
            // stretched.
            if (state.previous_valid && dx * dx + dz * dz < 10000.0f) {
                x += (rules.dash.factor - 1.0f) * dx;
                z += (rules.dash.factor - 1.0f) * dz;
                for (const std::uint32_t a : x_copies) store_float(m, a, x);
                for (const std::uint32_t a : z_copies) store_float(m, a, z);
            }
            // Keeps the stretched position, so the added part is not taken for the game's own
            // movement next frame.
            state.previous_x = x;
            state.previous_z = z;
            state.previous_valid = true;
        } else {
            state.previous_valid = false;
        }
    }

    if (!rules.hits.empty()) install_make_attack_hook(runtime);
    // Runs before run_hits, so an attack made in this frame is first looked at in the next one.
    update_rule_attacks(m);
    apply_forms(m, cur, t);
    run_hits(runtime, ctx, cur, h);

    // The jump goes before the guard, and either one ends the frame by returning true, so no
    // second motion starts on top.
    if (rules.jump.motion != 0 && cur >= 1000 && jump_frame(runtime, ctx, cur, t, pressed)) return;
    if (rules.guard.m1 != 0 && cur >= 1000 && !state.in_air && guard_frame(runtime, ctx, cur, h, pressed)) return;

    if (!rules.has_motion_rules(cur)) return;
    const std::uint32_t input = m.load8(attack_input) & 0x30;
    // Input in the first 0.15 s is ignored, which keeps the press that led into this motion from
    // queueing its follow-up.
    if (input != 0 && h > 0.15) buffer_bits(input, t);
    if (state.buffered != 0) {
        const std::string label = input_label(state.buffered);
        const std::uint32_t entries = state.entry_counts[cur];
        std::optional<TimedMotion> next = rules.find_next_rule(cur, label, entries);
        // A "yb" press without a rule of its own falls back to the input read in this frame.
        if (!next && label == "yb") next = rules.find_next_rule(cur, input_label(input), entries);
        // A press that comes too early stays buffered until the rule's time is reached or the
        // motion changes.
        if (next && h >= next->seconds) {
            state.buffered = 0;
            start_motion(runtime, ctx, next->target);
            return;
        }
    }
    // Reached only when no buffered follow-up started, so a player's press goes ahead of the
    // automatic one.
    if (const auto it = rules.auto_rules.find(cur); it != rules.auto_rules.end() && h >= it->second.seconds) {
        start_motion(runtime, ctx, it->second.target);
    }
}

std::uint32_t motion_map_pad(std::uint32_t buttons) {
    // Keeps the full buttons for the rules before any are masked from the value returned to the
    // caller.
    state.pad_now = buttons;
    if (!state.installed) return buttons;
    // 0x7200 is R, triangle, circle and cross. While R is held with guard rules in a motion above
    // 999, those four are left to the rules.
    if (state.rules.guard.m1 != 0 && state.last_motion > 999 && (buttons & pad_r)) buttons &= ~0x7200u;
    // 0xF200 adds square to those four, in the air and for 0.3 s after landing.
    if (state.in_air || now() - state.landing_time <= 0.3) buttons &= ~0xF200u;
    return buttons;
}

std::uint32_t motion_map_buttons() { return 0; }

// Arms the dash on a double flick: stick out, back, and out again in roughly the same direction.
// 128 is the center, so 255 becomes 1.0.
void motion_map_stick(std::uint8_t x, std::uint8_t y) {
    if (state.rules.dash.motion == 0) return;
    const float fx = (static_cast<float>(x) - 128.0f) / 127.0f;
    const float fy = (static_cast<float>(y) - 128.0f) / 127.0f;
    const float r = std::sqrt(fx * fx + fy * fy);
    const double t = now();
    // Out begins above 0.7 and ends below 0.35, so jitter around one threshold does not count as
    // flicks. Coming back also disarms the dash.
    if (state.stick_out && r < 0.35f) {
        state.return_time = t;
        state.dash_armed = false;
        state.stick_out = false;
    } else if (!state.stick_out && r > 0.7f) {
        const float dx = fx / r, dy = fy / r;
        const double between = state.return_time - state.flick_time;
        // Out at 1.0 s, back at 1.2 s and out at 1.4 s fits both limits. The dot product of the
        // unit directions must exceed 0.5, an angle below 60 degrees.
        if (t - state.return_time < 0.4 && between > 0.0 && between < 0.5 &&
            dx * state.flick_x + dy * state.flick_y > 0.5f) {
            state.dash_armed = true;
        }
        state.stick_out = true;
        state.flick_time = t;
        state.flick_x = dx;
        state.flick_y = dy;
    }
}

// Hands the note over once; the next call gives an empty string until the mode changes again.
std::string motion_map_take_note() { return std::exchange(state.note, std::string()); }

// An empty function brings back the steady clock.
void set_motion_map_clock(std::function<double()> clock) { clock_override = std::move(clock); }

void forget_motion_map() { state = State{}; }

}  // namespace zorvik::game
