#pragma once

// Gives a part's counted loops a second copy whose memory accesses have no
// tests. A counted loop runs straight from its header to a branch back to
// it (no other way out, no calls, nothing that can return), its branch
// compares a counter that steps by a fixed amount each pass with a bound
// that stays the same, and some of its accesses go through registers that
// stay the same or step the same way. At the header the pass count is then
// known, and so is every address those accesses will take: when all of them
// are fast accesses (GuestMemory::AotPartView::loads_stay_in_ram) the copy
// ("vsN:") runs instead; otherwise the loop runs as written, from "usN:".

#include <functional>
#include <optional>
#include <string>

#include "runtime/types.h"

namespace kestle::aotgen {

// `body` is a part's text with every slot still labelled ("sN:" before each
// slot's block, whose first line names the guest address and word);
// `word_at` gives the word at a guest address (the delay slot of a loop's
// branch is written inside the branch's block).
std::string version_counted_loops(const std::string& body, const std::function<std::optional<u32>(u32)>& word_at);

}  // namespace kestle::aotgen
