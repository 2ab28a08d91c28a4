#pragma once

// The on-screen keyboard's state and its steps, for the keyboard's own files
// and their tests. Everyone else uses text_input.h.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "profiles/zorvik/ui/text_input.h"

namespace zorvik::ui::keyboard {

enum class KeyKind : std::int32_t { character = 0, shift, symbols, space, erase, system_keyboard, cancel, ok };

struct KeyboardKey {
    KeyKind kind = KeyKind::character;
    std::uint32_t normal = 0;
    std::uint32_t shifted = 0;
    float width = 1.0f;
};

using Row = std::vector<KeyboardKey>;

struct KeyboardState {
    bool open = false;
    bool for_game = false;
    TextInputRequest request;
    TextInputAnswer answer;
    std::u32string text;
    std::size_t cursor = 0;
    int shift = 0;  // 0 off, 1 one character, 2 locked
    bool symbols = false;
    std::int32_t focus_row = 1;
    std::int32_t focus_key = 0;
    std::chrono::steady_clock::time_point rejected_at{};
    std::chrono::steady_clock::time_point opened_at{};
    bool system_keyboard = false;
    std::string saved_hint;
};

KeyboardState& state();

// The four character rows and the control row of the current layout.
std::vector<Row> keyboard_layout(bool symbols);
// Start and width of each key of a row, the row scaled to 10 units.
struct Span {
    float start, width;
};
std::vector<Span> key_spans(const Row& row);

void open_keyboard(TextInputRequest request, TextInputAnswer answer, bool for_game);
void close_keyboard(bool accepted);
void type_character(std::uint32_t c);
void erase_before();
void delete_at();
void move_cursor(int d);
void move_focus(int dx, int dy);
// The same over a given grid.
void move_focus_in(const std::vector<Row>& grid, int dx, int dy);
// The field's counter, "length / limit".
std::string counter_text();
void press_key(const KeyboardKey& key);
bool accepts(std::uint32_t c);

// The game's keyboard as open_game_text_input reaches it (installed by the
// layer's attach).
bool open_game_keyboard(TextInputRequest request, TextInputAnswer answer);

std::u32string decode_utf8(const std::string& text);
std::string encode_utf8(const std::u32string& text);

}  // namespace zorvik::ui::keyboard
