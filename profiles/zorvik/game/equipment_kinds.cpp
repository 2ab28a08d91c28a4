/*
 * Maps equipment kind numbers to names, text tables, guest record addresses and mod folder words.
 * It is all constant tables searched from the front, with no state, and an unknown kind or word
 * gives a null pointer, an empty optional or 0, which callers must check.
 */
#include "profiles/zorvik/game/equipment_kinds.h"

#include <array>

namespace zorvik::game {

namespace {

// Not sorted by kind, and kind 10 does not exist, so entries must be searched for, not indexed.
constexpr std::array<EquipmentKind, 17> kinds{{
    {4, 29, "Head"},
    {0, 31, "Chest"},
    {1, 33, "Arms"},
    {2, 35, "Waist"},
    {3, 37, "Legs"},
    {5, 5, "Great Sword"},
    {12, 17, "Long Sword"},
    {6, 7, "Sword and Shield"},
    {16, 25, "Dual Blades"},
    {7, 9, "Hammer"},
    {17, 27, "Hunting Horn"},
    {8, 11, "Lance"},
    {14, 21, "Gunlance"},
    {13, 19, "Switch Axe"},
    {11, 15, "Light Bowgun"},
    {9, 13, "Heavy Bowgun"},
    {15, 23, "Bow"},
}};

// Record sizes differ: the bowguns and the bow (9, 11, 15) use 80 bytes, the other classes 28.
constexpr std::array<WeaponData, 12> weapons{{
    {5, 0x08997AA0, 28},
    {6, 0x089953B0, 28},
    {7, 0x08994054, 28},
    {8, 0x0899669C, 28},
    {9, 0x08990464, 80},
    {11, 0x08991954, 80},
    {12, 0x08997138, 28},
    {13, 0x08992F0C, 28},
    {14, 0x08995E14, 28},
    {15, 0x0898EB14, 80},
    {16, 0x08994A9C, 28},
    {17, 0x089936EC, 28},
}};

struct PartWord {
    const char* word;
    std::uint8_t kind;
};

// Words must be stored in capitals, because only the caller's word is converted before comparing.
constexpr std::array<PartWord, 17> part_words{{
    {"BODY", 0}, {"ARMS", 1}, {"WAIST", 2}, {"LEGS", 3}, {"HEAD", 4}, {"GS", 5}, {"SNS", 6},
    {"HMR", 7}, {"LNC", 8}, {"TRW", 9}, {"TRV", 11}, {"LS", 12}, {"SAXE", 13}, {"KV", 14},
    {"BOW", 15}, {"DB", 16}, {"HH", 17},
}};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const EquipmentKind* equipment_kind(std::uint8_t kind) {
    for (const EquipmentKind& k : kinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

std::span<const EquipmentKind> equipment_kinds() { return kinds; }

// The table lookup is needed because kind > 4 alone would accept 10 and anything above 17.
bool is_weapon(std::uint8_t kind) { return kind > 4 && equipment_kind(kind) != nullptr; }

std::uint32_t armor_data(std::uint8_t kind) {
    switch (kind) {
        case 0: return 0x08985A7C;
        case 1: return 0x08983934;
        case 2: return 0x0898A6E4;
        case 3: return 0x0898C854;
        case 4: return 0x08987EE4;
        default: return 0;
    }
}

std::optional<std::uint8_t> kind_of_mod_part(std::string_view word) {
    for (const PartWord& p : part_words) {
        const std::string_view w = p.word;
        // Equal lengths keep the index below in range and stop "LEG" from matching "LEGS".
        if (w.size() != word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < w.size() && same; ++i) same = upper(word[i]) == w[i];
        if (same) return p.kind;
    }
    return std::nullopt;
}

const char* sex_name(Sex sex) { return sex == Sex::female ? "female" : "male"; }

std::span<const WeaponData> weapon_data() { return weapons; }

}  // namespace zorvik::game
