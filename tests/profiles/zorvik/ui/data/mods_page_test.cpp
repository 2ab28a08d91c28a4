// The Mods tab's list and details over a real mods folder and session.
#include <gtest/gtest.h>

#include "profiles/zorvik/mods/mods_layer.h"
#include "profiles/zorvik/ui/data/mods_texts.h"
#include "tests/profiles/zorvik/mods/disc_fixture.h"
#include "tests/profiles/zorvik/ui/data/mods_fixture.h"

namespace zorvik::ui::testing {
namespace {

// Checks the wording of the Mods tab and how its list and details react to keys, choices and
// changes on disk. The text tests pass hand-built mods and conflicts to the functions that word
// them; the others write mod folders, start a session and draw frames. A choice goes into the
// library first and takes effect with commit(), after which the rows and the restart row are
// looked at again. The last tests draw the tab without a session and expect the reason for it.
// Screen 0 is the list and 1 the details of the mod named in `selected`.
mods::Mod mod_with(std::vector<mods::FileChange> changes, std::size_t slots = 0, std::size_t members = 0) {
    mods::Mod mod;
    mod.id = "m";
    mod.name = "M";
    mod.type = "Files";
    mod.changes = std::move(changes);
    mod.slots.resize(slots);
    mod.pack.resize(members, "x");
    return mod;
}

// Puts the replaced files before the patched ones, and the summary names them in that order:
// changes(1, 1) gives 0600, then 0010. The ids count up in hexadecimal.
std::vector<mods::FileChange> changes(int replaced, int patched) {
    std::vector<mods::FileChange> list;
    for (int i = 0; i < replaced; ++i) list.push_back({0, static_cast<std::uint32_t>(0x600 + i), {}});
    for (int i = 0; i < patched; ++i) list.push_back({1, static_cast<std::uint32_t>(0x10 + i), {}});
    return list;
}

TEST(ModsTexts, ChangeSummaries) {
    mods::vrel::ModFolderFormat format;
    const mods::ModLibrary library(format);
    // Six ids are the most that are spelled out: with six the list is complete, with seven the
    // closing mark stands for the rest. The parts keep a fixed order of files, equipment and mods;
    // the number of equipment slots is not told, and a mod without changes gives an empty text.
    const struct {
        mods::Mod mod;
        const char* summary;
    } cases[] = {
        {mod_with(changes(8, 0)), "Replaces 8 files: 0600, 0601, 0602, 0603, 0604, 0605, \xE2\x80\xA6"},
        {mod_with(changes(6, 0)), "Replaces 6 files: 0600, 0601, 0602, 0603, 0604, 0605"},
        {mod_with(changes(7, 0)), "Replaces 7 files: 0600, 0601, 0602, 0603, 0604, 0605, \xE2\x80\xA6"},
        {mod_with(changes(0, 2)), "Patches 2 files: 0010, 0011"},
        {mod_with(changes(1, 1)), "Replaces 1 file, patches 1 file: 0600, 0010"},
        {mod_with({}, 2), "Replaces equipment you choose"},
        {mod_with(changes(1, 0), 1, 3), "Replaces 1 file, replaces equipment you choose, turns on 3 mods: 0600"},
        {mod_with({}, 0, 1), "Turns on 1 mod"},
        {mod_with({}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(change_summary(library, c.mod), c.summary);
}

TEST(ModsTexts, ConflictLines) {
    mods::vrel::ModFolderFormat format;
    const mods::ModLibrary library(format);  // no mod installed: names are the ids
    using C = mods::Resolution::Conflict;
    // A conflict holds the winner, the mods it beats and the patches laid on top. With an empty
    // winner only patches meet, and the sentence starts with them.
    const struct {
        C conflict;
        const char* text;
    } cases[] = {
        {C{1, "a", {"b", "c"}, {}}, "a wins, over b, over c"},
        {C{1, "a", {"b"}, {"p", "q"}}, "a wins, over b; patched by p, q on top of the replacement"},
        {C{1, "", {}, {"p", "q"}}, "Patched by p, q"},
    };
    for (const auto& c : cases) EXPECT_EQ(conflict_text(library, c.conflict), c.text);
}

using ModsList = ModsPageTest;

TEST_F(ModsList, RowValuesFollowTheChoiceTheProblemAndTheConflicts) {
    // a and b replace the same file, c a file of its own, and d has a problem, so the four rows
    // cover the cases of the value column.
    add_files_mod("a", {"0601"});
    add_files_mod("b", {"0601"});
    add_files_mod("c", {"0700"});
    add_ini_mod("d", "[MOD INFO]\nName=Broken\nType=Code\nAuthor=Someone\n");
    mods::ModSession& s = start();
    s.library.set_enabled("a", true);
    s.commit();
    // b collides with a only while both are on.
    auto row = [&](const char* id) {
        // Looked up anew on each call, because the position in the list becomes the number in the
        // label. The id has to be an installed one.
        const auto& all = s.library.mods();
        const auto at = std::find_if(all.begin(), all.end(), [&](const mods::Mod& m) { return m.id == id; });
        return mod_list_row(s.library, s.wanted, *at, static_cast<std::size_t>(at - all.begin()));
    };
    EXPECT_EQ(row("a").value, "On");
    EXPECT_EQ(row("b").value, "Off");
    s.library.set_enabled("b", true);
    s.commit();
    // Conflicts are counted by file, not by mod: two mods on 0601 make one conflict, shown in both
    // rows.
    ASSERT_EQ(s.wanted.conflicts.size(), 1u);
    EXPECT_EQ(row("a").value, "On, conflict");
    EXPECT_EQ(row("b").value, "On, conflict");
    EXPECT_EQ(row("c").value, "Off");
    s.library.set_enabled("c", true);
    s.commit();
    EXPECT_EQ(row("c").value, "On");
    // An enabled mod that collides, switched off again: plain "Off".
    s.library.set_enabled("b", false);
    s.commit();
    EXPECT_EQ(row("b").value, "Off");
    // The problem takes the place of "On" or "Off" in the row.
    EXPECT_EQ(row("d").value, "Cannot be used");
    EXPECT_EQ(row("d").description.rfind("Code by Someone. A code mod runs", 0), 0u) << row("d").description;
    EXPECT_EQ(row("c").description, "Files. Replaces 1 file: 0700");
    // Newly found mods are listed newest first; the label counts from 1.
    EXPECT_EQ(order().front(), "d");
    // ImGui does not draw what follows "##" but uses it for the row's identity, so mods with equal
    // names stay apart. With d first of four, a is number 4.
    EXPECT_EQ(row("d").label, "1. Broken##d");
    EXPECT_EQ(row("a").label, "4. a##a");

    // A mod that changes nothing: its description ends after the type.
    mods::Mod empty = mod_with({});
    // This mod is not in the library; the row is built from the mod and the index passed in.
    empty.author = "X";
    EXPECT_EQ(mod_list_row(s.library, s.wanted, empty, 4).description, "Files by X. ");
}

TEST_F(ModsList, EnvironmentOffDisablesTheMasterSwitchWithItsNote) {
    add_files_mod("a", {"0601"});
    // The name given here is the setting that turns mods off for the run; the page repeats it in
    // its notice and in the note of the switch.
    start("ZORVIK_NO_MODS");
    mods_page_state().focus_list = true;
    page();  // the focus lands on the first row
    const std::string text = shown();
    EXPECT_NE(text.find(squeezed("ZORVIK_NO_MODS is set: no mod applies this run.")), std::string::npos) << text;
    // The focus is on "Use mods", whose help line ends in the note; choosing
    // it changes nothing.
    const std::string& help = layer().description();
    ASSERT_EQ(help.rfind("Off: the game reads only its own files", 0), 0u) << help;
    // The help line and the note are joined by a line break, so the note is what follows the first
    // one.
    EXPECT_EQ(help.substr(help.find('\n') + 1), "Set by ZORVIK_NO_MODS");
    press(ImGuiKey_Enter);
    // The stored choice stays on while the environment keeps the mods off, so it would hold again
    // in a run without the variable.
    EXPECT_TRUE(session().library.enabled());
}

TEST_F(ModsList, TheMasterSwitchTogglesAndCommits) {
    add_files_mod("a", {"0601"});
    start();
    mods_page_state().focus_list = true;
    page();
    page();
    press(ImGuiKey_Enter);
    EXPECT_FALSE(session().library.enabled());
    // The switch is written to mods.ini at once, without a further step by the user.
    EXPECT_NE(vosk::testing::read_test_file(root / "mods.ini").find("enabled"), std::string::npos);
    const std::string text = shown();
    EXPECT_EQ(text.find("ZORVIK_NO_MODS"), std::string::npos);
    // Switching mods off leaves the installed ones in the list.
    EXPECT_NE(text.find(squeezed("Installed (1)")), std::string::npos);
}

TEST_F(ModsList, RestartNowShowsOnlyWhileTheServedFilesDiffer) {
    add_files_mod("a", {"0601"});
    // The session asks for this through its can_apply_live callback, so the commit below cannot
    // hand the change to the game and leaves a restart pending.
    live = false;  // the running game cannot take a change
    mods::ModSession& s = start();
    EXPECT_EQ(shown().find("Restartnow"), std::string::npos);
    s.library.set_enabled("a", true);
    s.commit();
    ASSERT_TRUE(s.restart_pending());
    mods_page_state().focus_list = true;
    page();
    EXPECT_NE(shown().find("Restartnow"), std::string::npos);
    // The first row is "Restart now" now.
    EXPECT_EQ(layer().description().rfind("Close the game and start it again", 0), 0u) << layer().description();
    // Showing the row requests nothing. After Enter the first take gives true and clears the
    // request, so the second gives false.
    EXPECT_FALSE(take_mods_restart_request());
    press(ImGuiKey_Enter);
    EXPECT_TRUE(take_mods_restart_request());
    EXPECT_FALSE(take_mods_restart_request());
    // Back to what is served: the row goes.
    s.library.set_enabled("a", false);
    // With the mod off again the choice matches what the game is already served, so there is
    // nothing left to restart for.
    s.commit();
    EXPECT_EQ(shown().find("Restartnow"), std::string::npos);
}

TEST_F(ModsList, ConflictsAndNoMods) {
    // The mods folder does not exist yet when the session starts. The notice goes on with the
    // folder's path, which differs in each run, so only its fixed part is searched for.
    EXPECT_NE(([&] {
                  start();
                  return shown();
              }())
                  .find(squeezed("No mods yet. Import one, or copy mod folders into ")),
              std::string::npos);
    add_files_mod("a", {"0601"});
    add_files_mod("b", {"0601p"});
    // The folders were added after start(), so the session learns of them only by this rescan.
    session().rescan();
    session().library.set_enabled("a", true);
    session().library.set_enabled("b", true);
    session().commit();
    const std::string text = shown();
    // A patch does not compete with a replacement of the same file: a wins and b is applied to its
    // result.
    EXPECT_NE(text.find(squeezed("0601 a wins; patched by b on top of the replacement")), std::string::npos) << text;
}

using ModDetails = ModsPageTest;

TEST_F(ModDetails, PrioritySteps) {
    // Three mods of equal rank listed by id.
    for (const char* id : {"a", "b", "c"}) add_files_mod(id, {"0601"});
    // Written before start(), which reads it. Without equal ranks on file the mods would count as
    // newly found and not come in the order of their ids.
    vosk::testing::write_test_file(root / "mods.ini", "[mod a]\nrank=0\n[mod b]\nrank=0\n[mod c]\nrank=0\n");
    start();
    using Ids = std::vector<std::string>;
    ASSERT_EQ(order(), (Ids{"a", "b", "c"}));
    auto open = [&](const char* id) {
        // The selection is set before the screen opens, since the details draw the mod it names.
        // Two frames bring the focus to the first row before the arrow key moves it.
        mods_page_state().selected = id;
        open_mods_screen(1);
        page();
        page();
        press(ImGuiKey_DownArrow);  // from "On" to "Priority"
        ASSERT_EQ(layer().description().rfind("Where two mods replace the same file", 0), 0u) << layer().description();
    };
    // The last mod, one step left: above every mod of its rank.
    open("c");
    EXPECT_NE(drawn_text().find("3of3"), std::string::npos);
    // One press takes c from 3 of 3 to 1 of 3, not to 2: a and b share its rank, and the step
    // passes the whole group.
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(order(), (Ids{"c", "a", "b"}));
    EXPECT_NE(drawn_text().find("1of3"), std::string::npos);
    // The first mod: a step left does nothing.
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(order(), (Ids{"c", "a", "b"}));
    // The last one: a step right does nothing.
    open("b");
    const auto ranks = [&] {
        std::vector<int> r;
        for (const std::string& id : order()) r.push_back(session().library.choice(id).rank);
        return r;
    };
    // The ranks are compared as well as the order, because a rank could move at the end of the
    // list without any mod changing its place.
    const std::vector<int> before = ranks();
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(order(), (Ids{"c", "a", "b"}));
    EXPECT_EQ(ranks(), before);
    // In the middle: trades places with the neighbour below.
    open("a");
    press(ImGuiKey_RightArrow);
    // From c, a, b the step right swaps a with b only; c, above both, stays where it is.
    EXPECT_EQ(order(), (Ids{"c", "b", "a"}));
}

TEST_F(ModDetails, AModWithAProblemCannotBeTurnedOn) {
    add_ini_mod("d", "[MOD INFO]\nName=Broken\nType=Code\n");
    start();
    mods_page_state().selected = "d";
    open_mods_screen(1);
    page();
    page();
    // The "On" row has the focus: its help is the problem, then the note.
    const std::string& help = layer().description();
    EXPECT_EQ(help.rfind("A code mod runs", 0), 0u) << help;
    EXPECT_EQ(help.substr(help.find('\n') + 1), "Cannot be used");
    press(ImGuiKey_Enter);
    // Enter on the blocked row leaves the stored choice off, so the mod stays off in the library
    // and not just on the screen.
    EXPECT_FALSE(session().library.choice("d").enabled);
}

TEST_F(ModDetails, LeavingFocusesThatModsRowAmongEqualNames) {
    // Both mods are called "Same", so the name cannot tell which row has the focus. The number of
    // files can: one for "first", two for "second".
    add_ini_mod("first", "[MOD INFO]\nName=Same\nType=File\nFiles=a.bin\nTarget=0601\nVersion=HD\n", {"a.bin"});
    add_ini_mod("second", "[MOD INFO]\nName=Same\nType=File\nFiles=a.bin;b.bin\nTarget=0601;0602\nVersion=HD\n",
                {"a.bin", "b.bin"});
    start();
    ASSERT_EQ(session().library.mods().size(), 2u);
    // A mod with a problem would show that problem as its description, and the check for its files
    // below would fail for the wrong reason.
    ASSERT_TRUE(session().library.find("second")->problem.empty()) << session().library.find("second")->problem;
    mods_page_state().selected = "second";
    open_mods_screen(1);
    page();
    page(true);  // back
    EXPECT_EQ(mods_page_state().screen, 0);
    page();
    page();
    EXPECT_NE(layer().description().find("Replaces 2 files: 0601, 0602"), std::string::npos) << layer().description();

    // The mod's folder goes: the details close by themselves.
    mods_page_state().selected = "first";
    open_mods_screen(1);
    page();
    std::filesystem::remove_all(mods_folder() / "first");
    session().rescan();
    // The selected id is no longer in the library after the rescan; the next frame of the details
    // notices and returns to the list.
    page();
    EXPECT_EQ(mods_page_state().screen, 0);
}

TEST_F(ModDetails, AboutRows) {
    add_files_mod("base", {"0100"});
    // "gone" and "lost" are not installed. The row of needed mods marks the missing one, the row
    // of the pack's mods does not, and the summary counts both pack entries, giving 2.
    add_ini_mod("pack", "[MOD INFO]\nName=Big pack\nType=Pack\nModList=base;gone\nDepends=base;lost\nAuthor=Ann\n");
    start();
    mods_page_state().selected = "pack";
    open_mods_screen(1);
    const std::string text = shown();
    for (const char* line : {"Mods in the pack base, gone", "Needs base, lost (not installed)", "Author Ann",
                             "Changes Turns on 2 mods"}) {
        EXPECT_NE(text.find(squeezed(line)), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("Madefor"), std::string::npos);
}

TEST_F(ModsList, WithoutASessionOnlyTheDiscNoticeShows) {
    // Drawn with frame() and mods_tab() directly, because page() would reach for the fixture's
    // session, which was never started here.
    frame([] { mods_tab(false); });
    EXPECT_EQ(drawn_text(), squeezed("Mods Mods need the game's disc image, which is not open."));
}

// A disc whose DATA.BIN directory cannot be read: the game reads the image,
// so the page gives the archive's reason, not a missing image.
TEST_F(ModsList, AnUnreadableArchiveIsNamedAsTheReason) {
    // Hides the fixture's folder of the same name, so the disc is built in a folder of its own.
    vosk::testing::TempFolder root;
    std::vector<std::uint8_t> junk(4 * 2048, 0);
    junk[0] = 0xFF;  // a directory larger than any the game has
    junk[1] = 0x7F;
    const std::unique_ptr<IsoImage> disc = vosk::testing::make_disc(root, junk);
    ::testing::internal::CaptureStderr();
    mods::layer::attach_disc(disc.get());
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The session asked for here is the layer's own, not the fixture's; an archive that cannot be
    // read leaves it null.
    ASSERT_EQ(mods::session(), nullptr) << log;
    frame([] { mods_tab(false); });
    // The layer was given a bare pointer, so it is detached before the disc is destroyed at the
    // end of the test, but only after the frame that has to show the reason.
    mods::layer::attach_disc(nullptr);
    EXPECT_NE(log.find("DATA.BIN's directory could not be read"), std::string::npos) << log;
    EXPECT_EQ(drawn_text(), squeezed("Mods Mods are off for this run: the directory of the game's archive "
                                     "(PSP_GAME/USRDIR/DATA.BIN on the disc image) could not be read. This build "
                                     "reads a plain, unenciphered archive; an enciphered or damaged one leaves mods "
                                     "off."));
}

}  // namespace
}  // namespace zorvik::ui::testing
