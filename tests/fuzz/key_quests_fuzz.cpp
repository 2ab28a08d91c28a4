// Key-quest stars over a quest-list file from the game's data archive: the
// bytes keep their size, a refused file is left exactly as it was, and a
// marked file marks nothing a second time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "profiles/zorvik/game/conveniences/shop_and_quest_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint64_t marked = zorvik::game::mark_key_quest_titles(bytes);
    if (bytes.size() != size) __builtin_trap();
    if (marked == 0 && !std::equal(bytes.begin(), bytes.end(), data)) __builtin_trap();
    if (marked != 0 && zorvik::game::mark_key_quest_titles(bytes) != 0) __builtin_trap();
    return 0;
}
