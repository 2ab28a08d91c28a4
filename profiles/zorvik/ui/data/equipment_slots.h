#pragma once

// The equipment slots of a mod's details: one row per slot naming the file
// it replaces, typed or filled from what the hunter wears or carries in the
// running game. Emulation thread only: guest memory is read inside the
// menu's frame, while no guest code runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/mods/mod_session.h"
#include "profiles/zorvik/ui/text_input.h"

namespace zorvik::ui {

// Per slot, the equipment kind its part key names.
std::vector<std::optional<std::uint8_t>> slot_kinds(const mods::Mod& mod);

// The request of a slot row's file id input (the answer goes to the page's
// pending slot).
TextInputRequest slot_input_request(const mods::ModLibrary& library, const mods::Mod& mod,
                                    const mods::ModChoice& choice, std::size_t index);

// The row's value: the chosen file's name and its description, or "Choose…".
std::string slot_value(const mods::ModLibrary& library, const mods::ModChoice& choice, std::size_t index,
                       const std::string& description);

// Applies the pending answer of the file id input, if any, and commits.
void apply_pending_slot(mods::ModSession& session, const mods::Mod& mod);

void slot_rows(mods::ModSession& session, const mods::Mod& mod, const mods::ModChoice& choice);
void equipment_buttons(mods::ModSession& session, const mods::Mod& mod);
void fill_slots(mods::ModSession& session, const mods::Mod& mod, bool no_armor);

}  // namespace zorvik::ui
