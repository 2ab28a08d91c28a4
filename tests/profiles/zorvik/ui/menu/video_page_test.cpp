// The Video page inside the menu frame, on headless frames: its rows, their
// stepping, the reasons rows are disabled, and what a change writes to
// settings.ini.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/font_rows.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/video_facts.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

// The rows of the page, top to bottom.
enum Row {
    // Each value is the row's distance from the top, and focus() presses Down that many times, so
    // the order here must match the page. A row added in the middle shifts every later one: with
    // resolution at 0, frame_rate is 9 and restore 22.
    resolution, display, window_size, aspect, scaling, texture_filter, ui_textures, texture_pack, vsync, frame_rate,
    lower_when_behind, game_speed, fast_loading, fast_forward, fast_forward_speed, hide_hud, performance, gpu_compat,
    font, weight, sharp_text, fonts_folder, restore,
};

// Kept at namespace scope because read_facts() has no argument to take it from. A test changes it
// between frames, and the next call returns a copy with the change.
VideoFacts facts;
VideoFacts read_facts() { return facts; }

class VideoPageTest : public WidgetTest {
protected:
    // The order matters: the base makes the data folder, the settings and the ImGui context, then
    // the facts are reset before their source is installed, and the menu comes last because its
    // frames use all of these.
    void SetUp() override {
        WidgetTest::SetUp();
        MenuClock::install();
        facts = VideoFacts{};
        set_video_facts_source(read_facts);
        // Made here, once the data folder of the test is set.
        menu_.emplace(true);
        // Chosen before the first frame, so that the page opens with its first row focused, which
        // focus() counts from.
        menu_->tab = 0;
        show();
    }
    // The source is taken away first, so that no later test reads facts left by this one.
    void TearDown() override {
        set_video_facts_source(nullptr);
        WidgetTest::TearDown();
    }
    // Two frames, because a change made by a test or a move of the focus may settle in the first
    // and show only in the second.
    std::string show() {
        frame();
        frame();
        return drawn_text();
    }
    // Hides WidgetTest::frame(body), which would draw a bare window in place of the menu. The
    // base's own SetUp still calls its own version, as neither is virtual.
    void frame() {
        layer().begin_frame();
        menu_->frame();
        layer().end_frame();
    }
    // Down and up each get a frame, so a press costs two frames and the key is never held long
    // enough to repeat.
    void press(ImGuiKey key) {
        ImGui::GetIO().AddKeyEvent(key, true);
        frame();
        ImGui::GetIO().AddKeyEvent(key, false);
        frame();
    }
    // Focus moves from the first row, which has it on opening.
    void focus(int row) {
        // The move is relative, so this works once per test and from the first row: focus(2)
        // followed by focus(3) would end on row 5. Disabled rows take the focus too and count as
        // steps.
        for (int i = 0; i < row; ++i) press(ImGuiKey_DownArrow);
    }
    // The line of settings.ini that holds `key`, empty when none does.
    static std::string saved_line(const std::string& key) {
        // Saves finish on their own time; without this wait the file could still hold the value
        // from before the last press.
        settings::wait_for_saves();
        const char* data = std::getenv("ZORVIK_DATA_DIR");
        // Searches subfolders as well, so the test needs no knowledge of where under the data
        // folder the file lies.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
            if (entry.path().filename() != "settings.ini") continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                // The line must start with the key and go on with a space or '=', so a key that
                // begins a longer one does not match: for "text.weight", a line "text.weight_x=1"
                // has '_' there and is skipped. The size check keeps the index inside the line.
                if (line.rfind(key, 0) == 0 && line.size() > key.size() &&
                    (line[key.size()] == ' ' || line[key.size()] == '='))
                    return squeezed(line);
            }
        }
        return {};
    }
    // Empty until SetUp fills it, since a plain member would be built with the fixture, before the
    // data folder is set.
    std::optional<Menu> menu_;
};

TEST_F(VideoPageTest, ResolutionWrapsBetweenAutoAndSixAndReachesAStoredEight) {
    settings::Settings& s = settings::current();
    s.internal_scale = 0;
    // No focus() call is needed: Resolution is the first row. Auto is stored as 0, so a step left
    // of it wraps to the top, 6.
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(s.internal_scale, 6u);
    EXPECT_EQ(saved_line("video.internal_scale"), "video.internal_scale=6");
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.internal_scale, 0u);
    EXPECT_EQ(saved_line("video.internal_scale"), "video.internal_scale=auto");
    // Without a renderer the target size reads 480x272.
    EXPECT_NE(drawn_text().find("ResolutionAuto480272"), std::string::npos) << drawn_text();
    // A stored 8 widens the row to Auto, x1 ... x8.
    s.internal_scale = 8;
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(s.internal_scale, 7u);
    // Set again because the step before left 7; from 8, the last place of the widened row, a step
    // right wraps to Auto.
    s.internal_scale = 8;
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.internal_scale, 0u);
    // Back at Auto the row is Auto ... x6 again.
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(s.internal_scale, 6u);
}

TEST_F(VideoPageTest, WindowSizeWrapsAndIsDisabledWhileFullscreen) {
    settings::Settings& s = settings::current();
    s.window_scale = 4;
    s.fullscreen = false;
    focus(window_size);
    // This row has no Auto: its values run from 1 to 4, so a step right of 4 gives 1.
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.window_scale, 1u);
    EXPECT_EQ(saved_line("video.window_scale"), "video.window_scale=1");
    EXPECT_NE(show().find("Windowsize1480272"), std::string::npos) << drawn_text();
    s.fullscreen = true;
    show();
    // The description is the row's help, a newline, then the reason it is disabled.
    EXPECT_EQ(layer().description(), "The window's size, in multiples of the PSP's screen.\nFullscreen");
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.window_scale, 1u);
}

TEST_F(VideoPageTest, VsyncStepsOverTheSupportedModesOnly) {
    settings::Settings& s = settings::current();
    s.present_mode = settings::PresentMode::immediate;
    facts.mailbox = true;
    focus(vsync);
    // Immediate is not offered: the row shows On.
    EXPECT_NE(show().find("VsyncOn"), std::string::npos) << drawn_text();
    // The step counts from the mode shown, not the one stored: immediate reads as On, so one step
    // right of it is mailbox.
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.present_mode, settings::PresentMode::mailbox);
    EXPECT_EQ(saved_line("video.present_mode"), "video.present_mode=mailbox");
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.present_mode, settings::PresentMode::vsync);
    // With two modes on offer, a step left of the first wraps to the last.
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(s.present_mode, settings::PresentMode::mailbox);
    EXPECT_NE(show().find("VsyncOff(mailbox)"), std::string::npos) << drawn_text();
}

TEST_F(VideoPageTest, UnlimitedGameSpeedDisablesTheTimingRows) {
    settings::Settings& s = settings::current();
    s.unthrottled = false;
    s.frame_rate = settings::FrameRate::rate_60;
    focus(game_speed);
    press(ImGuiKey_RightArrow);
    ASSERT_TRUE(s.unthrottled);
    EXPECT_EQ(saved_line("video.unthrottled"), "video.unthrottled=1") << saved_line("video.unthrottled");
    // Distances are taken from Game speed, row 11: Frame rate, row 9, gives 2 presses up, and Fast
    // forward speed, row 14, gives -3, three presses down. An empty note means that the
    // description has no second line.
    const struct {
        int up;  // rows above Game speed, or below as negative
        const char* note;
    } cases[] = {
        {game_speed - frame_rate, "\nGame speed is Unlimited"},
        {game_speed - lower_when_behind, ""},
        {game_speed - fast_loading, "\nGame speed is Unlimited"},
        {game_speed - fast_forward, "\nGame speed is Unlimited"},
        {game_speed - fast_forward_speed, "\nGame speed is Unlimited"},
    };
    // A copy, since s refers to the live settings and would always equal itself.
    const settings::Settings before = s;
    for (const auto& c : cases) {
        const ImGuiKey key = c.up > 0 ? ImGuiKey_UpArrow : ImGuiKey_DownArrow;
        for (int i = 0; i < std::abs(c.up); ++i) press(key);
        // A reference into the layer, so the note is compared before the next press draws new
        // frames.
        const std::string& d = layer().description();
        const auto newline = d.find('\n');
        EXPECT_EQ(newline == std::string::npos ? std::string() : d.substr(newline), c.note) << d;
        // Disabled: a step changes nothing.
        press(ImGuiKey_RightArrow);
        EXPECT_EQ(s.frame_rate, before.frame_rate);
        EXPECT_EQ(s.frame_rate_auto, before.frame_rate_auto);
        EXPECT_EQ(s.fast_loading, before.fast_loading);
        EXPECT_EQ(s.fast_forward, before.fast_forward);
        EXPECT_EQ(s.fast_forward_speed, before.fast_forward_speed);
        const ImGuiKey back = c.up > 0 ? ImGuiKey_DownArrow : ImGuiKey_UpArrow;
        // Walks back, as every case counts from Game speed.
        for (int i = 0; i < std::abs(c.up); ++i) press(back);
    }
}

TEST_F(VideoPageTest, FastForwardRowsInAdHocPlayAreSinglePlayerOnly) {
    settings::Settings& s = settings::current();
    s.unthrottled = false;
    // The enumerator fast_forward does not get in the way here: a name before :: is looked up only
    // as a namespace or type.
    s.fast_forward = fast_forward::Mode::off;
    facts.adhoc = true;
    focus(fast_forward);
    show();
    EXPECT_NE(layer().description().find("\nSingle player only"), std::string::npos) << layer().description();
    // Two reasons hold for the speed row now, fast forward being off and ad hoc play; the second
    // is the one shown.
    press(ImGuiKey_DownArrow);
    EXPECT_NE(layer().description().find("\nSingle player only"), std::string::npos) << layer().description();
    // Alone, the speed row says fast forward is off.
    facts.adhoc = false;
    show();
    EXPECT_NE(layer().description().find("\nFast-forward is off"), std::string::npos) << layer().description();
}

TEST_F(VideoPageTest, AFrameRateShortfallIsShownWithItsReason) {
    settings::Settings& s = settings::current();
    s.unthrottled = false;
    s.present_mode = settings::PresentMode::vsync;
    s.frame_rate = settings::FrameRate::rate_60;
    facts.frame_rate_now = 45.0;
    focus(frame_rate);
    EXPECT_NE(show().find("Framerate60(runningat45)"), std::string::npos) << drawn_text();
    EXPECT_EQ(layer().description(), "Lowered to keep the game at full speed; it tries the chosen rate again later.");
    // A 45 Hz display under vsync explains it instead.
    facts.refresh = 45.0f;
    show();
    EXPECT_EQ(layer().description(), "With Vsync on, no faster than the display refreshes.");
    // Within half a frame of the target nothing is added.
    facts.frame_rate_now = 59.6;
    EXPECT_EQ(show().find("runningat"), std::string::npos) << drawn_text();
    // Match display names the rounded refresh.
    s.frame_rate = settings::FrameRate::display;
    facts.refresh = 59.94f;
    facts.frame_rate_now = 59.94;
    EXPECT_NE(show().find("FramerateMatchdisplay60Hz"), std::string::npos) << drawn_text();
}

TEST_F(VideoPageTest, TexturePackNotesNameTheFolder) {
    // For a missing folder the note keeps just the last part of the path, even with a slash at its
    // end.
    const struct {
        const char* status;
        const char* note;
    } cases[] = {
        {"Not installed", "No pack in packs/TQRZ04172"},
        {"Folder missing: /home/u/packs/mine/", "Pack folder missing: mine"},
        {"Loading", "Loading"},
    };
    facts.texture_pack_folder = "packs/TQRZ04172";
    focus(texture_pack);
    for (const auto& c : cases) {
        facts.texture_pack_status = c.status;
        show();
        const std::string& d = layer().description();
        // Without a newline, npos + 1 wraps to 0 and the whole description is compared, so a lost
        // note fails the check.
        EXPECT_EQ(d.substr(d.find('\n') + 1), c.note) << c.status;
    }
    // The note leaves the row usable.
    const bool was = settings::current().texture_pack;
    press(ImGuiKey_RightArrow);
    EXPECT_NE(settings::current().texture_pack, was);
}

TEST_F(VideoPageTest, AWeightAboveHeavyShowsHeavyAndStepsToRegular) {
    settings::Settings& s = settings::current();
    s.weight = 5;
    focus(weight);
    EXPECT_NE(show().find("WeightHeavy"), std::string::npos) << drawn_text();
    // The stored 5 counts as Heavy, the last weight, so the step wraps to 0.
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.weight, 0u);
    EXPECT_EQ(saved_line("text.weight"), "text.weight=0");
    EXPECT_NE(show().find("WeightRegular"), std::string::npos) << drawn_text();
}

TEST_F(VideoPageTest, TheFontListReplacesThePageAndBackReturnsToTheFontRow) {
    settings::current().font.clear();
    focus(font);
    EXPECT_NE(show().find("FontDefault"), std::string::npos) << drawn_text();
    press(ImGuiKey_Enter);
    ASSERT_TRUE(menu_screens().font_list.open);
    const std::string text = show();
    EXPECT_NE(text.find("Default:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Resolution"), std::string::npos) << text;
    // The menu frame hands the page its back request.
    Menu menu(true);
    // A second Menu can close the list because its open state lives in menu_screens(), which both
    // menus share.
    menu.back = true;
    layer().begin_frame();
    EXPECT_TRUE(font_list_screen(menu));
    layer().end_frame();
    EXPECT_FALSE(menu_screens().font_list.open);
    EXPECT_NE(show().find("TextFontDefault"), std::string::npos) << drawn_text();
    // Only the start is compared; it is the Font row's help, which shows that the focus came back
    // to that row.
    EXPECT_EQ(layer().description().rfind("The font the game's text is drawn with.", 0), 0u) << layer().description();
}

TEST_F(VideoPageTest, ThePreviewLineIsTheGamesTextAtTheDisplaysHeight) {
    focus(sharp_text);
    show();
    // 588 lines high: the game's 14-pixel text is 30 pixels; the backing is
    // px(20) + 30 - 2 * px(4) high.
    const Box backing = vertices_of(IM_COL32(0, 0, 0, 90));
    // A Box with no vertices is inside out, so its height would mean nothing below.
    ASSERT_FALSE(backing.empty());
    EXPECT_FLOAT_EQ(backing.y1 - backing.y0, 42);
}

class ForcedScaleTest : public VideoPageTest {
protected:
    // The variable must be set before the base's SetUp, which loads the settings.
    void SetUp() override {
        // Read with the first load of the settings in this process.
        ::setenv("ZORVIK_INTERNAL_SCALE", "5", 1);
        VideoPageTest::SetUp();
    }
    void TearDown() override {
        ::unsetenv("ZORVIK_INTERNAL_SCALE");
        VideoPageTest::TearDown();
    }
};

TEST_F(ForcedScaleTest, RestoreKeepsAForcedKeyAndResetsTheRest) {
    settings::Settings& s = settings::current();
    // Stops here if an earlier test in this process loaded the settings without the variable, as
    // the checks below need the key to be forced.
    ASSERT_NE(settings::overridden_by("video.internal_scale"), nullptr) << "needs a process of its own";
    const std::uint32_t forced = s.internal_scale;
    show();
    EXPECT_NE(layer().description().find("\nSet by ZORVIK_INTERNAL_SCALE"), std::string::npos)
        << layer().description();
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(s.internal_scale, forced);
    // Values away from the defaults, so that a reset can be seen: window_scale goes from 4 back to
    // 2.
    s.window_scale = 4;
    s.aspect = settings::Aspect::fill;
    s.frame_rate = settings::FrameRate::rate_120;
    s.fast_forward_speed = 7;
    s.performance = settings::PerfDisplay::log;
    s.ui_textures = settings::UiTextures::mmpx;
    s.font = "Somewhere Sans";
    focus(restore);
    EXPECT_EQ(layer().description(), "Every setting on this page back to how Project Vosk ships.");
    press(ImGuiKey_Enter);
    const settings::Settings& d = settings::defaults();
    EXPECT_EQ(s.internal_scale, forced);
    EXPECT_EQ(s.window_scale, d.window_scale);
    EXPECT_EQ(s.aspect, d.aspect);
    EXPECT_EQ(s.frame_rate, d.frame_rate);
    EXPECT_EQ(s.fast_forward_speed, d.fast_forward_speed);
    EXPECT_EQ(s.performance, d.performance);
    EXPECT_EQ(s.ui_textures, d.ui_textures);
    EXPECT_EQ(s.font, "Somewhere Sans");  // text keys stay
    EXPECT_EQ(saved_line("video.window_scale"), "video.window_scale=2");
    EXPECT_EQ(saved_line("video.internal_scale"), "");  // a forced key is not written
}

}  // namespace
}  // namespace zorvik::ui::testing
