/*
 * Checks how the font list is built: folder texts become paths, folders are scanned into a sorted
 * list of faces, and start_catalog sets off a scan whose result is polled through catalog. The
 * folder scans work on temporary folders filled with real fonts and some files that are not fonts.
 * Environment variables, the font probes and the catalog's scan belong to the whole process, so
 * the tests that touch them depend on what ran earlier in it.
 */
#include "profiles/zorvik/hle/fonts/font_catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "tests/profiles/zorvik/hle/fonts/font_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {
namespace {

using fonts::CatalogFolder;
using fonts::FontChoice;
using vosk::testing::TempFolder;

// copy_file without options throws if the target exists, so a test has to give each copy a new
// path.
void copy_font(const std::string& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to);
}

// The pointers lead into `entries`, so that vector must outlive the result and stay unchanged.
// Names must match in full: "DejaVu Sans" does not find "DejaVu Sans Mono".
std::vector<const FontChoice*> named(const std::vector<FontChoice>& entries, const std::string& name) {
    std::vector<const FontChoice*> found;
    for (const FontChoice& e : entries) {
        if (e.name == name) found.push_back(&e);
    }
    return found;
}

// Expansion is a single pass: a variable whose value is itself a %name% leaves that text as it is.
// A variable set to nothing still counts, giving "/Fonts", while an unset one or a missing closing
// percent sign empties the whole text, so no half-expanded path comes out. Doubled slashes are
// kept.
TEST(FontCatalogTest, FolderTextsExpandHomeAndVariablesOnce) {
    setenv("HOME", "/home/player", 1);
    setenv("VOSK_TEST_FONTS", "/data", 1);
    setenv("VOSK_TEST_PERCENT", "%VOSK_TEST_FONTS%", 1);
    setenv("VOSK_TEST_EMPTY", "", 1);
    unsetenv("VOSK_TEST_UNSET");
    struct Case {
        std::string text, expanded;
    } cases[] = {
        {"~/.local/share/fonts", "/home/player/.local/share/fonts"},
        {"%VOSK_TEST_FONTS%/Fonts", "/data/Fonts"},
        {"%VOSK_TEST_FONTS%/a/%VOSK_TEST_FONTS%", "/data/a//data"},
        {"%VOSK_TEST_PERCENT%/x", "%VOSK_TEST_FONTS%/x"},
        {"%VOSK_TEST_EMPTY%/Fonts", "/Fonts"},
        {"%VOSK_TEST_UNSET%/Fonts", ""},
        {"/fonts/%VOSK_TEST_FONTS", ""},
        {"/usr/share/fonts", "/usr/share/fonts"},
    };
    for (const Case& c : cases) EXPECT_EQ(fonts::expand_folder_text(c.text), c.expanded) << c.text;
    // HOME stays unset for the rest of the process; a later test that needs it sets its own.
    unsetenv("HOME");
    EXPECT_EQ(fonts::expand_folder_text("~/fonts"), "");
}

// Eight files give three entries. The system copies of the first two faces drop out because the
// user folder has faces of the same name, even where the file names differ in case. The third
// comes from the system folder, as its user copy lies in a subfolder.
TEST(FontCatalogTest, UserFacesComeFirstAndWinOverSystemCopies) {
    TempFolder folder;
    const auto user = folder / "user";
    const auto system = folder / "system";
    copy_font(dejavu_sans, user / "DejaVuSans.ttf");
    copy_font(dejavu_oblique, user / "DejaVuSans-Oblique.TTF");
    copy_font(dejavu_sans, system / "DejaVuSans.ttf");
    copy_font(dejavu_oblique, system / "DejaVuSans-Oblique.ttf");
    copy_font(dejavu_mono, system / "DejaVuSansMono.otf");
    copy_font(dejavu_mono, user / "sub" / "DejaVuSansMono.ttf");  // user folders are not descended
    vosk::testing::write_test_file(system / "broken.ttf", std::string(300, 'x'));
    vosk::testing::write_test_file(system / "notes.txt", "not a font");

    // The absent folder sits between the two real ones to show that it neither ends the scan nor
    // adds an entry.
    const std::vector<FontChoice> entries =
        fonts::scan_font_folders({{user, true, false}, {folder / "absent", false, true}, {system, false, false}});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "DejaVu Sans");
    EXPECT_TRUE(entries[0].user);
    EXPECT_EQ(entries[0].path, (user / "DejaVuSans.ttf").string());
    EXPECT_EQ(entries[0].value, entries[0].path);
    EXPECT_EQ(entries[1].name, "DejaVu Sans Oblique");
    EXPECT_TRUE(entries[1].user);
    EXPECT_EQ(entries[2].name, "DejaVu Sans Mono");
    EXPECT_FALSE(entries[2].user);
    EXPECT_EQ(entries[2].path, (system / "DejaVuSansMono.otf").string());
    for (const FontChoice& e : entries) EXPECT_FALSE(e.japanese) << e.name;
}

// Face 0 is stored as the bare path and later faces with a suffix, so face 1 of cjk.ttc has a
// value ending in "cjk.ttc#1". The entries name the link and not the file it leads to.
TEST(FontCatalogTest, CollectionFacesCarryTheirIndex) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "user");
    const auto link = folder / "user" / "cjk.ttc";
    std::filesystem::create_symlink(noto_cjk, link);
    copy_font(dejavu_sans, folder / "user" / "zz.ttf");
    const std::vector<FontChoice> entries = fonts::scan_font_folders({{folder / "user", true, false}});
    ASSERT_GE(entries.size(), 3u);
    std::vector<bool> seen(entries.size(), false);
    for (const FontChoice& e : entries) {
        if (e.path != link.string()) continue;
        EXPECT_TRUE(e.japanese) << e.name;
        EXPECT_EQ(e.value, e.face == 0 ? e.path : e.path + "#" + std::to_string(e.face));
        // Guards the indexing below. The list also holds the Latin font, so it is longer than the
        // number of faces in the collection.
        ASSERT_LT(static_cast<std::size_t>(e.face), seen.size());
        EXPECT_FALSE(seen[e.face]);
        seen[e.face] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    // Japanese faces sort before the Latin-only one.
    EXPECT_EQ(entries.back().name, "DejaVu Sans");
}

TEST(FontCatalogTest, DataThatIsNoFontGivesNoFaces) {
    const std::string bytes = vosk::testing::read_test_file(dejavu_sans);
    // Makes sure the cut at 4096 bytes below really shortens the font.
    ASSERT_GT(bytes.size(), 4096u);
    // The length is given because the text contains zero bytes; without it the string would end
    // after "ttcf".
    std::string collection("ttcf\0\1\0\0\0\0\0\x40", 12);
    const std::string cases[] = {"", "ttcf", collection, std::string(12, '\0'), bytes.substr(0, 4096),
                                 bytes.substr(0, 200)};
    for (const std::string& data : cases) {
        EXPECT_TRUE(fonts::faces_in_font_data(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), "x.ttf",
                                              true)
                        .empty())
            << data.size();
    }
    // The same font uncut gives one face, so the empty results above come from the damaged data.
    EXPECT_EQ(fonts::faces_in_font_data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "x.ttf", false)
                  .size(),
              1u);
}

// Must be the first in its process to start the catalog, since it expects an unfinished list at
// first and a count of one scan at the end.
TEST(FontCatalogTest, TheScanRunsOnceAndListsTheUserFontAheadOfTheSystemCopy) {
    TempFolder folder;
    // Points folder texts that begin with ~ into the temporary folder, away from the fonts of
    // whoever runs the test.
    setenv("HOME", (folder / "home").c_str(), 1);
    // Static so that the lambda can use it without a capture, and because the probe stays
    // installed after this test returns.
    static std::filesystem::path data;
    data = folder / "data";
    fonts::font_probes().user_data_directory = [] { return data; };
    copy_font(dejavu_sans, data / "fonts" / "Mine.ttf");
    EXPECT_EQ(fonts::user_font_folder(), (data / "fonts").string());

    // Starts as true so that the check for false proves that catalog sets it.
    bool done = true;
    EXPECT_TRUE(fonts::catalog(done).empty());
    EXPECT_FALSE(done);
    fonts::start_catalog();
    fonts::start_catalog();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::vector<FontChoice> entries;
    while (!done && std::chrono::steady_clock::now() < give_up) {
        // The list is taken in the same call that reports the end of the scan, so the loop leaves
        // with the finished one.
        entries = fonts::catalog(done);
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done);
    // A start after the end must not scan again either: three calls, one scan.
    fonts::start_catalog();
    EXPECT_EQ(fonts::catalog_scans_started(), 1);

    const std::vector<const FontChoice*> sans = named(entries, "DejaVu Sans");
    // The user file is called Mine.ttf, so the system copy is recognised by its face name and not
    // by its file name.
    ASSERT_EQ(sans.size(), 1u);
    EXPECT_TRUE(sans[0]->user);
    EXPECT_EQ(sans[0]->path, (data / "fonts" / "Mine.ttf").string());
    EXPECT_EQ(&entries.front(), sans[0]);
    const std::vector<const FontChoice*> mono = named(entries, "DejaVu Sans Mono");
    ASSERT_EQ(mono.size(), 1u);
    EXPECT_FALSE(mono[0]->user);
    EXPECT_TRUE(named(entries, "DejaVu Sans Oblique").empty());
}

TEST(FontCatalogTest, UserFolderIsEmptyWithoutADataFolder) {
    // The first check measures the probe as this test finds it, so one left by an earlier test in
    // the same process would count.
    EXPECT_EQ(fonts::user_font_folder(), "");
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // exception must end as an empty folder and not reach the caller.
    fonts::font_probes().user_data_directory = []() -> std::filesystem::path { throw std::runtime_error("no folder"); };
    EXPECT_EQ(fonts::user_font_folder(), "");
}

}  // namespace
}  // namespace zorvik::testing
