/*
 * Writes a ready scene into guest memory in the constructor, so a test only changes the slots it
 * cares about before it calls the code under test. put_pouch and put_box write the same four-byte
 * slots that pouch_at and box_at read back, so seeded and resulting items compare directly.
 * enter_quest later switches the scene by rewriting the module words and name in place.
 */
#pragma once

// A synthetic village scene: the expected build's map check, the item box
// screen open, a hunter's save data with an item box and a pouch, the item
// data table's pouch limits and the item name text.

#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/loadouts.h"
#include "profiles/zorvik/game/conveniences/map_conveniences.h"
#include "tests/profiles/zorvik/game/conveniences/hook_fixture.h"

namespace zorvik::game::hook_testing {

struct Village {
    static constexpr std::uint32_t save = 0x09400000;
    static constexpr std::uint32_t box = save + item_box_offset;
    static constexpr std::uint32_t pouch = save + pouch_offset;

    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();

    explicit Village(bool matched = true) {
        (void)live_settings();
        // The map state lives outside this object, so it is reset before a new runtime is
        // prepared.
        camera::reset_map_conveniences();
        memory.store32(0x08844604, 0x27BDFFF0);
        // With matched false the word differs in its last bit, which gives the check a build it
        // does not expect. Both code words have to be in memory before prepare_always_map runs
        // below.
        memory.store32(0x08844638, matched ? 0x2405035F : 0x2405035E);
        runtime.register_function(0x08844604, fake_unit, "recomp_unit_0010");
        camera::prepare_always_map(runtime);
        memory.store32(0x09B0AC38, 24);
        memory.store32(0x09B0AC40, 1);
        memory.store32(0x09995250, 1);
        memory.store32(0x09B154F8, 0);
        memory.store32(save_data_pointer, save);
        // Names: a first string marked 0xFF at +0 and +3, then item 1, 2, ...
        std::uint32_t at = 0x089D15AB;
        // The address runs on through all the strings: these five bytes end at 0x089D15AF, so
        // "Item1" starts at 0x089D15B0 and, with its NUL, "Item2" at 0x089D15B6.
        for (std::uint8_t b : {0xFF, 0x20, 0x20, 0xFF, 0x00}) memory.store8(at++, b);
        for (int i = 1; i <= 40; ++i) {
            const std::string name = "Item" + std::to_string(i);
            for (char c : name) memory.store8(at++, static_cast<std::uint8_t>(c));
            memory.store8(at++, 0);
        }
    }
    // Table records are 24 bytes apart with the limit in byte 0x13: item 2 has it at 48 + 19 = 67
    // bytes into the table.
    void limit(std::uint32_t item, std::uint8_t most) { memory.store8(item_data_table + item * 24 + 0x13, most); }
    // A slot is the item and then a signed count, so slot 3 has its item at +12 and its count at
    // +14. A count of -1 is stored as 0xFFFF and pouch_at turns it back into -1. The slot number
    // is not checked.
    void put_pouch(std::uint32_t slot, std::uint16_t item, std::int16_t count) {
        memory.store16(pouch + 4 * slot, item);
        memory.store16(pouch + 4 * slot + 2, static_cast<std::uint16_t>(count));
    }
    void put_box(std::uint32_t slot, std::uint16_t item, std::int16_t count) {
        memory.store16(box + 4 * slot, item);
        memory.store16(box + 4 * slot + 2, static_cast<std::uint16_t>(count));
    }
    std::pair<std::uint16_t, std::int16_t> pouch_at(std::uint32_t slot) const {
        return {memory.load16(pouch + 4 * slot), static_cast<std::int16_t>(memory.load16(pouch + 4 * slot + 2))};
    }
    std::pair<std::uint16_t, std::int16_t> box_at(std::uint32_t slot) const {
        return {memory.load16(box + 4 * slot), static_cast<std::int16_t>(memory.load16(box + 4 * slot + 2))};
    }
    // Leaves the item box screen's words as the constructor set them; sizeof counts the NUL, so 14
    // bytes of name are stored.
    void enter_quest() {
        memory.store32(0x09A5A580, 0x336F574D);
        memory.store32(0x09A5A588, 0x09A5A580);
        const char name[] = "game_task.ovl";
        for (std::uint32_t i = 0; i < sizeof name; ++i) memory.store8(0x09A5A5A0 + i, name[i]);
    }
};

}  // namespace zorvik::game::hook_testing
