/*
 * Reads the hunter's name, look and equipment from fixed guest addresses. The other readers first
 * ask character_loaded, which takes a non-empty name as the sign that a hunter is there. They
 * return nothing when the memory is unreadable or its values do not fit.
 */
#include "profiles/zorvik/game/hunter.h"

namespace zorvik::game {

namespace {

constexpr std::uint32_t name_address = 0x09F4FCAC;
constexpr std::uint32_t name_units = 12;
constexpr std::uint32_t sex_address = 0x09F4FCC7;
constexpr std::uint32_t variant_address = 0x09F4FCC9;
constexpr std::uint32_t weapon_slot = 0x09F4FCE4;
constexpr std::uint32_t armor_slots = 0x09F4FCFC;
constexpr std::uint32_t slot_size = 12;

// The name's 16-bit units need at most three bytes: 0xE9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

}  // namespace

std::string hunter_name(const Ram& ram) {
    std::string name;
    if (!ram.contains(name_address, name_units * 2)) return name;
    for (std::uint32_t i = 0; i < name_units; ++i) {
        std::uint32_t u = ram.load16(name_address + 2 * i);
        if (u == 0) break;
        if (u >= 0xFF01 && u <= 0xFF5E) {
            // Full-width forms lie 0xFEE0 above ASCII: 0xFF21 becomes 0x41, the letter A.
            u -= 0xFEE0;
        } else if (u == 0x3000) {
            u = ' ';
        }
        append_utf8(name, u);
    }
    return name;
}

bool character_loaded(const Ram& ram) { return !hunter_name(ram).empty(); }

std::optional<Look> hunter_look(const Ram& ram) {
    // The four bytes from sex_address cover the variant too, which lies two bytes further on.
    if (!character_loaded(ram) || !ram.contains(sex_address, 4)) return std::nullopt;
    const std::uint8_t sex = ram.load8(sex_address);
    if (sex > 1) return std::nullopt;
    return Look{static_cast<Sex>(sex), ram.load8(variant_address)};
}

std::optional<Piece> worn_armor(const Ram& ram, std::uint8_t part) {
    if (!is_armor(part) || !character_loaded(ram)) return std::nullopt;
    const std::uint32_t slot = armor_slots + part * slot_size;
    if (!ram.contains(slot, slot_size)) return std::nullopt;
    // An empty slot is a valid answer with id 0, unlike the nullopt for data that cannot be used.
    if (ram.load8(slot) == 0) return Piece{part, 0};
    // The slot repeats its part number; a mismatch means the data is not the armor asked for.
    if (ram.load8(slot + 1) != part) return std::nullopt;
    return Piece{part, ram.load16(slot + 2)};
}

std::optional<Piece> carried_weapon(const Ram& ram) {
    if (!character_loaded(ram) || !ram.contains(weapon_slot, slot_size)) return std::nullopt;
    // An empty weapon slot gives nullopt, not id 0 as for armor, since no kind is known.
    if (ram.load8(weapon_slot) == 0) return std::nullopt;
    const std::uint8_t kind = ram.load8(weapon_slot + 1);
    if (!is_weapon(kind)) return std::nullopt;
    return Piece{kind, ram.load16(weapon_slot + 2)};
}

}  // namespace zorvik::game
