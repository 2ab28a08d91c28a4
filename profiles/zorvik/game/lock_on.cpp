/*
 * Keeps the lock on one monster in a single shared state and works out the yaw and pitch that
 * bring the camera round to it. A tap is only recorded; lock_on_update takes it, picks a monster
 * from the guest's table and returns an aim while the lock lasts. lock_on_frame deals with what no
 * update has taken: it moves an existing lock on, lets an unused tap expire and drops a monster
 * that has left the table. Locks end through lock_on_release, which can leave a note for
 * lock_on_take_note.
 */
#include "profiles/zorvik/game/lock_on.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "profiles/zorvik/game/quest_overlay.h"

namespace zorvik::camera {

namespace {

// A camera turned by hand releases the lock once this many degrees pile up
// (each frame's turn plus 0.7 of the pile before).
constexpr float manual_limit = 6.0f;
constexpr float farthest = 6000.0f;
constexpr int tap_lifetime = 6;
// Yaw counts 65536 units to a full turn, so 48 is about a quarter of a degree.
constexpr int snap = 48;

struct LockOnState {
    bool suspended = false;
    bool tap_pending = false;
    int tap_age = 0;
    bool locked = false;
    std::uint32_t monster = 0;
    // Addresses that have had their turn, so that taps do not go back to them. Cleared when a tap
    // starts a fresh lock, not on release.
    std::vector<std::uint32_t> visited;
    float manual = 0.0f;
    // Sign of the last yaw step, 0 if there was none; it decides the way round when the monster is
    // behind the camera.
    int previous_direction = 0;
    bool pitch_active = false;
    float base_pitch = 0.0f;
    float eased_pitch = 0.0f;
    std::uint64_t updates = 0;
    std::string note;
};

LockOnState& state() {
    static LockOnState s;
    return s;
}

bool trace_lock_on() {
    static const bool on = std::getenv("ZORVIK_TRACE_LOCK_ON") != nullptr;
    return on;
}

float load_float(const kestle::GuestMemory& memory, std::uint32_t address) {
    return std::bit_cast<float>(memory.load32(address));
}

std::ostream& hex(std::ostream& out, std::uint32_t value) {
    return out << std::hex << value << std::dec;
}

// The manual pile and the direction start afresh, so the previous target's history does not count
// against the new one. The pitch fields are left alone, as only a first lock sets them up.
void lock_onto(std::uint32_t address, const char* verb) {
    LockOnState& s = state();
    s.locked = true;
    s.monster = address;
    s.manual = 0.0f;
    s.previous_direction = 0;
    s.visited.push_back(address);
    std::cout << "[lockon] " << verb << " the monster at 0x";
    hex(std::cout, address) << '\n' << std::flush;
}

// The result points into the given list and is valid only while that list lives unchanged.
const LockMonster* find(const std::vector<LockMonster>& list, std::uint32_t address) {
    for (const LockMonster& m : list) {
        if (m.address == address) return &m;
    }
    return nullptr;
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// Wrapping to 16 bits gives the short way round the circle: from 65000 to 500 is +1036, not
// -64500.
std::int16_t yaw_difference(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b - a));
}

// Yaw 0 looks along -z, and a target along -x gives 16384. Negative angles wrap in the cast, so a
// target along +x gives 49152. Height plays no part.
std::uint16_t yaw_towards(Vec3 from, Vec3 to) {
    const double angle = std::atan2(-(double{to.x} - from.x), -(double{to.z} - from.z));
    const long units = std::lround(angle / 6.2831855 * 65536.0);
    return static_cast<std::uint16_t>(units);
}

std::uint16_t lock_on_ease_yaw(std::uint16_t from, std::uint16_t to, float weight, int previous_direction) {
    weight = std::clamp(weight, 0.0f, 1.0f);
    if (weight == 0.0f) return from;
    int d = yaw_difference(from, to);
    // Close enough: returning the target itself lets the camera settle instead of swinging past
    // it.
    if (std::abs(d) <= snap) return to;
    // A monster straight behind: keep turning the way we already were.
    if (std::abs(d) > 0x7000 && previous_direction != 0 && sign(d) != sign(previous_direction)) {
        // Goes the long way round to the same yaw: d = 30000 after a negative step becomes -35536.
        // Without this, a monster near the half turn could flip the sign of d from frame to frame
        // and make the camera dither.
        d += previous_direction < 0 ? -65536 : 65536;
    }
    const int cap = std::max(snap, static_cast<int>(weight * 2048.0f));
    // At weight 1 a gap of 4000 units turns by 800, while a gap of 16384 would turn by 3277 and is
    // held to 2048, about 11 degrees. The floor of 48 keeps a small weight from stalling the turn.
    int step = std::max(snap, static_cast<int>(std::lround(std::abs(d) * 0.2f * weight)));
    step = std::min(step, cap);
    return static_cast<std::uint16_t>(from + std::min(std::abs(d), step) * sign(d));
}

std::vector<LockMonster> lock_on_monsters(const kestle::GuestMemory& memory) {
    std::vector<LockMonster> list;
    if (!game_task_loaded(memory) || memory.raw_pointer(monster_table_address, monster_slots * 4) == nullptr) {
        return list;
    }
    for (std::uint32_t slot = 0; slot < monster_slots; ++slot) {
        const std::uint32_t w = memory.load32(monster_table_address + slot * 4);
        // The whole object must be readable; the furthest field used here, at 0x2E4, ends just
        // inside its 744 bytes.
        if (w <= 0x087FFFFF || memory.raw_pointer(w, monster_object_size) == nullptr) continue;
        if (static_cast<std::int16_t>(memory.load16(w + 0x2E4)) <= 0) continue;
        if ((memory.load32(w + 4) & 0x4) != 0) continue;
        const float x = load_float(memory, w + 0x40);
        const float y = load_float(memory, w + 0x44);
        const float z = load_float(memory, w + 0x48);
        // A NaN would compare false against the distance limit later on and so never count as too
        // far.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        list.push_back(LockMonster{w, slot, x, y, z, (memory.load32(w + 0x27C) & 0x40) != 0});
    }
    return list;
}

// Works in two ways: with no current monster it scores the list by position and yaw; with one it
// ignores both and goes on to the next unvisited monster by slot.
std::optional<std::uint32_t> lock_on_pick(const std::vector<LockMonster>& list, Vec3 position, std::uint16_t yaw,
                                          std::optional<std::uint32_t> current,
                                          const std::vector<std::uint32_t>& visited) {
    if (list.empty()) return std::nullopt;
    if (!current) {
        struct Scored {
            const LockMonster* m;
            bool in_view;
            float distance;
        };
        auto score = [&](const LockMonster& m) {
            const std::uint16_t towards = yaw_towards(position, Vec3{m.x, m.y, m.z});
            const int off = std::abs(static_cast<int>(yaw_difference(yaw, towards)));
            return Scored{&m, off * 360.0f / 65536.0f <= 60.0f, std::hypot(m.x - position.x, m.z - position.z)};
        };
        Scored best = score(list.front());
        for (std::size_t i = 1; i < list.size(); ++i) {
            const Scored c = score(list[i]);
            // Preferred comes first, then lying within 60 degrees of the view, then horizontal
            // distance. A preferred monster 3000 away behind the camera beats an ordinary one 100
            // away in front.
            const bool better =
                (c.m->preferred && !best.m->preferred) ||
                (c.m->preferred == best.m->preferred &&
                 ((c.in_view && !best.in_view) || (c.in_view == best.in_view && c.distance < best.distance)));
            if (better) best = c;
        }
        return best.m->address;
    }
    const LockMonster* now = find(list, *current);
    // If the current monster has left the list, the walk starts from slot 0.
    const std::uint32_t s = now ? now->slot : 0;
    // Goes round the slots in a ring: from slot 18 it tries 19, 0, 1 and so on. Preferred monsters
    // get a full round first, so one in slot 5 comes before an ordinary one in slot 19.
    for (const bool preferred : {true, false}) {
        for (std::uint32_t i = 1; i <= monster_slots; ++i) {
            const std::uint32_t slot = (s + i) % monster_slots;
            for (const LockMonster& m : list) {
                if (m.slot != slot || m.preferred != preferred || m.address == *current) continue;
                if (std::find(visited.begin(), visited.end(), m.address) != visited.end()) continue;
                return m.address;
            }
        }
    }
    return std::nullopt;
}

void lock_on_tap() {
    state().tap_pending = true;
    state().tap_age = 0;
}

bool lock_on_wanted() { return state().tap_pending || state().locked; }

// Without a lock this only clears fields: the log line and the note need s.locked and s.monster,
// so both come before the reset. A waiting tap and the visited list are kept.
void lock_on_release(const char* note) {
    LockOnState& s = state();
    const bool has_note = note != nullptr && *note != '\0';
    if (s.locked) {
        std::cout << "[lockon] let go of the monster at 0x";
        hex(std::cout, s.monster);
        if (has_note) std::cout << ": " << note;
        std::cout << '\n' << std::flush;
        if (has_note) s.note = note;
    }
    s.locked = false;
    s.monster = 0;
    s.manual = 0.0f;
    s.previous_direction = 0;
    s.pitch_active = false;
}

std::optional<LockOnAim> lock_on_update(const kestle::GuestMemory& memory, const LockOnCamera& camera) {
    LockOnState& s = state();
    // Leaves before the tap is taken, so a tap made while suspended is still there afterwards.
    if (s.suspended) return std::nullopt;
    ++s.updates;
    const bool tap = s.tap_pending;
    s.tap_pending = false;
    if (!tap && !s.locked) return std::nullopt;
    const std::vector<LockMonster> list = lock_on_monsters(memory);
    const Vec3 position{camera.x, camera.y, camera.z};
    if (tap) {
        if (!s.locked) s.visited.clear();
        const std::optional<std::uint32_t> current =
            s.locked ? std::optional<std::uint32_t>(s.monster) : std::nullopt;
        const std::optional<std::uint32_t> picked = lock_on_pick(list, position, camera.yaw, current, s.visited);
        // While locked, no pick means that every listed monster has had its turn, so the tap lets
        // go. While unlocked, it means that the list is empty.
        if (!picked) {
            if (s.locked) {
                lock_on_release(nullptr);
            } else {
                s.note = "No monster in this area";
                std::cout << "[lockon] no monster in this area\n" << std::flush;
            }
            return std::nullopt;
        }
        const bool first = !s.locked;
        lock_onto(*picked, first ? "locked onto" : "moved to");
        if (first) {
            s.pitch_active = true;
            // Easing starts from the camera's own pitch, so the first frame does not jump. A move
            // to another monster keeps this base, so that tilts do not add up.
            s.base_pitch = s.eased_pitch = camera.pitch;
        }
    }
    const LockMonster* monster = find(list, s.monster);
    if (monster == nullptr) {
        lock_on_release("Lock-on: the monster is gone");
        return std::nullopt;
    }
    const float distance = std::hypot(monster->x - camera.x, monster->z - camera.z);
    if (distance > farthest) {
        lock_on_release("Lock-on: the monster is too far");
        return std::nullopt;
    }
    // A steady turn of 2 degrees a frame piles up 2, 3.4, 4.38 and so on, and passes the limit on
    // the seventh frame. At 1.5 degrees the pile levels off at 5 and the lock holds.
    s.manual = std::fabs(camera.turn) + s.manual * 0.7f;
    if (camera.command || s.manual > manual_limit) {
        std::cout << "[lockon] the player took the camera back ("
                  << (camera.command ? "a camera command" : "turned by hand") << ")\n"
                  << std::flush;
        lock_on_release(nullptr);
        return std::nullopt;
    }
    const std::uint16_t wanted = yaw_towards(position, Vec3{monster->x, monster->y, monster->z});
    // Steering fades with nearness: full from 700 units, half at 500, none at 300 or less. Close
    // up, a small movement swings the direction to the monster widely.
    const float weight = std::clamp((distance - 300.0f) / 400.0f, 0.0f, 1.0f);
    const std::uint16_t yaw = lock_on_ease_yaw(camera.yaw, wanted, weight, s.previous_direction);
    s.previous_direction = sign(yaw_difference(camera.yaw, yaw));

    LockOnAim aim{yaw, 0.0f, false};
    if (camera.fixed_pitch || !s.pitch_active) {
        // A fixed pitch ends pitch steering until the next first lock; yaw steering goes on.
        s.pitch_active = false;
    } else {
        // Subtracts half the elevation angle of a point 100 above the monster. If that point is
        // 500 higher than the camera and 500 away, the angle is 45 degrees and want is base -
        // 22.5, held to base - 20.
        float want = s.base_pitch -
                     std::atan2(monster->y + 100.0f - camera.y, std::max(1.0f, distance)) * 57.295776f * 0.5f;
        want = std::clamp(std::clamp(want, s.base_pitch - 20.0f, s.base_pitch + 10.0f), -30.0f, 60.0f);
        s.eased_pitch += (want - s.eased_pitch) * 0.12f;
        aim.pitch = s.eased_pitch;
        aim.has_pitch = true;
    }
    if (trace_lock_on()) {
        std::cout << "[lockon] update " << s.updates << " target 0x";
        hex(std::cout, s.monster) << " at " << monster->x << "," << monster->y << "," << monster->z << " look-at "
                                  << camera.x << "," << camera.y << "," << camera.z << " yaw " << camera.yaw << " -> "
                                  << yaw << " (wanted " << wanted << ") pitch " << camera.pitch << " -> "
                                  << (aim.has_pitch ? aim.pitch : camera.pitch) << " manual " << s.manual << '\n'
                                  << std::flush;
    }
    return aim;
}

void lock_on_frame(const kestle::GuestMemory& memory) {
    LockOnState& s = state();
    // The age starts over on each suspended frame, so a waiting tap does not expire.
    if (s.suspended) s.tap_age = 0;
    // No update has taken this tap, so the lock moves on here. The empty position and yaw do not
    // matter, because a current monster is given.
    if (s.tap_pending && s.locked && !s.suspended) {
        s.tap_pending = false;
        const std::optional<std::uint32_t> next =
            lock_on_pick(lock_on_monsters(memory), Vec3{}, 0, s.monster, s.visited);
        if (next) {
            lock_onto(*next, "moved to");
        } else {
            lock_on_release(nullptr);
        }
    }
    // A tap lasts six frames; on the seventh it is dropped, as no camera update came to use it.
    if (s.tap_pending && ++s.tap_age > tap_lifetime) {
        s.tap_pending = false;
        if (!s.locked) {
            s.note = "Lock-on works in quests, with the camera following the hunter";
            std::cout << "[lockon] tap with no follow camera to turn\n" << std::flush;
        }
    }
    // Repeats the check of lock_on_update so that a lost monster is noticed without an update, and
    // during a suspension too.
    if (s.locked && find(lock_on_monsters(memory), s.monster) == nullptr) {
        lock_on_release("Lock-on: the monster is gone");
    }
}

// Replaces the whole state, so a suspension, a waiting tap and an unread note go as well.
void lock_on_reset() { state() = LockOnState{}; }

LockOnStatus lock_on_status() { return LockOnStatus{state().locked, state().monster}; }

void lock_on_suspend(bool suspended) { state().suspended = suspended; }

std::string lock_on_take_note() { return std::exchange(state().note, std::string()); }

std::optional<MarkerPosition> lock_on_marker(const kestle::GuestMemory& memory) {
    const LockOnState& s = state();
    // The 128 bytes cover both matrices, since the projection matrix starts 64 bytes after the
    // view matrix.
    if (!s.locked || memory.raw_pointer(game_view_matrix_address, 128) == nullptr ||
        memory.raw_pointer(s.monster, monster_object_size) == nullptr) {
        return std::nullopt;
    }
    auto matrix = [&](std::uint32_t base, int row, int column) {
        return load_float(memory, base + static_cast<std::uint32_t>((row * 4 + column) * 4));
    };
    const float p[4] = {load_float(memory, s.monster + 0x40), load_float(memory, s.monster + 0x44) + 100.0f,
                        load_float(memory, s.monster + 0x48), 1.0f};
    float v[4];
    float c[4];
    // The point is a row vector, so column j of the matrix gives component j; swapping the indices
    // would transpose the matrix.
    for (int j = 0; j < 4; ++j) {
        v[j] = 0.0f;
        for (int i = 0; i < 4; ++i) v[j] += p[i] * matrix(game_view_matrix_address, i, j);
    }
    for (int j = 0; j < 4; ++j) {
        c[j] = 0.0f;
        for (int i = 0; i < 4; ++i) c[j] += v[i] * matrix(game_projection_matrix_address, i, j);
    }
    // c[3] is the divisor below. Zero would break the division, and a negative value would mirror
    // the point on the screen.
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[3]) || !(c[3] > 1.0f)) return std::nullopt;
    // Maps -1..1 to 0..1 with y flipped: 50 and 50 over a divisor of 100 give 0.75 across and 0.25
    // down. A point off the screen is held at its edge.
    return MarkerPosition{std::clamp((c[0] / c[3] + 1.0f) * 0.5f, 0.0f, 1.0f),
                          std::clamp((1.0f - c[1] / c[3]) * 0.5f, 0.0f, 1.0f)};
}

}  // namespace zorvik::camera
