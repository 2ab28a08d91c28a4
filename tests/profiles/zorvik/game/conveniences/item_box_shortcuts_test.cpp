// The item box's shortcuts frame by frame: which prompts show, when square
// opens the loadouts screen, and which loadout a press asks for (seen in the
// note of the next loadouts frame).
#include "profiles/zorvik/game/conveniences/item_box_shortcuts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "profiles/zorvik/game/conveniences/loadouts.h"
#include "tests/profiles/zorvik/game/conveniences/village_fixture.h"

namespace {

using namespace zorvik::game;
using zorvik::game::hook_testing::Village;
using zorvik::input::button_l;
using zorvik::input::button_r;
using zorvik::input::button_square;
using zorvik::input::button_triangle;

// Gives each test a loadouts file with known contents. SetUp asks for the live settings first
// because that call points the data folder at a temporary directory, so the path written and
// removed here is the test's own.
struct ItemBox : ::testing::Test {
    void SetUp() override {
        (void)zorvik::game::hook_testing::live_settings();
        // Four slots in button order: L, R, left stick click, right stick click. Each line holds a
        // name, a number and an item list, split by tabs; Spare has no items, so a press of R gets
        // the "save it first" note and R has no prompt.
        std::ofstream(loadouts_path(), std::ios::trunc) << "Hunt\t1\t5:1\nSpare\t0\t\nTrip\t1\t5:2\nLast\t1\t5:3\n";
        reset_loadouts();
    }
    void TearDown() override {
        std::filesystem::remove(loadouts_path());
        reset_loadouts();
    }
};

// The fields are, in order, restock, loadouts and Xbox prompts, so this is both features on with
// the default stick names.
constexpr ItemBoxOptions both{true, true, false};

// One frame of the pad: the buttons, the stick clicks, the box open or not.
struct Step {
    // Buttons down during the frame, not newly pressed ones: a held button is repeated in each
    // step, and leaving it out means it was let go.
    std::uint32_t buttons = 0;
    // Bit 1 is the left stick's click, bit 2 the right one's.
    std::uint32_t clicks = 0;
    bool offered = true;
};

TEST_F(ItemBox, SquareOpensTheScreenWhenLetGoAndPressesAskForTheirLoadout) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool opens;          // in the last step
        const char* loaded;  // the note of the load asked for, "" for none
    };
    // Opening takes a press and a release with the box open throughout. When the box closes in the
    // second step the hold is dropped, so letting square go in the third opens nothing, and a
    // button already down when the box opens doesn't count as a press.
    const Case cases[] = {
        {"square tapped", {{button_square}, {0}}, true, ""},
        {"square held", {{button_square}, {button_square}}, false, ""},
        {"L while square is held, then square let go",
         {{button_square}, {button_square | button_l}, {0}},
         true,
         "Loaded Hunt"},
        {"the box closed while square is held", {{button_square}, {button_square, 0, false}, {0}}, false, ""},
        {"the box reopened with square still held", {{button_square}, {button_square, 0, false}, {button_square}, {0}}, false,
         ""},
        {"square pressed while the box was closed", {{button_square, 0, false}, {0}}, false, ""},
        {"R", {{button_r}}, false, "Spare is empty: save it first"},
        {"the left stick's click", {{0, 1}}, false, "Loaded Trip"},
        {"the right stick's click", {{0, 2}}, false, "Loaded Last"},
        {"R held from before the box opened", {{button_r, 0, false}, {button_r}}, false, ""},
        {"L with the box closed", {{button_l, 0, false}}, false, ""},
        {"L, then R in the next frame: the later one", {{button_l}, {button_l | button_r}}, false, "Spare is empty: save it first"},
        {"triangle, circle and the other buttons", {{button_triangle | 0x2000 | 0x4000 | 0x0400 | 0x0800}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Village v;
        ItemBoxShortcuts shortcuts;
        ItemBoxFrame last;
        // Only the last step's result is kept, but a load asked for in an earlier step stays
        // pending: with L pressed in step two and square let go in step three, the screen opens
        // and Hunt is still loaded.
        for (const Step& s : c.steps) last = shortcuts.frame(s.buttons, s.clicks, s.offered, both);
        EXPECT_EQ(last.open_loadouts, c.opens);
        // Searching back from position 0 can match only at the start, so this compares a prefix
        // and the note may go on after it.
        EXPECT_EQ(loadouts_frame(v.memory).rfind(c.loaded, 0), 0u);
        // The request was used up by the call before, so a second frame has no note.
        EXPECT_EQ(loadouts_frame(v.memory), "");
    }
}

TEST_F(ItemBox, SquarePressedAndLetGoInOneFrameOpensTheScreen) {
    ItemBoxShortcuts shortcuts;
    // Here the first mask holds presses and the second releases, unlike the held buttons given to
    // frame(), so a tap that begins and ends between two frames still counts.
    EXPECT_TRUE(shortcuts.edges(button_square, button_square, true, both).open_loadouts);
    EXPECT_FALSE(shortcuts.square_held);
    // A release without its press opens nothing.
    EXPECT_FALSE(shortcuts.edges(0, button_square, true, both).open_loadouts);
    // Without the loadouts switch square does nothing at all.
    EXPECT_FALSE(shortcuts.edges(button_square, button_square, true, {true, false, false}).open_loadouts);
}

TEST_F(ItemBox, TriangleRestocksOnlyWhenPressedWithRestockOn) {
    ItemBoxShortcuts shortcuts;
    EXPECT_TRUE(shortcuts.frame(button_triangle, 0, true, both).restock);
    EXPECT_FALSE(shortcuts.frame(button_triangle, 0, true, both).restock);  // still held
    // Triangle is let go between the checks so that the next one is a fresh press; otherwise it
    // would be refused as still held, whatever the switch or the box said.
    EXPECT_FALSE(shortcuts.frame(0, 0, true, both).restock);
    EXPECT_FALSE(shortcuts.frame(button_triangle, 0, true, {false, true, false}).restock);
    EXPECT_FALSE(shortcuts.frame(0, 0, true, both).restock);
    EXPECT_FALSE(shortcuts.frame(button_triangle, 0, false, both).restock);
}

TEST_F(ItemBox, ThePromptsNameTheButtonsAndTheLoadoutsInUse) {
    using Prompts = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        ItemBoxOptions options;
        bool offered;
        Prompts prompts;
    };
    // R is absent because its slot, Spare, is empty.
    const Prompts loadouts = {{"square", "Loadouts"}, {"L", "Hunt"}, {"L3", "Trip"}, {"R3", "Last"}};
    Prompts with_restock = {{"triangle", "Restock"}};
    with_restock.insert(with_restock.end(), loadouts.begin(), loadouts.end());
    const Case cases[] = {
        {"both switches", both, true, with_restock},
        {"restock alone", {true, false, false}, true, {{"triangle", "Restock"}}},
        {"loadouts alone", {false, true, false}, true, loadouts},
        {"Xbox prompts", {false, true, true}, true, {{"square", "Loadouts"}, {"L", "Hunt"}, {"LS", "Trip"}, {"RS", "Last"}}},
        {"the box closed", both, false, {}},
        {"both switches off", {false, false, true}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemBoxShortcuts shortcuts;
        Prompts got;
        for (const ItemBoxPrompt& p : shortcuts.frame(0, 0, c.offered, c.options).prompts) got.emplace_back(p.button, p.label);
        // Order counts in this comparison: restock comes first, then square, then the slots.
        EXPECT_EQ(got, c.prompts);
    }
}

}  // namespace
