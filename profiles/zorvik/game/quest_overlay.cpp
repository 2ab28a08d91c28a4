/*
 * Tells whether one particular overlay is loaded by comparing the header at a fixed guest address
 * with the expected magic, load address and name.
 */
#include "profiles/zorvik/game/quest_overlay.h"

#include <cstring>

namespace zorvik::camera {

namespace {

constexpr std::uint32_t region = 0x09A5A580;
constexpr std::uint32_t header_size = 64;
constexpr std::uint32_t magic = 0x336F574D;  // "MWo3"
constexpr char name[] = "game_task.ovl";   // with its NUL: 14 bytes

}  // namespace

bool game_task_loaded(const kestle::GuestMemory& memory) {
    const std::uint8_t* header = memory.raw_pointer(region, header_size);
    if (header == nullptr) return false;
    if (memory.load32(region) != magic || memory.load32(region + 8) != region) return false;
    // The NUL is compared too, so a longer name with this beginning fails.
    return std::memcmp(header + 0x20, name, sizeof name) == 0;
}

}  // namespace zorvik::camera
