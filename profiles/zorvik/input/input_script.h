#pragma once

// Input scripts: at given frames they press and release keys, mouse and
// gamepad buttons, move the mouse, sticks and fingers, type text, drop
// files, capture the window, plug in test joysticks and quit. Steps come
// from ZORVIK_INPUT_SCRIPT (the script itself, steps separated by ";") and
// from lines appended to the file named by ZORVIK_INPUT_LIVE. The script
// acts through SDL: synthetic events pushed into its queue, a virtual
// gamepad ("Quilby input script") and numbered virtual test joysticks.
// Emulation thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;

namespace zorvik::ui::script {

// What the script drives on the renderer the menu layer is attached to.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual SDL_Window* window() = 0;
    virtual void set_scripted_input(bool on) = 0;
    virtual void set_scripted_key(int scancode, bool down) = 0;
    virtual void capture_window(const std::filesystem::path& path) = 0;
};

// The renderer the script reaches; set before attach(). Null leaves the
// script without a window (events carry window id 0, no captures).
void set_renderer(Renderer* renderer);

// Starts the script once; a second call does nothing.
void attach();
// One UI frame of the script.
void tick();
// Once the menu layer is attached it ticks the script from its own frames
// (over the game and in its modal loop); until then, or with no menu, the
// event pump does. Ticking from both would run every step twice as early.
void set_layer_ticks(bool on);
bool layer_ticks();

// Test seam: takes the script back to where attach() left it, so that each
// run of a test starts alike. Pending presses are undone, test joysticks
// detached, steps, kept texts and the frame counter dropped, the live file
// read again from its start; the virtual gamepad stays. Only once no pushed
// event is left in SDL's queue (their texts are dropped too).
void reset_for_tests();

struct Step {
    std::uint64_t frame = 0;  // due from this value of the frame counter
    std::string kind;
    std::string argument;
};

// "frame:kind argument", the frame added to `base`; none for an empty text
// or one without a colon.
std::optional<Step> parse_step(std::string_view text, std::uint64_t base);

}  // namespace zorvik::ui::script
