#pragma once

// The in-game menu as the frame hook sees it: the request to open it, the
// paused and the over-game ways of running it, the quit request, and the
// things shown over the game (notes, button prompts, the lock-on marker).

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::ui {

struct Prompt {
    std::string button;
    std::string text;
};

// Takes the touch menu button, a programmatic request and the layer's
// toggle; false, taking nothing, while the keyboard is open or detached.
bool menu_requested();
// Asks for the menu from elsewhere (the loadouts screen).
void ask_for_menu();
bool menu_pauses();
// The menu paused, in the layer's modal loop; false when the window was
// closed or quitting was chosen.
bool run_menu();
void open_menu_over_game();
bool menu_over_game();
// One frame of the menu over the game (from the over-game frame).
void menu_over_game_frame();
// Closes a menu over the game that is still open (at exit).
void close_menu_over_game();
bool take_quit_request();
// The saved file's path, empty when nothing was saved.
std::string take_screenshot();

void show_note(std::string text);
void set_prompts(std::vector<Prompt> prompts);
void set_lock_on_marker(std::optional<std::array<float, 2>> position);

// What the overlays read.
struct NoteState {
    std::string text;
    std::chrono::steady_clock::time_point until{};
};
const NoteState& current_note();
const std::vector<Prompt>& current_prompts();
const std::optional<std::array<float, 2>>& lock_on_marker();
bool gpu_problem_seen();

// The clock of notes and the closing line; tests install their own.
void set_menu_clock(std::chrono::steady_clock::time_point (*now)());
std::chrono::steady_clock::time_point menu_now();

}  // namespace zorvik::ui
