// Every menu page, prompt, screen over the game and setup screen drawn
// headless at the console's own window size and its multiples and at the
// common aspects, with the program's menu font; each frame must keep its
// texts inside their clips and panels, its widgets apart, and one selected
// button a prompt.
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "profiles/zorvik/mods/mod_folder_format.h"
#include "profiles/zorvik/mods/mod_session.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/data/mod_import_screens.h"
#include "profiles/zorvik/ui/data/mods_page.h"
#include "profiles/zorvik/ui/data/setup_screens.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/over_game.h"
#include "profiles/zorvik/ui/text_input.h"
#include "tests/profiles/zorvik/ui/layout_checker.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"
#include "tests/support/temp_folder.h"

namespace zorvik::ui::testing {
namespace {

// Draws each entry of a table of screens at each window size and for each input device, and fails
// when the layout checker reports a fault in the frame. The fixture sets up the size and the
// device, then the entry's function brings its screen up through the fixture's helpers. Menu pages
// leave their last frame behind for the test body to check. Modal screens run a loop of their own,
// so they are checked from inside it, and the flag `checked_` tells the body that the faults are
// already collected.
struct Size {
    const char* name;
    float width, height;
};

// The first three keep one shape, 480x272 times 1, 2 and 3; the others change the aspect as well.
// Each name ends up in a test's name, so it holds letters and digits only.
constexpr Size sizes[] = {
    {"x1", 480, 272},       {"x2", 960, 544},        {"x3", 1440, 816},
    {"aspect4x3", 1024, 768}, {"aspect16x9", 1280, 720}, {"aspect21x9", 2520, 1080},
};

// Declared ahead because Screen's function takes the fixture, while the fixture's own base class
// needs Screen as a parameter type.
class LayoutTest;
// GoogleTest finds these PrintTo functions by the argument's type and prints the short name
// instead of the object's raw bytes.
void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }


// How a screen is brought up and drawn; `draw` leaves the frame to check as
// the last one drawn.
struct Screen {
    // Becomes the first part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    std::function<void(LayoutTest&)> draw;
};
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

enum class Device { keyboard, gamepad };
void PrintTo(Device device, std::ostream* out) { *out << (device == Device::gamepad ? "gamepad" : "keyboard"); }

// The helpers and the result fields are public because the functions in the table of screens are
// not members and reach them through a reference.
class LayoutTest : public UiTest, public ::testing::WithParamInterface<std::tuple<Screen, Size, Device>> {
public:
    void SetUp() override {
        UiTest::SetUp();
        MenuClock::install();
        const Size size = std::get<1>(GetParam());
        layout_context(size.width, size.height);
        // The last device used names the keys in every hint.
        if (std::get<2>(GetParam()) == Device::gamepad) send(pad_button(true, 0));
    }
    void TearDown() override {
        layer().set_interactive(false);
        UiTest::TearDown();
    }

    // Three frames of the menu: windows that size themselves show from
    // their second, a focus asked for lands in the next.
    void menu_frames(Menu& menu, int count = 3) {
        for (int i = 0; i < count; ++i) {
            layer().begin_frame();
            menu.frame();
            layer().end_frame();
        }
    }
    void menu_on_tab(int tab, const std::function<void(Menu&)>& before = {}) {
        Menu menu(true);
        menu.tab = tab;
        // Runs before the first frame, so a prompt or a loadout set here is present in all the
        // frames drawn. The menu itself ends with this function; only its last frame is left to
        // check.
        if (before) before(menu);
        menu_frames(menu);
    }
    void press(Menu& menu, ImGuiKey key) {
        // Down and up each get a frame of their own, so the menu sees one whole press and the same
        // key can be pressed again at once.
        ImGui::GetIO().AddKeyEvent(key, true);
        menu_frames(menu, 1);
        ImGui::GetIO().AddKeyEvent(key, false);
        menu_frames(menu, 1);
    }
    // Moves the focus down to the row or button whose label starts with
    // `label` and presses Enter on it, as a player would.
    void choose(Menu& menu, const std::string& label) {
        // Each round draws a frame, looks for the label inside the focused widget and otherwise
        // moves one step down. The limit of 80 rounds turns a label that is missing or out of
        // reach into a failure instead of an endless loop.
        for (int step = 0; step < 80; ++step) {
            menu_frames(menu, 1);
            const ImGuiID focused = ImGui::GetCurrentContext()->NavId;
            for (const layout_probe::Entry& text : layout_probe::entries()) {
                // Matches a prefix only, so a label may go on after the words asked for, but may
                // not merely contain them.
                if (text.kind != layout_probe::Kind::Text || text.text.rfind(label, 0) != 0) continue;
                for (const layout_probe::Entry& item : layout_probe::entries()) {
                    // A text is tied to its widget by place: same window, and its rectangle wholly
                    // within the widget's. Asking for the focused id as well makes sure that Enter
                    // will act on this row and not on another one.
                    if (item.kind == layout_probe::Kind::Text || item.window != text.window || item.id != focused ||
                        text.min.x < item.min.x || text.max.x > item.max.x || text.min.y < item.min.y ||
                        text.max.y > item.max.y) {
                        continue;
                    }
                    // The frames drawn from here on may replace the probe's entries that both
                    // loops walk, so the function returns without looking at them again.
                    press(menu, ImGuiKey_Enter);
                    menu_frames(menu);
                    return;
                }
            }
            press(menu, ImGuiKey_DownArrow);
        }
        ADD_FAILURE() << "no row \"" << label << "\" was reached";
    }
    // The tab's row `label` chosen, and the screen it opens drawn.
    void sub_screen(int tab, const std::string& label, bool (*opened)()) {
        // Set before the menu is made, so that the screens opened from it work on a folder of this
        // test and not on one shared with other tests.
        savedata::set_memory_stick(data_folder() / "stick");
        Menu menu(true);
        menu.tab = tab;
        menu_frames(menu);
        choose(menu, label);
        // Without this check a row that opens nothing would leave the plain tab as the last frame,
        // and the layout test would pass on the wrong screen.
        EXPECT_TRUE(opened()) << "\"" << label << "\" opened nothing";
    }
    // The Mods tab's screens over a session of the test's own, in the
    // menu's panel: two mods, one with a long name, one broken.
    void mods_screen(int screen) {
        const std::filesystem::path mods = data_folder() / "mods";
        vosk::testing::write_test_file(mods / "a" / "0601", "a");
        vosk::testing::write_test_file(mods / "b" / "mod.ini",
                                       "[MOD INFO]\nName=Brighter lanterns for every village and the gathering "
                                       "hall\nType=Data\nAuthor=Someone with a long name too\n");
        vosk::testing::write_test_file(mods / "b" / "0601", "b");
        vosk::testing::write_test_file(mods / "c" / "mod.ini", "[MOD INFO]\nName=Broken\nType=Code\n");
        mods::vrel::ModFolderFormat format{0x2000};
        mods::ModSession::Game game;
        // No game runs here, so the session is told that changes can be applied live, and applying
        // them does nothing.
        game.can_apply_live = [](const mods::Resolution&) { return true; };
        game.apply = [](const mods::Resolution&) {};
        mods::ModSession session(format, mods::ModSession::Paths{mods, data_folder() / "mods.ini", std::nullopt},
                                 game);
        session.start();
        open_mods_screen(screen);
        // Picks the mod with the long name, the one most likely to run out of its space on the
        // details screen.
        if (screen == 1) mods_page_state().selected = "b";
        // The pages get the test's own session, so the panel, tabs, content and footer are put
        // together here by hand and not by a Menu. The tab number is set anew in each frame, which
        // keeps the strip on Mods.
        for (int i = 0; i < 3; ++i) {
            layer().begin_frame();
            begin_panel("##menu", "Project Vosk", "Paused", true);
            int tab = 4;
            tab_bar(menu_tab_names, menu_tab_count, tab);
            begin_content();
            switch (screen) {
            case 0: mod_list(session); break;
            case 1: details(session, false); break;
            default: mod_import_browse(session, false); break;
            }
            begin_footer();
            hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Back"}, {HintKind::Tabs, "Section"},
                   {HintKind::Toggle, "Resume"}});
            end_panel();
            layer().end_frame();
        }
        // The page's state outlives this function but the session does not, so the selection is
        // cleared before the session goes.
        mods_page_state() = ModsPageState{};
    }
    void over_game_frames() {
        for (int i = 0; i < 3; ++i) {
            draw_over_game_with(OverGameView{});
        }
    }
    // A modal screen of the layer: checked at its fourth frame, then ended
    // as a closed window ends it.
    void modal(const std::function<void()>& run) {
        int frames = 0;
        // The screen blocks in `run`, so the wait between its frames is the place to act from.
        // Time moves by adding the wait to the test's clock, and no real time passes.
        layer().set_clock([this] { return clock_.now; },
                          [this, &frames](Layer::Clock::duration d) {
                              clock_.now += d;
                              if (++frames == 4) {
                                  // Taken before the quit event is sent, while the screen's own
                                  // frame is still the last one drawn.
                                  faults_ = layout_faults();
                                  checked_ = true;
                                  SDL_Event quit{};
                                  quit.type = SDL_EVENT_QUIT;
                                  send(quit);
                              }
                          });
        run();
    }

    std::filesystem::path data_folder() const { return data_.path(); }

    std::vector<std::string> faults_;
    // Set after `faults_` is filled. Atomic because the progress screen's task waits for it while
    // the frames that set it are being drawn, on another thread.
    std::atomic<bool> checked_ = false;
};

// One entry here gives twelve tests: six sizes, each with the keyboard and the gamepad. State that
// a screen reads from outside the menu is set before its first frame is drawn.
const Screen screens[] = {
    {"video", [](LayoutTest& t) { t.menu_on_tab(0); }},
    {"audio", [](LayoutTest& t) { t.menu_on_tab(1); }},
    {"controls", [](LayoutTest& t) { t.menu_on_tab(2); }},
    {"network", [](LayoutTest& t) { t.menu_on_tab(3); }},
    {"mods", [](LayoutTest& t) { t.menu_on_tab(4); }},
    {"system", [](LayoutTest& t) { t.menu_on_tab(5); }},
    {"qol", [](LayoutTest& t) { t.menu_on_tab(6); }},
    {"running", [](LayoutTest& t) {
         Menu menu(false);
         menu.tab = 1;
         t.menu_frames(menu);
     }},
    {"quit_prompt", [](LayoutTest& t) { t.menu_on_tab(5, [](Menu& m) { m.confirm = 1; }); }},
    {"setup_again_prompt", [](LayoutTest& t) { t.menu_on_tab(5, [](Menu& m) { m.confirm = 2; }); }},
    {"delete_preset_prompt", [](LayoutTest& t) {
         settings::current().preset.name = "A preset with a long name of its own";
         t.menu_on_tab(2, [](Menu& m) { m.confirm = 3; });
     }},
    {"loadouts", [](LayoutTest& t) { t.menu_on_tab(6, [](Menu& m) { m.loadouts[0] = 1; }); }},
    {"keyboard", [](LayoutTest& t) {
         TextInputRequest request;
         request.title = "Hunter name";
         request.description = "The name other hunters see in a gathering hall.";
         request.initial = "Vosk";
         // The answer is ignored, since only the look of the open keyboard over the tab matters.
         open_text_input(request, [](std::optional<std::string>) {});
         t.menu_on_tab(3);
     }},
    {"saves_import", [](LayoutTest& t) { t.sub_screen(5, "Import save", save_screen_open); }},
    {"saves_export", [](LayoutTest& t) { t.sub_screen(5, "Export save", save_screen_open); }},
    {"saves_back_up", [](LayoutTest& t) { t.sub_screen(5, "Back up saves", save_screen_open); }},
    {"font_list", [](LayoutTest& t) { t.sub_screen(0, "Font", [] { return menu_screens().font_list.open; }); }},
    {"texture_pack_import", [](LayoutTest& t) { t.sub_screen(0, "Import texture pack", texture_pack_screen_open); }},
    {"controllers", [](LayoutTest& t) { t.sub_screen(2, "Connected controllers", [] { return menu_screens().controllers.open; }); }},
    {"cloud_connect", [](LayoutTest& t) { t.sub_screen(5, "Connect cloud save", cloud_screen_open); }},
    {"capture_prompt", [](LayoutTest& t) {
         // The menu is made here and not by `menu_on_tab`, because it has to stay alive while a
         // row is chosen. The check after it proves that the menu now waits for a key to bind.
         Menu menu(true);
         menu.tab = 2;
         t.menu_frames(menu);
         t.choose(menu, "W");
         EXPECT_TRUE(Layer::get().capturing_binding());
     }},
    {"layered_armor", [](LayoutTest& t) { t.sub_screen(4, "Layered armor", [] { return menu_screens().armor.mode != 0; }); }},
    {"mods_list", [](LayoutTest& t) { t.mods_screen(0); }},
    {"mod_details", [](LayoutTest& t) { t.mods_screen(1); }},
    {"mod_import", [](LayoutTest& t) { t.mods_screen(2); }},
    {"touch_editor", [](LayoutTest& t) {
         open_touch_editor();
         t.menu_on_tab(2);
     }},
    {"over_game_hint", [](LayoutTest& t) {
         // Hint, prompts and note are all asked for at once, so that they compete for room in the
         // same frames.
         settings::current().menu_hint_seen = false;
         set_prompts({{"L", "Lock on to the large monster you are facing"}, {"R", "Camera"}});
         show_note("Screenshot saved to /home/hunter/.local/share/vosk/screenshots/2026-12-29 04-52-10.png");
         t.over_game_frames();
     }},
    {"setup_choice", [](LayoutTest& t) {
         t.modal([] {
             run_choice("Where to keep the game?", "The disc image can stay where it is, or be copied into the data "
                        "folder so that it keeps working when the drive is gone.", "Keep it there", "Copy it");
         });
     }},
    {"setup_problem", [](LayoutTest& t) {
         t.modal([] {
             run_problem("The disc image cannot be read",
                         "Reading /media/hunter/disc/game.iso stopped at sector 1234: input/output error.", true);
         });
     }},
    {"setup_image", [](LayoutTest& t) {
         t.modal([] {
             SetupScreens screens;
             screens.choose_image();
         });
     }},
    {"setup_storage", [](LayoutTest& t) {
         t.modal([&t] {
             SetupScreens screens;
             install::ImageInfo info;
             // The size and the path are there to be shown; this entry creates no such file, and
             // the long names test the room for them.
             info.size_bytes = 1'234'567'890;
             screens.choose_storage(t.data_folder() / "a folder with a long name" / "the game's disc image.iso", info,
                                    t.data_folder());
         });
     }},
    {"setup_progress", [](LayoutTest& t) {
         t.modal([&t] {
             SetupScreens screens;
             // The task must not end before the fourth frame is checked, or the progress screen
             // could be gone by then, so it sleeps in short steps until `checked_` is set. The
             // quit sent at that frame can make `run_task` throw, which is an expected end here
             // and is swallowed.
             try {
                 screens.run_task("Copying the disc image", [&] {
                     screens.progress("Copying the game's disc image into the data folder", 300'000'000, 1'000'000'000);
                     while (!t.checked_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 });
             } catch (const std::exception&) {
             }
         });
     }},
    {"setup_retry", [](LayoutTest& t) {
         t.modal([] {
             SetupScreens screens;
             screens.offer_retry("The disc image could not be copied: no space left on the device that holds the "
                                 "data folder.");
         });
     }},
    {"setup_finished", [](LayoutTest& t) {
         t.modal([&t] {
             SetupScreens screens;
             screens.finished(t.data_folder());
         });
     }},
    {"setup_welcome", [](LayoutTest& t) {
         t.modal([&t] {
             SetupScreens screens;
             screens.introduce(t.data_folder());
         });
     }},
};

TEST_P(LayoutTest, TextsStayInsideWidgetsStayApartAndOneButtonLooksSelected) {
    std::get<0>(GetParam()).draw(*this);
    // A modal screen has collected its faults already; asking again after it closed would look at
    // whatever was drawn last and overwrite them.
    if (!checked_) faults_ = layout_faults();
    std::string all;
    // The faults are joined into one message, so a single failure lists everything wrong with the
    // frame.
    for (const std::string& fault : faults_) all += fault + "\n";
    EXPECT_TRUE(faults_.empty()) << all;
}

INSTANTIATE_TEST_SUITE_P(EverySize, LayoutTest,
                         ::testing::Combine(::testing::ValuesIn(screens), ::testing::ValuesIn(sizes),
                                            ::testing::Values(Device::keyboard, Device::gamepad)),
                         [](const ::testing::TestParamInfo<LayoutTest::ParamType>& info) {
                             // Gives names such as video_x2 for the keyboard and video_x2_gamepad
                             // for the gamepad. GoogleTest needs them unique, which the suffix
                             // ensures for the two devices.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) == Device::gamepad ? "_gamepad" : "");
                         });

}  // namespace
}  // namespace zorvik::ui::testing
