// The preset section: the cycle of choices, the own presets' names, copies
// and deletion, each saved to settings.ini at once.
#include "profiles/zorvik/ui/menu/control_presets.h"

#include <algorithm>

#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {
namespace {

using input::Preset;
using input::PresetChoice;

// Turns a place in the cycle into a choice: shipped presets first, then the own ones in list
// order. An own choice is identified by its name, and its Preset value is only a filler. The
// position is not checked against the list, so callers have to keep it in range.
PresetChoice choice_at(const settings::Settings& s, std::size_t position) {
    if (position < input::preset_count) return PresetChoice{static_cast<Preset>(position), true, {}};
    return PresetChoice{Preset::default_, false, s.user_presets[position - input::preset_count].name};
}

// An exact comparison, so a name that differs only in upper or lower case is not taken as a
// shipped one.
bool shipped_name(std::string_view name) {
    for (std::size_t p = 0; p < input::preset_count; ++p) {
        if (input::info(static_cast<Preset>(p)).name == name) return true;
    }
    return false;
}

RowOptions preset_options(std::string help) { return setting_options("input.preset", std::move(help)); }

}  // namespace

// Refuses control characters below 32, the delete character 127, '#' and '='. Code points above
// 127 pass, so names may hold accented or other letters.
bool preset_name_character(std::uint32_t c) { return !(c < 32 || c == '#' || c == '=' || c == 127); }

std::size_t preset_position() {
    const settings::Settings& s = settings::current();
    // A shipped preset's enum value is its position, which is why choice_at can cast it straight
    // back.
    if (s.preset.built_in) return static_cast<std::size_t>(s.preset.preset);
    for (std::size_t i = 0; i < s.user_presets.size(); ++i) {
        if (s.user_presets[i].name == s.preset.name) return input::preset_count + i;
    }
    return 0;
}

void step_preset(int step, std::string& message) {
    settings::Settings& s = settings::current();
    const long places = static_cast<long>(s.user_presets.size() + input::preset_count);
    const long p = static_cast<long>(preset_position());
    // In C++ the remainder of a negative number is negative, so the number of places is added
    // before the second one. With 6 places, a step of -1 from 0 gives -1, then 5, the last own
    // preset; a step of 1 from 5 gives 0.
    const long next = ((p + step) % places + places) % places;
    settings::choose_preset(s, choice_at(s, static_cast<std::size_t>(next)));
    message.clear();
    settings::mark_changed();
}

// Renames only a chosen own preset. An empty name after cleaning is dropped without a message,
// while a clash with another preset is told to the player; in both cases the old name stays.
bool rename_preset(std::string_view typed, std::string& message) {
    settings::Settings& s = settings::current();
    const std::string name = input::clean_preset_name(typed);
    const bool taken = std::any_of(s.user_presets.begin(), s.user_presets.end(), [&](const input::UserPreset& u) {
        // The chosen own preset is left out of the comparison, so entering its present name again
        // is no clash.
        return u.name == name && !(!s.preset.built_in && u.name == s.preset.name);
    });
    if (name.empty()) return false;
    if (taken || shipped_name(name)) {
        message = "Another preset is called " + name + "; the name was kept.";
        return false;
    }
    if (s.preset.built_in) return false;
    input::UserPreset* chosen = settings::find_user_preset(s, s.preset.name);
    if (chosen == nullptr) return false;
    // The list entry and the choice have to change together, because the choice finds its preset
    // by name. With only one changed, preset_position would find no match and fall back to 0.
    chosen->name = name;
    s.preset.name = name;
    message.clear();
    settings::mark_changed();
    return true;
}

bool save_as_new_preset(std::string& message) {
    settings::Settings& s = settings::current();
    if (s.user_presets.size() >= settings::max_user_presets) return false;
    // A copy of an own preset starts from that preset's name, a copy of a shipped one from
    // "Custom". unique_preset_name then settles the final name against the list.
    const std::string base = s.preset.built_in ? std::string("Custom") : s.preset.name;
    const std::string name = input::unique_preset_name(s.user_presets, base);
    // Stores the layout as it is now. base_preset reads the settings while the old choice still
    // stands, so this has to come before s.preset is replaced.
    s.user_presets.push_back(input::UserPreset{name, s.layout, settings::base_preset(s)});
    s.preset = PresetChoice{Preset::default_, false, name};
    message = "The bindings are now also the preset " + name + ".";
    settings::mark_changed();
    return true;
}

void delete_chosen_preset(std::string& message) {
    settings::Settings& s = settings::current();
    if (!s.preset.built_in) {
        // The erase goes by the chosen name, so it must run before choose_preset puts another
        // choice in its place. With a shipped preset chosen nothing is erased.
        std::erase_if(s.user_presets, [&](const input::UserPreset& u) { return u.name == s.preset.name; });
    }
    settings::choose_preset(s, PresetChoice{});
    message.clear();
    settings::mark_changed();
}

std::string conflicts_summary(std::uint64_t n) {
    // 1 gives "1 binding clashes" and 2 gives "2 bindings clash". The caller leaves the row out at
    // 0.
    return std::to_string(n) + (n == 1 ? " binding clashes" : " bindings clash") +
           " with another; each is marked in red below, with a fix";
}

// Draws the rows from top to bottom and applies each edit as soon as its row reports it, so later
// rows already see the result.
void control_preset_rows(std::string& message, int& confirm) {
    settings::Settings& s = settings::current();
    section("Control preset");
    const bool own = !s.preset.built_in;
    const std::string value = own ? s.preset.name + "  (yours)" : std::string(input::info(s.preset.preset).name);
    const std::string help = own ? std::string("Your own preset: the bindings below change it, and it is kept as you leave it.")
                                 : std::string(input::info(s.preset.preset).description) +
                                       "\nChanging a binding below saves the change as a preset of your own.";
    if (const int step = choice_row("Preset", value, preset_options(help)); step != 0) step_preset(step, message);
    if (!message.empty()) info_row("Saved", message);
    // Asks the settings again instead of using own, because step_preset may have changed the
    // choice just above. Stepping from a shipped preset to an own one shows the name row in the
    // same frame.
    if (!s.preset.built_in) {
        // The row edits a copy, and rename_preset decides whether it is taken. A refused name
        // therefore never reaches the settings.
        std::string name = s.preset.name;
        if (text_row("preset_name", "Name", name, 24, false, preset_name_character,
                     preset_options("The name of this preset."))) {
            rename_preset(name, message);
        }
    }
    RowOptions save = preset_options("A new preset of your own with the bindings above, to change without losing these.");
    // The limit's note is set only on a row that is still enabled, so a reason already given by
    // preset_options is not overwritten.
    if (s.user_presets.size() >= settings::max_user_presets && !save.disabled) {
        save.disabled = true;
        save.note = "At most 32 presets";
    }
    if (button_row("Save as a new preset", save, palette::text) && !save.disabled) save_as_new_preset(message);
    if (!s.preset.built_in &&
        button_row("Delete this preset",
                   preset_options("Removes this preset for good and goes back to Default. Asks first."),
                   palette::warning)) {
        // Only asks for the confirmation here; the preset stays until delete_chosen_preset is
        // called.
        confirm = confirm_delete_preset;
    }
    if (const std::uint64_t n = bindings_conflicts(); n > 0) info_row("Conflicts", conflicts_summary(n));
}

}  // namespace zorvik::ui
