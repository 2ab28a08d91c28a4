// The on-screen keyboard's state machine: opening, typing, focus, closing.
#include "profiles/zorvik/ui/keyboard.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/layer.h"

namespace zorvik::ui::keyboard {

namespace {

// Runs the on-screen keyboard as one shared KeyboardState owned by the layer, which these
// functions change in place. Opening stores a request and its answer callback, filters the initial
// text and starts SDL text input. Key presses then edit the text at the cursor or move the focus
// over a grid built afresh from the current layout. Closing restores the SDL hint and, for a game
// request, the game's input, and then hands the answer either the UTF-8 text or no value. Text is
// held as code points, so cursor and limit count characters, not bytes.
SDL_Window* window() {
    Layer& layer = Layer::get();
    return layer.attached() ? layer.renderer().window() : nullptr;
}

// Both strings of a row must be equally long, because the loop stops at the end of the normal one
// and indexes the shifted one alongside it. Symbol rows pass the same string twice, so shift
// changes nothing there.
std::vector<Row> character_rows(bool symbols) {
    const auto row = [](const char32_t* normal, const char32_t* shifted) {
        Row r;
        for (std::size_t i = 0; normal[i]; ++i) r.push_back({KeyKind::character, normal[i], shifted[i], 1.0f});
        return r;
    };
    if (symbols) {
        return {row(U"1234567890", U"1234567890"), row(U"!?&'\"()-_~", U"!?&'\"()-_~"),
                row(U"#$%@=+*/\\|", U"#$%@=+*/\\|"), row(U":;^`<>[]{}", U":;^`<>[]{}")};
    }
    return {row(U"1234567890", U"1234567890"), row(U"qwertyuiop", U"QWERTYUIOP"), row(U"asdfghjkl'", U"ASDFGHJKL'"),
            row(U"zxcvbnm,.-", U"ZXCVBNM,.-")};
}

}  // namespace

KeyboardState& state() { return Layer::get().keyboard(); }

// A request without its own filter falls back to printable ASCII. The length limit is not checked
// here; callers compare it themselves.
bool accepts(std::uint32_t c) {
    const KeyboardState& s = state();
    return s.request.accepts ? s.request.accepts(c) : printable_ascii(c);
}

std::vector<Row> keyboard_layout(bool symbols) {
    static const std::vector<Row> letters = character_rows(false);
    static const std::vector<Row> signs = character_rows(true);
    // Copies the cached rows, so the control row is appended to the copy and the static grids keep
    // just their character rows.
    std::vector<Row> grid = symbols ? signs : letters;
    Row control = {{KeyKind::shift, 0, 0, 1.5f}, {KeyKind::symbols, 0, 0, 1.5f}, {KeyKind::space, 0, 0, 2.5f},
                   {KeyKind::erase, 0, 0, 1.5f}};
    // The platform's answer may change while the program runs.
    if (SDL_HasScreenKeyboardSupport()) control.push_back({KeyKind::system_keyboard, 0, 0, 1.5f});
    control.push_back({KeyKind::cancel, 0, 0, 1.5f});
    control.push_back({KeyKind::ok, 0, 0, 1.5f});
    grid.push_back(std::move(control));
    return grid;
}

std::vector<Span> key_spans(const Row& row) {
    float total = 0;
    for (const KeyboardKey& k : row) total += k.width;
    std::vector<Span> spans;
    float start = 0;
    for (const KeyboardKey& k : row) {
        // Scales the row so its keys fill 10 units whatever their widths add up to. With the
        // system key the control row totals 11.5, so a 1.5 key becomes 1.5 * 10 / 11.5, about 1.3
        // units; without it the total is 10 and widths stay as they are.
        const float width = total > 0 ? k.width * 10.0f / total : 0.0f;
        spans.push_back({start, width});
        start += width;
    }
    return spans;
}

std::u32string decode_utf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = lead;
        // The lead byte tells how many bytes follow, and the mask keeps its payload bits. E2 82 AC
        // starts with 2 and two extra bytes, then gives 0x82 and finally 0x20AC.
        if (lead >= 0xF0) {
            extra = 3, cp = lead & 0x07;
        } else if (lead >= 0xE0) {
            extra = 2, cp = lead & 0x0F;
        } else if (lead >= 0xC0) {
            extra = 1, cp = lead & 0x1F;
        }
        ++i;
        // Also stops at the end of the text, so a sequence cut short there never reads past it.
        for (std::size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        out.push_back(cp);
    }
    return out;
}

std::string encode_utf8(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        const std::uint32_t cp = static_cast<std::uint32_t>(c);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two-byte form: U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29). The longer forms
            // split off further groups of six bits in the same way.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

void open_keyboard(TextInputRequest request, TextInputAnswer answer, bool for_game) {
    KeyboardState& s = state();
    // A keyboard that is already open is cancelled first, so its answer gets called before its
    // callback is replaced.
    if (s.open) close_keyboard(false);
    s.open = false;
    s.for_game = false;
    s.text.clear();
    s.cursor = 0;
    s.shift = 0;
    s.symbols = false;
    s.focus_row = 1;
    s.focus_key = 0;
    s.rejected_at = {};
    s.opened_at = {};
    s.system_keyboard = false;
    s.saved_hint.clear();
    s.open = true;
    s.for_game = for_game;
    s.request = std::move(request);
    s.answer = std::move(answer);
    // Runs after the request is stored, because accepts() reads the filter from the state. Refused
    // characters and those beyond the limit are dropped without marking a rejection.
    for (const char32_t c : decode_utf8(s.request.initial)) {
        if (s.text.size() < s.request.limit && accepts(c)) s.text.push_back(c);
    }
    s.cursor = s.text.size();
    s.opened_at = std::chrono::steady_clock::now();
    if (const char* hint = SDL_GetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD)) s.saved_hint = hint;
    if (SDL_Window* w = window()) {
        if (SDL_TextInputActive(w)) SDL_StopTextInput(w);
        // SDL looks at this hint when text input starts, so it is stopped, the hint set to "0",
        // and then started again. Typed characters still arrive, but the platform's keyboard stays
        // hidden.
        SDL_SetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD, "0");
        SDL_StartTextInput(w);
        s.system_keyboard = false;
    }
}

void close_keyboard(bool accepted) {
    KeyboardState& s = state();
    if (!s.open) return;
    // Cleared before anything else, so a second close does nothing and an answer that opens the
    // keyboard again does not find it still open.
    s.open = false;
    if (SDL_Window* w = window(); w && SDL_TextInputActive(w)) SDL_StopTextInput(w);
    SDL_SetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD, s.saved_hint.empty() ? nullptr : s.saved_hint.c_str());
    s.system_keyboard = false;
    if (s.for_game) {
        Layer& layer = Layer::get();
        layer.set_interactive(false);
        if (layer.attached()) {
            layer.renderer().set_game_input(true);
            layer.renderer().hold_frame(false);
        }
    }
    std::optional<std::string> reply;
    // Encoded before the answer runs, since opening again clears the text. A cancelled keyboard
    // leaves the reply without a value, which differs from an accepted empty text.
    if (accepted) reply = encode_utf8(s.text);
    // Moved out first: the answer may open the keyboard again.
    TextInputAnswer answer = std::move(s.answer);
    s.answer = nullptr;
    // Comes last: hint and game input are already restored, and nothing afterwards touches state
    // that a reopened keyboard may have set.
    if (answer) answer(std::move(reply));
}

void type_character(std::uint32_t c) {
    KeyboardState& s = state();
    if (accepts(c) && s.text.size() < s.request.limit) {
        s.text.insert(s.text.begin() + static_cast<std::ptrdiff_t>(s.cursor), static_cast<char32_t>(c));
        ++s.cursor;
        // One-character shift ends with any accepted character, a space included; a refused one
        // leaves it on, and locked shift (2) stays.
        if (s.shift == 1) s.shift = 0;
    } else {
        s.rejected_at = std::chrono::steady_clock::now();
    }
}

void erase_before() {
    KeyboardState& s = state();
    if (s.cursor == 0) return;
    s.text.erase(s.cursor - 1, 1);
    --s.cursor;
}

void delete_at() {
    KeyboardState& s = state();
    if (s.cursor < s.text.size()) s.text.erase(s.cursor, 1);
}

void move_cursor(int d) {
    KeyboardState& s = state();
    // Computed signed, so moving left from 0 gives -1 and clamps to 0 instead of wrapping around
    // as std::size_t would.
    const long next = static_cast<long>(s.cursor) + d;
    s.cursor = static_cast<std::size_t>(std::clamp<long>(next, 0, static_cast<long>(s.text.size())));
}

void move_focus(int dx, int dy) { move_focus_in(keyboard_layout(state().symbols), dx, dy); }

std::string counter_text() {
    const KeyboardState& s = state();
    // Two 20-digit numbers, the separator and the terminator take 44 bytes, so 64 is enough for
    // 64-bit sizes.
    char text[64];
    std::snprintf(text, sizeof text, "%zu / %zu", s.text.size(), static_cast<std::size_t>(s.request.limit));
    return text;
}

void move_focus_in(const std::vector<Row>& grid, int dx, int dy) {
    KeyboardState& s = state();
    const int rows = static_cast<int>(grid.size());
    // The stored focus may come from another grid, so it is clamped before it is used as an index.
    s.focus_row = std::clamp(s.focus_row, 0, rows - 1);
    int n = static_cast<int>(grid[s.focus_row].size());
    s.focus_key = std::clamp(s.focus_key, 0, n - 1);
    // Wraps at both ends. The added n makes a negative remainder positive: key 0 moved by -1 in a
    // row of 10 gives -1, then 9.
    if (dx != 0) s.focus_key = ((s.focus_key + dx) % n + n) % n;
    if (dy != 0) {
        const std::vector<Span> spans = key_spans(grid[s.focus_row]);
        // Rows have different key counts, so a vertical move follows the key's centre rather than
        // its index. Key 4 of the bottom character row has its centre at 4.5; in a control row of
        // six keys space spans 3 to 5.5, so the focus lands there.
        const float centre = spans[s.focus_key].start + spans[s.focus_key].width * 0.5f;
        s.focus_row = ((s.focus_row + dy) % rows + rows) % rows;
        const std::vector<Span> next = key_spans(grid[s.focus_row]);
        n = static_cast<int>(next.size());
        // Stays on the last key if rounding leaves every key's end at or before the centre.
        s.focus_key = n - 1;
        for (int i = 0; i < n; ++i) {
            if (next[i].start + next[i].width > centre) {
                s.focus_key = i;
                break;
            }
        }
    }
}

void press_key(const KeyboardKey& key) {
    KeyboardState& s = state();
    switch (key.kind) {
        case KeyKind::character: type_character(s.shift != 0 ? key.shifted : key.normal); break;
        case KeyKind::shift: s.shift = (s.shift + 1) % 3; break;
        case KeyKind::symbols: s.symbols = !s.symbols; break;
        case KeyKind::space: type_character(0x20); break;
        case KeyKind::erase: erase_before(); break;
        case KeyKind::system_keyboard:
            if (SDL_Window* w = window()) {
                // Text input has to be restarted for the new hint value to take effect;
                // close_keyboard later puts the saved one back.
                if (SDL_TextInputActive(w)) SDL_StopTextInput(w);
                SDL_SetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD, "1");
                SDL_StartTextInput(w);
                s.system_keyboard = true;
            }
            break;
        case KeyKind::cancel: close_keyboard(false); break;
        case KeyKind::ok: close_keyboard(true); break;
    }
}

bool open_game_keyboard(TextInputRequest request, TextInputAnswer answer) {
    Layer& layer = Layer::get();
    // Without an attached layer nothing is changed and the answer is not called; the caller learns
    // of it from the result alone.
    if (!layer.attached()) return false;
    layer.renderer().hold_frame(true);
    layer.renderer().set_game_input(false);
    layer.set_interactive(true);
    open_keyboard(std::move(request), std::move(answer), true);
    return true;
}

}  // namespace zorvik::ui::keyboard

namespace zorvik::ui {

void open_text_input(TextInputRequest request, TextInputAnswer answer) {
    keyboard::open_keyboard(std::move(request), std::move(answer), false);
}

bool text_input_open() { return keyboard::state().open; }

// Calls the pending answer with no value; does nothing when no keyboard is open.
void cancel_text_input() { keyboard::close_keyboard(false); }

}  // namespace zorvik::ui
