// Game data readers over a fake guest memory with holes between its pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/zorvik/game/equipment_kinds.h"
#include "profiles/zorvik/game/game_texts.h"
#include "profiles/zorvik/game/hunter.h"
#include "profiles/zorvik/game/models.h"
#include "tests/profiles/zorvik/game/fake_ram.h"

namespace {

using namespace zorvik::game;
using zorvik::game::testing::FakeRam;

// Runs the readers over a small hand-made game in FakeRam and checks what they give for good,
// empty and broken data. Game maps four address ranges and fills in one name table, five chest
// records, the model ranges, inner wear and one weapon; everything outside those ranges is a hole.
// Tests build their own Game and then change single values to break one rule at a time. The
// readers go from a worn piece to its record, its model and its file number, and back from a file
// number to a description.
constexpr std::uint32_t B = text_tables_base;

// Writes a text table for `index` at `at`: offsets, terminator, texts.
void put_table(FakeRam& ram, std::int32_t index, const std::vector<std::string>& texts, std::uint32_t at,
               bool terminated = true) {
    // The slot holds the table's distance from B, not its address: table 31 at B + 0x1000 stores
    // 0x1000 at B + 124.
    ram.store32(B + static_cast<std::uint32_t>(index) * 4, at - B);
    const auto count = static_cast<std::uint32_t>(texts.size());
    // Text offsets count from the start of the table and begin behind the offsets and the
    // terminator. Five texts start at (5 + 1) * 4 = 24, so the empty first text is at 24 and
    // "Leather" at 25.
    std::uint32_t text_at = (count + 1) * 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        ram.store32(at + i * 4, text_at);
        // Runs one past the last character to write the closing zero.
        for (std::size_t c = 0; c <= texts[i].size(); ++c) {
            ram.store8(at + text_at + static_cast<std::uint32_t>(c), c < texts[i].size() ? texts[i][c] : 0);
        }
        text_at += static_cast<std::uint32_t>(texts[i].size()) + 1;
    }
    ram.store32(at + count * 4, terminated ? 0xFFFFFFFF : 0);
}

void put_name(FakeRam& ram, const std::vector<std::uint16_t>& units) {
    // Writes just the units given. A name shorter than 12 units needs its own 0 if an older,
    // longer name may still be there.
    for (std::size_t i = 0; i < units.size(); ++i) ram.store16(0x09F4FCAC + 2 * static_cast<std::uint32_t>(i), units[i]);
}

struct Game {
    FakeRam ram;
    Game() {
        ram.map(0x08A40000, 0x20000);   // text tables
        ram.map(0x08980000, 0x20000);   // armor and weapon records
        ram.map(0x089C0000, 0x30000);   // model ranges
        ram.map(0x09F4F000, 0x4000);    // the hunter
        // These are the chest names; the position in the list is the piece id used by the records
        // below.
        put_table(ram, 31, {"", "Leather", "Bone", "Iron", "Gold"}, B + 0x1000);
        const std::uint32_t chest = armor_data(0);
        // Each row holds the male model, the female model and a byte that limits who can wear the
        // piece. The 2 keeps Gold away from male hunters. Ids 1 to 3 share model 5 on purpose.
        const std::uint16_t models[][3] = {{0, 0, 0}, {5, 5, 1}, {5, 5, 1}, {5, 5, 1}, {9, 6, 2}};
        for (std::uint32_t id = 0; id < 5; ++id) {
            ram.store16(chest + id * 40, models[id][0]);
            ram.store16(chest + id * 40 + 2, models[id][1]);
            ram.store8(chest + id * 40 + 4, static_cast<std::uint8_t>(models[id][2]));
        }
        // Each number is the first file of a part, and the next number ends its range: male chest
        // files run from 100 to 199. The female list follows directly, 7 * 2 = 14 bytes later.
        for (std::uint32_t part = 0; part < 7; ++part) {
            ram.store16(0x089E892C + part * 2, static_cast<std::uint16_t>(100 + part * 100));
            ram.store16(0x089E892C + 14 + part * 2, static_cast<std::uint16_t>(1000 + part * 100));
        }
        ram.store32(0x089E8704, 0x089E8800);  // male chest inner wear
        ram.store32(0x089E8708, 0x089E8810);
        // Chest models 7 to 10, one for each variant 0 to 3.
        for (std::uint32_t v = 0; v < 4; ++v) ram.store16(0x089E8800 + v * 2, static_cast<std::uint16_t>(7 + v));
        ram.store16(0x089CD222 + 5 * 2, 2000);  // great swords: 30 models from 2000
        // The count is in the low 16 bits; the upper half is filled to prove that it is ignored.
        ram.store32(0x089CD1E4 + 5 * 4, 0xABCD0000u | 30);
        // Record 3, at 28 bytes a record, names model 45, beyond the 30 that exist.
        ram.store16(0x08997AA0 + 3 * 28, 45);
    }
    void load_hunter() {
        put_name(ram, {'R', 'e', 'n'});
        ram.store8(0x09F4FCC7, 0);
        ram.store8(0x09F4FCC9, 2);
    }
};

TEST(Readers, HunterNameForms) {
    Game g;
    EXPECT_FALSE(character_loaded(g.ram));
    EXPECT_FALSE(hunter_look(g.ram));
    EXPECT_FALSE(worn_armor(g.ram, 0));
    EXPECT_FALSE(carried_weapon(g.ram));

    // Full-width A, B, the ideographic space, a plain c, a kana.
    put_name(g.ram, {0xFF21, 0xFF22, 0x3000, 'c', 0x30A2, 0});
    // Full-width characters fold to ASCII by subtracting 0xFEE0 (0xFF21 becomes 0x41, A) and the
    // ideographic space becomes a blank. The kana stays and is encoded as UTF-8.
    EXPECT_EQ(hunter_name(g.ram), "AB c\xE3\x82\xA2");
    // Both ends of the full-width letters, and the code points beside them.
    put_name(g.ram, {0xFF00, 0xFF01, 0xFF5E, 0xFF5F, 0});
    EXPECT_EQ(hunter_name(g.ram), "\xEF\xBC\x80!~\xEF\xBD\x9F");
    // Fills all 12 units without a terminator, so the length limit alone has to end the name.
    put_name(g.ram, std::vector<std::uint16_t>(12, 'x'));
    g.ram.store16(0x09F4FCAC + 24, 'y');  // past the 12 units: never read
    EXPECT_EQ(hunter_name(g.ram), std::string(12, 'x'));
    EXPECT_TRUE(character_loaded(g.ram));
}

TEST(Readers, LookArmorAndWeaponSlots) {
    Game g;
    g.load_hunter();
    ASSERT_TRUE(hunter_look(g.ram));
    EXPECT_EQ(hunter_look(g.ram)->variant, 2);
    // Neither of the two valid sexes, so the whole look is refused.
    g.ram.store8(0x09F4FCC7, 2);
    EXPECT_FALSE(hunter_look(g.ram));
    EXPECT_EQ(worn_armor(g.ram, 1), (Piece{1, 0}));  // empty slot: nothing worn, not nothing known
    // Slots are 12 bytes apart: a byte that marks the slot as filled, the kind, then a 16-bit id.
    // The kind must match the slot asked for.
    g.ram.store8(0x09F4FCFC + 12, 1);
    g.ram.store8(0x09F4FCFC + 13, 2);  // a waist piece in the arms slot
    EXPECT_FALSE(worn_armor(g.ram, 1));
    g.ram.store8(0x09F4FCFC + 13, 1);
    g.ram.store16(0x09F4FCFC + 14, 44);
    EXPECT_EQ(worn_armor(g.ram, 1), (Piece{1, 44}));
    EXPECT_FALSE(worn_armor(g.ram, 5));
    // The weapon slot has the same layout as an armor slot.
    g.ram.store8(0x09F4FCE4, 1);
    g.ram.store8(0x09F4FCE5, 10);  // no kind 10
    EXPECT_FALSE(carried_weapon(g.ram));
    g.ram.store8(0x09F4FCE5, 5);
    g.ram.store16(0x09F4FCE6, 3);
    EXPECT_EQ(carried_weapon(g.ram), (Piece{5, 3}));
}

TEST(Readers, TextTables) {
    Game g;
    EXPECT_EQ(equipment_name(g.ram, 0, 2), "Bone");
    EXPECT_EQ(text_count(g.ram, B, 31), 5u);
    // Ids run from 0 to 4; one past the end gives an empty text.
    EXPECT_EQ(text_entry(g.ram, B, 31, 5), "");
    EXPECT_EQ(equipment_names(g.ram, 0), (std::vector<std::string>{"", "Leather", "Bone", "Iron", "Gold"}));
    EXPECT_TRUE(equipment_names(g.ram, 10).empty());
    EXPECT_FALSE(text_table_at(g.ram, B, -1));

    put_table(g.ram, 33, std::vector<std::string>(4096, "a"), B + 0x4000);
    EXPECT_EQ(text_count(g.ram, B, 33), 4096u);
    // A table over the limit is refused as a whole, not cut to 4096 texts.
    put_table(g.ram, 33, std::vector<std::string>(4097, "a"), B + 0x4000);  // one too many
    EXPECT_TRUE(text_table(g.ram, B, 33).empty());
    put_table(g.ram, 35, {"a", "b"}, B + 0x1800, false);  // no terminator
    EXPECT_TRUE(text_table(g.ram, B, 35).empty());
    g.ram.store32(B + 37 * 4, 0x1900);
    // One offset and the terminator already take 8 bytes, so no text can start at 6.
    g.ram.store32(B + 0x1900, 6);  // a first offset of 7 or less
    EXPECT_FALSE(text_table_at(g.ram, B, 37));

    // No zero within reach, so the 256-character limit must end the text.
    for (std::uint32_t i = 0; i < 300; ++i) g.ram.store8(B + 0x2000 + i, 'z');
    EXPECT_EQ(read_text(g.ram, B + 0x2000).size(), 256u);
    // A text running into a hole stops there.
    EXPECT_EQ(read_text(g.ram, 0x08A40000 + 0x20000 - 3), "");
}

TEST(Readers, KindsAndModPartWords) {
    // The numbers run from 0 to 17 with 10 left out, which makes 17 kinds. Kinds 0 to 4 are armor.
    EXPECT_EQ(equipment_kinds().size(), 17u);
    EXPECT_FALSE(is_weapon(10));
    EXPECT_FALSE(is_weapon(4));
    EXPECT_TRUE(is_armor(4));
    EXPECT_TRUE(is_weapon(17));
    EXPECT_EQ(std::string(equipment_kind(15)->name), "Bow");
    EXPECT_EQ(equipment_kind(10), nullptr);
    struct Case {
        const char* word;
        std::optional<std::uint8_t> kind;
    };
    // Case does not matter, but the whole word must match: neither a longer word nor a beginning
    // is accepted.
    const Case cases[] = {{"HMR", 7}, {"hmr", 7}, {"Body", 0}, {"head", 4}, {"LS", 12}, {"bow", 15}, {"HH", 17},
                          {"", std::nullopt}, {"HMRX", std::nullopt}, {"BO", std::nullopt}, {"ARM", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(kind_of_mod_part(c.word), c.kind) << c.word;
    for (const std::uint8_t kind : {9, 11, 13, 14}) {
        // Counts how many of the four words lead to this kind. Exactly one must, without the test
        // fixing which.
        int found = 0;
        // The words mod folders use for these classes ("EquipKV" and so on).
        for (const char* word : {"TRW", "TRV", "SAXE", "KV"}) found += kind_of_mod_part(word) == kind;
        EXPECT_EQ(found, 1) << int{kind};
    }
    EXPECT_EQ(std::string(sex_name(Sex::female)), "female");
    // A value outside the enum falls back to "male".
    EXPECT_EQ(std::string(sex_name(static_cast<Sex>(7))), "male");
}

TEST(Readers, ModelsAndDescriptions) {
    Game g;
    const Look male{Sex::male, 2};
    // The file is the start of the range plus the model: 100 + 5. The inner wear line below takes
    // entry 2 of the list, model 9, giving 109.
    EXPECT_EQ(model_file(g.ram, {0, 1}, male), 105u);
    EXPECT_EQ(model_file(g.ram, {0, 0}, male), 109u);             // inner wear, variant 2
    EXPECT_EQ(model_file(g.ram, {0, 0}, Look{Sex::male, 9}), 110u);  // variants above 3 show as 3
    EXPECT_EQ(model_file(g.ram, {5, 3}, male), 2029u);            // model 45 past 30: the last one
    EXPECT_FALSE(model_file(g.ram, {5, 5000}, male));             // record in a hole

    // The way back subtracts the start of the range: 1104 lies in the second female range, which
    // starts at 1100, so it is model 4.
    EXPECT_EQ(file_model(g.ram, 105), (FileModel{0, Sex::male, true, 5}));
    EXPECT_EQ(file_model(g.ram, 1104), (FileModel{1, Sex::female, true, 4}));
    EXPECT_EQ(file_model(g.ram, 2010), (FileModel{5, Sex::male, false, 10}));
    EXPECT_FALSE(file_model(g.ram, 5000));

    // Leather, Bone and Iron share the model; the first is named and the others are counted.
    EXPECT_EQ(pieces_with_model(g.ram, 0, Sex::male, true, 5), "Leather and 2 more");
    EXPECT_EQ(pieces_with_model(g.ram, 0, Sex::female, true, 6), "Gold");
    EXPECT_EQ(pieces_with_model(g.ram, 0, Sex::male, true, 9), "");  // Gold: not for a male hunter
    EXPECT_EQ(describe_file(g.ram, 105), "Leather and 2 more, male");
    EXPECT_EQ(describe_file(g.ram, 100), "No armor, male");
    // Model 8 is in no chest record but is in the inner wear list. Model 50 below is in neither
    // and gets only its number.
    EXPECT_EQ(describe_file(g.ram, 108), "No armor (inner wear), male");
    EXPECT_EQ(describe_file(g.ram, 150), "Armor model 50, male");
    EXPECT_EQ(describe_file(g.ram, 1006), "Gold, female");
    EXPECT_EQ(describe_file(g.ram, 2010), "Great Sword model 10");
    EXPECT_EQ(describe_file(g.ram, 5000), "");

    // Refused ranges: empty, reversed, longer than 512 models.
    g.ram.store16(0x089E892C + 2, 100);
    EXPECT_FALSE(armor_model_range(g.ram, Sex::male, 0));
    g.ram.store16(0x089E892C + 2, 700);
    EXPECT_FALSE(armor_model_range(g.ram, Sex::male, 0));
    // 612 - 100 is exactly 512, the longest range accepted; the 700 above gave 600.
    g.ram.store16(0x089E892C + 2, 612);
    EXPECT_EQ(armor_model_range(g.ram, Sex::male, 0), (ModelRange{100, 512}));
    // The low half is read as signed, so 0xFFFF is -1 and not 65535 models.
    g.ram.store32(0x089CD1E4 + 5 * 4, 0xFFFF);  // -1 models
    EXPECT_FALSE(weapon_model_range(g.ram, 5));
}

TEST(Readers, NoThrowOverHoles) {
    FakeRam empty;
    Game partial;
    partial.load_hunter();
    partial.ram.store32(B + 31 * 4, 0x7FFF0000);  // a table far outside every page
    partial.ram.store32(0x089E8704, 0x0A000000);  // inner wear pointing into a hole
    // One memory has no pages at all; the other has valid pages whose pointers lead outside them.
    for (FakeRam* ram : {&empty, &partial.ram}) {
        EXPECT_NO_THROW({
            (void)hunter_name(*ram);
            (void)hunter_look(*ram);
            for (std::uint8_t part = 0; part < 6; ++part) (void)worn_armor(*ram, part);
            (void)carried_weapon(*ram);
            for (const EquipmentKind& k : equipment_kinds()) {
                (void)equipment_names(*ram, k.kind);
                (void)pieces_with_model(*ram, k.kind, Sex::male, is_armor(k.kind), 5);
                (void)model_file(*ram, {k.kind, 1}, Look{});
            }
            for (std::uint32_t file : {0u, 100u, 105u, 108u, 2010u, 65535u}) (void)describe_file(*ram, file);
            (void)read_text(*ram, 0x08A40000);
        });
    }
    // A bad pointer must end in an empty result, not just in the absence of an exception.
    EXPECT_EQ(equipment_names(partial.ram, 0).size(), 0u);
    EXPECT_FALSE(model_file(partial.ram, {0, 0}, Look{}));
}

}  // namespace
