#pragma once

// Writes one unit in the translated-unit form: its dispatch table, its
// wrapper, its entry (the translated code of every word) and its
// registration function.

#include <set>
#include <string>
#include <vector>

#include "tools/aotgen/code_text.h"
#include "tools/aotgen/game_facts.h"
#include "tools/aotgen/guest_module.h"
#include "tools/aotgen/unit_layout.h"

namespace kestle::aotgen {

// The C++ and registration names of one unit.
struct UnitNames {
    std::string wrapper;
    std::string entry;
    std::string registration;       // the registration function
    std::string registration_name;  // the name every word is registered under
    std::string table;
};

// Main module: recomp_unit_NNNN, recomp_unit_NNNN_entry, register_recomp_unit_N,
// "recomp_unit_recomp_unit_NNNN". Overlay library L: recomp_L_unit_NNNN and so
// on, registered as "recomp_unit_L_unit_NNNN".
UnitNames unit_names(const GuestModule& module, u32 unit_index);

struct WrittenUnit {
    CodeText code;
    // Units whose entries this unit's direct chained calls name.
    std::set<u32> chained_units;
    // Guest addresses those calls enter: one runtime template instance each.
    std::set<u32> chained_targets;
    bool uses_gather_hook = false;
};

WrittenUnit write_unit(const GuestModule& module, const std::vector<UnitSpan>& units, const UnitSpan& unit,
                       const GameFacts& facts);

// The declarations of a unit's three functions.
void declare_unit(CodeText& out, const UnitNames& names);

}  // namespace kestle::aotgen
