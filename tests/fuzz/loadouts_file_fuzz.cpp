// loadouts.txt as the user may have edited it: every loadout read holds
// only valid items and counts, packed from the first slot, and names
// without line breaks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profiles/zorvik/game/conveniences/loadouts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const zorvik::game::Loadout& l : zorvik::game::parse_loadouts(text)) {
        if (l.name.empty() || l.name.find('\n') != std::string::npos || l.name.find('\t') != std::string::npos) {
            __builtin_trap();
        }
        bool ended = false;
        for (const zorvik::game::LoadoutItem& it : l.items) {
            if (it.item == 0) {
                ended = true;
                continue;
            }
            if (ended || it.item > 1399 || it.count < 1 || it.count > 99) __builtin_trap();
        }
    }
    return 0;
}
