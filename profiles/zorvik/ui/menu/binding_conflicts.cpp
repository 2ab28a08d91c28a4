// Chords of one row that meet another row's on the same device: their keys,
// their words, the kept ones, the fix, and the notes under each row.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/chip.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {
namespace {

// Takes the chord as stored, not as shown, so a key built from it does not change with the pad's
// button names or the confirm exchange.
std::string side(std::uint64_t row, const input::Chord& chord) {
    return std::to_string(row) + ":" + input::format(chord);
}

// Fits between "pressed alone it" and " does ...": a window of 50 gives "pressed alone it waits up
// to 50 ms for the rest, then does ...", and a window of 0 leaves plain "pressed alone it does
// ...".
std::string waiting_text() {
    const std::uint32_t window = settings::current().chord_window;
    if (window == 0) return {};
    return " waits up to " + std::to_string(window) + " ms for the rest, then";
}

}  // namespace

// Names a conflict the same way from either of its rows, so keeping it under one row also silences
// the mirrored note under the other. The kind is not part of the key; the device is, because the
// same rows can clash on both.
std::string conflict_key(bool gamepad, std::uint64_t row, const input::Conflict& conflict) {
    std::string own = side(row, conflict.chord);
    std::string other = side(conflict.other, conflict.other_chord);
    // This compares text, so row 12 sorts before row 4. Any order would do as long as both rows
    // arrive at the same one.
    if (other < own) std::swap(own, other);
    return std::string(gamepad ? "pad " : "keys ") + own + " | " + other;
}

bool conflict_stands(bool gamepad, std::uint64_t row, const input::Conflict& conflict) {
    return !bindings_state().kept_conflicts.contains(conflict_key(gamepad, row, conflict));
}

// Reads the live layout on every call, so an edit shows in the next one. Kept conflicts are still
// in the list; callers filter them with conflict_stands. A row past the last combination gives an
// empty list.
std::vector<input::Conflict> row_conflicts(bool gamepad, std::uint64_t row) {
    const input::Layout& layout = settings::current().layout;
    if (row >= input::action_count + layout.combos.size()) return {};
    return input::conflicts(input::table(layout, gamepad), row);
}

// T and A are this row and its chord, O and B the other row and its chord. The chords pass through
// shown_chord so that the text names the buttons the player presses.
std::string conflict_text(bool gamepad, std::uint64_t row, const input::Conflict& conflict, input::PadStyle style) {
    const std::string O = row_label(conflict.other);
    const std::string T = row_label(row);
    const std::string A = input::label(shown_chord(conflict.chord, gamepad), style);
    const std::string B = input::label(shown_chord(conflict.other_chord, gamepad), style);
    const std::string W = waiting_text();
    std::string text;
    switch (conflict.kind) {
        case input::ConflictKind::same_chord: text = A + " also presses " + O + "."; break;
        // Here the other row has the shorter chord. If A reads "Q + E" and B reads "Q", Q alone
        // does O and both together do only T; this_waits is the same sentence with the roles
        // exchanged.
        case input::ConflictKind::other_waits:
            text = B + " (" + O + ") is part of " + A + ": pressed alone it" + W + " does " + O + "; with the rest, only " +
                   T + ".";
            break;
        case input::ConflictKind::this_waits:
            text = A + " is part of " + B + " (" + O + "): pressed alone it" + W + " does " + T + "; with the rest, only " +
                   O + ".";
            break;
        case input::ConflictKind::effect_lost:
            text = B + " holds " + O + ", which the game reads together with other buttons; while " + A +
                   " is held it does only " + T + ", and " + O + " lets go.";
            break;
    }
    return (gamepad ? "Gamepad: " : "Keyboard: ") + text;
}

std::string conflict_fix_label(bool gamepad, const input::Conflict& conflict, input::PadStyle style) {
    const std::string O = row_label(conflict.other);
    if (conflict.kind == input::ConflictKind::same_chord) return "Remove from " + O;
    return "Remove " + input::label(shown_chord(conflict.other_chord, gamepad), style) + " from " + O;
}

void keep_conflict(bool gamepad, std::uint64_t row, const input::Conflict& conflict) {
    bindings_state().kept_conflicts.insert(conflict_key(gamepad, row, conflict));
}

// Removes by chord value from the other row, never from the row that shows the note. The row is
// checked again against the copy being edited, since it is used to index that copy's slots;
// returning false leaves the controls as they are.
bool fix_conflict(bool gamepad, const input::Conflict& conflict, std::string& note) {
    return edit_controls(note, [&](input::Layout& l) {
        if (conflict.other >= input::action_count + l.combos.size()) return false;
        return input::remove(input::slots(l, gamepad, conflict.other), conflict.other_chord);
    });
}

// Counts rows per device, not conflicts: a row with three standing conflicts on the keyboard adds
// one, and one with conflicts on both devices adds two.
std::uint64_t bindings_conflicts() {
    std::uint64_t rows = 0;
    const std::size_t total = input::action_count + settings::current().layout.combos.size();
    for (const bool gamepad : {false, true}) {
        for (std::size_t row = 0; row < total; ++row) {
            const std::vector<input::Conflict> list = row_conflicts(gamepad, row);
            if (std::any_of(list.begin(), list.end(),
                            [&](const input::Conflict& c) { return conflict_stands(gamepad, row, c); })) {
                ++rows;
            }
        }
    }
    return rows;
}

void conflict_notes(std::uint64_t row, const BindingColumns& columns, bool locked, input::PadStyle style,
                    std::string& note) {
    BindingsState& st = bindings_state();
    const float F = Layer::get().font_size();
    const float S = ImGui::GetStyle().FontSizeBase;
    const float H = chip_height();
    const float g = px(8);
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    // Runs on across both devices, so the "keep" and "fix" chips of every note under this row get
    // their own ids.
    int k = 0;
    for (const bool gamepad : {false, true}) {
        for (const input::Conflict& c : row_conflicts(gamepad, row)) {
            if (!conflict_stands(gamepad, row, c)) continue;
            ImGui::PushID(k++);
            const std::string text = conflict_text(gamepad, row, c, style);
            const std::string fix = conflict_fix_label(gamepad, c, style);
            const float keep_w = std::round(ImGui::CalcTextSize("Keep both").x + F);
            const float fix_w = std::round(ImGui::CalcTextSize(fix.c_str()).x + F);
            // The text ends one gap before the fix chip: both chips, the gap between them, one at
            // the right edge and one beside the text are taken off. The lower bound keeps the
            // value positive, because ImGui does not wrap at zero or less.
            const float wrap = std::max(4 * F, columns.x + columns.width - (fix_w + keep_w + g) - 2 * g -
                                                   (px(4) + columns.keys_x));
            const float size = 0.85f * S;
            const ImVec2 text_size = font->CalcTextSizeA(size, 1e9f, wrap, text.c_str());
            // The taller of wrapped text and chip sets the height, and disc, text and chips are
            // all centred in it. With px(4) = 4, text 40 high and chips 24, d is 44 and the chips
            // start 10 below y.
            const float d = px(4) + std::max(text_size.y, H);
            const float y = ImGui::GetCursorScreenPos().y;
            const ImVec2 disc(columns.keys_x - 0.8f * F, y + d / 2);
            list->AddCircleFilled(disc, 0.36f * F, palette::warning);
            const ImVec2 mark = font->CalcTextSizeA(size, 1e9f, 0, "!");
            list->AddText(font, size, ImVec2(disc.x - mark.x / 2, disc.y - mark.y / 2), palette::ink, "!");
            list->AddText(font, size, ImVec2(columns.keys_x + px(4), y + (d - text_size.y) / 2), palette::warning,
                          text.c_str(), nullptr, wrap);
            const float chip_y = y + (d - H) / 2;
            const float keep_x = columns.x + columns.width - g - keep_w;
            const float fix_x = keep_x - g - fix_w;
            const ChipResult keep = chip("keep", ImVec2(keep_x, chip_y), keep_w, "Keep both", ChipKind::button, false,
                                         false, locked);
            const ChipResult fixed = chip("fix", ImVec2(fix_x, chip_y), fix_w, fix, ChipKind::button, false, false, locked);
            // Counts as focus on the row, so bindings_editor carries it into the next frame and
            // the row stays highlighted while the player is on its notes.
            if (keep.focused || fixed.focused) {
                st.focus = BindingsFocus::other;
                st.focused_row = row;
                st.focused_row_set = true;
            }
            if (keep.focused || keep.hovered) {
                Layer::get().set_description(
                    "Keep both: one press does both. The warning goes away until Project Vosk starts again.");
            }
            if (fixed.focused || fixed.hovered) {
                Layer::get().set_description("Takes " + input::label(shown_chord(c.other_chord, gamepad), style) +
                                             " away from " + row_label(c.other) + " on the " +
                                             (gamepad ? "gamepad" : "keyboard") + ", so it does only " +
                                             row_label(row) + ".");
            }
            // The chip that had the focus goes away with its note. draw_chips has already run for
            // this row, so it answers the request in the next frame by focusing the first chip on
            // the same device.
            if (keep.activated || fixed.activated) {
                st.refocus_row = row;
                st.refocus_gamepad = gamepad;
                st.refocus_pending = true;
            }
            if (keep.activated) keep_conflict(gamepad, row, c);
            // The loop holds its own list of conflicts, so c stays valid although this replaces
            // the live layout.
            if (fixed.activated) fix_conflict(gamepad, c, note);
            // Chips and text were placed at absolute positions, so the cursor is moved below them
            // by hand; the empty item makes ImGui count that height as content.
            ImGui::SetCursorScreenPos(ImVec2(columns.x, y + d));
            ImGui::Dummy(ImVec2(0, 0));
            ImGui::PopID();
        }
    }
}

}  // namespace zorvik::ui
