#pragma once
// Turns the inputs held at one moment into the actions and combos the game is
// to see: the longest fully held bound chord wins, a chord grows into a longer
// one when the rest is pressed, a short chord that begins a longer one may wait
// up to the chord window, and one released while it waited still shows as a tap.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "profiles/zorvik/input/binding_table.h"

namespace zorvik::input {

// One resolution. A zero-initialised value is the neutral state.
struct PadState {
    std::uint32_t buttons = 0;
    std::int32_t stick_x = 0;   // -127, 0 or 127
    std::int32_t stick_y = 0;
    std::int32_t camera_x = 0;
    std::int32_t camera_y = 0;
    bool fast_forward = false;
    bool screenshot = false;
    bool frame_step = false;
    bool hide_hud = false;
    bool lock_on = false;

    friend bool operator==(const PadState&, const PadState&) = default;
};

using IsDown = std::function<bool(std::uint16_t code)>;

class Resolver {
public:
    struct Held {
        std::uint16_t code = 0;
        std::uint64_t down_at = 0;
        // Part of a chord that ended while this code stayed down: it starts
        // nothing until it is released and pressed again.
        bool used = false;
    };
    struct Active {
        Chord chord;
        Chord grown_from;  // empty when it did not grow from a shorter chord
    };
    struct Tap {
        Chord chord;
        std::uint64_t until = 0;
    };
    enum class EventKind : std::uint8_t { pressed = 0, waiting = 1, tapped = 2, released = 3 };
    struct Event {
        EventKind kind = EventKind::pressed;
        Chord chord;
        std::uint64_t time = 0;
        std::uint64_t age = 0;  // pressed, waiting: since the chord's newest input went down
    };

    // `now` is a monotonic millisecond count; `window` 0 turns waiting off.
    PadState update(const Table& table, const IsDown& is_down, std::uint64_t now, std::uint32_t window,
                    std::span<const Chord> reserved);
    void reset();

    const std::vector<Event>& events() const { return events_; }
    const std::vector<std::uint64_t>& targets() const { return targets_; }

private:
    std::vector<Held> held_;
    std::vector<Active> active_;
    std::vector<Chord> pending_;
    std::vector<Tap> taps_;
    std::vector<Event> events_;
    std::vector<std::uint64_t> targets_;
};

// "pressed", "waiting", "tapped" or "released".
std::string_view name(Resolver::EventKind kind);

// A stateless reading: every fully held chord fires, longest first.
PadState read(const Table& table, const IsDown& is_down);
PadState read(const ActionSlots& slots, const IsDown& is_down);

// The pad state of the given items; indices past the table are ignored.
PadState state_of(const Table& table, std::span<const std::uint64_t> items);

}  // namespace zorvik::input
