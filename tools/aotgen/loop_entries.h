#pragma once

// Gives every loop of a unit part one entry. Every slot must be enterable
// (from the part's switch), so entering a loop in the middle would be a
// second entry, and a loop with two entries is one the compiler cannot treat
// as a loop (no induction variables, no hoisting). So the part's loops are
// found on its slots' own gotos, and a slot inside a loop that is not the
// loop's header is entered through a second copy of the code from that slot
// on ("cN:"), whose gotos lead to the first copy at loop headers and to
// second copies otherwise. The second copies hold no loop of their own, and
// the first copy's loops are entered at their headers only (an enclosing
// loop may still be entered at the header of a loop inside it).

#include <string>
#include <vector>

#include "runtime/types.h"

namespace kestle::aotgen {

struct ArrangedPart {
    // The slots' code in order ("sN:" blocks), then `run_on`, then the
    // second copies.
    std::string body;
    // Per slot of the part: entered at its own code (true) or at its copy.
    std::vector<bool> entered_at_slot;
};

// `slots` holds the code of slots first, first + 1, ... each as written at
// depth 0: "sN:", "{", statements, "}". `run_on` is the code after the last
// slot. `delay_slots` marks the slots that are delay slots: the branch
// before one runs its own copy of it, so only an entry there runs the
// slot's code, and its way on says little about which entry of a loop is
// the common one.
ArrangedPart arrange_loop_entries(const std::vector<std::string>& slots, const std::string& run_on, u32 first,
                                  const std::vector<bool>& delay_slots);

// `body` without the slot labels ("sN:", "cN:") that no goto in it and none
// of `entries` names (the compiler warns about unused labels).
std::string drop_unused_labels(const std::string& body, const std::vector<std::string>& entries);

}  // namespace kestle::aotgen
