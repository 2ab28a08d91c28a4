// The layered armor screens of the Mods tab: the row that opens them, the
// parts screen with the switch, and the list of pieces offered for a part.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/layered_armor.h"
#include "profiles/zorvik/game/equipment_kinds.h"
#include "profiles/zorvik/game/game_memory.h"
#include "profiles/zorvik/game/game_texts.h"
#include "profiles/zorvik/game/hunter.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// The settings field of each part, indexed like the game's parts.
constexpr std::array<std::int32_t settings::Settings::*, 5> part_fields = {
    &settings::Settings::layered_chest, &settings::Settings::layered_arms, &settings::Settings::layered_waist,
    &settings::Settings::layered_legs, &settings::Settings::layered_head,
};
// The order the parts screen lists them in.
constexpr std::array<std::uint8_t, 5> shown_order = {4, 0, 1, 2, 3};

LayeredArmorScreen& screen() { return menu_screens().armor; }

// Hands out the live setting, so writing through it changes the settings and the caller must call
// mark_changed(). -1 means the real equipment, 0 nothing, and other values are piece ids. `part`
// must be 0 to 4, as the index is not checked.
std::int32_t& part_value(std::uint8_t part) { return settings::current().*part_fields[part]; }

// Mode 0 is closed, 1 the parts screen and 2 the list of pieces. The focus is only requested here,
// because the screen that should receive it is drawn in a later frame.
void open_mode(int mode) {
    screen().mode = mode;
    screen().focus_request = true;
}

// Must be called right before the first row of a screen, since the focus goes to the next row
// drawn. The flag is cleared so that the player can move away from that row afterwards.
void honour_focus_request() {
    if (!screen().focus_request) return;
    screen().focus_request = false;
    focus_next_row();
    ImGui::SetNavCursorVisible(true);
}

// Rebuilds what both screens show from the game's memory. Everything is emptied first, so a failed
// read or an unloaded character leaves no names of an earlier hunter behind.
void read_game() {
    LayeredArmorScreen& s = screen();
    s.hunter = false;
    s.sex.clear();
    s.worn = {};
    s.choice = {};
    s.offers.clear();
    const settings::Settings& settings = settings::current();
    const bool read = game::read([&](const game::Ram& memory) {
        if (const auto look = game::hunter_look(memory)) {
            s.hunter = true;
            s.sex = game::sex_name(look->sex);
        }
        for (std::uint8_t part = 0; part < 5; ++part) {
            s.choice[part] = game::layered::choice_name(&memory, part, settings.*part_fields[part]);
            // The name of a choice can be shown without a hunter, but worn pieces cannot be read.
            // Their text then stays empty, which differs from "nothing", the text for a part with
            // no piece on.
            if (!s.hunter) continue;
            if (const auto piece = game::worn_armor(memory, part)) {
                s.worn[part] = piece->id != 0 ? game::equipment_name(memory, part, piece->id) : "nothing";
            }
        }
        // The offers are gathered only for the list that shows them; the parts screen never reads
        // them.
        if (s.mode == 2) s.offers = game::layered::offers(memory, s.part, settings.layered_all);
    });
    if (!read) {
        // Without readable memory the choices are still named, from the settings alone.
        for (std::uint8_t part = 0; part < 5; ++part) {
            s.choice[part] = game::layered::choice_name(nullptr, part, settings.*part_fields[part]);
        }
    }
}

// Applies to the part that parts_screen() stored before it opened the list, and returns to that
// screen.
void choose(std::int32_t value) {
    part_value(screen().part) = value;
    settings::mark_changed();
    open_mode(1);
}

void parts_screen(bool back) {
    LayeredArmorScreen& s = screen();
    // Nothing is drawn in this frame, yet layered_armor_screen() still returns true; the next
    // frame finds mode 0 and returns false.
    if (back) {
        open_mode(0);
        return;
    }
    settings::Settings& settings = settings::current();
    section("Layered armor");
    honour_focus_request();
    if (toggle_row("Layered armor", settings.layered_armor,
                   setting_options("look.layered_armor",
                                   "Draws the hunter in the pieces chosen below instead of the armor it wears. "
                                   "Defense, resistances and skills stay those of the real armor, and the save "
                                   "keeps the real armor. Off, the game is left exactly as it is."))) {
        settings.layered_armor = !settings.layered_armor;
        settings::mark_changed();
    }
    paragraph("A change shows the next time the game loads the hunter: when you enter another area, start or leave "
              "a quest, or change equipment at the item box.",
              palette::muted);
    section("Look");
    if (!s.hunter) paragraph("Load a character to choose from its armor and see the names.", palette::muted);
    for (const std::uint8_t part : shown_order) {
        const std::string label = std::string(game::layered::part_label(part)) + "##layered" + std::to_string(part);
        RowOptions options;
        // Only a missing hunter disables the parts. They can be chosen while the switch above is
        // off.
        options.disabled = !s.hunter;
        if (s.hunter && !s.worn[part].empty()) options.note = "Wearing " + s.worn[part];
        options.help = std::string("What the hunter's ") + game::layered::part_label(part) +
                       " looks like. Real equipment shows the piece worn; Nothing shows the bare part, or the inner "
                       "wear where the game shows it.";
        // The second test of the hunter keeps a press on a disabled row from opening a list.
        if (value_row(label.c_str(), s.choice[part], options) && s.hunter) {
            s.part = part;
            // The rest of this screen is still drawn in this frame. The next read_game() sees mode
            // 2 and fills the offers for the part just stored.
            open_mode(2);
        }
    }
    if (toggle_row("List all armor", settings.layered_all,
                   setting_options("look.layered_all",
                                   "The lists offer every armor piece a hunter of this sex can wear. Off, only the "
                                   "pieces the hunter wears or keeps in the equipment box."))) {
        settings.layered_all = !settings.layered_all;
        settings::mark_changed();
    }
    RowOptions real;
    real.help = "Sets every part back to Real equipment.";
    real.disabled = true;
    // Starts as true and stays so only while each part is -1. With -1, -1, 0, -1, -1 the button is
    // enabled, since 0 shows nothing and is not the real equipment.
    for (std::uint8_t part = 0; part < 5; ++part) real.disabled = real.disabled && part_value(part) == -1;
    if (button_row("Show the real equipment everywhere", real) && !real.disabled) {
        for (std::uint8_t part = 0; part < 5; ++part) part_value(part) = -1;
        settings::mark_changed();
    }
    section("Other players");
    paragraph("Other players see your real armor. The game sends them the equipment you wear, and layered armor only "
              "changes what this game draws for your own hunter; other hunters are drawn as they are.",
              palette::muted);
    paragraph("The choices are kept in the port's settings, not in the game's save, so a save stays the same for the "
              "PSP and other emulators. A piece the loaded hunter's sex cannot wear shows the real one.",
              palette::muted);
}

void piece_list(bool back) {
    LayeredArmorScreen& s = screen();
    if (back) {
        open_mode(1);
        return;
    }
    const std::int32_t value = part_value(s.part);
    const bool all = settings::current().layered_all;
    const std::string title = std::string(game::layered::part_label(s.part)) + ": what it looks like";
    section(title.c_str());
    honour_focus_request();
    bool chosen = false;
    std::int32_t pick = 0;
    // The worn piece's name stands beside the choice, to tell what the real equipment is at
    // present.
    if (list_row("##real", "Real equipment", s.worn[s.part], ListIcon::None, value == -1)) {
        chosen = true;
        pick = -1;
    }
    // list_row() comes before the test of `chosen`, so the row is drawn even after an earlier one
    // was picked. The first pick of a frame wins.
    if (list_row("##nothing", "Nothing", "bare, or inner wear", ListIcon::None, value == 0) && !chosen) {
        chosen = true;
        pick = 0;
    }
    const std::string heading = all ? "All armor for a " + s.sex + " hunter" : std::string("Armor you own");
    section(heading.c_str());
    for (const game::layered::Offer& offer : s.offers) {
        const std::string id = "##piece" + std::to_string(offer.id);
        // "owned" is left out of the shorter list, where it would say nothing new. A worn piece 12
        // reads "worn   #12"; an owned one reads "owned   #12" with all armor listed and "#12"
        // without.
        std::string tag = offer.worn ? "worn   " : (offer.owned && all) ? "owned   " : "";
        tag += "#" + std::to_string(offer.id);
        if (list_row(id.c_str(), offer.name, tag, ListIcon::None, offer.id == value) && !chosen) {
            chosen = true;
            pick = offer.id;
        }
    }
    if (s.offers.empty()) {
        paragraph(s.hunter ? "No piece to offer. Turn on List all armor to choose from every piece."
                           : "Load a character first.",
                  palette::muted);
    }
    // Applied after the last row, so the whole list is drawn against one value. Picking the piece
    // already set also returns to the parts screen.
    if (chosen) choose(pick);
}

}  // namespace

void layered_armor_row() {
    section("Look");
    RowOptions options;
    options.help =
        "Draw the hunter in other armor than it wears, part by part. The stats and skills stay those of the real "
        "armor.";
    // Shows the state of the switch, but a press opens the parts screen and does not flip it.
    if (value_row("Layered armor", settings::current().layered_armor ? "On" : "Off", options)) open_mode(1);
}

// False tells the caller that no armor screen is up. Otherwise the game is read first, as both
// screens draw from what read_game() leaves in the shared state.
bool layered_armor_screen(Menu& menu) {
    const bool back = menu.back;
    LayeredArmorScreen& s = menu.screens->armor;
    if (s.mode == 0) return false;
    read_game();
    if (s.mode == 2) {
        piece_list(back);
    } else {
        parts_screen(back);
    }
    return true;
}

}  // namespace zorvik::ui
