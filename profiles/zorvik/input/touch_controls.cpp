/*
 * Follows each finger on the touch screen from landing to lift and derives the PSP buttons, stick
 * and camera movement from them. finger_down gives a finger its role, which it keeps until it
 * lifts, wherever it slides. Button, D-pad and stick state is worked out from the current fingers
 * when asked for. Camera movement and the menu and lock-on taps are instead stored until a take
 * function fetches and clears them.
 */
#include "profiles/zorvik/input/touch_controls.h"

#include <cmath>
#include <utility>

namespace zorvik::input::touch {
namespace {

// The face buttons have to be the first four values of Control, since plain index comparisons pick
// them out.
constexpr std::size_t face_button_count = 4;

float distance(Point a, float x, float y) { return std::hypot(a.x - x, a.y - y); }

}  // namespace

Controls::Finger* Controls::find(std::uint64_t id) {
    for (Finger& f : fingers_) {
        if (f.active && f.id == id) return &f;
    }
    return nullptr;
}

std::optional<Control> Controls::control_at(Point p, bool face_only) const {
    const std::size_t count = face_only ? face_button_count : control_count;
    std::optional<Control> best;
    float best_ratio = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        // Where touch areas overlap, the smallest distance in relation to the radius wins: 30 from
        // the centre of a circle of radius 60 (0.5) beats 20 from one of radius 25 (0.8).
        const Circle& c = layout_.circles[i];
        // A control of no size (no layout yet) cannot be touched.
        if (!(c.r > 0.0f) || !c.contains(p, 1.2f)) continue;
        const float ratio = distance(p, c.x, c.y) / c.r;
        if (!best || ratio < best_ratio) {
            best = static_cast<Control>(i);
            best_ratio = ratio;
        }
    }
    return best;
}

// Worked out from the last position, so sliding across the D-pad changes direction without any
// work in finger_move.
std::uint16_t Controls::dpad_held_by(const Finger& finger) const {
    return dpad_buttons(Point{finger.last.x - layout_.dpad_x, finger.last.y - layout_.dpad_y}, layout_.dpad_r);
}

void Controls::finger_down(std::uint64_t id, Point p) {
    if (Finger* again = find(id)) {
        // A landing without a lift in between: the old touch is gone.
        if (again->kind == Kind::stick) stick_ = Stick{};
        *again = Finger{};
    }
    Finger* slot = nullptr;
    for (Finger& f : fingers_) {
        if (!f.active) {
            slot = &f;
            break;
        }
    }
    if (!slot) return;  // ten fingers down already
    *slot = Finger{id, true, Kind::none, no_control, false, p};

    // The order settles overlaps: controls come first, then the D-pad, then the stick side, and
    // the camera gets what remains.
    if (const std::optional<Control> c = control_at(p, false)) {
        slot->kind = Kind::button;
        slot->control = static_cast<std::uint8_t>(*c);
        slot->held = true;
        // Set on landing and kept until taken, so a tap that begins and ends between two reads is
        // not lost.
        if (*c == Control::menu) menu_tap_ = true;
        if (*c == Control::lock_on) lock_on_tap_ = true;
    } else if (layout_.dpad && distance(p, layout_.dpad_x, layout_.dpad_y) <= 1.15f * layout_.dpad_r) {
        slot->kind = Kind::dpad;
    } else if (p.x < layout_.stick_limit) {
        // A second finger on the stick side does nothing at all.
        if (!stick_.active) {
            // The stick is centred wherever the finger lands, so it starts without deflection. A
            // finger refused here keeps Kind::none until it lifts, even if the stick becomes free
            // meanwhile.
            slot->kind = Kind::stick;
            stick_ = Stick{true, p, p};
        }
    } else {
        slot->kind = Kind::camera_drag;
    }
}

void Controls::finger_move(std::uint64_t id, Point p) {
    Finger* f = find(id);
    if (!f) return;
    switch (f->kind) {
        case Kind::stick: {
            stick_.current = p;
            const float vx = p.x - stick_.origin.x;
            const float vy = p.y - stick_.origin.y;
            const float e = std::hypot(vx, vy);
            // The origin follows the finger, staying one full deflection
            // behind it, so a move back reduces the deflection at once.
            if (e > layout_.stick_r && e > 0.0f) {
                // With a radius of 50 and the finger 80 to the right, pull is 30 / 80 = 0.375; the
                // origin moves 30 and the distance is 50 again.
                const float pull = (e - layout_.stick_r) / e;
                stick_.origin.x += vx * pull;
                stick_.origin.y += vy * pull;
            }
            break;
        }
        case Kind::button:
            if (f->control < face_button_count) {
                // Sliding between face buttons presses the one under the finger.
                if (const std::optional<Control> c = control_at(p, true)) {
                    f->control = static_cast<std::uint8_t>(*c);
                    f->held = true;
                } else {
                    // Between buttons nothing is pressed, but the finger keeps its role and can
                    // slide on to another face button.
                    f->held = false;
                }
            } else if (f->control < control_count) {
                const Circle& c = layout_.circles[f->control];
                // Wider than the area for landing, so a press survives a small drift; moving back
                // inside holds the button again.
                f->held = distance(p, c.x, c.y) <= 1.6f * c.r;
            }
            break;
        case Kind::camera_drag:
            camera_drag_.x += p.x - f->last.x;
            camera_drag_.y += p.y - f->last.y;
            break;
        case Kind::dpad:
        case Kind::none: break;
    }
    // Set after the switch, because the camera case needs the previous position.
    f->last = p;
}

// Pending taps and camera movement stay, unlike in release_all.
void Controls::finger_up(std::uint64_t id) {
    Finger* f = find(id);
    if (!f) return;
    if (f->kind == Kind::stick) stick_ = Stick{};
    *f = Finger{};
}

void Controls::release_all() {
    // Fingers still on the screen are forgotten, so their moves and lifts are ignored until they
    // land again.
    fingers_.fill(Finger{});
    stick_ = Stick{};
    camera_drag_ = {};
    menu_tap_ = false;
    lock_on_tap_ = false;
}

std::uint16_t Controls::buttons() const {
    std::uint16_t bits = 0;
    for (const Finger& f : fingers_) {
        if (!f.active) continue;
        if (f.kind == Kind::button && f.held) bits |= psp_button(static_cast<Control>(f.control));
        if (f.kind == Kind::dpad) bits |= dpad_held_by(f);
    }
    return bits;
}

Point Controls::stick() const {
    if (!stick_.active) return {};
    return stick_deflection(Point{stick_.current.x - stick_.origin.x, stick_.current.y - stick_.origin.y},
                            layout_.stick_r, stick_dead_zone);
}

bool Controls::held(Control control) const {
    for (const Finger& f : fingers_) {
        if (f.active && f.kind == Kind::button && f.held && f.control == static_cast<std::uint8_t>(control)) {
            return true;
        }
    }
    return false;
}

std::uint16_t Controls::dpad_held() const {
    std::uint16_t bits = 0;
    for (const Finger& f : fingers_) {
        if (f.active && f.kind == Kind::dpad) bits |= dpad_held_by(f);
    }
    return bits;
}

bool Controls::any_finger() const {
    for (const Finger& f : fingers_) {
        if (f.active) return true;
    }
    return false;
}

// Returns the movement summed since the last call and starts again from zero, so a second reader
// would miss it.
Point Controls::take_camera_drag() { return std::exchange(camera_drag_, Point{}); }

bool Controls::take_lock_on() { return std::exchange(lock_on_tap_, false); }

bool Controls::take_menu() { return std::exchange(menu_tap_, false); }

}  // namespace zorvik::input::touch
