#pragma once
// The "Control preset" section of the Controls page: choosing a shipped or
// own preset, renaming, saving as a new one and deleting an own preset.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::ui {

// The confirmation that deletes the chosen own preset (the menu's `confirm`).
inline constexpr int confirm_delete_preset = 3;

bool preset_name_character(std::uint32_t c);

// 0..3 the shipped presets, 4 + i own preset i; an unknown own name is 0.
std::size_t preset_position();
// Moves the choice one place either way round the cycle and saves.
void step_preset(int step, std::string& message);
// A typed name for the chosen own preset; true when it was taken.
bool rename_preset(std::string_view typed, std::string& message);
// The live bindings as a new own preset, chosen; false at the limit.
bool save_as_new_preset(std::string& message);
// What the delete confirmation does: the own preset goes, Default is chosen.
void delete_chosen_preset(std::string& message);
// The Conflicts row's text for n clashing rows.
std::string conflicts_summary(std::uint64_t n);

// Draws the section; `message` is the page's message line, `confirm` the
// menu's confirmation to show.
void control_preset_rows(std::string& message, int& confirm);

}  // namespace zorvik::ui
