// The editor's logic: row labels, the confirm exchange, the one edit path,
// captures taken into the layout, resets and the bindings' summary text.
#include <SDL3/SDL.h>

#include <algorithm>
#include <string_view>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/input/psp_buttons.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"

namespace zorvik::ui {
namespace {

constexpr std::uint16_t pad_bottom_face = 769;
constexpr std::uint16_t pad_right_face = 770;

// Goes through shown_chord like the chips do, so summaries and chips name the same buttons. No
// filled slot gives an empty string, which callers replace with their own words.
std::string join(const input::ChordSlots& slots, bool gamepad, input::PadStyle style, std::string_view separator) {
    std::string text;
    for (std::size_t n = 0; n < input::count(slots); ++n) {
        if (!text.empty()) text += separator;
        text += input::label(shown_chord(slots[n], gamepad), style);
    }
    return text;
}

// The subtraction is reached only for rows past the actions, so the unsigned value cannot wrap
// around.
bool row_exists(const input::Layout& layout, std::uint64_t row) {
    return row < input::action_count || row - input::action_count < layout.combos.size();
}

// A shipped preset's first edit needs room for a preset of the player's own.
const char* const full_note =
    "You have 32 presets of your own, the most there can be: delete one of them to change a shipped preset. "
    "Nothing changed.";

}  // namespace

BindingsState& bindings_state() {
    return menu_screens().bindings;
}

// A combination that is missing or has no buttons yet is named "New combination", so a row index
// that has gone stale still gives a usable label.
std::string row_label(std::uint64_t row) {
    if (row >= input::action_count) {
        const auto& combos = settings::current().layout.combos;
        const std::size_t n = row - input::action_count;
        if (n >= combos.size() || combos[n].buttons == 0) return "New combination";
        return input::buttons_label(combos[n].buttons);
    }
    const std::string_view label = input::info(static_cast<input::Action>(row)).label;
    // Cuts a bracketed ending set off by two spaces: "Guard  (R)" becomes "Guard". Without one,
    // find gives npos and the whole label stays.
    return std::string(label.substr(0, label.find("  (")));
}

// The renderer is asked for its pad only while the layer is attached. No pad, or a type outside
// both ranges, falls back to the Xbox names; the ranges follow the numbering of SDL_GamepadType.
input::PadStyle pad_style() {
    Layer& layer = Layer::get();
    SDL_Gamepad* pad = layer.attached() ? layer.renderer().gamepad() : nullptr;
    if (pad == nullptr) return input::PadStyle::xbox;
    const int type = SDL_GetGamepadType(pad);
    if (type >= 4 && type <= 6) return input::PadStyle::playstation;
    if (type >= 7 && type <= 10) return input::PadStyle::nintendo;
    return input::PadStyle::xbox;
}

// Swapping twice gives the chord back, so the same function turns stored chords into shown ones
// and pressed ones into stored ones.
input::Chord swap_confirm_buttons(const input::Chord& chord) {
    input::Chord out = chord;
    for (std::uint16_t& code : out.codes) {
        if (code == pad_right_face) {
            code = pad_bottom_face;
        } else if (code == pad_bottom_face) {
            code = pad_right_face;
        }
    }
    return out;
}

input::Chord shown_chord(const input::Chord& chord, bool gamepad) {
    return gamepad && Layer::get().confirm_south() ? swap_confirm_buttons(chord) : chord;
}

const char* controls_locked_by() { return settings::overridden_by("input.preset"); }

// Returns true only if the layout changed. The edit works on a copy, so when it returns false or
// there is no room for a new preset, the live settings are untouched.
bool edit_controls(std::string& note, const ControlsEdit& edit) {
    settings::Settings& s = settings::current();
    input::Layout copy = s.layout;
    if (!edit(copy)) return false;
    if (s.preset.built_in && s.user_presets.size() >= settings::max_user_presets) {
        // The settings would make room by dropping a preset; one of the
        // player's presets is worth more than this one change.
        note = full_note;
        return false;
    }
    // A name comes back only when a new preset was made, so otherwise the note is left as it was.
    // The copy already holds the edit and is stored after this step.
    if (const std::optional<std::string> name = settings::prepare_controls_edit(s)) {
        note = "Your change is in a new preset of your own, " + *name + ". The shipped presets stay as they are.";
    }
    s.layout = std::move(copy);
    settings::controls_edited(s);
    settings::mark_changed();
    // Lets the highlighted row scroll itself back into view over the next frames, since an edit
    // can change the height of the rows.
    bindings_state().scroll_frames = 3;
    return true;
}

void show_message(std::uint64_t row, std::string text) {
    BindingsState& st = bindings_state();
    st.message_row = row;
    st.message_shown = true;
    st.message = std::move(text);
}

void hide_message() { bindings_state().message_shown = false; }

// Stores a captured chord, or explains under the row why not. An empty capture, or a row that is
// gone by the time the capture ends, does nothing.
void apply_capture(const CaptureTarget& target, const input::Chord& pressed, std::string& note) {
    if (pressed.empty()) return;
    // The press arrives as the player sees it, so the exchange is undone here before comparing or
    // storing.
    const input::Chord chord = shown_chord(pressed, target.gamepad);
    const input::Layout& layout = settings::current().layout;
    if (!row_exists(layout, target.row)) return;
    const input::ChordSlots& slots = input::slots(layout, target.gamepad, target.row);
    // The size of the array stands for "not found", as no slot has that index.
    std::size_t found = slots.size();
    for (std::size_t n = 0; n < slots.size(); ++n) {
        if (!slots[n].empty() && slots[n] == chord) {
            found = n;
            break;
        }
    }
    const bool none = found == slots.size();
    // Goes on if the chord is new to the row, or is the one already in the slot being replaced.
    // With A and B bound and slot 0 as target, pressing A passes, while pressing B, or either one
    // through the add chip, ends in the message below.
    if (none || (!target.add && found == target.slot)) {
        if (!input::valid(chord)) {
            show_message(target.row, "A combination is up to four inputs on one device; nothing changed.");
            return;
        }
        hide_message();
        edit_controls(note, [&](input::Layout& l) {
            input::ChordSlots& s = input::slots(l, target.gamepad, target.row);
            return target.add ? input::add(s, chord) : input::replace(s, target.slot, chord);
        });
        return;
    }
    // Uses the chord as pressed, which is already in the form the player sees; the stored one
    // would name the wrong button under the confirm exchange.
    show_message(target.row, input::label(pressed, pad_style()) + " is bound to " + row_label(target.row) +
                                 " already; nothing changed.");
}

// Polled once per frame while a capture is pending. A chord ends it and is applied, a layer that
// has stopped capturing without one means it was called off, and otherwise it stays pending.
void apply_captured_binding(std::string& note) {
    BindingsState& st = bindings_state();
    if (!st.capture_pending) return;
    Layer& layer = Layer::get();
    if (const std::optional<input::Chord> taken = layer.take_captured_binding()) {
        const CaptureTarget target = st.target;
        st.capture_pending = false;
        // Set even if the chord is then refused, so that the message under the row comes into
        // view.
        st.scroll_frames = 3;
        apply_capture(target, *taken, note);
    } else if (!layer.capturing_binding()) {
        st.capture_pending = false;
    }
}

// Combinations have no counterpart in the preset's per-action arrays, so they are never
// resettable. A difference on either device is enough.
bool row_resettable(std::uint64_t row) {
    if (row >= input::action_count) return false;
    const settings::Settings& s = settings::current();
    const input::Layout& base = input::layout(settings::base_preset(s));
    return !(s.layout.keys[row] == base.keys[row]) || !(s.layout.pad[row] == base.pad[row]);
}

void reset_action(std::uint64_t row, std::string& note) {
    if (row >= input::action_count) return;
    // Looked up before edit_controls, which may move the player to a new preset on the way.
    const input::Layout& base = input::layout(settings::base_preset(settings::current()));
    edit_controls(note, [&](input::Layout& l) {
        // Returning false for an unchanged row keeps a needless reset from creating a preset or
        // marking the settings as changed.
        if (l.keys[row] == base.keys[row] && l.pad[row] == base.pad[row]) return false;
        l.keys[row] = base.keys[row];
        l.pad[row] = base.pad[row];
        return true;
    });
    hide_message();
}

// Keyboard comes first, as in "Q / E; A". If one device has nothing bound, the other stands alone
// without the semicolon, and with neither the text is empty.
std::string bindings_summary(input::Action action) {
    const std::size_t row = static_cast<std::size_t>(action);
    if (row >= input::action_count) return {};
    const input::Layout& layout = settings::current().layout;
    const input::PadStyle style = pad_style();
    const std::string keys = join(layout.keys[row], false, style, " / ");
    const std::string pad = join(layout.pad[row], true, style, " / ");
    if (!keys.empty() && !pad.empty()) return keys + "; " + pad;
    return keys.empty() ? pad : keys;
}

std::string binding_text(input::Action action) {
    std::string text = bindings_summary(action);
    return text.empty() ? "none: set it in Controls" : text;
}

std::string chord_list(const input::ChordSlots& slots, bool gamepad, input::PadStyle style) {
    std::string text = join(slots, gamepad, style, ", ");
    return text.empty() ? "nothing" : text;
}

}  // namespace zorvik::ui
