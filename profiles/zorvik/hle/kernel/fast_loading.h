#pragma once

// Notices the game loading from the disc in silence and lets pacing run at
// 16 times real speed until sound returns, reads stop or something forbids
// it. Silent audio is dropped meanwhile. Emulation thread only.

#include <cstdint>

namespace zorvik::fast_loading {

enum class Reason : std::int32_t {
    none = 0,
    off = 1,
    reads_stopped = 2,
    sound = 3,
    button_held = 4,
    movie = 5,
    ad_hoc = 6,
    menu = 7,
};

// "none", "off", "reads stopped", "sound", "button held", "movie", "ad hoc",
// "menu", or "?".
const char* reason_name(Reason reason);

struct Guards {
    bool enabled = false;
    bool button_held = false;
    bool movie = false;
    bool ad_hoc = false;
    bool menu = false;
};

// The decision itself, on virtual time.
class Detector {
public:
    void disc_read(std::uint64_t now);
    // True when the buffer is silent and fast loading is active (drop it).
    bool audio(std::uint64_t now, int peak);
    bool update(std::uint64_t now, const Guards& guards);
    Reason reason() const { return reason_; }
    bool active() const { return active_; }

private:
    bool disc_read_seen_ = false;
    std::uint64_t last_disc_read_us_ = 0;
    bool sound_seen_ = false;
    std::uint64_t last_sound_us_ = 0;
    bool active_ = false;
    Reason reason_ = Reason::none;
};

bool active();
void note_disc_read();
// True: the buffer is silent and fast loading active, so the caller drops it.
bool note_audio(int peak);
void note_buttons(bool any_held);
// One detector step; the kernel calls it at every VBlank.
void update();

}  // namespace zorvik::fast_loading
