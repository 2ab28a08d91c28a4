#pragma once

// A male hunter wearing chest piece 2 ("Bone"), piece 3 ("Steel") in the
// equipment box (and an arms piece 5), nothing owned for the head, and the
// chest names; piece 4 is for female hunters only. The scene the layered
// armor offers are read from.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace zorvik::game::testing {

struct HunterScene {
    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();
    HunterScene() {
        constexpr std::uint32_t chest_records = 0x08985A7C;
        memory.store16(0x09F4FCAC, 'A');
        memory.store8(0x09F4FCC7, 0);
        memory.store8(0x09F4FCFC, 1);
        memory.store8(0x09F4FCFD, 0);
        memory.store16(0x09F4FCFE, 2);
        const std::uint8_t box[][3] = {{1, 0, 3}, {1, 1, 5}, {0, 0, 4}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            memory.store8(0x09F4FE14 + 12 * i, box[i][0]);
            memory.store8(0x09F4FE15 + 12 * i, box[i][1]);
            memory.store16(0x09F4FE16 + 12 * i, box[i][2]);
        }
        for (std::uint16_t id = 1; id <= 6; ++id) memory.store8(chest_records + 40u * id + 4, id == 4 ? 2 : 1);
        const std::vector<std::string> names{"", "Leather", "Bone", "Steel", "Silk", "Gold", ""};
        constexpr std::uint32_t base = 0x08A40640, table = 0x08A50000;
        memory.store32(base + 31 * 4, table - base);
        std::uint32_t text = static_cast<std::uint32_t>(names.size() + 1) * 4;
        for (std::uint32_t i = 0; i < names.size(); ++i) {
            memory.store32(table + 4 * i, text);
            for (char c : names[i]) memory.store8(table + text++, static_cast<std::uint8_t>(c));
            memory.store8(table + text++, 0);
        }
        memory.store32(table + 4 * static_cast<std::uint32_t>(names.size()), 0xFFFFFFFF);
    }
};

}  // namespace zorvik::game::testing
