#pragma once
// The "psp" touch scheme: a virtual PSP pad drawn over the picture. Face
// buttons, shoulders, Start, Select, a menu and a lock-on button, an
// optional D-pad, a floating stick on the left and camera dragging on the
// right, pressed by up to ten fingers. Emulation thread only.

#include <array>
#include <cstdint>
#include <optional>

#include "profiles/zorvik/input/touch_layout.h"

namespace zorvik::input::touch {

// The floating stick: where its finger landed (dragged along when the
// finger goes beyond full deflection) and where the finger is now.
struct Stick {
    bool active = false;
    Point origin;
    Point current;
};

class Controls {
public:
    static constexpr std::size_t finger_count = 10;
    static constexpr std::uint8_t no_control = 10;

    enum class Kind : std::uint8_t { none, stick, button, camera_drag, dpad };

    struct Finger {
        std::uint64_t id = 0;
        bool active = false;
        Kind kind = Kind::none;
        std::uint8_t control = no_control;  // a Control while kind is button
        bool held = false;
        Point last;
    };

    // Replaces the geometry; fingers already down stay as they are.
    void set_layout(const Layout& layout) { layout_ = layout; }
    const Layout& layout() const { return layout_; }

    void finger_down(std::uint64_t id, Point p);
    void finger_move(std::uint64_t id, Point p);
    void finger_up(std::uint64_t id);
    void release_all();

    // PSP button bits of every held button and D-pad finger.
    std::uint16_t buttons() const;
    // The stick vector, length at most 1; (0, 0) without a stick finger.
    Point stick() const;
    bool held(Control control) const;
    std::uint16_t dpad_held() const;
    bool any_finger() const;
    const Stick& stick_state() const { return stick_; }
    const std::array<Finger, finger_count>& fingers() const { return fingers_; }

    // Each returns what gathered since the last take and resets it.
    Point take_camera_drag();
    bool take_lock_on();
    bool take_menu();

private:
    Finger* find(std::uint64_t id);
    std::optional<Control> control_at(Point p, bool face_only) const;
    std::uint16_t dpad_held_by(const Finger& finger) const;

    Layout layout_;
    std::array<Finger, finger_count> fingers_{};
    Stick stick_;
    Point camera_drag_;
    bool menu_tap_ = false;
    bool lock_on_tap_ = false;
};

}  // namespace zorvik::input::touch
