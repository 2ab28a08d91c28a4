// Lock-on on a synthetic quest: the monster table at 0x09C0D3C0 with the
// quest overlay loaded, picking, cycling, easing and letting go.
#include "profiles/zorvik/game/lock_on.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "feature_fixture.h"
#include "profiles/zorvik/game/camera_motion.h"
#include "profiles/zorvik/game/game_camera.h"

namespace {

using namespace zorvik::game::testing;
namespace camera = zorvik::camera;

// Where Quest writes the header of a loaded overlay: an identifying word, the header's own address
// at +8 and the file name at +0x20.
constexpr std::uint32_t overlay = 0x09A5A580;
constexpr std::uint32_t monsters = 0x09C20000;

// Gives each table slot a record of its own, 0x400 bytes apart, so log lines can be matched to
// slots: slot 5 is 0x09C20000 + 0x1400 = 0x09C21400.
std::uint32_t monster_address(std::uint32_t slot) { return monsters + slot * 0x400; }

// A guest with the quest overlay in place and no monsters yet. The lock itself is not held here
// but behind the free lock_on functions, so the constructor resets it; otherwise a lock or a
// pending tap would carry over from the test before.
struct Quest {
    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();

    Quest() {
        camera::lock_on_reset();
        memory.store32(overlay, 0x336F574D);
        memory.store32(overlay + 8, overlay);
        const char name[] = "game_task.ovl";
        // The bound is sizeof, so the terminating zero is stored too and the name ends where it
        // should.
        for (std::uint32_t i = 0; i < sizeof name; ++i) memory.store8(overlay + 0x20 + i, name[i]);
    }
    // Fills one table slot and the fields that targeting reads: health at 0x2E4, x and z at 0x40
    // and 0x48, and the preference flag 0x40 in the word at 0x27C. Adding to a slot already in use
    // overwrites its record, which is how the release test moves a monster.
    void add(std::uint32_t slot, float x, float z, bool preferred = false) {
        const std::uint32_t m = monster_address(slot);
        memory.store32(camera::monster_table_address + slot * 4, m);
        memory.store16(m + 0x2E4, 100);
        store_float(memory, m + 0x40, x);
        store_float(memory, m + 0x48, z);
        memory.store32(m + 0x27C, preferred ? 0x40 : 0);
    }
    // Clears only the table entry. The record keeps its health and position, so the empty slot
    // alone has to tell that the monster is gone.
    void remove(std::uint32_t slot) { memory.store32(camera::monster_table_address + slot * 4, 0); }
    // A camera at the origin looking along -z (yaw 0).
    std::optional<camera::LockOnAim> update(float turn = 0.0f, bool command = false) {
        camera::LockOnCamera c;
        c.turn = turn;
        c.command = command;
        c.fixed_pitch = true;
        return camera::lock_on_update(memory, c);
    }
};

// Places a monster by its angle from the view along -z. Positive angles lie to the left, as yaw
// counts them: 90 degrees at 1000 gives x = -1000, z = 0.
camera::LockMonster at(std::uint32_t slot, float degrees, float distance, bool preferred) {
    const float r = degrees / 57.29578f;
    return camera::LockMonster{monster_address(slot), slot, -std::sin(r) * distance, 0.0f, -std::cos(r) * distance,
                               preferred};
}

TEST(LockOnPick, AFirstLockPrefersFlagsThenViewThenDistance) {
    struct Case {
        const char* what;
        std::vector<camera::LockMonster> list;
        std::uint32_t picked_slot;
    };
    // Within the view the angle carries no weight, only the distance does; the 50 and 70 degree
    // rows enclose the edge of the view. Preference outranks both, even at 120 degrees and five
    // times the distance.
    const std::vector<Case> cases{
        {"50 degrees at 2000 beats straight ahead at 3000", {at(0, 0, 3000, true), at(1, 50, 2000, true)}, 1},
        {"70 degrees is out of view and loses", {at(0, 0, 3000, true), at(1, 70, 2000, true)}, 0},
        {"a preferred monster out of view beats one in view", {at(0, 0, 1000, false), at(1, 120, 5000, true)}, 1},
        {"equal distance and flags: the earlier slot", {at(3, 10, 1000, false), at(4, -10, 1000, false)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(camera::lock_on_pick(c.list, camera::Vec3{}, 0, std::nullopt, {}), monster_address(c.picked_slot));
    }
    EXPECT_EQ(camera::lock_on_pick({}, camera::Vec3{}, 0, std::nullopt, {}), std::nullopt);
}

TEST(LockOnPick, TapsCycleThroughTheSlotsAndThenLetGo) {
    Quest q;
    q.add(2, 0, -1000);
    q.add(5, 0, -800, true);
    q.add(7, 0, -900);
    Capture out(std::cout);
    // A tap only leaves a request. A first lock needs update(), which supplies the camera; once
    // locked, lock_on_frame alone carries out the next taps.
    camera::lock_on_tap();
    ASSERT_TRUE(q.update());  // the preferred one first
    EXPECT_EQ(camera::lock_on_status().monster, monster_address(5));
    // From slot 5 the round goes up to 7, then wraps to 2. With all three visited, the next tap
    // has nothing left to offer and lets go.
    for (const std::uint32_t slot : {7u, 2u}) {
        camera::lock_on_tap();
        camera::lock_on_frame(q.memory);
        EXPECT_EQ(camera::lock_on_status().monster, monster_address(slot));
    }
    camera::lock_on_tap();
    camera::lock_on_frame(q.memory);
    EXPECT_FALSE(camera::lock_on_status().locked);
    // A new lock starts a new round: the monsters of the last one are offered again.
    camera::lock_on_tap();
    ASSERT_TRUE(q.update());
    camera::lock_on_tap();
    camera::lock_on_frame(q.memory);
    EXPECT_EQ(camera::lock_on_status().monster, monster_address(7));
    EXPECT_EQ(out.text(),
              "[lockon] locked onto the monster at 0x9c21400\n"
              "[lockon] moved to the monster at 0x9c21c00\n"
              "[lockon] moved to the monster at 0x9c20800\n"
              "[lockon] let go of the monster at 0x9c20800\n"
              "[lockon] locked onto the monster at 0x9c21400\n"
              "[lockon] moved to the monster at 0x9c21c00\n");
    // Letting go by tapping is the player's own choice, so it is logged but leaves no note.
    EXPECT_EQ(camera::lock_on_take_note(), "");
}

TEST(LockOnMonsters, OnlyMonstersWithHealthLeftAreTargets) {
    struct Case {
        std::int16_t health;
        bool listed;
    };
    for (const Case c : {Case{100, true}, Case{1, true}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.health);
        Quest q;
        q.add(3, 0, -1000);
        // Health is a signed halfword: -1 is stored as 0xFFFF, and read as unsigned it would pass
        // for a living monster.
        q.memory.store16(monster_address(3) + 0x2E4, static_cast<std::uint16_t>(c.health));
        EXPECT_EQ(camera::lock_on_monsters(q.memory).size(), c.listed ? 1u : 0u);
    }
}

TEST(LockOnEase, SnapsCapsAndKeepsAMinimumStep) {
    struct Case {
        int difference;
        float weight;
        int moved;
    };
    // A full-weight step is a fifth of the difference: 10000 gives 2000 and 400 gives 80. A small
    // difference such as 40 is closed at once, and 200 at weight 0.1 would move so little that the
    // minimum of 48 applies. Weight 0 means no turn at all, so the minimum must not apply there.
    for (const Case c : {Case{40, 0.3f, 40}, Case{10000, 1.0f, 2000}, Case{400, 1.0f, 80}, Case{200, 0.1f, 48},
                         Case{-10000, 1.0f, -2000}, Case{5000, 0.0f, 0}}) {
        SCOPED_TRACE(c.difference);
        const std::uint16_t from = 0x4000;
        const auto to = static_cast<std::uint16_t>(from + c.difference);
        EXPECT_EQ(camera::yaw_difference(from, camera::lock_on_ease_yaw(from, to, c.weight, 0)), c.moved);
    }
    // Straight behind, already turning the other way: keep turning that way.
    EXPECT_EQ(camera::yaw_difference(0, camera::lock_on_ease_yaw(0, 0x7800, 1.0f, -1)), -2048);
}

TEST(LockOnRelease, TurningByHandLetsGoOnTheThirdFrameAndFarMonstersAreDropped) {
    Quest q;
    q.add(1, 0, -2000);
    camera::lock_on_tap();
    Capture out(std::cout);
    // The turns add up in a sum that keeps 0.7 of itself per frame: 3, then 3 x 0.7 + 3 = 5.1,
    // then 5.1 x 0.7 + 3 = 6.57.
    EXPECT_TRUE(q.update(3.0f));  // 3
    EXPECT_TRUE(q.update(3.0f));  // 5.1
    EXPECT_FALSE(q.update(3.0f));  // 6.57: over 6
    EXPECT_FALSE(camera::lock_on_status().locked);
    EXPECT_NE(out.text().find("[lockon] the player took the camera back (turned by hand)\n"), std::string::npos);

    q.add(1, 0, -7000);
    camera::lock_on_tap();
    EXPECT_FALSE(q.update());
    EXPECT_EQ(camera::lock_on_take_note(), "Lock-on: the monster is too far");
    EXPECT_NE(out.text().find("[lockon] let go of the monster at 0x9c20400: Lock-on: the monster is too far\n"),
              std::string::npos);

    // Near enough to hold but within 300: the lock holds without turning.
    q.add(1, 250, -10);
    // The monster is now about 250 away and nearly 88 degrees to the right, so any turn toward it
    // would show in the yaw checked below.
    camera::lock_on_tap();
    const auto aim = q.update();
    ASSERT_TRUE(aim);
    EXPECT_EQ(aim->yaw, 0);
    q.remove(1);
    // No camera is passed here: the emptied slot is noticed by the frame call alone.
    camera::lock_on_frame(q.memory);
    EXPECT_EQ(camera::lock_on_take_note(), "Lock-on: the monster is gone");
}

TEST(LockOnNotes, ATapWithoutAFollowCameraExpiresWithItsNote) {
    Quest q;
    Capture out(std::cout);
    camera::lock_on_tap();
    // The request outlives six frames without an update() and is dropped on the seventh. Since no
    // camera ever asked, the note speaks of the camera and not of missing monsters.
    for (int frame = 1; frame <= 6; ++frame) {
        camera::lock_on_frame(q.memory);
        EXPECT_TRUE(camera::lock_on_wanted()) << frame;
    }
    camera::lock_on_frame(q.memory);
    EXPECT_FALSE(camera::lock_on_wanted());
    EXPECT_EQ(camera::lock_on_take_note(), "Lock-on works in quests, with the camera following the hunter");
    EXPECT_EQ(out.text(), "[lockon] tap with no follow camera to turn\n");
    // Without the quest overlay there are no monsters at all.
    q.add(1, 0, -1000);
    // The monster stays in the table; one wrong letter in the overlay's name is enough for the
    // table not to be read as monsters.
    q.memory.store8(overlay + 0x20, 'x');
    EXPECT_TRUE(camera::lock_on_monsters(q.memory).empty());
    camera::lock_on_tap();
    EXPECT_FALSE(q.update());
    EXPECT_EQ(camera::lock_on_take_note(), "No monster in this area");
}

TEST(LockOnMarker, ProjectsTheMonsterIntoThePicture) {
    Quest q;
    q.add(1, 0, -1000);
    camera::lock_on_tap();
    ASSERT_TRUE(q.update());
    // View: identity; projection: w = -z, so the point straight ahead lands in the middle.
    for (int i = 0; i < 4; ++i) store_float(q.memory, camera::game_view_matrix_address + (i * 5) * 4, 1.0f);
    const std::uint32_t p = camera::game_projection_matrix_address;
    store_float(q.memory, p + 0 * 4, 1.0f);
    store_float(q.memory, p + 5 * 4, 1.0f);
    // Entry 11 is the fourth row of the third column, counted column by column. The marked point
    // (0, 100, -1000) thus gets w = 1000 and y = 100 / 1000 = 0.1, which is half of that, 0.05,
    // above the middle of the picture.
    store_float(q.memory, p + 11 * 4, -1.0f);
    const auto marker = camera::lock_on_marker(q.memory);
    ASSERT_TRUE(marker);
    EXPECT_FLOAT_EQ(marker->x, 0.5f);
    EXPECT_FLOAT_EQ(marker->y, 0.5f - 0.05f);  // 100 above the monster's feet, 1000 away
}

TEST(LockOnYawPath, TheYawPathTurnsTheGameCameraTowardTheMonster) {
    SettingsFolder folder;
    folder.settings().lock_on = true;
    folder.settings().analog_camera = true;
    Quest q;
    camera::game_camera_reset();
    constexpr std::uint32_t table = 0x09990000;
    // Index, table and preset in use must agree: with the last pointing elsewhere,
    // zorvik_follow_camera answers false.
    q.memory.store32(camera::preset_index_address, 1);
    q.memory.store32(camera::preset_table_field, table);
    q.memory.store32(camera::preset_in_use_field, camera::zorvik_preset_address(table, 1));
    q.add(1, -1000, 0);  // to the left: yaw +0x4000
    camera::lock_on_tap();
    camera::game_camera_frame(q.runtime);
    EXPECT_TRUE(camera::lock_on_status().locked);
    EXPECT_EQ(camera::zorvik_turn_buttons(), camera::button_left);
    // The eased step of 0.2 x 16384 = 3277 is capped at 2048; the game's own 1150 is part of it.
    EXPECT_EQ(q.memory.load16(camera::target_yaw_field), 2048 - 1150);
}

}  // namespace
