/*
 * Runs the in-game menu in two ways and keeps what is shown over the game, all in the services
 * part of the menu screens' state. The paused way blocks in the layer's modal loop until the menu
 * ends; the over-game way stores a Menu that is advanced one frame at a time. Both take input from
 * the game while open and give it back on closing. A quit from the over-game menu is stored until
 * the frame hook takes it.
 */
#include "profiles/zorvik/ui/menu/menu_services.h"

#include <cstdio>
#include <iostream>
#include <utility>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/text_input.h"

namespace zorvik::ui {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

SteadyTime (*menu_clock)() = nullptr;

SteadyTime now() { return menu_clock ? menu_clock() : std::chrono::steady_clock::now(); }

using MenuState = MenuServicesState;

// Looked up on each call rather than cached, so a test that puts its own screens in use gets its
// own state.
MenuState& state() { return menu_screens().services; }

void opening_notes(bool paused) {
    MenuState& s = state();
    Layer& layer = Layer::get();
    if (layer.attached() && !layer.renderer().gpu_problem().empty()) s.gpu_problem_seen = true;
    settings::Settings& settings = settings::current();
    if (!settings.menu_hint_seen) {
        settings.menu_hint_seen = true;
        settings::mark_changed();
    }
    std::cout << (paused ? "[menu] opened; the game is paused\n" : "[menu] opened; the game keeps running\n")
              << std::flush;
    // The closing line measures from here, so both ways of opening must call this first.
    s.opened_at = now();
}

void closing_notes(bool quitting) {
    const double seconds = std::chrono::duration<double>(now() - state().opened_at).count();
    char text[32];
    // One decimal: 12.34 seconds is logged as 12.3.
    std::snprintf(text, sizeof text, "%.1f", seconds);
    std::cout << "[menu] closed after " << text << " s" << (quitting ? "; quitting" : "") << "\n" << std::flush;
}

void set_game_input(bool on) {
    Layer& layer = Layer::get();
    if (layer.attached()) layer.renderer().set_game_input(on);
}

// Needs an open over-game menu, as it is dereferenced unchecked; both callers test for it.
void finish_over_game(bool quitting) {
    MenuState& s = state();
    s.over_game->close_menu();
    s.over_game.reset();
    Layer::get().set_interactive(false);
    set_game_input(true);
    closing_notes(quitting);
    if (quitting) s.quit_requested = true;
}

}  // namespace

bool menu_requested() {
    Layer& layer = Layer::get();
    if (!layer.attached() || text_input_open()) return false;
    MenuState& s = state();
    // All three sources are taken before they are combined. Joining the calls directly with ||
    // would leave the later ones pending and open the menu again after it closes.
    const bool touch = layer.renderer().take_touch_menu();
    const bool asked = std::exchange(s.menu_asked, false);
    const bool toggle = layer.take_menu_toggle();
    return touch || asked || toggle;
}

void ask_for_menu() { state().menu_asked = true; }

bool menu_pauses() {
    const settings::Settings& settings = settings::current();
    return adhoc_session_active() ? settings.menu_pause_multiplayer : settings.menu_pause;
}

bool run_menu() {
    opening_notes(true);
    Layer& layer = Layer::get();
    set_game_input(false);
    layer.set_interactive(true);
    Menu menu(true);
    const bool finished = layer.run([&menu] { return menu.frame(); }, true);
    menu.close_menu();
    layer.set_interactive(false);
    set_game_input(true);
    closing_notes(menu.quit);
    // A closed window ends the loop unfinished, while quitting may end it normally with the flag
    // set; either gives false.
    return finished && !menu.quit;
}

void open_menu_over_game() {
    MenuState& s = state();
    if (s.over_game) return;
    opening_notes(false);
    set_game_input(false);
    Layer::get().set_interactive(true);
    s.over_game.emplace(false);
}

bool menu_over_game() { return state().over_game.has_value(); }

void menu_over_game_frame() {
    MenuState& s = state();
    if (!s.over_game) return;
    if (s.over_game->frame()) return;
    // The quit flag is read before the call, since finishing destroys the menu that holds it.
    finish_over_game(s.over_game->quit || Layer::get().window_closed());
}

void close_menu_over_game() {
    MenuState& s = state();
    if (s.over_game) finish_over_game(false);
}

bool take_quit_request() { return std::exchange(state().quit_requested, false); }

void show_note(std::string text) {
    NoteState& note = state().note;
    // The length must be read before the move below. 40 bytes show for 3 seconds, 41 for 6.
    note.until = now() + std::chrono::seconds(text.size() > 40 ? 6 : 3);
    note.text = std::move(text);
}

void set_prompts(std::vector<Prompt> prompts) { state().prompts = std::move(prompts); }

void set_lock_on_marker(std::optional<std::array<float, 2>> position) { state().marker = position; }

const NoteState& current_note() { return state().note; }
const std::vector<Prompt>& current_prompts() { return state().prompts; }
const std::optional<std::array<float, 2>>& lock_on_marker() { return state().marker; }
bool gpu_problem_seen() { return state().gpu_problem_seen; }

void set_menu_clock(SteadyTime (*clock)()) { menu_clock = clock; }
SteadyTime menu_now() { return now(); }

}  // namespace zorvik::ui
