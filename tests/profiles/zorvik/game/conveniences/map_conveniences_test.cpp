// Always map, monster map, quest skip and restock over a synthetic village.
#include "profiles/zorvik/game/conveniences/map_conveniences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/profiles/zorvik/game/conveniences/village_fixture.h"
#include "tests/runtime/runtime_internals.h"

namespace {

using zorvik::game::hook_testing::call_at;
using zorvik::game::hook_testing::live_settings;
using zorvik::game::hook_testing::unit_calls;
using zorvik::game::hook_testing::Village;
namespace camera = zorvik::camera;

TEST(AlwaysMap, TheTwoWordsInstallTheHook) {
    // The fixture alone is enough to have the hook in place: no frame call is needed before the
    // checks.
    Village v;
    EXPECT_TRUE(camera::game_code_matched());
    EXPECT_TRUE(camera::restock_offered(v.memory));
    EXPECT_EQ(kestle::RuntimeInspector(v.runtime).entry_name(0x08844604), "zorvik_has_map");
    kestle::AllegrexContext ctx;
    live_settings().always_map = true;
    // The counter is shared between tests, so it starts from 0 before it is compared.
    unit_calls() = 0;
    call_at(v.runtime, ctx, 0x08844604, 0x08850000);
    // With the setting on, the hook answers 1 and returns to the caller without running the game's
    // check.
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(ctx.pc, 0x08850000u);
    EXPECT_EQ(unit_calls(), 0);
    // Off: the game's own check runs, at once.
    live_settings().always_map = false;
    call_at(v.runtime, ctx, 0x08844604, 0x08850000);
    EXPECT_EQ(ctx.gpr[2], 0x600Du);
    EXPECT_EQ(unit_calls(), 1);
}

// The build is proven once per run, so a mismatch is looked at in a run of
// its own: silent, no hook, and neither restock nor loadouts offered.
TEST(AlwaysMap, AMismatchIsSilentAndOffersNoRestock) {
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit the match already proven by an earlier test in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can only report through its exit code: 0 when every condition holds, 1 otherwise.
    // The empty pattern matches any error output, so silence is checked inside the child.
    EXPECT_EXIT(
        {
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            Village other(false);
            const bool quiet = ::testing::internal::GetCapturedStdout().empty() &&
                               ::testing::internal::GetCapturedStderr().empty();
            const bool unhooked = kestle::RuntimeInspector(other.runtime).entry_name(0x08844604) ==
                                  std::optional<std::string>("recomp_unit_0010");
            const bool offered = camera::restock_offered(other.memory) || !camera::restock_frame(other.memory, true).empty();
            std::exit(quiet && unhooked && !camera::game_code_matched() && !offered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Restock, FillsThePouchFromTheBox) {
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> pouch;  // item, count, limit
        std::vector<std::array<int, 2>> box;    // item, count
        std::string note;
    };
    // A limit of 0 means 99. In the first case 3 of 10 leaves room for 7, taken as 4 from the
    // first stack and 3 from the second. In the last, 90 of 99 takes 9 of the 20 in the box.
    const std::vector<Case> cases{
        {"two box stacks", {{5, 3, 10}}, {{5, 4}, {5, 10}}, "Restocked 7 items"},
        {"full already", {{5, 10, 10}, {6, 99, 0}}, {{5, 4}}, "Restock: the pouch is full already"},
        {"not in the box", {{5, 3, 10}}, {{6, 4}}, "Nothing to restock. Not full: Item5"},
        {"one moved, one short", {{5, 9, 10}, {7, 1, 5}}, {{5, 4}}, "Restocked 1 item. Not full: Item7"},
        {"no limit of its own means 99", {{8, 90, 0}}, {{8, 20}}, "Restocked 9 items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Village v;
        for (std::size_t i = 0; i < c.pouch.size(); ++i) {
            v.put_pouch(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(c.pouch[i][0]),
                        static_cast<std::int16_t>(c.pouch[i][1]));
            // Limits belong to the item id, not to the pouch slot it lies in.
            v.limit(static_cast<std::uint32_t>(c.pouch[i][0]), static_cast<std::uint8_t>(c.pouch[i][2]));
        }
        for (std::size_t i = 0; i < c.box.size(); ++i) {
            v.put_box(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(c.box[i][0]),
                      static_cast<std::int16_t>(c.box[i][1]));
        }
        // Without a request the frame does nothing, so the pouch is still unfilled for the call
        // below.
        EXPECT_EQ(camera::restock_frame(v.memory, false), "");
        EXPECT_EQ(camera::restock_frame(v.memory, true), c.note);
    }
    Village v;
    v.put_pouch(0, 5, 3);
    v.limit(5, 10);
    v.put_box(0, 5, 4);
    v.put_box(1, 5, 10);
    camera::restock_frame(v.memory, true);
    // The emptied stack loses its item id as well as its count, which frees the slot; the second
    // stack goes from 10 to 7.
    EXPECT_EQ(v.box_at(0), (std::pair<std::uint16_t, std::int16_t>{0, 0}));
    EXPECT_EQ(v.box_at(1), (std::pair<std::uint16_t, std::int16_t>{5, 7}));
    EXPECT_EQ(v.pouch_at(0), (std::pair<std::uint16_t, std::int16_t>{5, 10}));
}

TEST(Restock, NeedsTheBoxScreenAndAHunter) {
    Village v;
    // A nonzero word here means that the box screen is not in use: restock is not offered and a
    // request gets no answer.
    v.memory.store32(0x09B154F8, 1);
    EXPECT_FALSE(camera::restock_offered(v.memory));
    EXPECT_EQ(camera::restock_frame(v.memory, true), "");
    v.memory.store32(0x09B154F8, 0);
    // With the screen back but a null save pointer, the request is answered with a message instead
    // of reading through the pointer.
    v.memory.store32(zorvik::game::save_data_pointer, 0);
    EXPECT_EQ(camera::restock_frame(v.memory, true), "Restock: no hunter is loaded");
    v.enter_quest();
    EXPECT_FALSE(camera::restock_offered(v.memory));
}

TEST(Restock, TheTestFileAsksForARestockWhenItCanBeDeleted) {
    const std::filesystem::path file = zorvik::game::hook_testing::test_data_folder() / "restock-now";
    zorvik::game::hook_testing::write_flag(file);
    setenv("ZORVIK_TEST_RESTOCK", file.c_str(), 1);
    Village v;  // reads the variable again at its first restock frame
    v.put_pouch(0, 5, 3);
    // No limit is set for item 5, so the 3 in the pouch can grow to 99 and take all 96.
    v.put_box(0, 5, 96);
    // The file is looked for on every fifteenth call, so the first fourteen do nothing and leave
    // it in place.
    for (int call = 1; call < 15; ++call) EXPECT_EQ(camera::restock_frame(v.memory, false), "") << call;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(camera::restock_frame(v.memory, false), "Restocked 96 items");
    // Deleting the file is what makes it a single request; one left in place would ask again
    // fifteen calls later.
    EXPECT_FALSE(std::filesystem::exists(file));
    // Nothing more to delete: no more test requests.
    for (int call = 1; call <= 15; ++call) EXPECT_EQ(camera::restock_frame(v.memory, false), "");
    // The variable goes first, then the reset, so that later tests don't keep the path read here.
    unsetenv("ZORVIK_TEST_RESTOCK");
    camera::reset_map_conveniences();
}

TEST(QuestSkip, SelectHeldForThirtyFramesEndsTheWait) {
    struct Case {
        std::uint32_t wait;
        std::uint32_t after;
    };
    // A wait of 2 to 9000 is cut to 1, not 0, so the game still counts down the last frame itself.
    // At 1 there is nothing to cut, and 9001 is out of range and left alone.
    for (const Case& c : {Case{9000, 1}, Case{2, 1}, Case{1, 1}, Case{9001, 9001}}) {
        SCOPED_TRACE(c.wait);
        Village v;
        v.enter_quest();
        v.memory.store32(0x09A02210, c.wait);
        testing::internal::CaptureStdout();
        // One frame short of the thirty, so the word must not have changed yet; the next call
        // completes the hold.
        for (int frame = 1; frame <= 29; ++frame) camera::quest_skip_frame(v.memory, true, true);
        EXPECT_EQ(v.memory.load32(0x09A02210), c.wait);
        camera::quest_skip_frame(v.memory, true, true);
        EXPECT_EQ(v.memory.load32(0x09A02210), c.after);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.wait != c.after ? "[quest] the wait after the quest was skipped with " +
                                               std::to_string(c.wait) + " frames left\n"
                                         : "");
    }
    // A frame without Select, or during ad hoc play, starts the count again.
    Village v;
    v.enter_quest();
    v.memory.store32(0x09A02210, 500);
    for (int frame = 1; frame <= 29; ++frame) camera::quest_skip_frame(v.memory, true, true);
    camera::quest_skip_frame(v.memory, false, true);
    for (int frame = 1; frame <= 29; ++frame) camera::quest_skip_frame(v.memory, true, true);
    // Select was held for 58 frames in all, but never for thirty in a row.
    EXPECT_EQ(v.memory.load32(0x09A02210), 500u);
}

TEST(MonsterMap, WritesInAQuestAndClearsOnce) {
    Village v;
    v.enter_quest();
    v.memory.store32(0x090AF180, 0x089B6378);
    camera::monster_map_frame(v.memory, true);
    // Switched on in a quest, the frame writes 255 to this byte; the first frame after switching
    // off puts it back to 0.
    EXPECT_EQ(v.memory.load8(0x090AF7AA), 255);
    camera::monster_map_frame(v.memory, false);
    EXPECT_EQ(v.memory.load8(0x090AF7AA), 0);
    v.memory.store8(0x090AF7AA, 7);  // the game's own value afterwards is left alone
    camera::monster_map_frame(v.memory, false);
    EXPECT_EQ(v.memory.load8(0x090AF7AA), 7);
    // Switched off outside the quest: remembered state cleared without a write.
    camera::monster_map_frame(v.memory, true);
    // A zero here takes the village out of the quest. The 9 stored next is a marker that any write
    // by the frame would destroy.
    v.memory.store32(0x09A5A580, 0);
    v.memory.store8(0x090AF7AA, 9);
    camera::monster_map_frame(v.memory, false);
    EXPECT_EQ(v.memory.load8(0x090AF7AA), 9);
    // Back in a quest, the marker still stands: the clearing was dropped outside the quest, not
    // put off until the next one.
    v.enter_quest();
    camera::monster_map_frame(v.memory, false);
    EXPECT_EQ(v.memory.load8(0x090AF7AA), 9);
}

}  // namespace
