#pragma once

// The on-screen keyboard request of the game (and later of menu fields).
// The keyboard itself is not built yet: open_game_text_input answers
// through an opener that the menu installs, and without one it opens
// nothing, as without a renderer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zorvik::ui {

struct TextInputRequest {
    std::string title;
    std::string description;
    std::string initial;
    std::uint64_t limit = 16;  // code points
    std::function<bool(std::uint32_t)> accepts;  // empty: printable_ascii
};

// The text, or no value when the player cancelled.
using TextInputAnswer = std::function<void(std::optional<std::string>)>;

bool printable_ascii(std::uint32_t c);
bool hunter_name_character(std::uint32_t c);

// True when a keyboard opened; then answer is called once, later, on the
// emulation thread. False: nothing opened and answer is never called.
bool open_game_text_input(TextInputRequest request, TextInputAnswer answer);

using GameTextInputOpener = std::function<bool(TextInputRequest, TextInputAnswer)>;
// The menu's keyboard; an empty opener opens nothing.
void set_game_text_input_opener(GameTextInputOpener opener);

}  // namespace zorvik::ui
