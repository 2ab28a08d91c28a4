// The texture pack import on headless frames with real packs in a temporary
// data folder and a scripted renderer: what the review offers and in which
// colour, that installation waits for the renderer to let go of the pack,
// and what the result says when the old pack could not be put back.
#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_copy.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/texture_pack_import.h"
#include "profiles/zorvik/ui/data/texture_pack_page.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"
#include "tests/support/no_new_threads.h"
#include "tests/support/temp_folder.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;
using texture_import::ImportScreen;
using texture_import::import_state;
using vosk::testing::read_test_file;
using vosk::testing::write_test_file;

// Writes a pack of two keys, one of them for an image in a subfolder, so a copy has to carry
// folders along. The tag goes into the image bytes: after an installation, reading a.png tells
// "old" from "new".
void make_pack(const fs::path& folder, const std::string& tag) {
    write_test_file(folder / "textures.ini",
                    "[options]\nhash = xxh64\n[hashes]\n0000000000000101000000a1 = a.png\n"
                    "0000000000000101000000a2 = deep/b.png\n");
    write_test_file(folder / "a.png", "image a " + tag);
    write_test_file(folder / "deep" / "b.png", "image b " + tag);
}

// Puts a recording renderer behind the import. The link's callbacks append to calls_, so a test
// can compare the exact order of requests, and held_ is the test's own switch for whether the pack
// has been let go. Settings, link and import state are shared by the whole process, so TearDown
// has to put them back for the next test.
class TexturePackPageTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Saved before the first change, since the whole settings object is written back in
        // TearDown.
        saved_ = settings::current();
        settings::current().texture_pack_folder.clear();
        TexturePackLink& link = texture_pack_link();
        // The callbacks capture this fixture; TearDown must reset the link before the fixture is
        // destroyed, or they would point at a dead object.
        link.textures_root = [this] { return root_; };
        link.set_texture_pack = [this](bool on) { calls_.push_back(on ? "on" : "off"); };
        link.reload_texture_pack = [this] { calls_.push_back("reload"); };
        link.hold_texture_pack = [this](bool hold) { calls_.push_back(hold ? "hold" : "release"); };
        // Stays false until a test sets held_, which keeps the installation waiting for as many
        // frames as the test wants.
        link.texture_pack_held = [this] { return held_; };
        link.texture_pack_status = [] { return std::string("2 textures"); };
        ::unsetenv("ZORVIK_TEXTURE_PACK");
    }
    void TearDown() override {
        // Closes the import first, while the link and the folders it may still use are there. The
        // fault is cleared here as well, because a failed ASSERT leaves a test before its own
        // clearing line.
        texture_import::close_import();
        texture_import::import_state().rows_focus = false;
        gpu::set_texture_pack_rename_fault(nullptr);
        reset_texture_pack_link();
        settings::current() = saved_;
        WidgetTest::TearDown();
    }
    // One menu frame of the Video page's share.
    void draw(bool back = false) {
        // The tick runs before the drawing, so a result that arrived from a thread shows in the
        // same frame. The rows are drawn only when the import screen reports that it drew nothing.
        frame([back] {
            texture_pack_import_tick();
            if (!texture_pack_import_screen(back)) texture_pack_rows();
        });
    }
    // Draws the same content as draw(), without Back, while the key goes down and up. The
    // navigation cursor is switched on first, as the keys act on the focused row.
    void press(ImGuiKey key) {
        ImGui::SetNavCursorVisible(true);
        press_key(key, [] {
            texture_pack_import_tick();
            if (!texture_pack_import_screen(false)) texture_pack_rows();
        });
    }
    // Frames until `done` holds; the check and the copy run on threads.
    void frames_until(const std::function<bool()>& done) {
        // Twenty seconds bound a check or copy that hangs. ASSERT_LT returns from this helper
        // only, so the calling test goes on and its own expectations then fail too.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "timed out";
            draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Checks a folder and waits for the review. The two frames after it let the focus settle on a
    // row, so that description() and Enter refer to that row.
    void review(const fs::path& folder) {
        texture_import::start_check(folder);
        frames_until([] { return import_state().screen == ImportScreen::review; });
        draw();
        draw();
    }
    std::string description() const { return Layer::get().description(); }

    // The order of these members matters: root_ is built from work_ and installed_ from root_, and
    // members are initialised in the order they are declared.
    vosk::testing::TempFolder work_{"vosk-texpack-page"};
    fs::path root_ = work_.path() / "textures";
    fs::path installed_ = root_ / "TQRZ04172";
    std::vector<std::string> calls_;
    bool held_ = false;
    settings::Settings saved_;
};

TEST_F(TexturePackPageTest, ReplacingAnInstalledPackIsOfferedInTheAccentColour) {
    struct Case {
        bool installed;
        const char* label;
        ImU32 colour;
        const char* description_end;
    };
    // The same pack is reviewed twice. With an old pack installed the copy row must warn by its
    // colour and its label; with none it is an ordinary row whose description ends with the free
    // space.
    const Case cases[] = {
        {true, "Copy and replace", data_colours::accent,
         " The pack there now moves to textures/.backup; nothing is deleted."},
        {false, "Copy into Project Vosk's data folder", data_colours::normal, " free)."},
    };
    make_pack(work_.path() / "new", "new");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the backups along with the installed pack, so the second case starts with
        // nothing to replace.
        fs::remove_all(root_);
        if (c.installed) make_pack(installed_, "old");
        review(work_.path() / "new");
        // Drawn text is compared with the spaces taken out, hence squeezed() around the label.
        EXPECT_NE(drawn_text(c.colour).find(squeezed(c.label)), std::string::npos) << drawn_text();
        // The copy row takes the focus and says what it copies where.
        EXPECT_EQ(description().rfind("Copies ", 0), 0u) << description();
        EXPECT_TRUE(description().ends_with(c.description_end)) << description();
        texture_import::close_import();
    }
}

TEST_F(TexturePackPageTest, TheInstalledPackItselfCanBeNeitherCopiedNorUsedInPlace) {
    // The source is the installed folder itself. Copying it would mean replacing a pack with
    // itself, so both rows are refused, each with its own reason.
    make_pack(installed_, "old");
    review(installed_);
    // Both rows are off; the focus is on the in-place row.
    EXPECT_EQ(description(), "This pack is the one in use already.");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(description(), "This is the installed pack already.");
    // Enter on a disabled row must do nothing: the review stays open and the renderer gets no
    // request.
    press(ImGuiKey_Enter);
    draw();
    EXPECT_EQ(import_state().screen, ImportScreen::review);
    EXPECT_TRUE(calls_.empty());
}

// Walks through the handover: the copy finishes, the renderer is asked to hold, and the swap
// happens in the first frame after it reports that it does. Swapping earlier would take files away
// from a renderer that still reads them.
TEST_F(TexturePackPageTest, TheCopyIsInstalledOnlyOnceTheRendererHoldsThePack) {
    make_pack(installed_, "old");
    make_pack(work_.path() / "new", "new");
    // A folder used in place is set beforehand, so that the empty setting at the end shows that
    // the installation cleared it.
    settings::current().texture_pack_folder = (work_.path() / "elsewhere").string();
    review(work_.path() / "new");
    press(ImGuiKey_Enter);  // "Copy and replace"
    ASSERT_EQ(import_state().screen, ImportScreen::copying);
    // Waits for the copy's own state, not for the screen: the screen remains on copying until the
    // swap is through.
    frames_until([] { return import_state().copy.state() == gpu::TexturePackCopy::State::done; });
    // Several frames pass unanswered, which shows that the request to hold is made once and not
    // again in each frame.
    for (int i = 0; i < 5; ++i) draw();
    // Asked once to let go; until it has, the old pack stays and the menu
    // stays open, with nothing left to cancel.
    EXPECT_EQ(calls_, (std::vector<std::string>{"hold"}));
    EXPECT_EQ(read_test_file(installed_ / "a.png"), "image a old");
    EXPECT_TRUE(texture_pack_import_busy());
    EXPECT_NE(drawn_text().find("Puttingthepackinplace"), std::string::npos) << drawn_text();
    EXPECT_EQ(drawn_text(data_colours::warning).find("Cancel"), std::string::npos) << "the Cancel row is disabled";

    // One frame is enough for the rest: the folders are swapped, the setting goes on, the hold is
    // released and the reload comes last, when the new files are in place.
    held_ = true;
    draw();
    EXPECT_EQ(read_test_file(installed_ / "a.png"), "image a new");
    EXPECT_EQ(calls_, (std::vector<std::string>{"hold", "on", "release", "reload"}));
    EXPECT_TRUE(settings::current().texture_pack_folder.empty());
    EXPECT_FALSE(texture_pack_import_busy());
    ASSERT_EQ(import_state().screen, ImportScreen::result);
    draw();
    const std::string shown = drawn_text();
    EXPECT_NE(shown.find("Installed2textures"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ReplacedpackKeptin" + squeezed((root_ / ".backup").string())), std::string::npos) << shown;
}

TEST_F(TexturePackPageTest, AFailedInstallationSaysWhereTheOldPackIsWhenItCouldNotGoBack) {
    struct Case {
        const char* what;
        bool move_back_fails;
        const char* says;
        const char* never;
    };
    // In the first case the old pack returns to its place after the failure. In the second it
    // stays in the backup folder, and the result has to name that folder instead of claiming that
    // nothing changed.
    const Case cases[] = {
        {"the new pack cannot be put in place", false, "Nothing changed: the pack in use before is still in place.",
         "The pack in use before is now in"},
        {"nor can the old one go back", true, "The pack in use before is now in", "Nothing changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        calls_.clear();
        make_pack(installed_, "old");
        make_pack(work_.path() / "new", "new");
        // Returning true makes that rename fail. Moving the old pack out has another target and
        // still works. The new pack comes from a folder named ".incomplete-..." and is stopped in
        // both cases; the way back has the same target but another source, so it is stopped only
        // with move_back_fails.
        gpu::set_texture_pack_rename_fault([&](const fs::path& from, const fs::path& to) {
            return to == installed_ && (c.move_back_fails || from.filename().string().starts_with(".incomplete-"));
        });
        // The hold is granted in advance, so the installation goes through without waiting.
        held_ = true;
        review(work_.path() / "new");
        press(ImGuiKey_Enter);
        frames_until([] { return import_state().screen == ImportScreen::result; });
        draw();
        const std::string shown = drawn_text();
        EXPECT_NE(shown.find(squeezed(c.says)), std::string::npos) << shown;
        EXPECT_EQ(shown.find(squeezed(c.never)), std::string::npos) << shown;
        if (c.move_back_fails) {
            // The outcome carries the old pack's present folder; its content is read to show that
            // the path on the screen really leads to it.
            const fs::path kept = import_state().outcome.replaced;
            ASSERT_FALSE(kept.empty());
            EXPECT_EQ(read_test_file(kept / "a.png"), "image a old");
            EXPECT_NE(shown.find(squeezed(kept.string())), std::string::npos) << shown;
        } else {
            EXPECT_EQ(read_test_file(installed_ / "a.png"), "image a old");
        }
        // The renderer is let go and reloads what is there.
        EXPECT_EQ(calls_, (std::vector<std::string>{"hold", "release", "reload"}));
        gpu::set_texture_pack_rename_fault(nullptr);
        texture_import::close_import();
    }
}


// textures.ini listing `present` images that exist and `absent` ones that do not.
void make_listing(const fs::path& folder, int present, int absent) {
    std::string ini = "[options]\nhash = quick\nignoreAddress = true\n[hashes]\n";
    int key = 1;
    auto line = [&](const std::string& image) {
        char hex[32];
        // Sixteen fixed digits and eight from the counter make 24 characters, which fit the buffer
        // with their end mark. The counter keeps the keys distinct: the first ends in 00000001.
        std::snprintf(hex, sizeof hex, "0000000000000101%08x", key++);
        ini += std::string(hex) + " = " + image + "\n";
    };
    for (int i = 1; i <= present; ++i) {
        line("p" + std::to_string(i) + ".png");
        write_test_file(folder / ("p" + std::to_string(i) + ".png"), "png");
    }
    for (int i = 1; i <= absent; ++i) line("m" + std::to_string(i) + ".png");
    write_test_file(folder / "textures.ini", ini);
}

// Each case builds a folder, reviews it and looks for texts that must and must not be on the
// screen. The second list matters as much as the first, since a row that cannot apply has to be
// left out.
TEST_F(TexturePackPageTest, TheReviewShowsWhatTheCheckFoundAndOffersOnlyWhatCanBeDone) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& work, const fs::path& installed)> make;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
        // Only whether this is set counts; the variable itself gets the path of the installed
        // pack.
        const char* environment = nullptr;  // ZORVIK_TEXTURE_PACK, when set
    };
    const Case cases[] = {
        {"five missing images, three named",
         [](const fs::path& w, const fs::path&) {
             // One more missing image than could be named in full: the first three appear by name
             // and the list goes on after the third comma.
             make_listing(w / "p", 1, 5);
             return w / "p";
         },
         // Six keys, one image; the ellipsis after the examples is no ASCII.
         {"Textures6keys,hashquick,addressesignored", "Images1file,", "inall2files",
          "Missingimages5(m1.png,m2.png,m3.png,", "InstalledpackNone", "Copyinto", "Useitwhereitis"},
         {"Copyandreplace", "Cannotbeimported"}},
        {"three missing images, all named",
         [](const fs::path& w, const fs::path&) {
             // The limit itself: with exactly three missing the list is complete, so no comma may
             // follow m3.png.
             make_listing(w / "p", 1, 3);
             return w / "p";
         },
         {"Missingimages3(m1.png,m2.png,m3.png)"},
         {"m3.png,"}},
        {"no keys",
         [](const fs::path& w, const fs::path&) {
             // A textures.ini without keys is still a pack to import, but the rows about its
             // textures and images have nothing to count and are left out.
             make_listing(w / "p", 0, 0);
             return w / "p";
         },
         {"Packtoimport", "Inusenow"},
         {"Textures", "Images", "Missingimages"}},
        {"no pack",
         [](const fs::path& w, const fs::path&) {
             // Without a textures.ini there is nothing to import, and the ways out are another
             // folder or Cancel.
             write_test_file(w / "p" / "readme.txt", "hi");
             return w / "p";
         },
         {"Chooseanotherfolder", "Cancel"},
         {"Packtoimport", "Inusenow", "Copyinto", "Useitwhereitis"}},
        {"the environment names the installed pack",
         [](const fs::path&, const fs::path& installed) {
             // The same folder is refused in the test of the installed pack above. With the
             // variable naming it, both rows are on.
             make_pack(installed, "old");
             return installed;
         },
         {"Packfolder2textures", "Usedfrom", "ZORVIK_TEXTURE_PACKnamesthisfolder", "Copyandreplace", "Useitwhereitis"},
         {"Installedpack"},
         "installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_.path() / "p");
        fs::remove_all(root_);
        // Has to be set before the review, which shows what the variable names. It is unset at the
        // end of the round so that the next case does not see it.
        if (c.environment) ::setenv("ZORVIK_TEXTURE_PACK", installed_.c_str(), 1);
        review(c.make(work_.path(), installed_));
        const std::string shown = drawn_text();
        for (const std::string& text : c.shown) EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
        for (const std::string& text : c.not_shown) EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << shown;
        if (c.environment) {
            // Offered, not refused: both import rows are on.
            EXPECT_NE(drawn_text(data_colours::warning).find("ZORVIK_TEXTURE_PACK"), std::string::npos);
            EXPECT_EQ(description().rfind("Copies ", 0), 0u) << description();
        }
        ::unsetenv("ZORVIK_TEXTURE_PACK");
        texture_import::close_import();
    }
}

TEST_F(TexturePackPageTest, BackAtTheBrowsersTopClosesTheImportAndTheRowsTakeTheFocusAgain) {
    draw();
    // At the top of the folder tree Back leaves the browser.
    import_state().last_folder = "/";
    texture_import::open_browser();
    draw();
    ASSERT_EQ(import_state().screen, ImportScreen::choosing);
    // The frame the browser closes in draws no screen.
    bool drawn = true;
    // Calls the screen directly instead of draw(), to catch its return value: false tells the page
    // to draw its own rows in that same frame.
    frame([&] { drawn = texture_pack_import_screen(true); });
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(texture_pack_screen_open());
    draw();
    // The second frame is for the focus, which must be back on the import row before its
    // description is read.
    draw();
    EXPECT_EQ(description().rfind("Install an HD texture pack", 0), 0u) << description();
}

TEST_F(TexturePackPageTest, ADroppedFileIsCheckedByItsFolderAndADroppedFolderItself) {
    make_pack(work_.path() / "pack", "new");
    // A dropped file stands for the folder it lies in: a.png and the pack folder must both lead to
    // a check of the pack folder.
    for (const fs::path& dropped : {work_.path() / "pack" / "a.png", work_.path() / "pack"}) {
        SCOPED_TRACE(dropped.string());
        texture_import::open_browser();
        draw();
        SDL_Event e{};
        e.type = SDL_EVENT_DROP_FILE;
        const std::string text = dropped.string();
        // The event holds only a pointer to the path, so text has to live until the event has been
        // handled.
        e.drop.data = text.c_str();
        send(e);
        draw();
        EXPECT_EQ(import_state().checked_folder, work_.path() / "pack");
        frames_until([] { return import_state().screen == ImportScreen::review; });
        EXPECT_EQ(import_state().review.check.root, work_.path() / "pack");
        texture_import::close_import();
    }
}

// The first check may still be running on its thread when the second starts. Its late result must
// not open a review of the folder that was given up.
TEST_F(TexturePackPageTest, BackWhileCheckingReturnsToTheBrowserAndTheNextCheckWins) {
    make_pack(work_.path() / "first", "1");
    make_pack(work_.path() / "second", "2");
    texture_import::start_check(work_.path() / "first");
    draw(true);
    EXPECT_EQ(import_state().screen, ImportScreen::choosing);
    texture_import::start_check(work_.path() / "second");
    frames_until([] { return import_state().screen == ImportScreen::review; });
    EXPECT_EQ(import_state().review.check.root, work_.path() / "second");
}

TEST_F(TexturePackPageTest, APackUsedInPlaceIsStoredAndTheRowsCanStopUsingIt) {
    make_pack(work_.path() / "where", "in place");
    review(work_.path() / "where");
    // The focus starts on the copy row, and one step down is the in-place row.
    press(ImGuiKey_DownArrow);  // from the copy row to "Use it where it is"
    press(ImGuiKey_Enter);
    ASSERT_EQ(import_state().screen, ImportScreen::result);
    EXPECT_EQ(settings::current().texture_pack_folder, (work_.path() / "where").string());
    // No hold and release this time: no files move, so the renderer only has to switch on and read
    // the other folder.
    EXPECT_EQ(calls_, (std::vector<std::string>{"on", "reload"}));
    draw();
    EXPECT_NE(drawn_text().find("Installed2textures,usedwhereitisUsedfrom" + squeezed((work_.path() / "where").string())),
              std::string::npos)
        << drawn_text();
    EXPECT_FALSE(fs::exists(installed_)) << "nothing is copied";

    press(ImGuiKey_Enter);  // "Done"
    EXPECT_FALSE(texture_pack_screen_open());
    draw();
    EXPECT_NE(drawn_text().find("Packusedfrom" + squeezed((work_.path() / "where").string())), std::string::npos);
    // Import, Open the textures folder, the folder line, Stop using it.
    for (int i = 0; i < 3; ++i) press(ImGuiKey_DownArrow);
    press(ImGuiKey_Enter);
    EXPECT_TRUE(settings::current().texture_pack_folder.empty());
    // The reload makes the renderer drop the folder that has just been taken out of the settings.
    EXPECT_EQ(calls_.back(), "reload");
    EXPECT_EQ(drawn_text().find("Stopusing"), std::string::npos);
}

TEST_F(TexturePackPageTest, BackDuringTheCopyCancelsItAndNothingChanges) {
    make_pack(installed_, "old");
    make_pack(work_.path() / "new", "new");
    review(work_.path() / "new");
    std::atomic<bool> release{false};
    // Stops the copy after a file until the test lets it go, so Back is sure to arrive while the
    // copy is still running. Without this a small pack could be finished first.
    import_state().copy.after_each_file = [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    press(ImGuiKey_Enter);
    ASSERT_EQ(import_state().screen, ImportScreen::copying);
    // Back only asks for the cancelling; the screen stays until the copying thread has ended.
    draw(true);
    EXPECT_TRUE(import_state().cancelling);
    draw();
    EXPECT_NE(drawn_text().find("Cancelling"), std::string::npos) << drawn_text();
    // Must come before the wait below, as the copy cannot notice the cancelling while it is stuck
    // in the callback.
    release = true;
    frames_until([] { return import_state().screen == ImportScreen::result; });
    // The callback refers to the local flag above, so it is removed before the flag goes out of
    // scope.
    import_state().copy.after_each_file = nullptr;
    draw();
    EXPECT_NE(drawn_text().find("NotimportedCancelledNothingchanged"), std::string::npos) << drawn_text();
    EXPECT_EQ(read_test_file(installed_ / "a.png"), "image a old");
    EXPECT_TRUE(calls_.empty()) << "the renderer is never asked to let go of the pack";
    // A cancelled copy has to clear away its partly filled folder as well.
    for (const auto& entry : fs::directory_iterator(root_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".incomplete-")) << entry.path();
    }
}

TEST_F(TexturePackPageTest, ACheckWhoseThreadCannotStartEndsInAReviewThatSaysSo) {
    if (!vosk::testing::new_threads_can_be_stopped) GTEST_SKIP() << "the sanitizer needs the address space";
    make_pack(work_.path() / "new", "new");
    const int code = vosk::testing::run_without_new_threads([&] {
        texture_import::start_check(work_.path() / "new");
        // Asked for at once, with no frames between: when no thread could start, the review has to
        // be ready by the time start_check returns.
        if (!texture_import::take_review()) return 1;
        if (import_state().review.check.message.rfind("The folder cannot be checked now: ", 0) != 0) return 2;
        return 0;
    });
    // 1: no review, 2: not the reason, 100: thrown into the menu.
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zorvik::ui::testing
