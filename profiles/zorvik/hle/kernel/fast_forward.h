#pragma once

// The user's fast-forward switch: hold or toggle a bound input to run the
// game at 2 to 8 times real speed in single-player play. Emulation thread
// only.

#include <cstdint>

#include "profiles/zorvik/settings/fast_forward_mode.h"

namespace zorvik::fast_forward {

enum class Reason : std::int32_t {
    none = 0,
    released = 1,
    off = 2,
    unavailable = 3,
    ad_hoc = 4,
    menu = 5,
};

// "none", "released", "off", "unavailable", "ad hoc", "menu", or "?".
const char* reason_name(Reason reason);

struct Guards {
    bool pacing = false;  // real-time pacing is possible at all
    bool ad_hoc = false;
    bool menu = false;
};

class Switch {
public:
    bool update(bool down, Mode mode, const Guards& guards);
    Reason reason() const { return reason_; }
    bool active() const { return active_; }
    // Returns and clears the note that a press was refused during ad hoc play.
    bool take_refused_press();

private:
    bool last_pressed_ = false;
    bool toggled_ = false;
    bool active_ = false;
    bool refused_press_ = false;
    Reason reason_ = Reason::none;
};

// The state of the bound input, once per displayed frame.
void note_bind(bool down);
bool active();
// The speed while active, else 1.0.
double speed();

}  // namespace zorvik::fast_forward
