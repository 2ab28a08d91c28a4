#pragma once

// The game's equipment kinds: five armor parts and twelve weapon classes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorvik::game {

enum class Sex : std::uint8_t { male = 0, female = 1 };

struct Look {
    Sex sex = Sex::male;
    std::uint8_t variant = 0;  // inner wear; values above 3 show as 3
};

struct Piece {
    std::uint8_t kind = 0;
    std::uint16_t id = 0;  // 0: nothing worn
    bool operator==(const Piece&) const = default;
};

struct EquipmentKind {
    std::uint8_t kind;
    std::int32_t text_table;  // index among the game's text tables
    const char* name;
};

struct FileModel {
    std::uint8_t kind = 0;
    Sex sex = Sex::male;  // armor only
    bool armor = false;
    std::uint16_t index = 0;  // within the kind's range of model files
    bool operator==(const FileModel&) const = default;
};

const EquipmentKind* equipment_kind(std::uint8_t kind);
std::span<const EquipmentKind> equipment_kinds();
inline bool is_armor(std::uint8_t kind) { return kind < 5; }
bool is_weapon(std::uint8_t kind);
// Guest address of the 40-byte armor records of part 0-4; 0 otherwise.
std::uint32_t armor_data(std::uint8_t kind);
// The kind a mod folder names by a part word ("HMR", "body", ...).
std::optional<std::uint8_t> kind_of_mod_part(std::string_view word);
const char* sex_name(Sex sex);

struct WeaponData {
    std::uint8_t kind;
    std::uint32_t records;
    std::uint32_t record_size;
};
std::span<const WeaponData> weapon_data();

}  // namespace zorvik::game
