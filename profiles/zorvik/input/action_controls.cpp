/*
 * Turns touches into PSP button bits, a stick position, camera movement and one-shot requests.
 * finger_down gives a touch its slot and kind, finger_move acts by that kind, and finger_up frees
 * the slot. Buttons and stick are worked out from the current state when asked for, while camera
 * movement, taps and haptic pulses wait until a take_ call empties them. Swipes live on as
 * deadlines, so they outlast the finger. set_layout has to run first, since hit tests use the
 * placed elements.
 */
#include "profiles/zorvik/input/action_controls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::input::touch {
namespace {

constexpr std::size_t index(Element e) { return static_cast<std::size_t>(e); }

float distance(Point p, const Placed& at) { return std::hypot(p.x - at.x, p.y - at.y); }

bool is_action(std::size_t e) { return e >= index(Element::attack) && e <= index(Element::special); }

}  // namespace

void ActionControls::set_layout(const ActionLayout& layout, const Area& area, float scale) {
    layout_ = layout;
    area_ = area;
    scale_ = scale;
    // The members above must be set first, as place() is given them. A held stick is measured from
    // its new centre at once.
    for (std::size_t e = 0; e < element_count; ++e) {
        const auto element = static_cast<Element>(e);
        placed_[e] = place(layout_.at(element), element, area_, scale_);
    }
}

const Placed& ActionControls::placed(Element element) const {
    static const Placed none{};
    const std::size_t e = index(element);
    return e < element_count ? placed_[e] : none;
}

ActionControls::Finger* ActionControls::find(std::uint64_t id) {
    for (Finger& f : fingers_) {
        if (f.active && f.id == id) return &f;
    }
    return nullptr;
}

// Picks the shown button nearest to the point in units of its own radius, so size counts as well
// as distance. At 30 from a button of radius 50 the score is 0.6, which wins over 20 from one of
// radius 25 with 0.8. Scores up to 1.2 count, and on a tie the earlier element stays.
std::optional<Element> ActionControls::button_at(Point p, bool actions_only) const {
    std::optional<Element> best;
    float best_d = 0.0f;
    for (std::size_t e = index(Element::item); e < element_count; ++e) {
        if (e == index(Element::swipe) || (actions_only && !is_action(e))) continue;
        if (!layout_.placements[e].shown) continue;
        const float d = distance(p, placed_[e]) / std::max(1.0f, placed_[e].r);
        // Written so that a non-number never qualifies.
        if (!(d <= 1.2f)) continue;
        if (!best || d < best_d) {
            best = static_cast<Element>(e);
            best_d = d;
        }
    }
    return best;
}

bool ActionControls::in_swipe_area(Point p) const {
    const Placed& s = placed_[index(Element::swipe)];
    return shown(Element::swipe) && std::fabs(p.x - s.x) <= s.half_width && std::fabs(p.y - s.y) <= s.r;
}

void ActionControls::swipe(int direction, std::uint64_t now) {
    // A new swipe cancels the opposite one.
    if (direction < 1) {
        // With now = 1000 the direction stays pressed through 1129, since the readers test now <
        // deadline.
        swipe_left_until_ = now + swipe_press_ms;
        swipe_right_until_ = 0;
    } else {
        swipe_right_until_ = now + swipe_press_ms;
        swipe_left_until_ = 0;
    }
    ++haptics_;
}

void ActionControls::release_stick() {
    stick_held_ = false;
    stick_point_ = {};
}

void ActionControls::finger_down(std::uint64_t id, Point p, std::uint64_t now) {
    if (Finger* again = find(id)) {
        // A landing without a lift in between: the old touch is gone.
        if (again->kind == Kind::stick) release_stick();
        *again = Finger{};
    }
    Finger* slot = nullptr;
    for (Finger& f : fingers_) {
        if (!f.active) {
            slot = &f;
            break;
        }
    }
    // Its later moves and its lift find no slot and are ignored.
    if (!slot) return;  // ten fingers down already
    *slot = Finger{};
    slot->id = id;
    slot->active = true;
    slot->last = slot->anchor = p;
    slot->down_ms = now;

    const Placed& stick = placed_[index(Element::stick)];
    // The order decides overlaps: a button wins over the stick, the stick over the swipe area, and
    // what is left drags the camera. A second finger near a held stick falls through to the later
    // cases.
    if (const std::optional<Element> e = button_at(p, false)) {
        slot->kind = Kind::button;
        slot->element = static_cast<std::uint8_t>(*e);
        slot->held = true;
        ++haptics_;
        if (*e == Element::pause) menu_tap_ = true;
        if (*e == Element::lock_on) lock_on_tap_ = true;
    } else if (shown(Element::stick) && !stick_held_ && distance(p, stick) <= 1.8f * stick.r) {
        slot->kind = Kind::stick;
        stick_finger_ = id;
        stick_held_ = true;
        stick_point_ = p;
    } else if (in_swipe_area(p)) {
        slot->kind = Kind::swipe;
    } else {
        slot->kind = Kind::camera_drag;
    }
}

void ActionControls::finger_move(std::uint64_t id, Point p, std::uint64_t now) {
    Finger* f = find(id);
    if (!f) return;
    switch (f->kind) {
        case Kind::stick: stick_point_ = p; break;
        case Kind::button:
            if (is_action(f->element)) {
                // A finger slides from one action button to the next.
                if (const std::optional<Element> e = button_at(p, true)) {
                    // A pulse marks a new press: sliding onto another button, or back onto the
                    // same one after leaving it.
                    if (static_cast<std::uint8_t>(*e) != f->element || !f->held) ++haptics_;
                    f->element = static_cast<std::uint8_t>(*e);
                    f->held = true;
                } else {
                    // The finger stays a button finger, so it can press again when it reaches an
                    // action button.
                    f->held = false;
                }
            } else if (f->element < element_count) {
                const Placed& at = placed_[f->element];
                // Other buttons keep the element they landed on. They release beyond 1.6 radii
                // although a landing needs 1.2, so small movements at the edge do not make the
                // press flicker.
                f->held = distance(p, at) <= 1.6f * at.r;
            }
            break;
        case Kind::camera_drag:
            camera_drag_.x += p.x - f->last.x;
            camera_drag_.y += p.y - f->last.y;
            break;
        case Kind::swipe: {
            const float length = 0.07f * std::max(1.0f, area_.h);
            const float dx = p.x - f->anchor.x;
            const float dy = p.y - f->anchor.y;
            const int side = dx > 0.0f ? 1 : -1;
            // Clock steps backwards count as no time passed.
            const std::uint64_t elapsed = now >= f->down_ms ? now - f->down_ms : 0;
            bool to_camera = false;
            if (f->swiped) {
                // A finger that has swiped can swipe again without lifting, with no time limit and
                // a looser angle, measured from where the last swipe fired.
                if (std::fabs(dx) >= length && std::fabs(dx) > std::fabs(dy)) {
                    swipe(side, now);
                    f->anchor = p;
                }
            } else if (elapsed <= swipe_window_ms) {
                // For an area 500 high the length is 35. Moving 40 across and 20 down is a swipe,
                // as 40 exceeds 1.5 * 20; with 30 down it is neither, and the finger stays
                // undecided until a later move.
                if (std::fabs(dx) >= length && std::fabs(dx) > 1.5f * std::fabs(dy)) {
                    swipe(side, now);
                    f->swiped = true;
                    f->anchor = p;
                } else if (!(std::fabs(dy) < length)) {
                    to_camera = true;
                }
            } else {
                to_camera = true;
            }
            if (to_camera) {
                // Too slow or too steep for a swipe: the whole movement
                // since landing turns the camera.
                f->kind = Kind::camera_drag;
                camera_drag_.x += dx;
                camera_drag_.y += dy;
            }
            break;
        }
        case Kind::none: break;
    }
    // Kept current for swipe fingers too, so one that has just turned into a camera drag adds only
    // its later movement from here.
    f->last = p;
}

void ActionControls::finger_up(std::uint64_t id, std::uint64_t /*now*/) {
    Finger* f = find(id);
    if (!f) return;
    // Taps were registered when the finger landed.
    if (f->kind == Kind::stick) release_stick();
    *f = Finger{};
}

void ActionControls::release_all() {
    // Unlike lifting the fingers one by one, this also drops unread taps, pulses, camera movement
    // and running swipes. The layout stays.
    fingers_.fill(Finger{});
    release_stick();
    stick_finger_ = 0;
    camera_drag_ = {};
    menu_tap_ = false;
    lock_on_tap_ = false;
    haptics_ = 0;
    swipe_left_until_ = 0;
    swipe_right_until_ = 0;
}

std::uint16_t ActionControls::buttons(std::uint64_t now) const {
    std::uint16_t bits = 0;
    // Fingers on the same button add the same bits, so it is released only when the last of them
    // leaves.
    for (const Finger& f : fingers_) {
        if (f.active && f.kind == Kind::button && f.held && f.element < element_count) {
            bits |= layout_.placements[f.element].buttons;
        }
    }
    if (now < swipe_left_until_) bits |= static_cast<std::uint16_t>(button_left);
    if (now < swipe_right_until_) bits |= static_cast<std::uint16_t>(button_right);
    return bits;
}

Point ActionControls::stick() const {
    if (!stick_held_) return {};
    const Placed& at = placed_[index(Element::stick)];
    return stick_deflection(Point{stick_point_.x - at.x, stick_point_.y - at.y}, at.r, stick_dead_zone);
}

bool ActionControls::held(Element element) const {
    if (element == Element::stick) return stick_held_;
    for (const Finger& f : fingers_) {
        if (f.active && f.kind == Kind::button && f.held && f.element == static_cast<std::uint8_t>(element)) {
            return true;
        }
    }
    return false;
}

int ActionControls::swipe_shown(std::uint64_t now) const {
    if (now < swipe_left_until_) return -1;
    if (now < swipe_right_until_) return 1;
    return 0;
}

Point ActionControls::take_camera_drag() { return std::exchange(camera_drag_, Point{}); }

int ActionControls::take_haptics() {
    // The clamp below keeps a count above the int range from turning negative.
    const std::uint32_t n = std::exchange(haptics_, 0u);
    return static_cast<int>(std::min<std::uint32_t>(n, std::numeric_limits<int>::max()));
}

bool ActionControls::take_lock_on() { return std::exchange(lock_on_tap_, false); }

bool ActionControls::take_menu() { return std::exchange(menu_tap_, false); }

}  // namespace zorvik::input::touch
