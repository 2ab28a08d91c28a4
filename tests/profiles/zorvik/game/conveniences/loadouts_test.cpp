// Loadouts: loadouts.txt, saving from the pouch and loading from the box.
#include "profiles/zorvik/game/conveniences/loadouts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "tests/profiles/zorvik/game/conveniences/village_fixture.h"

namespace {

using namespace zorvik::game;
using zorvik::game::hook_testing::Village;
using Slot = std::pair<std::uint16_t, std::int16_t>;

// Reads in binary so that tabs and line ends compare byte for byte. A missing file gives an empty
// string.
std::string file_text() {
    std::ifstream in(loadouts_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Goes around the module, so a test calls it before its first use of a loadout; SetUp's reset
// makes that first use read the file. The stream closes on return, which puts the text on disk
// before anyone reads it.
void write_file(const std::string& text) {
    std::ofstream out(loadouts_path(), std::ios::binary | std::ios::trunc);
    out << text;
}

struct Loadouts : ::testing::Test {
    void SetUp() override {
        (void)zorvik::game::hook_testing::live_settings();
        std::filesystem::remove(loadouts_path());
        reset_loadouts();
    }
    void TearDown() override {
        // The fault hook is shared by the whole process. Clearing it here covers a test that stops
        // before its own clearing line.
        vosk::platform::set_atomic_write_fault({});
        std::filesystem::remove(loadouts_path());
        reset_loadouts();
    }
};

TEST_F(Loadouts, TheFileRoundTrips) {
    // A line is the name, a tab, the saved flag, a tab, then item:count pairs parted by commas.
    write_file("name\t1\t5:3,7:10\nSecond\t0\t\n\n\tjunk\n");
    EXPECT_EQ(loadout(0).name, "name");
    EXPECT_TRUE(loadout(0).saved);
    EXPECT_EQ(loadout(0).kinds(), 2);
    EXPECT_EQ(loadout(0).items[1].item, 7);
    EXPECT_EQ(loadout(0).items[1].count, 10);
    EXPECT_EQ(loadout(1).name, "Second");
    EXPECT_FALSE(loadout(1).saved);
    EXPECT_EQ(loadout(2).name, "Loadout 3");  // an empty line uses up its loadout
    EXPECT_EQ(loadout(3).name, "Loadout 4");  // a line that ends with its first tab
    // Renaming to the same name still writes the file, which now has four full lines with the
    // default names filled in.
    rename_loadout(1, "Second");
    EXPECT_EQ(file_text(), "name\t1\t5:3,7:10\nSecond\t0\t\nLoadout 3\t0\t\nLoadout 4\t0\t\n");
    // Drops what is in memory, so the checks below read what was written.
    reset_loadouts();
    EXPECT_EQ(loadout(0).name, "name");
    EXPECT_EQ(loadout(0).items[0].count, 3);
}

TEST_F(Loadouts, BadPiecesAndLinesAreSkipped) {
    // Only 12:4 survives: the others have item 0, an item number out of range, a count above 99, a
    // count of 0, a text item or no colon. The line without tabs still uses up the first loadout,
    // so A lands in the second.
    write_file("no tabs at all\nA\t1\t0:5,1400:1,5:100,5:0,x:1,9,12:4\n");
    EXPECT_EQ(loadout(0).name, "Loadout 1");
    EXPECT_FALSE(loadout(0).saved);
    EXPECT_EQ(loadout(0).kinds(), 0);
    EXPECT_EQ(loadout(1).kinds(), 1);
    EXPECT_EQ(loadout(1).items[0].item, 12);
}

TEST_F(Loadouts, RenamingKeepsOnlyUsableNames) {
    // Tabs and line ends are stripped because they part the file's fields and lines. Nothing is
    // left of this name, so the old one stays and no file is written.
    rename_loadout(2, "\t\n\r");
    EXPECT_EQ(loadout(2).name, "Loadout 3");
    EXPECT_FALSE(std::filesystem::exists(loadouts_path()));
    rename_loadout(4, "Far");
    EXPECT_FALSE(std::filesystem::exists(loadouts_path()));
    rename_loadout(2, "Big\tgame\n");
    EXPECT_EQ(loadout(2).name, "Biggame");
    // Reading clamps the index to 0 to 3, whereas rename_loadout ignores an index outside that
    // range.
    EXPECT_EQ(loadout(-3).name, "Loadout 1");
    EXPECT_EQ(loadout(9).name, "Loadout 4");
}

TEST_F(Loadouts, ASaveCapsCountsAndASaveAndLoadInOneFrameSavesOnly) {
    Village v;
    v.put_pouch(0, 5, 120);
    v.put_pouch(3, 7, 2);
    v.put_pouch(4, 1400, 2);  // not an item
    // The load is asked for first, yet the save wins whatever the order.
    request_load_loadout(0);
    request_save_loadout(0);
    EXPECT_EQ(loadouts_frame(v.memory), "Saved Loadout 1: 2 kinds of item");
    EXPECT_EQ(loadouts_frame(v.memory), "");  // the load was forgotten
    EXPECT_EQ(v.pouch_at(0), (Slot{5, 120}));  // the pouch is not changed by a save
    EXPECT_EQ(file_text(), "Loadout 1\t1\t5:99,7:2\nLoadout 2\t0\t\nLoadout 3\t0\t\nLoadout 4\t0\t\n");
}

TEST_F(Loadouts, ALoadEmptiesThePouchAndTakesFromTheBox) {
    write_file("Hunt\t1\t5:10,6:1,7:1,8:1,9:1,10:2\n");
    Village v;
    v.limit(5, 5);
    v.put_pouch(0, 20, 3);
    v.put_pouch(1, 21, 50);
    v.put_box(0, 21, 90);  // takes 9 of the 50, the rest goes to a free slot
    v.put_box(2, 5, 8);
    v.put_box(3, 10, 1);
    request_load_loadout(0);
    // Items 6 to 9 are not in the box and item 10 has 1 of the 2 wanted, so five kinds are short:
    // three are named, the other two counted.
    EXPECT_EQ(loadouts_frame(v.memory), "Loaded Hunt. Missing: Item6, Item7, Item8 and 2 more");
    EXPECT_EQ(v.pouch_at(0), (Slot{5, 5}));  // lowered to the pouch limit, not missing
    EXPECT_EQ(v.pouch_at(1), (Slot{10, 1}));
    EXPECT_EQ(v.pouch_at(2), (Slot{0, 0}));
    EXPECT_EQ(v.box_at(0), (Slot{21, 99}));
    EXPECT_EQ(v.box_at(1), (Slot{20, 3}));
    EXPECT_EQ(v.box_at(2), (Slot{5, 3}));
    EXPECT_EQ(v.box_at(3), (Slot{0, 0}));
    // The remaining 41 of item 21 went to slot 4, not slot 3, because slot 3 still held item 10:
    // the pouch is emptied before anything is taken from the box.
    EXPECT_EQ(v.box_at(4), (Slot{21, 41}));
}

TEST_F(Loadouts, RequestsNeedTheBoxScreen) {
    write_file("Hunt\t1\t5:1\nEmpty\t0\t\n");
    Village v;
    v.memory.store32(0x09B0AC38, 23);
    request_load_loadout(0);
    EXPECT_EQ(loadouts_frame(v.memory), "");
    v.memory.store32(0x09B0AC38, 24);
    EXPECT_EQ(loadouts_frame(v.memory), "");  // dropped, not kept for later
    request_load_loadout(1);
    EXPECT_EQ(loadouts_frame(v.memory), "Empty is empty: save it first");
    // An index past the last loadout is dropped without a message.
    request_load_loadout(7);
    EXPECT_EQ(loadouts_frame(v.memory), "");
}

TEST_F(Loadouts, AFullBoxStopsTheLoad) {
    write_file("Hunt\t1\t5:1\n");
    Village v;
    // Every slot holds a full stack of another item, so the pouch's item 5 has nowhere to go. The
    // load is refused before anything moves, and the pouch keeps its 4.
    for (std::uint32_t b = 0; b < 1000; ++b) v.put_box(b, 30, 99);
    v.put_pouch(0, 5, 4);
    request_load_loadout(0);
    EXPECT_EQ(loadouts_frame(v.memory), "The item box is full: Hunt was not loaded");
    EXPECT_EQ(v.pouch_at(0), (Slot{5, 4}));
}

TEST_F(Loadouts, AWriteKilledMidwayLeavesTheOldFileWhole) {
    write_file("Old\t1\t5:3\n");
    const std::string before = file_text();
    for (const char* step : {"write", "sync", "rename"}) {
        SCOPED_TRACE(step);
        // Returning false makes the named step fail, so each pass breaks the write at a different
        // point.
        vosk::platform::set_atomic_write_fault(
            [step](std::string_view s, const std::filesystem::path&) { return s != step; });
        rename_loadout(0, std::string("New ") + step);
        EXPECT_EQ(file_text(), before);
    }
    vosk::platform::set_atomic_write_fault({});
    rename_loadout(0, "Newest");
    EXPECT_EQ(file_text(), "Newest\t1\t5:3\nLoadout 2\t0\t\nLoadout 3\t0\t\nLoadout 4\t0\t\n");
    // The new text goes to a .part file that is then renamed over the old one; a finished write
    // leaves none behind.
    EXPECT_FALSE(std::filesystem::exists(loadouts_path().string() + ".part"));
}

}  // namespace
