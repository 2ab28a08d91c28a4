/*
 * Drives ModLibrary through its cycle: load_choices reads switches, ranks and slots from mods.ini,
 * scan lists the mod folders and fits them to those choices, and resolve turns the enabled mods
 * into the files and patches for each entry. The tests load before they scan, because scan ranks
 * unknown mods above the highest stored rank and switches off mods that have a problem. Setters
 * change the choices in memory, and save_choices writes them back. Most expectations rest on one
 * order: higher rank first, and the smaller id first among equals.
 */
#include "profiles/zorvik/mods/mod_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "profiles/zorvik/mods/mod_folder_format.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using zorvik::mods::ModLibrary;
using zorvik::mods::Resolution;
using zorvik::mods::vrel::ModFolderFormat;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

namespace {

// A mod folder that replaces (and patches) entries by the files-folder naming.
void loose_mod(const fs::path& mods, const std::string& id, const std::vector<std::string>& files) {
    // Each file holds its mod's id and its own name, such as "A 0005", so no two files have the
    // same content.
    for (const std::string& f : files) write_test_file(mods / id / f, id + " " + f);
}

// The body is appended to the shared [MOD INFO] section, so it consists of bare key lines. The
// only file besides mod.ini is a.bin, which is why the Files lists repeat it.
void ini_mod(const fs::path& mods, const std::string& id, const std::string& body) {
    write_test_file(mods / id / "mod.ini", "[MOD INFO]\nVersion=HD\n" + body);
    write_test_file(mods / id / "a.bin", "a");
}

// Gives the ids in the library's own order, highest rank first.
std::vector<std::string> order(const ModLibrary& library) {
    std::vector<std::string> ids;
    for (const auto& mod : library.mods()) ids.push_back(mod.id);
    return ids;
}

class Library : public ::testing::Test {
protected:
    TempFolder root;
    fs::path mods = root / "mods";
    fs::path ini = root / "data" / "mods.ini";
    ModFolderFormat format{0x8000};
    ModLibrary library{format};
};

TEST_F(Library, NewModsLandAboveEveryKnownOne) {
    for (const char* id : {"b", "a", "c"}) loose_mod(mods, id, {"0001"});
    // This and the next two lines are things a scan must pass over: a dot folder with a valid
    // file, a folder without any mod file, and a file lying directly in the mods folder.
    write_test_file(mods / ".hidden" / "0001", "x");
    write_test_file(mods / "not-a-mod" / "readme.txt", "x");
    write_test_file(mods / "0002", "a loose file is no mod folder");
    // The file does not exist yet, so the scan treats each mod as new.
    library.load_choices(ini);
    library.scan(mods);
    EXPECT_EQ(order(library), (std::vector<std::string>{"c", "b", "a"}));
    // New mods are ranked by name from 1 up: a=1, b=2, c=3. The list runs from the highest rank
    // down, hence c, b, a.
    for (int r = 1; const char* id : {"a", "b", "c"}) {
        EXPECT_FALSE(library.choice(id).enabled);
        EXPECT_EQ(library.choice(id).rank, r++);
    }
    loose_mod(mods, "aa", {"0001"});
    library.scan(mods);
    EXPECT_EQ(order(library), (std::vector<std::string>{"aa", "c", "b", "a"}));
    // By name "aa" belongs between a and b, but the ranks already given stay put, so it gets the
    // highest one plus one: 3 + 1 = 4.
    EXPECT_EQ(library.choice("aa").rank, 4);

    ModLibrary empty(format);
    // A missing folder gives an empty list, not an exception.
    empty.scan(root / "no-such-folder");
    EXPECT_TRUE(empty.mods().empty());
}

TEST_F(Library, HigherRankWinsAndPatchesApplyLowestFirst) {
    loose_mod(mods, "A", {"0005", "0006"});
    loose_mod(mods, "B", {"0005"});
    // A trailing P, in either case, makes the file a patch for that entry instead of a
    // replacement.
    loose_mod(mods, "C", {"0005P", "0006p"});
    loose_mod(mods, "D", {"0007", "0007p"});
    write_test_file(ini, "[mod A]\nenabled=1\nrank=2\n[mod B]\nenabled=1\nrank=1\n[mod C]\nenabled=1\nrank=3\n"
                         "[mod D]\nenabled=1\nrank=0\n");
    library.load_choices(ini);
    library.scan(mods);
    const Resolution r = library.resolve();
    EXPECT_EQ(r.files.at(5), (Resolution::Source{"A", mods / "A" / "0005"}));
    EXPECT_EQ(r.patches.at(5), (std::vector<Resolution::Source>{{"C", mods / "C" / "0005P"}}));
    // Entry 5 has A (rank 2) over B (rank 1) with C's patch on top. Entry 6 has A's file patched
    // by C, which counts as a conflict although no file was beaten.
    ASSERT_EQ(r.conflicts.size(), 2u);  // 7: D replaces and patches itself
    EXPECT_EQ(r.conflicts[0].entry, 5u);
    EXPECT_EQ(r.conflicts[0].winner, "A");
    EXPECT_EQ(r.conflicts[0].over, (std::vector<std::string>{"B"}));
    EXPECT_EQ(r.conflicts[0].patched_by, (std::vector<std::string>{"C"}));
    EXPECT_EQ(r.conflicts[1].entry, 6u);
    EXPECT_TRUE(r.conflicts[1].over.empty());
    EXPECT_TRUE(r.files.count(7) && r.patches.count(7));

    // Equal ranks: the byte-wise smaller id serves the entry.
    library.move("B", 1);  // B takes A's rank 2, A gets 1
    EXPECT_EQ(library.choice("B").rank, 2);
    EXPECT_EQ(library.choice("A").rank, 1);
    // resolve works from the ranks as they are now, so the swap changes the winner without another
    // scan.
    EXPECT_EQ(library.resolve().files.at(5).mod, "B");

    // The mods keep their own switches; the library's switch alone empties the result.
    library.set_library_enabled(false);
    EXPECT_TRUE(library.resolve().empty());
}

TEST_F(Library, EqualRanksFavourTheSmallerId) {
    loose_mod(mods, "zeta", {"0005"});
    loose_mod(mods, "alpha", {"0005"});
    // zeta comes first both on disk and in this file, so only the comparison of ids can put alpha
    // ahead.
    write_test_file(ini, "[mod zeta]\nenabled=1\nrank=4\n[mod alpha]\nenabled=1\nrank=4\n");
    library.load_choices(ini);
    library.scan(mods);
    const Resolution r = library.resolve();
    EXPECT_EQ(r.files.at(5).mod, "alpha");
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].winner, "alpha");
    EXPECT_EQ(r.conflicts[0].over, (std::vector<std::string>{"zeta"}));
}

TEST_F(Library, MoveSwapsRanksOrStepsPastAnEqualOne) {
    for (const char* id : {"a", "b", "c"}) loose_mod(mods, id, {"0001"});
    write_test_file(ini, "[mod a]\nrank=5\n[mod b]\nrank=5\n[mod c]\nrank=9\n");
    library.load_choices(ini);
    library.scan(mods);
    // c leads with 9; a and b share 5, so the smaller id comes first.
    ASSERT_EQ(order(library), (std::vector<std::string>{"c", "a", "b"}));
    library.move("c", 1);  // the top cannot move up
    library.move("b", -1);  // nor the last down
    // An unknown id is ignored.
    library.move("nobody", 1);
    EXPECT_EQ(order(library), (std::vector<std::string>{"c", "a", "b"}));
    // Swapping 5 with 5 would change nothing, so b takes 5 + 1 = 6 instead.
    library.move("b", 1);  // past an equal rank: one higher
    EXPECT_EQ(library.choice("b").rank, 6);
    EXPECT_EQ(order(library), (std::vector<std::string>{"c", "b", "a"}));
    // b has 6 and c has 9, so they trade: b ends on 9 and c on 6.
    library.move("b", 1);  // past a different rank: swapped
    EXPECT_EQ(order(library), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(library.choice("b").rank, 9);
    EXPECT_EQ(library.choice("c").rank, 6);
}

TEST_F(Library, RanksSaturateInsteadOfWrapping) {
    loose_mod(mods, "top", {"0001"});
    loose_mod(mods, "new", {"0001"});
    write_test_file(ini, "[mod top]\nrank=2147483647\n");
    library.load_choices(ini);
    library.scan(mods);
    // The highest known rank is already the largest 32-bit value. One more would overflow, so the
    // new mod shares that rank.
    EXPECT_EQ(library.choice("new").rank, 2147483647);
    // In the tie "new" is listed above "top", so this move has an equal rank to step past and no
    // higher number to use.
    library.move("top", 1);
    library.move("new", 1);
    EXPECT_EQ(library.choice("new").rank, 2147483647);
}

TEST_F(Library, OnlyZeroAndOneSwitch) {
    // Any other text leaves the default, which is on for the library and off for a mod. Blanks are
    // trimmed first, so " 1" counts as 1, but "01" does not.
    const struct {
        const char* general;
        const char* mod;
        bool library_on;
        bool mod_on;
    } cases[] = {
        {"0", "1", false, true}, {"no", "true", true, false}, {"false", "yes", true, false},
        {"off", "on", true, false}, {"", " 1", true, true}, {"00", "01", true, false},
    };
    for (const auto& c : cases) {
        // The section is written as MOD here and still read, so the case of that word does not
        // matter, while the case of an id does.
        write_test_file(ini, std::string("[general]\nenabled=") + c.general + "\n[MOD x]\nenabled=" + c.mod + "\n");
        // Each load starts from the defaults: the first case turns the library off, and "no" in
        // the second must find it on again.
        library.load_choices(ini);
        EXPECT_EQ(library.enabled(), c.library_on) << c.general;
        EXPECT_EQ(library.choice("x").enabled, c.mod_on) << c.mod;
    }
    // A missing file also clears the choices, so the x of the last case is gone.
    library.load_choices(root / "missing.ini");
    EXPECT_TRUE(library.enabled());
    EXPECT_TRUE(library.choices().empty());
}

TEST_F(Library, RanksAndSlotsRead) {
    // Leading digits are read and the rest dropped, so "7x" is 7. A number outside 32 bits becomes
    // 0 and is not clamped: 2147483648 gives 0, while -2147483648 just fits. That value is spelled
    // as a subtraction because 2147483648 is no int literal.
    const struct {
        const char* rank;
        std::int32_t value;
    } ranks[] = {{"7x", 7}, {"abc", 0}, {"-3", -3}, {" +12", 12}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
                 {"99999999999999999999", 0}, {"", 0}};
    for (const auto& r : ranks) {
        write_test_file(ini, std::string("[mod x]\nrank=") + r.rank + "\n");
        library.load_choices(ini);
        EXPECT_EQ(library.choice("x").rank, r.value) << r.rank;
    }
    // Slot values are hexadecimal, with or without 0x. Reading stops at the first missing key: x
    // lacks slot2, so its slot3 is not read and one slot remains. In y, the empty and the
    // unreadable value keep their places as unset slots, so 0x10 stays third.
    write_test_file(ini, "[mod x]\nslot1=002A\nslot3=0003\n[mod y]\nslot1=\nslot2=zz\nslot3=0x10\n");
    library.load_choices(ini);
    EXPECT_EQ(library.choice("x").slots, (std::vector<std::optional<std::uint32_t>>{0x2A}));
    EXPECT_EQ(library.choice("y").slots, (std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt, 0x10}));
}

TEST_F(Library, ChoicesRoundTripThroughModsIni) {
    // Five entries, one of them null, give this mod four slots.
    ini_mod(mods, "set", "Type=EquipSET\nFiles=a.bin;null;a.bin;a.bin;a.bin\n");
    // Written raw, this id would close its header early and open a second [general] section.
    loose_mod(mods, "weird]\n[general", {"0001"});
    // This id and the next differ only in case and must stay two separate choices.
    loose_mod(mods, "Case", {"0001"});
    loose_mod(mods, "case", {"0002"});
    library.load_choices(ini);
    library.scan(mods);
    library.set_enabled("case", true);
    library.set_enabled("set", true);
    library.set_slot("set", 2, 0x123);
    library.set_slot("ghost", 1, 0x10);  // a mod that is not installed keeps its choice
    library.set_enabled("weird]\n[general", true);
    library.set_library_enabled(true);
    std::string error;
    ASSERT_TRUE(library.save_choices(ini, error)) << error;
    EXPECT_FALSE(fs::exists(ini.string() + ".part"));
    const std::string text = vosk::testing::read_test_file(ini);
    const std::string head =
              "# Written by Project Vosk's Mods menu: which mods are on, and their order (a higher rank wins where\n"
              "# two mods change the same file). The mods themselves are folders in the mods folder.\n"
              "[general]\nenabled=1\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // By name the new mods rank Case=1, case=2, set=3. Keys count from 1 while set_slot counts
    // from 0, so index 2 is slot3, and 0x123 is padded to four digits. Unset slots are written
    // empty to hold their places.
    EXPECT_NE(text.find("\n[mod set]\nenabled=1\nrank=3\nslot1=\nslot2=\nslot3=0123\nslot4=\n"), std::string::npos);
    EXPECT_NE(text.find("\n[mod ghost]\nenabled=0\nrank=0\nslot1=\nslot2=0010\n"), std::string::npos);

    ModLibrary again(format);
    again.load_choices(ini);
    // The four installed mods and ghost.
    EXPECT_EQ(again.choices().size(), 5u);
    EXPECT_EQ(again.choice("Case").rank, library.choice("Case").rank);
    EXPECT_FALSE(again.choice("Case").enabled);
    EXPECT_TRUE(again.choice("case").enabled);
    EXPECT_TRUE(again.enabled());
    EXPECT_TRUE(again.choice("weird]\n[general").enabled);
    EXPECT_EQ(again.choice("set").slots, library.choice("set").slots);
    EXPECT_EQ(again.choice("ghost").slots, library.choice("ghost").slots);
    again.scan(mods);
    EXPECT_EQ(again.choice("set").slots.size(), 4u);  // one per slot of the mod
}

TEST_F(Library, AFailedSaveKeepsTheOldFileAndSaysWhy) {
    write_test_file(ini, "[general]\nenabled=0\n");
    std::string error;
    // The hook is asked before each step: true lets it go on, false makes it fail. Here only the
    // rename fails; the second hook below fails the write.
    vosk::platform::set_atomic_write_fault([](std::string_view step, const fs::path&) { return step != "rename"; });
    EXPECT_FALSE(library.save_choices(ini, error));
    EXPECT_EQ(error.rfind("cannot replace " + ini.string() + ": ", 0), 0u) << error;
    vosk::platform::set_atomic_write_fault([](std::string_view step, const fs::path&) { return step != "write"; });
    EXPECT_FALSE(library.save_choices(ini, error));
    EXPECT_EQ(error, "cannot write " + ini.string() + ".part");
    // The hook is set through a free function and this fixture has no TearDown, so it has to be
    // cleared here or later saves would fail as well.
    vosk::platform::set_atomic_write_fault(nullptr);
    EXPECT_EQ(vosk::testing::read_test_file(ini), "[general]\nenabled=0\n");
}

TEST_F(Library, SwitchingFollowsPacksAndNeeds) {
    // The two packs list each other, so switching one must stop at a pack it has already handled,
    // or it would never end.
    ini_mod(mods, "pack", "Type=Pack\nModList=m1;m2;other-pack\n");
    ini_mod(mods, "other-pack", "Type=Pack\nModList=pack\n");
    ini_mod(mods, "m1", "Type=File\nFiles=a.bin\nTarget=1\nDepends=base\n");
    ini_mod(mods, "m2", "Type=File\nFiles=a.bin\nTarget=2\n");
    ini_mod(mods, "base", "Type=File\nFiles=a.bin\nTarget=3\n");
    ini_mod(mods, "broken", "Type=Code\n");
    write_test_file(ini, "[mod broken]\nenabled=1\n");
    library.load_choices(ini);
    library.scan(mods);
    EXPECT_FALSE(library.choice("broken").enabled);  // a mod with a problem is off after a scan
    library.set_enabled("broken", true);
    EXPECT_FALSE(library.choice("broken").enabled);

    library.set_enabled("pack", true);
    // Switching on follows ModList to the other pack, m1 and m2, and then m1's Depends to base,
    // which neither pack lists.
    for (const char* id : {"pack", "other-pack", "m1", "m2", "base"}) EXPECT_TRUE(library.choice(id).enabled) << id;
    library.set_enabled("pack", false);
    for (const char* id : {"pack", "other-pack", "m1", "m2"}) EXPECT_FALSE(library.choice(id).enabled) << id;
    // Switching off follows ModList but not Depends, so base stays on.
    EXPECT_TRUE(library.choice("base").enabled);
    library.set_enabled("not-installed", true);
    // Unlike set_slot, set_enabled adds no choice for a mod that is not installed.
    EXPECT_EQ(library.choices().count("not-installed"), 0u);
}

TEST_F(Library, SlotChoicesBecomeReplacements) {
    ini_mod(mods, "set", "Type=EquipSET\nFiles=a.bin;null;a.bin;a.bin;a.bin\n");
    library.load_choices(ini);
    library.scan(mods);
    library.set_enabled("set", true);
    library.set_slot("set", 0, 0x300);
    library.set_slot("set", 3, 0x301);
    library.set_slot("set", 9, 0x302);  // beyond the mod's slots: not used
    const Resolution r = library.resolve();
    // Slots 0 and 3 give one replacement each, keyed by the chosen value. The unset slots 1 and 2
    // add nothing.
    EXPECT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files.at(0x300).file, mods / "set" / "a.bin");
    EXPECT_EQ(r.files.count(0x301), 1u);
}

TEST_F(Library, AModReachingOutsideItsFolderNeverTakesPart) {
    write_test_file(root / "secret.bin", "secret");
    // From mods/escape this path leads to the secret.bin written above. The file exists, so the
    // mod is turned down for where the file lies.
    ini_mod(mods, "escape", "Type=File\nFiles=../../secret.bin\nTarget=1\n");
    ini_mod(mods, "absolute", "Type=File\nFiles=" + (root / "secret.bin").string() + "\nTarget=1\n");
    ini_mod(mods, "link", "Type=File\nFiles=s.bin\nTarget=1\n");
    // Here the listed name stays inside the mod's folder and only the link's target is outside.
    fs::create_symlink(root / "secret.bin", mods / "link" / "s.bin");
    // All three are stored as on, so the empty result below is due to their problems and not to a
    // switch.
    write_test_file(ini, "[mod escape]\nenabled=1\n[mod absolute]\nenabled=1\n[mod link]\nenabled=1\n");
    library.load_choices(ini);
    library.scan(mods);
    ASSERT_EQ(library.mods().size(), 3u);
    for (const auto& mod : library.mods()) EXPECT_NE(mod.problem.find("is missing from the folder"), std::string::npos);
    EXPECT_TRUE(library.resolve().empty());
}

TEST_F(Library, ALinkedModFolderIsSkippedWithALine) {
    // Whatever the link points at, a mod folder outside the mods folder, a
    // folder that is no mod, or nothing, it is never listed.
    loose_mod(root / "outside", "elsewhere", {"0001"});
    loose_mod(mods, "real", {"0002"});
    fs::create_directory_symlink(root / "outside" / "elsewhere", mods / "linked");
    fs::create_directory_symlink(root / "outside", mods / "to-a-folder");
    fs::create_directory_symlink(root / "nowhere", mods / "dangling");
    // The name holds an escape and a bell character, which must come out as the visible text \x1B
    // and \x07.
    fs::create_directory_symlink(root / "outside", mods / "to\x1b[2J\a");
    // A stored choice that is on and ranked high must not bring the linked folder into the list.
    write_test_file(ini, "[mod linked]\nenabled=1\nrank=9\n");
    library.load_choices(ini);
    testing::internal::CaptureStderr();
    library.scan(mods);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(order(library), (std::vector<std::string>{"real"}));
    EXPECT_EQ(library.find("linked"), nullptr);
    EXPECT_TRUE(library.resolve().files.empty());
    // The name's control characters are shown, not sent.
    for (const char* name : {"linked", "to-a-folder", "to\\x1B[2J\\x07"})
        EXPECT_NE(lines.find(std::string("[mods] skipped the mod folder ") + name + ": it is a link"), std::string::npos)
            << lines;
    // A link that leads nowhere is passed over without a line.
    EXPECT_EQ(lines.find("dangling"), std::string::npos) << lines;
    // The real mod still lands above the stored rank of the linked one.
    EXPECT_EQ(library.choice("real").rank, 10);
}

TEST(ModIdEscape, AnyIdRoundTrips) {
    // "%41" shows why the percent sign needs escaping too: left as it is, it would be read back as
    // "A".
    for (const std::string id : {"plain", "a]b", "[x]", "line\nbreak", "100%", " edge ", "tab\tin", "%41"}) {
        const std::string escaped = zorvik::mods::escape_mod_id(id);
        // An escaped id has to fit in a one-line section header, so brackets and line breaks may
        // not remain in it.
        EXPECT_EQ(escaped.find_first_of("]\n\r["), std::string::npos) << escaped;
        EXPECT_EQ(zorvik::mods::unescape_mod_id(escaped), id);
    }
    EXPECT_EQ(zorvik::mods::escape_mod_id("My Mod"), "My Mod");
}

}  // namespace
