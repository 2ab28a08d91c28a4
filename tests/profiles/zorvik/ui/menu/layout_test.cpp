// Every menu page, prompt, screen over the game and setup screen drawn
// headless at the console's own window size and its multiples and at the
// common aspects, with the program's menu font; each frame must keep its
// texts inside their clips and panels, its widgets apart, and one selected
// button a prompt.
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>
#include <string>
#include <vector>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/data/setup_screens.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/over_game.h"
#include "profiles/zorvik/ui/text_input.h"
#include "tests/profiles/zorvik/ui/layout_checker.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

struct Size {
    const char* name;
    float width, height;
};

constexpr Size sizes[] = {
    {"x1", 480, 272},       {"x2", 960, 544},        {"x3", 1440, 816},
    {"aspect4x3", 1024, 768}, {"aspect16x9", 1280, 720}, {"aspect21x9", 2520, 1080},
};

class LayoutTest;
void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }

// How a screen is brought up and drawn; `draw` leaves the frame to check as
// the last one drawn.
struct Screen {
    const char* name;
    std::function<void(LayoutTest&)> draw;
};
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class LayoutTest : public UiTest, public ::testing::WithParamInterface<std::tuple<Screen, Size>> {
public:
    void SetUp() override {
        UiTest::SetUp();
        MenuClock::install();
        const Size size = std::get<1>(GetParam());
        layout_context(size.width, size.height);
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
        if (before) before(menu);
        menu_frames(menu);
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
        layer().set_clock([this] { return clock_.now; },
                          [this, &frames](Layer::Clock::duration d) {
                              clock_.now += d;
                              if (++frames == 4) {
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
    bool checked_ = false;
};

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
         open_text_input(request, [](std::optional<std::string>) {});
         t.menu_on_tab(3);
     }},
    {"saves_import", [](LayoutTest& t) { t.menu_on_tab(5, [](Menu&) { open_browser(Stage::import_browse); }); }},
    {"over_game_hint", [](LayoutTest& t) {
         settings::current().menu_hint_seen = false;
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
    {"setup_welcome", [](LayoutTest& t) {
         t.modal([&t] {
             SetupScreens screens;
             screens.introduce(t.data_folder());
         });
     }},
};

TEST_P(LayoutTest, TextsStayInsideWidgetsStayApartAndOneButtonLooksSelected) {
    std::get<0>(GetParam()).draw(*this);
    if (!checked_) faults_ = layout_faults();
    std::string all;
    for (const std::string& fault : faults_) all += fault + "\n";
    EXPECT_TRUE(faults_.empty()) << all;
}

INSTANTIATE_TEST_SUITE_P(EverySize, LayoutTest, ::testing::Combine(::testing::ValuesIn(screens), ::testing::ValuesIn(sizes)),
                         [](const ::testing::TestParamInfo<LayoutTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace zorvik::ui::testing
