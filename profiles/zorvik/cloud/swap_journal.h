#pragma once

// The record a download writes into its stage, durably, before the first
// folder rename: which game save folders leave the save area and which come
// in. With it the next start finishes or undoes a swap that a crash cut
// short as a whole, instead of guessing folder by folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::cloud {

struct SwapJournal {
    // Where the set-aside device folders go once the swap is complete
    // ("original-" + folder); empty when it cannot be written down.
    std::filesystem::path backup;
    // Game save folders moved from the save area to stage / ("old-" + folder).
    std::vector<std::string> aside;
    // Game save folders moved from the stage into the save area.
    std::vector<std::string> install;
};

inline constexpr std::string_view kSwapJournalName = "swap-journal";

std::string swap_journal_text(const SwapJournal& journal);
// None for anything but a complete journal naming only game save folders,
// each at most once per list.
std::optional<SwapJournal> parse_swap_journal(std::string_view text);

}  // namespace zorvik::cloud
