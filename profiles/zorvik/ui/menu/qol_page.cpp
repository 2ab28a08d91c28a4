// The QOL tab: the switches of the game conveniences, and in their place
// the item loadouts screen while the game has it open.
#include <imgui.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "profiles/zorvik/game/conveniences/loadouts.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/menu/loadouts_screen.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// The menu's four reserved values of the screen.
enum : int { state_of = 0, previous_of = 1, frames_of = 2, chosen_of = 3 };
// The screen's state, kept in menu.loadouts[state_of]. closed is 0, so a zeroed array reads as a
// closed screen.
enum : int { closed = 0, main_screen = 1, save_choice = 2, overwrite = 3, rename_choice = 4 };

// One switch of the tab. The field is a pointer to member, so the tables stay constant while
// qol_rows reads and writes the live settings through them.
struct QolRow {
    const char* key;
    const char* label;
    bool settings::Settings::*field;
    const char* help;
};

// Rows are drawn in table order, and qol_page passes the table's begin and end, so a new row needs
// no count changed elsewhere.
const QolRow display_rows[] = {
    {"game.xbox_prompts", "Xbox button prompts", &settings::Settings::xbox_prompts,
     "The game's button icons as an Xbox pad's: A, B, X, Y by position, LB and RB for L and R. "
     "Takes effect the next time the game starts."},
};

const QolRow quest_rows[] = {
    {"game.key_quest_stars", "Key Quest Stars", &settings::Settings::key_quest_stars,
     "A small star marks the key quests of every quest giver, G rank included. Restart the game after a "
     "change so that the quest lists it has loaded are refreshed."},
    {"game.capture_skull", "Capture skull on the map", &settings::Settings::capture_skull,
     "A monster revealed by paint or Monsters on the map becomes a skull when capturable. Uses the game's "
     "capture rules. The skull disappears when it heals or is no longer revealed. Monsters that cannot be "
     "captured never get a skull."},
    {"game.monster_map", "Monsters on the map", &settings::Settings::monster_map,
     "Large monsters stay marked on the quest map, as after the item that reveals them. Only your own map "
     "changes; other players see nothing different."},
    {"game.always_map", "Map without the Map item", &settings::Settings::always_map,
     "The quest map shows from the start of every quest, as if you carried the Map. Only your own map "
     "changes; other players see nothing different."},
    {"game.better_shop", "Better Shop", &settings::Settings::better_shop,
     "The peddler outside the guild hall always offers her full rotating stock, plus one healing item and "
     "two kinds of bomb at their normal prices. Close the shop and open it again after a change."},
    {"game.restock", "Restock button in the item box", &settings::Settings::restock,
     "In the item box's menu, one more button fills every kind of item you carry up to the most you may "
     "carry, out of the box. Only your own items change."},
    {"game.loadouts", "Loadout buttons in the item box", &settings::Settings::loadouts,
     "In the item box's menu: four loadouts of items to load with one button each, and a screen to save and "
     "name them. Only your own items change."},
    {"game.quest_skip", "Hold Select to skip the wait after a quest", &settings::Settings::quest_skip,
     "Once a quest is cleared, holding Select for a second ends the wait before the rewards. Carve first: the "
     "quest ends at once. Does nothing while playing with others."},
};

// toggle_row gets the current value and reports a press; the flip itself happens here. With
// capture_skull off, a press stores true and then marks the settings as changed; without a press
// nothing is written.
void qol_rows(const QolRow* begin, const QolRow* end) {
    settings::Settings& s = settings::current();
    for (const QolRow* row = begin; row != end; ++row) {
        if (toggle_row(row->label, s.*(row->field), setting_options(row->key, row->help))) {
            s.*(row->field) = !(s.*(row->field));
            settings::mark_changed();
        }
    }
}

// The first row of a state takes the focus in the state's first frame.
void focus_first_row(bool first) {
    // Asking for the focus in later frames too would pin it to the first row. The request goes to
    // the row drawn next, so this call must come directly before that row.
    if (!first) return;
    focus_next_row();
    ImGui::SetNavCursorVisible(true);
}

// Loadouts count from 0 in the code and from 1 on the screen: index 0 is shown as "1", three
// spaces and its name.
std::string loadout_label(int i) { return std::to_string(i + 1) + "   " + game::loadout(i).name; }

}  // namespace

// An unsaved loadout is "empty", whereas a saved one without items reads "0 kinds"; one kind drops
// the plural and reads "1 kind". The overwrite question builds its sentence from the same text.
std::string loadout_kinds_text(const game::Loadout& loadout) {
    if (!loadout.saved) return "empty";
    const int kinds = loadout.kinds();
    return std::to_string(kinds) + (kinds == 1 ? " kind" : " kinds");
}

// Draws the four loadouts as rows and returns the index pressed in this frame, or -1 for none. The
// loop goes on after a press, so the list is complete in that frame too.
int choose_loadout(const char* title, bool first) {
    section(title);
    int chosen = -1;
    for (int i = 0; i < 4; ++i) {
        if (i == 0) focus_first_row(first);
        const std::string label = loadout_label(i) + "##loadout" + std::to_string(i);
        if (value_row(label.c_str(), loadout_kinds_text(game::loadout(i)))) chosen = i;
    }
    return chosen;
}

// Brings the menu up on the loadouts screen, and does nothing when the menu is already over the
// game. The request flag is what loadouts_screen picks up; the remembered tab has to be QOL
// because qol_page is what runs that screen. Scroll and focus start at 0 instead of where the tab
// was left.
void open_loadouts_screen() {
    if (menu_over_game()) return;
    menu_screens().loadouts_requested = true;
    MenuMemory& memory = menu_memory();
    memory.tab = tab_index_of("QOL");
    memory.valid = true;
    memory.scroll = 0;
    memory.focus = 0;
    ask_for_menu();
}

// Runs one frame of the screen and returns true when it took the tab's place, which makes qol_page
// leave out its switches. state refers into the menu's own values, so a change made inside the
// switch is drawn from the next frame on.
bool loadouts_screen(Menu& menu) {
    std::int32_t& state = menu.loadouts[state_of];
    // Taking the flag clears it, so one request opens the screen once. A request that comes while
    // another state is showing leads back to the main one.
    if (std::exchange(menu.screens->loadouts_requested, false)) {
        state = main_screen;
    }
    if (state == closed) return false;
    // Counts the frames a state has been showing. When main_screen switches to save_choice, the
    // next frame finds a different previous state and the count is 0, so first is true; the frame
    // after it counts 1 and leaves the focus alone.
    menu.loadouts[frames_of] = state == menu.loadouts[previous_of] ? menu.loadouts[frames_of] + 1 : 0;
    menu.loadouts[previous_of] = state;
    const bool first = menu.loadouts[frames_of] == 0;

    switch (state) {
    case main_screen: {
        section("Item loadouts");
        focus_first_row(first);
        RowOptions save;
        save.help = "Keeps what your pouch holds now as one of the four loadouts.";
        if (button_row("Save a loadout", save)) state = save_choice;
        RowOptions rename;
        rename.help = "Gives one of the four loadouts a name of your own.";
        if (button_row("Rename a loadout", rename)) state = rename_choice;
        section("Your loadouts");
        for (int i = 0; i < 4; ++i) {
            info_row(loadout_label(i).c_str(), loadout_kinds_text(game::loadout(i)));
        }
        // Forgetting the previous state makes the next opening count as newly shown; with
        // main_screen still stored there, its first row would not get the focus.
        if (menu.back) {
            state = closed;
            menu.loadouts[previous_of] = closed;
            menu.close = true;
        }
        break;
    }
    case save_choice: {
        const int i = choose_loadout("Save your pouch as", first);
        if (i >= 0) {
            // The choice is kept in the menu because the overwrite question is answered in a later
            // frame, when i is gone.
            menu.loadouts[chosen_of] = i;
            // Only a loadout that already holds something needs the question; an unsaved one is
            // requested at once and the main list returns.
            if (game::loadout(i).saved) {
                state = overwrite;
            } else {
                game::request_save_loadout(i);
                state = main_screen;
            }
        }
        if (menu.back) state = main_screen;
        break;
    }
    case overwrite: {
        const game::Loadout& l = game::loadout(menu.loadouts[chosen_of]);
        section("Overwrite?");
        paragraph("\"" + l.name + "\" already holds " + loadout_kinds_text(l) +
                      " of item. Saving puts your pouch in its place.",
                  palette::text);
        // The harmless answer comes first and takes the focus, so pressing confirm again out of
        // habit saves nothing.
        focus_first_row(first);
        RowOptions keep;
        keep.help = "Nothing is saved.";
        // The button stands before menu.back in the condition so that its row is drawn in the back
        // frame as well. Either way leads to the list of loadouts, not to the main screen.
        if (button_row("Keep it", keep) || menu.back) state = save_choice;
        RowOptions replace;
        replace.help = "The loadout takes what your pouch holds now.";
        if (button_row("Overwrite it", replace, palette::warning)) {
            game::request_save_loadout(menu.loadouts[chosen_of]);
            state = main_screen;
        }
        break;
    }
    case rename_choice: {
        const int i = choose_loadout("Rename", first);
        if (i >= 0) {
            TextInputRequest request;
            request.title = "Loadout " + std::to_string(i + 1);
            request.description = "A name for this loadout";
            request.initial = game::loadout(i).name;
            request.limit = 14;
            // The index is captured by value because the answer can arrive after this call has
            // returned. No text or an empty one keeps the old name.
            open_text_input(std::move(request), [i](std::optional<std::string> text) {
                if (text && !text->empty()) game::rename_loadout(i, *text);
            });
            // The keyboard takes the focus; when it closes, the list counts
            // as newly shown and its first row takes the focus back.
            menu.loadouts[previous_of] = closed;
        }
        if (menu.back) state = main_screen;
        break;
    }
    // An unknown value closes the screen. This frame still returns true without drawing anything,
    // and the switches are back in the next one.
    default: state = closed; break;
    }
    return true;
}

void qol_page(Menu& menu) {
    if (loadouts_screen(menu)) return;
    section("Display");
    qol_rows(std::begin(display_rows), std::end(display_rows));
    section("Quests");
    qol_rows(std::begin(quest_rows), std::end(quest_rows));
}

}  // namespace zorvik::ui
