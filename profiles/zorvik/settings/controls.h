#pragma once

// The controls inside the settings record: which preset is chosen, the
// active bindings, the user's own presets, and how they live in settings.ini.
//
// Invariant after a load and after every operation here: a chosen built-in
// preset's layout equals the active layout; a chosen user preset exists and
// its layout equals the active layout.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/input/layout.h"
#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/settings.h"

namespace zorvik::settings {

// settings.ini as a map from key to value.
using Entries = std::map<std::string, std::string>;

inline constexpr std::size_t max_user_presets = 32;
inline constexpr std::size_t max_combos = 8;

// Operations of the Controls page.

// Makes a preset active, copying its layout into the active one. False, with
// nothing changed, for a user preset that does not exist.
bool choose_preset(Settings& s, const input::PresetChoice& choice);

// The built-in preset the active controls derive from: the chosen built-in
// one, else the base of the chosen user preset, else "default".
input::Preset base_preset(const Settings& s);

// The first user preset of exactly this name, or null.
input::UserPreset* find_user_preset(Settings& s, const std::string& name);
const input::UserPreset* find_user_preset(const Settings& s, const std::string& name);

// Before the active bindings change. With a built-in preset chosen, the
// change must not touch it: a new user preset "Custom" (numbered when taken)
// with the current bindings becomes the choice, and its name is returned.
// With 32 user presets the last one makes room. Nothing happens, and nothing
// is returned, while a user preset is chosen.
std::optional<std::string> prepare_controls_edit(Settings& s);

// After the active bindings changed: the chosen user preset follows them.
void controls_edited(Settings& s);

// What the life cycle uses.

// After the key table applied a file's map: reads the user presets and the
// combos, carries files from before presets over, fills in actions added
// since the file was written, and makes the choice agree with the bindings.
void settle_controls(Settings& s, const Entries& entries);

// Replaces every key under `prefix` by the valid combos, numbered from 1.
void write_combos(const std::vector<input::Combo>& combos, const std::string& prefix, Entries& entries);

// Replaces every "input.user_preset." key by the presets, numbered from 1.
void write_user_presets(const std::vector<input::UserPreset>& presets, Entries& entries);

// The named user presets of the map in number order, at most 32, the lower
// number winning between equal names.
std::vector<input::UserPreset> read_user_presets(const Entries& entries);

// The combos of "input.combo." keys in number order: those that press a PSP
// button, at most 8.
std::vector<input::Combo> read_combos(const Entries& entries);

// Whether the file held a binding key for (action index, gamepad).
using HasKey = std::function<bool(std::size_t action, bool gamepad)>;

// item_left, item_right and lock_on came after files with bindings existed:
// where the file has no key for one of them, it takes the base layout's
// chords that clash with nothing already bound.
void fill_missing_actions(input::Layout& layout, const input::Layout& base, const HasKey& has_key);

}  // namespace zorvik::settings
