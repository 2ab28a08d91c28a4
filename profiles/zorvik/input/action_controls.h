#pragma once
// The "action" touch scheme: the sixteen elements of an action layout placed
// on the screen and up to ten fingers pressing them. A finger on an element
// presses its PSP buttons, one near the stick steers it, a flick in the
// swipe area taps the D-pad left or right, and any other finger drags the
// camera. Pause and lock-on taps wait as one-shot requests; every press
// counts a haptic pulse. Times are host milliseconds of one monotonic clock.
// Emulation thread only.

#include <array>
#include <cstdint>
#include <optional>

#include "profiles/zorvik/input/touch_layout.h"

namespace zorvik::input::touch {

class ActionControls {
public:
    static constexpr std::size_t finger_count = 10;
    static constexpr std::uint8_t no_element = 16;
    // How long a swipe keeps its D-pad direction pressed.
    static constexpr std::uint64_t swipe_press_ms = 130;
    // A flick must cover its length within this time of landing.
    static constexpr std::uint64_t swipe_window_ms = 280;

    enum class Kind : std::uint8_t { none, stick, button, camera_drag, swipe };

    struct Finger {
        std::uint64_t id = 0;
        bool active = false;
        Kind kind = Kind::none;
        std::uint8_t element = no_element;
        bool held = false;
        Point last;    // the previous position
        Point anchor;  // where a swipe is measured from
        std::uint64_t down_ms = 0;
        bool swiped = false;
    };

    // Stores the three and places every element; fingers stay as they are.
    void set_layout(const ActionLayout& layout, const Area& area, float scale);
    const ActionLayout& layout() const { return layout_; }
    const Area& area() const { return area_; }
    float scale() const { return scale_; }
    const Placed& placed(Element element) const;

    void finger_down(std::uint64_t id, Point p, std::uint64_t now);
    void finger_move(std::uint64_t id, Point p, std::uint64_t now);
    void finger_up(std::uint64_t id, std::uint64_t now);
    void release_all();

    std::uint16_t buttons(std::uint64_t now) const;
    Point stick() const;
    bool stick_held() const { return stick_held_; }
    // Where the finger on the stick is now; (0, 0) while none is.
    Point stick_thumb() const { return stick_point_; }
    bool held(Element element) const;
    // -1 while a left swipe is pressed, 1 for a right one, else 0.
    int swipe_shown(std::uint64_t now) const;
    const std::array<Finger, finger_count>& fingers() const { return fingers_; }

    Point take_camera_drag();
    int take_haptics();
    bool take_lock_on();
    bool take_menu();

private:
    Finger* find(std::uint64_t id);
    std::optional<Element> button_at(Point p, bool actions_only) const;
    bool in_swipe_area(Point p) const;
    void swipe(int direction, std::uint64_t now);
    void release_stick();
    bool shown(Element element) const { return layout_.at(element).shown; }

    ActionLayout layout_;
    Area area_;
    float scale_ = 0.0f;
    std::array<Placed, element_count> placed_{};
    std::array<Finger, finger_count> fingers_{};
    std::uint64_t stick_finger_ = 0;
    bool stick_held_ = false;
    Point stick_point_;
    Point camera_drag_;
    bool menu_tap_ = false;
    bool lock_on_tap_ = false;
    std::uint32_t haptics_ = 0;
    std::uint64_t swipe_left_until_ = 0;
    std::uint64_t swipe_right_until_ = 0;
};

}  // namespace zorvik::input::touch
