/*
 * Writes guest memory directly in three ways: it holds a flag while the monster map is wanted,
 * cuts short the wait after a quest, and refills pouch stacks from the item box. The map and quest
 * steps need the game task loaded, while restock needs it absent and the box screen open. What
 * must survive between frames sits in one State object, which reset_map_conveniences clears.
 */
#include "profiles/zorvik/game/conveniences/map_conveniences.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/conveniences/loadouts.h"

namespace zorvik::camera {

namespace {

using u32 = std::uint32_t;

constexpr u32 hunter_object = 0x090AF180;
// The range ends exactly at monster_map_flag: 0x090AF180 + 1579 is one past 0x090AF7AA, so one
// range check covers the flag too.
constexpr u32 hunter_object_bytes = 1579;
constexpr u32 hunter_class = 0x089B6378;
constexpr u32 monster_map_flag = 0x090AF7AA;
constexpr u32 quest_wait = 0x09A02210;
constexpr u32 box_screen[4][2] = {{0x09B0AC38, 24}, {0x09B0AC40, 1}, {0x09995250, 1}, {0x09B154F8, 0}};

struct State {
    // True while our 255 may still stand in the flag, so switching off clears it once and then
    // leaves the game's value alone.
    bool monster_map_written = false;
    u32 select_frames = 0;
    bool test_read = false;
    std::optional<std::filesystem::path> test_file;
    std::uint64_t test_calls = 0;
    std::atomic<bool> test_request{false};
};

State& state() {
    static State s;
    return s;
}

bool box_screen_open(const kestle::GuestMemory& memory) {
    for (const auto& [address, value] : box_screen) {
        if (!memory.contains(address, 4) || memory.load32(address) != value) return false;
    }
    return true;
}

// Tops up stacks already in the pouch; empty slots stay empty. With a limit of 10 and 3 held, need
// is 7: box stacks of 5 and 4 give 5 and 2, so the first box slot is emptied and the second keeps
// 2.
std::string restock(kestle::GuestMemory& memory) {
    const u32 s = zorvik::game::hunter_save_data(memory);
    if (s == 0) return "Restock: no hunter is loaded";
    const u32 box = s + zorvik::game::item_box_offset;
    const u32 pouch = s + zorvik::game::pouch_offset;
    std::uint64_t moved = 0;
    std::vector<u32> not_full;
    for (u32 slot = 0; slot < zorvik::game::pouch_slots; ++slot) {
        const u32 item = memory.load16(pouch + 4 * slot);
        const auto count = static_cast<std::int16_t>(memory.load16(pouch + 4 * slot + 2));
        if (item < 1 || item > zorvik::game::last_item || count <= 0) continue;
        const int most = static_cast<int>(zorvik::game::pouch_limit(memory, item));
        int need = most - count;
        // A stack above its limit gives a negative need and is left as it is, not cut down.
        if (need <= 0) continue;
        for (u32 b = 0; b < zorvik::game::item_box_slots && need > 0; ++b) {
            const u32 at = box + 4 * b;
            const auto c = static_cast<std::int16_t>(memory.load16(at + 2));
            if (memory.load16(at) != item || c < 1) continue;
            const int take = std::min<int>(c, need);
            memory.store16(at + 2, static_cast<std::uint16_t>(c - take));
            // The item number goes with the last one taken, so no box slot names an item it has
            // none of.
            if (c - take == 0) memory.store16(at, 0);
            moved += static_cast<std::uint64_t>(take);
            need -= take;
        }
        memory.store16(pouch + 4 * slot + 2, static_cast<std::uint16_t>(most - need));
        if (need > 0) not_full.push_back(item);
    }
    const std::string suffix = not_full.empty() ? "" : "Not full: " + zorvik::game::item_names(memory, not_full);
    if (moved > 0) {
        return "Restocked " + std::to_string(moved) + (moved == 1 ? " item" : " items") +
               (suffix.empty() ? "" : ". " + suffix);
    }
    return not_full.empty() ? "Restock: the pouch is full already" : "Nothing to restock. " + suffix;
}

}  // namespace

void monster_map_frame(kestle::GuestMemory& memory, bool on) {
    State& s = state();
    const bool valid = game_task_loaded(memory) && memory.contains(hunter_object, hunter_object_bytes) &&
                       memory.load32(hunter_object) == hunter_class;
    if (on && valid) {
        memory.store8(monster_map_flag, 255);
        s.monster_map_written = true;
    } else if (s.monster_map_written) {
        // When the hunter object is gone the flag is not written, as its address may hold
        // something else by then.
        if (valid) memory.store8(monster_map_flag, 0);
        s.monster_map_written = false;
    }
}

void quest_skip_frame(kestle::GuestMemory& memory, bool enabled, bool select_held) {
    State& s = state();
    if (!(enabled && select_held)) {
        s.select_frames = 0;
        return;
    }
    ++s.select_frames;
    if (s.select_frames < 30 || !game_task_loaded(memory) || !memory.contains(quest_wait, 4)) return;
    const u32 left = memory.load32(quest_wait);
    // The wait is set to 1, which fails this check, so holding the button longer does not skip or
    // print again.
    if (left < 2 || left > 9000) return;
    memory.store32(quest_wait, 1);
    std::cout << "[quest] the wait after the quest was skipped with " << left << " frames left\n" << std::flush;
}

bool restock_offered(const kestle::GuestMemory& memory) {
    return game_code_matched() && !game_task_loaded(memory) && box_screen_open(memory);
}

std::string restock_frame(kestle::GuestMemory& memory, bool requested) {
    State& s = state();
    if (!s.test_read) {
        s.test_read = true;
        const std::filesystem::path file = environment_path("ZORVIK_TEST_RESTOCK");
        if (!file.empty()) s.test_file = file;
    }
    // The disk is touched on every 15th call, and remove gives true only if the file was there, so
    // one created file asks for one restock.
    if (s.test_file && ++s.test_calls % 15 == 0) {
        std::error_code error;
        if (std::filesystem::remove(*s.test_file, error)) s.test_request.store(true);
    }
    // Taken before the checks, so a request made while restock is not offered is dropped, not kept
    // for later.
    const bool test = s.test_request.exchange(false);
    if (!(test || requested) || !restock_offered(memory)) return {};
    return restock(memory);
}

void reset_map_conveniences() {
    State& s = state();
    s.monster_map_written = false;
    s.select_frames = 0;
    s.test_read = false;
    s.test_file.reset();
    s.test_calls = 0;
    s.test_request.store(false);
}

}  // namespace zorvik::camera
