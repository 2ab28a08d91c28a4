#pragma once
// The bindings table of the Controls page: the state shared by the editor,
// its capture prompt, the conflict notes and the combinations, and the one
// edit path through which they change the controls.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/binding_table.h"
#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/input/input_code.h"
#include "profiles/zorvik/input/layout.h"

namespace zorvik::ui {

enum class BindingsFocus : std::int32_t { none = 0, binding = 1, add = 2, reset = 3, other = 4 };

// Rows 0..27 are the actions, 28 + n is combination n.
struct CaptureTarget {
    std::uint64_t row = 0;
    bool gamepad = false;
    std::uint64_t slot = 0;
    bool add = false;
};

struct BindingsState {
    CaptureTarget target;
    bool capture_pending = false;
    std::set<std::string> kept_conflicts;
    std::uint64_t message_row = 0;
    bool message_shown = false;
    std::string message;
    BindingsFocus focus = BindingsFocus::none;
    bool focus_resettable = false;
    std::uint64_t focused_row = 0;
    bool focused_row_set = false;
    std::uint64_t last_focused_row = 0;
    bool last_focused_row_set = false;
    std::uint64_t picker_combination = 0;
    bool picker_open = false;
    std::int32_t scroll_frames = 0;
    std::uint64_t refocus_row = 0;
    bool refocus_gamepad = false;
    bool refocus_pending = false;
};

struct BindingColumns {
    float x = 0, width = 0, label_width = 0, keys_x = 0, pad_x = 0, column_width = 0, reset_x = 0;
};
// A group's title over the label column and, with `columns`, the two
// columns' names, each fitted to its column; at `y`.
void column_headings(const BindingColumns& c, float y, const char* title, bool columns);

// Public to the Controls, System pages and the menu frame.
void bindings_editor(std::string& note);
BindingsFocus bindings_focus();
bool bindings_focus_resettable();
std::string bindings_summary(input::Action action);
std::string binding_text(input::Action action);
void bindings_capture_prompt();
// The prompt's five lines (title, kind, pressed, hint, cancel); none without a target row.
std::vector<std::string> capture_prompt_texts();
std::uint64_t bindings_conflicts();

// Shared by the editor's pieces.
BindingsState& bindings_state();
using ControlsEdit = std::function<bool(input::Layout&)>;
// Applies the edit to a copy of the live layout; on a change, moves a shipped
// preset's bindings into one of the player's own first, then stores and saves.
bool edit_controls(std::string& note, const ControlsEdit& edit);
std::string row_label(std::uint64_t row);
input::PadStyle pad_style();
input::Chord swap_confirm_buttons(const input::Chord& chord);
// The chord as the player sees it on this device (the confirm exchange on a pad).
input::Chord shown_chord(const input::Chord& chord, bool gamepad);
// Takes a finished capture into the layout, or says why not under its row.
void apply_capture(const CaptureTarget& target, const input::Chord& pressed, std::string& note);
void apply_captured_binding(std::string& note);
void show_message(std::uint64_t row, std::string text);
void hide_message();
void reset_action(std::uint64_t row, std::string& note);
std::string chord_list(const input::ChordSlots& slots, bool gamepad, input::PadStyle style);
bool row_resettable(std::uint64_t row);
const char* controls_locked_by();

// Conflicts.
std::string conflict_key(bool gamepad, std::uint64_t row, const input::Conflict& conflict);
bool conflict_stands(bool gamepad, std::uint64_t row, const input::Conflict& conflict);
std::vector<input::Conflict> row_conflicts(bool gamepad, std::uint64_t row);
std::string conflict_text(bool gamepad, std::uint64_t row, const input::Conflict& conflict, input::PadStyle style);
std::string conflict_fix_label(bool gamepad, const input::Conflict& conflict, input::PadStyle style);
void keep_conflict(bool gamepad, std::uint64_t row, const input::Conflict& conflict);
bool fix_conflict(bool gamepad, const input::Conflict& conflict, std::string& note);
void conflict_notes(std::uint64_t row, const BindingColumns& columns, bool locked, input::PadStyle style,
                    std::string& note);

// Combinations.
inline constexpr std::size_t max_combinations = 8;
bool new_combination(std::string& note);
bool remove_combination(std::size_t n, std::string& note);
bool toggle_combination_button(std::size_t n, std::uint32_t bit, std::string& note);
void combinations_section(const BindingColumns& columns, bool locked, input::PadStyle style, std::string& note);
void combination_name_chip(std::uint64_t row, const BindingColumns& columns, float top, bool locked);
void combination_remove_chip(std::uint64_t row, const BindingColumns& columns, float top, bool locked,
                             std::string& note);
void button_picker(std::uint64_t row, const BindingColumns& columns, bool locked, std::string& note);

// One row of the table, action or combination.
void action_rows(std::uint64_t row, const BindingColumns& columns, bool locked, input::PadStyle style,
                 std::string& note);

}  // namespace zorvik::ui
