/*
 * Draws the slot rows of a mod that replaces equipment and fills those slots, typed by hand or
 * taken from the loaded hunter. A typed answer is parked in the page state by the input's callback
 * and stored by a later call of apply_pending_slot(). fill_slots() collects its changes while it
 * reads game memory and stores them after the read. Both ways go through session.commit(). The
 * outcome of a fill stays in the page state, where equipment_buttons() shows it.
 */
#include "profiles/zorvik/ui/data/equipment_slots.h"

#include <iostream>

#include "profiles/zorvik/game/equipment_kinds.h"
#include "profiles/zorvik/game/hunter.h"
#include "profiles/zorvik/game/models.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/data/mods_page.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// A kind without an entry is called "piece", so messages can always be formed.
const char* kind_name(std::uint8_t kind) {
    const game::EquipmentKind* k = game::equipment_kind(kind);
    return k != nullptr ? k->name : "piece";
}

// A choice may hold fewer slots than its mod; an index past its end counts as no file chosen.
std::optional<std::uint32_t> chosen_file(const mods::ModChoice& choice, std::size_t index) {
    return index < choice.slots.size() ? choice.slots[index] : std::nullopt;
}

bool any_kind(const std::vector<std::optional<std::uint8_t>>& kinds, bool (*test)(std::uint8_t)) {
    for (const auto& kind : kinds) {
        if (kind && test(*kind)) return true;
    }
    return false;
}

bool armor_kind(std::uint8_t kind) { return game::is_armor(kind); }
bool weapon_kind(std::uint8_t kind) { return game::is_weapon(kind); }

bool hex_digit(std::uint32_t c) {
    return c < 128 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

// Returns one entry per slot in the mod's order, left empty where no equipment kind is found, so
// the same index serves mod.slots and this list.
std::vector<std::optional<std::uint8_t>> slot_kinds(const mods::Mod& mod) {
    std::vector<std::optional<std::uint8_t>> kinds;
    kinds.reserve(mod.slots.size());
    for (const mods::Slot& slot : mod.slots) kinds.push_back(game::kind_of_mod_part(slot.kind));
    return kinds;
}

// The index must lie within mod.slots, as the title reads it unchecked; the choice may be shorter.
TextInputRequest slot_input_request(const mods::ModLibrary& library, const mods::Mod& mod,
                                    const mods::ModChoice& choice, std::size_t index) {
    TextInputRequest request;
    request.title = "Replaces (" + mod.slots[index].label + ")";
    request.description = "File id, four hex digits";
    if (const auto id = chosen_file(choice, index)) request.initial = library.format().file_name(*id);
    request.limit = 4;
    request.accepts = hex_digit;
    return request;
}

std::string slot_value(const mods::ModLibrary& library, const mods::ModChoice& choice, std::size_t index,
                       const std::string& description) {
    const auto id = chosen_file(choice, index);
    if (!id) return "Choose\xE2\x80\xA6";
    std::string value = library.format().file_name(*id);
    if (!description.empty()) value += "  " + description;
    return value;
}

// The answer carries only a slot index, so `mod` must be the one whose row opened the input. Empty
// text clears the slot as well.
void apply_pending_slot(mods::ModSession& session, const mods::Mod& mod) {
    ModsPageState& state = mods_page_state();
    if (!state.pending_slot) return;
    const PendingSlot answer = std::move(*state.pending_slot);
    // Taken out of the state before it is used, so one answer is applied once.
    state.pending_slot.reset();
    // An answer that does not parse clears the slot rather than keeping an
    // id the user meant to replace.
    std::optional<std::uint32_t> value;
    if (!answer.text.empty()) value = session.library.format().parse_file(answer.text);
    session.library.set_slot(mod.id, answer.index, value);
    session.commit();
}

void slot_rows(mods::ModSession& session, const mods::Mod& mod, const mods::ModChoice& choice) {
    std::vector<std::string> descriptions(mod.slots.size());
    // When the read does not run, the descriptions stay empty and the rows show the file id alone.
    game::read([&](const game::Ram& ram) {
        for (std::size_t i = 0; i < mod.slots.size() && i < choice.slots.size(); ++i) {
            if (choice.slots[i]) descriptions[i] = game::describe_file(ram, *choice.slots[i]);
        }
    });
    RowOptions options;
    options.help =
        "The file id of the piece this model takes the place of, in four hex digits (0601), typed here or filled in "
        "by the buttons below. Empty: none.";
    for (std::size_t i = 0; i < mod.slots.size(); ++i) {
        // ImGui hides the text after ## but counts it in the item's identity, so two slots with
        // the same label stay separate rows.
        const std::string label = "Replaces (" + mod.slots[i].label + ")##slot" + std::to_string(i);
        if (value_row(label.c_str(), slot_value(session.library, choice, i, descriptions[i]), options)) {
            // The callback captures the index alone, because the answer may come after `mod` and
            // `choice` are gone. An input that ends without an answer leaves the slot as it is.
            open_text_input(slot_input_request(session.library, mod, choice, i),
                            [i](std::optional<std::string> answer) {
                                if (answer) mods_page_state().pending_slot = PendingSlot{i, std::move(*answer)};
                            });
        }
    }
}

// A mod with both armor and weapon slots gets the armor wording, but the first button still fills
// both kinds. A mod with neither gets no buttons and no message.
void equipment_buttons(mods::ModSession& session, const mods::Mod& mod) {
    const auto kinds = slot_kinds(mod);
    const bool armor = any_kind(kinds, armor_kind);
    const bool weapon = any_kind(kinds, weapon_kind);
    if (!armor && !weapon) return;
    RowOptions use;
    if (armor) {
        use.help =
            "Point each slot at the model of the armor your hunter wears in that part now, for your hunter's sex. "
            "The hunter must be loaded (in the village, not on the title screen).";
    } else {
        use.help =
            "Point the slot at the model of the weapon your hunter carries now. It must be of the mod's weapon "
            "class.";
    }
    if (button_row(armor ? "Use my current armor" : "Use my current weapon", use, data_colours::normal)) {
        fill_slots(session, mod, false);
    }
    if (armor) {
        RowOptions none;
        none.help =
            "Point each slot at what the game shows when that part is empty, for your hunter's sex and inner wear: "
            "take the armor off in the game to see the mod.";
        if (button_row("No armor", none, data_colours::normal)) fill_slots(session, mod, true);
    }
    const ModsPageState& state = mods_page_state();
    // The state holds the outcome of one fill only; it is shown just for the mod that was filled.
    if (state.fill_mod != mod.id || state.fill_message.empty()) return;
    indented_paragraph(state.fill_message, state.fill_failed ? data_colours::warning : data_colours::normal);
    if (!state.fill_failed && session.resolution.same_files(session.wanted)) {
        indented_paragraph(
            "The hunter shows it the next time the game loads these models: at the item box (Manage Equipment), "
            "change to other equipment and back, or restart Project Vosk. Putting on what the hunter already wears, "
            "or moving between the village and the Guild Hall, keeps the models already loaded.");
    }
}

// Partial success counts as success: the slots that got a file are stored and the problem of
// another slot is added to the text. The fill fails only when no slot got a file, and then the
// library is left untouched. With `no_armor` the armor slots are set to the empty part's models
// and weapon slots keep their files.
void fill_slots(mods::ModSession& session, const mods::Mod& mod, bool no_armor) {
    struct Fill {
        std::size_t index;
        std::uint32_t file;
    };
    const auto kinds = slot_kinds(mod);
    const mods::ModFormat& format = session.library.format();
    std::vector<Fill> fills;
    // `message` keeps the last problem met, since each new one overwrites it.
    std::string who, what, message;
    const bool ran = game::read([&](const game::Ram& ram) {
        // The look is needed for every slot, as the model file depends on it as well as on the
        // piece; without a hunter nothing can be filled.
        const auto look = game::hunter_look(ram);
        if (!look) {
            message =
                "No hunter is loaded yet. Choose your character in the game and try again once you are in the "
                "village.";
            return;
        }
        who = game::hunter_name(ram) + " (" + game::sex_name(look->sex) + ")";
        for (std::size_t i = 0; i < mod.slots.size(); ++i) {
            if (!kinds[i]) continue;
            const std::uint8_t k = *kinds[i];
            std::optional<game::Piece> piece;
            if (game::is_armor(k)) {
                // Number 0 of the kind stands for the empty part here, so what the hunter wears is
                // not read.
                piece = no_armor ? std::optional<game::Piece>(game::Piece{k, 0}) : game::worn_armor(ram, k);
                if (!piece) continue;
            } else {
                if (no_armor) continue;
                piece = game::carried_weapon(ram);
                if (!piece) continue;
                // A weapon of another class is not put in the slot: the fill goes on with the next
                // slot and the text names both classes.
                if (piece->kind != k) {
                    message = game::hunter_name(ram) + " carries a " + kind_name(piece->kind) +
                              "; this mod replaces a " + kind_name(k) + ". Equip one at the item box first.";
                    continue;
                }
            }
            const auto file = game::model_file(ram, *piece, *look);
            if (!file) {
                message = "The game's equipment tables could not be read for the " + mod.slots[i].label + " slot.";
                continue;
            }
            fills.push_back({i, *file});
            // With slots Head and Body and files named 0601 and 0602 this gives "Head 0601; Body
            // 0602", each followed by its description in brackets if there is one.
            if (!what.empty()) what += "; ";
            what += mod.slots[i].label + " " + format.file_name(*file);
            const std::string described = game::describe_file(ram, *file);
            if (!described.empty()) what += " (" + described + ")";
        }
    });
    // The callback did not run, so `fills` is empty and this becomes the failure text below.
    if (!ran) message = "The game is not running yet.";

    ModsPageState& state = mods_page_state();
    state.fill_mod = mod.id;
    state.fill_failed = fills.empty();
    if (fills.empty()) {
        state.fill_message = message.empty() ? "This mod has no slot for the hunter's armor." : message;
        std::cout << "[mods] " << mod.id << ": slots not set: " << state.fill_message << "\n" << std::flush;
        return;
    }
    for (const Fill& fill : fills) session.library.set_slot(mod.id, fill.index, fill.file);
    bool turned_on = false;
    // Filling also turns on a mod that was off, unless the mod has a problem: then its slots are
    // stored and it stays off.
    if (!session.library.choice(mod.id).enabled && mod.problem.empty()) {
        session.library.set_enabled(mod.id, true);
        turned_on = true;
    }
    // One commit covers all the slots and the switch, so it has to follow them.
    session.commit();
    std::string text = no_armor ? "Set to no armor for " : "Set to what ";
    text += who;
    // A mod with any armor slot reads "wears", even if a weapon slot was filled too.
    text += no_armor ? ": " : any_kind(kinds, armor_kind) ? " wears: " : " carries: ";
    text += what + ".";
    if (turned_on) text += " The mod is on now.";
    if (!message.empty()) text += " " + message;
    state.fill_message = text;
    std::cout << "[mods] " << mod.id << ": " << state.fill_message << "\n" << std::flush;
}

}  // namespace zorvik::ui
