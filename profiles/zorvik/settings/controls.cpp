/*
 * Reads the controls from the settings entries, writes them back, and keeps the active layout and
 * the chosen preset in step. After loading, settle_controls reads the user presets and combos,
 * fills in actions the file lacks and then makes choice and bindings agree, adding a user preset
 * when the bindings fit none. For an edit, prepare_controls_edit runs before s.layout changes and
 * controls_edited after it. Numbered entries are gathered in maps keyed by number before they are
 * judged, because their keys come in text order, where 10 stands before 2.
 */
#include "profiles/zorvik/settings/controls.h"

#include <array>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "platform/text_helpers.h"
#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/binding_table.h"
#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::settings {
namespace {

using input::Action;
using input::Combo;
using input::Layout;
using input::Preset;
using input::PresetChoice;
using input::UserPreset;

constexpr std::string_view combo_prefix = "input.combo.";
constexpr std::string_view user_preset_prefix = "input.user_preset.";
constexpr std::string_view custom_name = "Custom";

std::string action_id(std::size_t action) { return std::string(input::info(static_cast<Action>(action)).id); }

// Gives the action's index, which is also its place in the keys and pad slots, or nothing for an
// unknown id.
std::optional<std::size_t> action_from_id(std::string_view id) {
    for (std::size_t a = 0; a < input::action_count; ++a) {
        if (input::info(static_cast<Action>(a)).id == id) return a;
    }
    return std::nullopt;
}

PresetChoice user_choice(const std::string& name) { return PresetChoice{Preset::default_, false, name}; }

// A text shorter than the prefix yields a shorter substr, which then compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Relies on the entries being sorted: keys with a common prefix lie side by side from lower_bound
// on. The prefix needs its closing dot, or "input.user_preset.1" would take preset 10 along.
void erase_prefixed(Entries& entries, std::string_view prefix) {
    auto it = entries.lower_bound(std::string(prefix));
    while (it != entries.end() && starts_with(it->first, prefix)) it = entries.erase(it);
}

void report_ignored(const std::string& key, const std::string& value) {
    std::cerr << "[settings] ignoring " << printable(key) << '=' << printable(value) << '\n';
}

// Presets beyond the limit are lost, so the log names each one.
void report_dropped(const std::string& name) {
    std::cerr << "[settings] the control preset \"" << printable(name) << "\" was dropped: at most " << max_user_presets
              << " presets of your own are kept\n";
}

struct Numbered {
    unsigned long number = 0;
    std::string_view field;  // what follows the number's "."
};

// "N.FIELD", N read as strtoul reads a base-10 number; nothing when no digit
// is read or the number is not followed by ".".
std::optional<Numbered> read_numbered(std::string_view rest) {
    // Splits at the first dot, so "3.bind.x" gives 3 and "bind.x". The digits are copied because
    // strtoul needs a terminated string, which a view does not promise.
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string digits(rest.substr(0, dot));
    char* end = nullptr;
    const unsigned long number = std::strtoul(digits.c_str(), &end, 10);
    // With "3x" strtoul stops before the end and the key is refused. "03" reads as 3, so its
    // fields join those of "3".
    if (end == digits.c_str() || *end != '\0') return std::nullopt;
    return Numbered{number, rest.substr(dot + 1)};
}

using PendingCombos = std::map<unsigned long, Combo>;

// One combo key, its prefix removed; combo 0 does not exist.
void read_combo_entry(std::string_view rest, const std::string& key, const std::string& value, PendingCombos& pending) {
    const std::optional<Numbered> numbered = read_numbered(rest);
    if (!numbered || numbered->number == 0) return;
    // The fields of one combo come as separate keys: the first creates the entry, later ones add
    // to it. Whether the combo is usable is judged in collect_combos, once all of them are in.
    Combo& combo = pending[numbered->number];
    bool read = true;
    if (numbered->field == "buttons") {
        read = input::parse_buttons(value, combo.buttons);
    } else if (numbered->field == "bind") {
        read = input::parse(value, combo.keys);
    } else if (numbered->field == "pad") {
        read = input::parse(value, combo.pad);
    }
    if (!read) report_ignored(key, value);
}

bool presses_a_button(const Combo& combo) { return (combo.buttons & input::psp_button_mask) != 0; }

// pending is ordered by number, so the lowest numbers win when there are more than max_combos. A
// combo that presses no PSP button is skipped and takes no place.
std::vector<Combo> collect_combos(const PendingCombos& pending) {
    std::vector<Combo> taken;
    for (const auto& [number, combo] : pending) {
        if (taken.size() == max_combos) break;
        if (presses_a_button(combo)) taken.push_back(combo);
    }
    return taken;
}

// Gathers one preset while its keys come in one by one. has_key and has_pad_key record which
// actions the file named, which an empty slot cannot tell: the file may leave an action unbound on
// purpose.
struct PendingPreset {
    std::string name;
    Layout layout;  // every slot empty until the file fills it
    Preset base = Preset::default_;
    PendingCombos combos;
    std::array<bool, input::action_count> has_key{};
    std::array<bool, input::action_count> has_pad_key{};
};

void read_user_preset_field(PendingPreset& preset, std::string_view field, const std::string& key,
                            const std::string& value) {
    if (field == "name") {
        preset.name = input::clean_preset_name(value);
    } else if (field == "move_stick") {
        preset.layout.move_with_right_stick = value == "right";
    } else if (field == "base") {
        if (const std::optional<Preset> base = input::preset_from_id(value)) preset.base = *base;
    } else if (starts_with(field, "combo.")) {
        read_combo_entry(field.substr(6), key, value, preset.combos);
    } else if (starts_with(field, "bind.") || starts_with(field, "pad.")) {
        // Only "bind." and "pad." get here, so the first letter decides; 5 and 4 are the lengths
        // of those prefixes.
        const bool gamepad = field.front() == 'p';
        const std::optional<std::size_t> action = action_from_id(field.substr(gamepad ? 4 : 5));
        // A known action is marked as present even if its value then fails to parse, so
        // fill_missing_actions will not put the base preset's chords there.
        if (!action) return;
        (gamepad ? preset.has_pad_key : preset.has_key)[*action] = true;
        input::ChordSlots& slots = gamepad ? preset.layout.pad[*action] : preset.layout.keys[*action];
        if (!input::parse(value, slots)) report_ignored(key, value);
    }
}

// A new user preset holding the active bindings becomes the choice; with 32
// of them the last one gives way.
void choose_new_user_preset(Settings& s, const std::string& name, Preset base) {
    // name must be a string of the caller's own, not one inside s.user_presets: pop_back and
    // push_back may destroy or move that one before the last line reads it.
    if (s.user_presets.size() >= max_user_presets) {
        report_dropped(s.user_presets.back().name);
        s.user_presets.pop_back();
    }
    s.user_presets.push_back(UserPreset{name, s.layout, base});
    s.preset = user_choice(name);
}

// The bindings win over the stored choice. If s.layout differs from the chosen built-in preset,
// the choice moves to the built-in one that matches, or else to a new user preset based on the
// former choice.
void agree_with_built_in(Settings& s) {
    const Preset chosen = s.preset.preset;
    if (s.layout == input::layout(chosen)) return;
    if (const std::optional<Preset> match = input::matching_preset(s.layout)) {
        s.preset = PresetChoice{*match, true, {}};
        return;
    }
    // Named among all the presets the file held, the one about to give way included.
    const std::string name = input::unique_preset_name(s.user_presets, custom_name);
    choose_new_user_preset(s, name, chosen);
}

// Does the same for a chosen user preset. A name with no preset behind it becomes a new preset
// that holds the top-level bindings.
void agree_with_user_preset(Settings& s) {
    if (UserPreset* chosen = find_user_preset(s, s.preset.name)) {
        chosen->layout = s.layout;  // the top-level bindings win
        return;
    }
    std::string name = input::clean_preset_name(s.preset.name);
    if (name.empty()) name = input::unique_preset_name(s.user_presets, custom_name);
    // A choice that only cleaning tells apart from an existing preset is that
    // preset; a second one of the same name could never be chosen.
    if (UserPreset* same = find_user_preset(s, name)) {
        same->layout = s.layout;
        s.preset = user_choice(name);
        return;
    }
    choose_new_user_preset(s, name, Preset::default_);
}

}  // namespace

// Gives false and leaves s untouched when the named user preset is not in the list; otherwise the
// preset's layout replaces the active bindings.
bool choose_preset(Settings& s, const PresetChoice& choice) {
    if (choice.built_in) {
        s.layout = input::layout(choice.preset);
    } else {
        const UserPreset* user = find_user_preset(s, choice.name);
        if (user == nullptr) return false;
        s.layout = user->layout;
    }
    s.preset = choice;
    return true;
}

// A user preset remembers the built-in one it started from; a name that is not in the list counts
// as default_.
Preset base_preset(const Settings& s) {
    if (s.preset.built_in) return s.preset.preset;
    const UserPreset* user = find_user_preset(s, s.preset.name);
    return user != nullptr ? user->base : Preset::default_;
}

// The pointer leads into s.user_presets, so adding or removing a preset can invalidate it. Casting
// const away is allowed because s came in non-const.
UserPreset* find_user_preset(Settings& s, const std::string& name) {
    return const_cast<UserPreset*>(find_user_preset(static_cast<const Settings&>(s), name));
}

const UserPreset* find_user_preset(const Settings& s, const std::string& name) {
    for (const UserPreset& user : s.user_presets) {
        if (user.name == name) return &user;
    }
    return nullptr;
}

// Built-in presets are not edited themselves: the choice moves to a new user preset with the same
// bindings, whose name is returned. Nothing is returned when a user preset is already chosen.
std::optional<std::string> prepare_controls_edit(Settings& s) {
    if (!s.preset.built_in) return std::nullopt;
    // The last preset gives way before the new name is sought, so a name it held is free again.
    // choose_new_user_preset then finds room and drops no second one.
    if (s.user_presets.size() >= max_user_presets) {
        report_dropped(s.user_presets.back().name);
        s.user_presets.pop_back();
    }
    const std::string name = input::unique_preset_name(s.user_presets, custom_name);
    choose_new_user_preset(s, name, s.preset.preset);
    return name;
}

// The chosen preset holds its own copy of the layout, so an edit of s.layout has to be copied
// back. With a built-in choice this does nothing, which is why prepare_controls_edit comes first.
void controls_edited(Settings& s) {
    if (s.preset.built_in) return;
    if (UserPreset* chosen = find_user_preset(s, s.preset.name)) chosen->layout = s.layout;
}

// Expects s.layout's bindings and s.preset to hold what was loaded already, since both are read
// here.
void settle_controls(Settings& s, const Entries& entries) {
    // User presets come first, as base_preset below looks the chosen one up in this list.
    s.user_presets = read_user_presets(entries);
    s.layout.combos = read_combos(entries);
    if (entries.contains("input.preset")) {
        fill_missing_actions(s.layout, input::layout(base_preset(s)), [&entries](std::size_t action, bool gamepad) {
            return entries.contains((gamepad ? "input.pad." : "input.bind.") + action_id(action));
        });
    } else {
        // A file from before presets: its key bindings stay, the gamepad
        // follows the trigger profile it used, and its combos go.
        const auto profile = entries.find("input.trigger_profile");
        s.layout = input::layout_from_earlier(s.layout.keys,
                                              profile != entries.end() ? profile->second : std::string("standard"));
        s.preset = PresetChoice{};
    }
    if (s.preset.built_in) {
        agree_with_built_in(s);
    } else {
        agree_with_user_preset(s);
    }
}

// Old keys are erased first, or a list that got shorter would leave its last combos behind. Combos
// without a button take no number: of three with the second one buttonless, the others are written
// as 1 and 2.
void write_combos(const std::vector<Combo>& combos, const std::string& prefix, Entries& entries) {
    erase_prefixed(entries, prefix);
    std::size_t number = 0;
    for (const Combo& combo : combos) {
        if (!presses_a_button(combo)) continue;
        const std::string stem = prefix + std::to_string(++number);
        entries[stem + ".buttons"] = input::format_buttons(combo.buttons);
        entries[stem + ".bind"] = input::format(combo.keys);
        entries[stem + ".pad"] = input::format(combo.pad);
    }
}

void write_user_presets(const std::vector<UserPreset>& presets, Entries& entries) {
    erase_prefixed(entries, user_preset_prefix);
    for (std::size_t n = 0; n < presets.size(); ++n) {
        const UserPreset& preset = presets[n];
        // Numbers start at 1, and the dot after them keeps the keys of preset 1 apart from those
        // of preset 10.
        const std::string stem = std::string(user_preset_prefix) + std::to_string(n + 1) + ".";
        entries[stem + "name"] = preset.name;
        entries[stem + "move_stick"] = preset.layout.move_with_right_stick ? "right" : "left";
        entries[stem + "base"] = std::string(input::info(preset.base).id);
        for (std::size_t a = 0; a < input::action_count; ++a) {
            entries[stem + "bind." + action_id(a)] = input::format(preset.layout.keys[a]);
            entries[stem + "pad." + action_id(a)] = input::format(preset.layout.pad[a]);
        }
        write_combos(preset.layout.combos, stem + "combo.", entries);
    }
}

std::vector<UserPreset> read_user_presets(const Entries& entries) {
    std::map<unsigned long, PendingPreset> pending;
    for (auto it = entries.lower_bound(std::string(user_preset_prefix));
         it != entries.end() && starts_with(it->first, user_preset_prefix); ++it) {
        const std::optional<Numbered> numbered =
            read_numbered(std::string_view(it->first).substr(user_preset_prefix.size()));
        if (!numbered) continue;
        // Number 0 is accepted here, unlike for combos. Nothing is judged until the loop is over,
        // as the name may come after other fields.
        read_user_preset_field(pending[numbered->number], numbered->field, it->first, it->second);
    }

    std::vector<UserPreset> taken;
    for (auto& numbered : pending) {
        // A plain reference: lambdas cannot capture structured bindings everywhere.
        auto& preset = numbered.second;
        // A nameless preset is skipped before the limit is looked at, so it takes no place and is
        // not logged.
        if (preset.name.empty()) continue;
        if (taken.size() == max_user_presets) {
            report_dropped(preset.name);
            continue;
        }
        preset.layout.combos = collect_combos(preset.combos);
        // Waits until all keys are read, because the base that supplies the missing actions is
        // itself one of them.
        fill_missing_actions(preset.layout, input::layout(preset.base), [&preset](std::size_t action, bool gamepad) {
            return (gamepad ? preset.has_pad_key : preset.has_key)[action];
        });
        // Of two presets with the same name the one with the lower number stays; find_user_preset
        // would never reach the second.
        bool name_taken = false;
        for (const UserPreset& earlier : taken) name_taken = name_taken || earlier.name == preset.name;
        if (!name_taken) taken.push_back(UserPreset{preset.name, std::move(preset.layout), preset.base});
    }
    return taken;
}

std::vector<Combo> read_combos(const Entries& entries) {
    PendingCombos pending;
    for (auto it = entries.lower_bound(std::string(combo_prefix));
         it != entries.end() && starts_with(it->first, combo_prefix); ++it) {
        read_combo_entry(std::string_view(it->first).substr(combo_prefix.size()), it->first, it->second, pending);
    }
    return collect_combos(pending);
}

// Concerns only the actions listed in added; any other action without a key stays as it is.
void fill_missing_actions(Layout& layout, const Layout& base, const HasKey& has_key) {
    constexpr std::array added{Action::item_left, Action::item_right, Action::lock_on};
    for (const bool gamepad : {false, true}) {
        input::ActionSlots& slots = gamepad ? layout.pad : layout.keys;
        const input::ActionSlots& from = gamepad ? base.pad : base.keys;
        for (const Action action : added) {
            const auto a = static_cast<std::size_t>(action);
            if (has_key(a, gamepad)) continue;
            slots[a] = {};
            for (const input::Chord& chord : from[a]) {
                if (chord.empty()) continue;
                // The chord goes in first because conflicts judges a table built from the layout,
                // which slots is part of. If it clashes it comes out again, so the existing
                // binding keeps it and the action may end up with no chord.
                if (input::add(slots[a], chord) && !input::conflicts(input::table(layout, gamepad), a).empty()) {
                    input::remove(slots[a], chord);
                }
            }
        }
    }
}

}  // namespace zorvik::settings
