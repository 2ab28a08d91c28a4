// The swap journal lies in the save area, which other programs can write;
// any text must be refused or read as a journal that names only game save
// folders and writes back as it was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profiles/zorvik/cloud/swap_journal.h"
#include "profiles/zorvik/savedata/game_saves.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik::cloud;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto journal = parse_swap_journal(text);
    if (!journal) return 0;
    for (const auto* list : {&journal->aside, &journal->install})
        for (const std::string& folder : *list)
            if (!zorvik::savedata::is_game_save_name(folder)) std::abort();
    const auto again = parse_swap_journal(swap_journal_text(*journal));
    if (!again || again->backup != journal->backup || again->aside != journal->aside ||
        again->install != journal->install)
        std::abort();
    return 0;
}
