/*
 * Holds one process-wide marker function; marking calls hand their bytes to it, or report 0 while
 * the slot is empty.
 */
#include "profiles/zorvik/mods/key_quest_marking.h"

#include <utility>

namespace zorvik::game {

namespace {

KeyQuestMarker& marker() {
    static KeyQuestMarker installed;
    return installed;
}

}  // namespace

void set_key_quest_marker(KeyQuestMarker m) { marker() = std::move(m); }

std::uint64_t mark_key_quests(std::span<std::uint8_t> bytes) {
    const KeyQuestMarker& m = marker();
    return m ? m(bytes) : 0;
}

}  // namespace zorvik::game
