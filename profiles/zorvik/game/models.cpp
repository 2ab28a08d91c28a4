/*
 * Maps equipment pieces to model file numbers and back by reading the game's tables in guest RAM.
 * A file number is the start of a range, chosen by sex and part for armor or by kind for weapons,
 * plus a model index taken from the piece's record. model_file goes from piece to file. file_model
 * inverts the range step, and describe_file then scans the ids for pieces that share the index.
 * Nothing is kept between calls, and a failed bounds or range check gives an empty result.
 */
#include "profiles/zorvik/game/models.h"

#include <algorithm>

#include "profiles/zorvik/game/game_texts.h"

namespace zorvik::game {

namespace {

constexpr std::uint32_t armor_record_size = 40;
constexpr std::uint32_t armor_ranges = 0x089E892C;
// Seven 16-bit boundaries for one sex, 7 * 2 = 14 bytes: part n runs from boundary n up to
// boundary n + 1.
constexpr std::uint32_t armor_range_bytes = 14;
constexpr std::uint32_t weapon_starts = 0x089CD222;
// Address of the first entry in use, that of kind 5: 0x089CD222 + 5 * 2 = 0x089CD22C. The base
// above lets a kind serve as the index without subtracting 5.
constexpr std::uint32_t weapon_starts_used = 0x089CD22C;
constexpr std::uint32_t weapon_lengths = 0x089CD1E4;
constexpr std::uint32_t weapon_lengths_used = 0x089CD1F8;
constexpr std::uint16_t max_armor_models = 512;
// Bounds the id scan in pieces_with_model, whatever count the text table reports.
constexpr std::uint32_t max_examined_ids = 1024;

// Checks the whole record once, so callers may load its fields without a check of their own. A
// table address of 0 means the part has no records.
std::optional<std::uint32_t> armor_record(const Ram& ram, std::uint8_t part, std::uint16_t id) {
    const std::uint32_t table = armor_data(part);
    if (table == 0) return std::nullopt;
    const std::uint32_t record = table + std::uint32_t{id} * armor_record_size;
    if (!ram.contains(record, armor_record_size)) return std::nullopt;
    return record;
}

const WeaponData* weapon_row(std::uint8_t kind) {
    for (const WeaponData& row : weapon_data()) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

// Returns 0 for a part without such a table. inner_wear_model then answers model 0, and
// describe_file skips its inner wear test.
std::uint32_t inner_wear_table(std::uint8_t part) {
    switch (part) {
        case 0: return 0x089E8704;
        case 1: return 0x089E86EC;
        case 3: return 0x089E871C;
        default: return 0;
    }
}

}  // namespace

std::optional<std::uint16_t> armor_model(const Ram& ram, std::uint8_t part, std::uint16_t id, Sex sex) {
    const auto record = armor_record(ram, part, id);
    if (!record) return std::nullopt;
    // The record begins with two 16-bit models, male at offset 0 and female at offset 2.
    return ram.load16(*record + (sex == Sex::female ? 2 : 0));
}

bool wearable_by(const Ram& ram, std::uint8_t part, std::uint16_t id, Sex sex) {
    const auto record = armor_record(ram, part, id);
    // Byte 4 holds one bit per sex, numbered by the enum's value. The shift binds tighter than the
    // &, so the bit is moved down before it is masked.
    return record && (ram.load8(*record + 4) >> static_cast<unsigned>(sex) & 1) != 0;
}

std::optional<ModelRange> armor_model_range(const Ram& ram, Sex sex, std::uint8_t part) {
    // Part 5 is the last with an end boundary; part 6 would read past the 14 bytes checked below.
    if (part >= 6) return std::nullopt;
    const std::uint32_t record = armor_ranges + static_cast<std::uint32_t>(sex) * armor_range_bytes;
    if (!ram.contains(record, armor_range_bytes)) return std::nullopt;
    const std::uint16_t start = ram.load16(record + part * 2u);
    const std::uint16_t end = ram.load16(record + (part + 1u) * 2u);
    // Boundaries 100 and 130 give start 100 and count 30. A zero start, an empty or reversed pair
    // and more than 512 models are refused.
    if (start == 0 || start >= end || end - start > max_armor_models) return std::nullopt;
    return ModelRange{start, static_cast<std::uint16_t>(end - start)};
}

std::optional<std::uint16_t> inner_wear_model(const Ram& ram, std::uint8_t part, Look look) {
    const std::uint32_t table = inner_wear_table(part);
    if (table == 0) return std::uint16_t{0};
    if (!ram.contains(table, 8)) return std::nullopt;
    // The table holds one 32-bit pointer per sex. The pointer comes from guest RAM, so its target
    // gets its own check.
    const std::uint32_t models = ram.load32(table + static_cast<std::uint32_t>(look.sex) * 4);
    const std::uint32_t at = models + std::min<std::uint32_t>(look.variant, 3) * 2;
    if (!ram.contains(at, 2)) return std::nullopt;
    return ram.load16(at);
}

std::optional<std::uint16_t> weapon_model(const Ram& ram, std::uint8_t kind, std::uint16_t id) {
    const WeaponData* row = weapon_row(kind);
    if (row == nullptr) return std::nullopt;
    const std::uint32_t record = row->records + std::uint32_t{id} * row->record_size;
    if (!ram.contains(record, row->record_size)) return std::nullopt;
    return ram.load16(record);
}

std::optional<ModelRange> weapon_model_range(const Ram& ram, std::uint8_t kind) {
    if (kind < 5 || kind > 17) return std::nullopt;
    if (!ram.contains(weapon_starts_used, 26) || !ram.contains(weapon_lengths_used, 52)) return std::nullopt;
    const std::uint16_t start = ram.load16(weapon_starts + kind * 2u);
    // The low half is read as signed, so 0xFFFF becomes -1 and is refused with the other counts
    // below 1.
    const auto count = static_cast<std::int16_t>(ram.load32(weapon_lengths + kind * 4u) & 0xFFFF);
    if (start == 0 || count <= 0 || count >= 513) return std::nullopt;
    return ModelRange{start, static_cast<std::uint16_t>(count)};
}

std::optional<std::uint32_t> model_file(const Ram& ram, Piece piece, Look look) {
    if (is_armor(piece.kind)) {
        const auto range = armor_model_range(ram, look.sex, piece.kind);
        if (!range) return std::nullopt;
        std::optional<std::uint16_t> model =
            piece.id != 0 ? armor_model(ram, piece.kind, piece.id, look.sex) : std::uint16_t{0};
        // Id 0 and a record whose model is 0 both fall back to the inner wear for this look. A
        // failed record lookup stays empty and is not replaced.
        if (model && *model == 0) model = inner_wear_model(ram, piece.kind, look);
        // Armor past its range has no file, unlike weapons, which are clamped. With start 100 and
        // count 30, model 29 gives file 129 and model 30 gives nothing.
        if (!model || *model >= range->second) return std::nullopt;
        return std::uint32_t{range->first} + *model;
    }
    const auto range = weapon_model_range(ram, piece.kind);
    const auto model = weapon_model(ram, piece.kind, piece.id);
    // A range that exists has a count of at least 1, so the subtraction below cannot wrap.
    if (!range || !model) return std::nullopt;
    // A model past the range shows the range's last model.
    return std::uint32_t{range->first} + std::min<std::uint32_t>(*model, range->second - 1u);
}

std::optional<FileModel> file_model(const Ram& ram, std::uint32_t file) {
    for (const Sex sex : {Sex::male, Sex::female}) {
        for (std::uint8_t part = 0; part < 5; ++part) {
            const auto range = armor_model_range(ram, sex, part);
            if (range && range->first <= file && file < std::uint32_t{range->first} + range->second) {
                return FileModel{part, sex, true, static_cast<std::uint16_t>(file - range->first)};
            }
        }
    }
    for (const WeaponData& row : weapon_data()) {
        const auto range = weapon_model_range(ram, row.kind);
        if (range && range->first <= file && file < std::uint32_t{range->first} + range->second) {
            // Weapon ranges do not depend on sex; male only fills the field.
            return FileModel{row.kind, Sex::male, false, static_cast<std::uint16_t>(file - range->first)};
        }
    }
    return std::nullopt;
}

std::string pieces_with_model(const Ram& ram, std::uint8_t kind, Sex sex, bool armor, std::uint16_t model) {
    const EquipmentKind* k = equipment_kind(kind);
    if (k == nullptr) return {};
    const std::uint32_t n = std::min(max_examined_ids, text_count(ram, text_tables_base, k->text_table));
    std::string name;
    std::uint32_t more = 0;
    // Id 0 stands for no piece, so the scan starts at 1. Three named pieces with the model give
    // the first name and "and 2 more".
    for (std::uint32_t id = 1; id < n; ++id) {
        const auto piece = static_cast<std::uint16_t>(id);
        std::optional<std::uint16_t> m;
        if (armor) {
            // A piece this sex cannot wear does not count, even if its record names the model.
            if (wearable_by(ram, kind, piece, sex)) m = armor_model(ram, kind, piece, sex);
        } else {
            m = weapon_model(ram, kind, piece);
        }
        if (!m || *m != model) continue;
        if (name.empty()) {
            name = text_entry(ram, text_tables_base, k->text_table, id);
        } else {
            ++more;
        }
    }
    if (more == 0) return name;
    return name + " and " + std::to_string(more) + " more";
}

std::string describe_file(const Ram& ram, std::uint32_t file) {
    const auto fm = file_model(ram, file);
    if (!fm) return {};
    const std::string index = std::to_string(fm->index);
    if (fm->armor) {
        const std::string who = fm->sex == Sex::female ? "female" : "male";
        if (fm->index == 0) return "No armor, " + who;
        if (inner_wear_table(fm->kind) != 0) {
            // The file number does not tell the variant, so all four are tried before the range
            // index is looked up among the pieces.
            for (std::uint8_t variant = 0; variant < 4; ++variant) {
                const auto inner = inner_wear_model(ram, fm->kind, Look{fm->sex, variant});
                if (inner && *inner == fm->index) return "No armor (inner wear), " + who;
            }
        }
        std::string text = pieces_with_model(ram, fm->kind, fm->sex, true, fm->index);
        if (text.empty()) text = "Armor model " + index;
        return text + ", " + who;
    }
    std::string text = pieces_with_model(ram, fm->kind, Sex::male, false, fm->index);
    if (!text.empty()) return text;
    const EquipmentKind* k = equipment_kind(fm->kind);
    return std::string(k ? k->name : "Weapon") + " model " + index;
}

}  // namespace zorvik::game
