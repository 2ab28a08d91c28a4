// The Audio and System pages inside the menu frame, on headless frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "profiles/zorvik/hle/media/audio_sink.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/folder_links.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

class PageTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        MenuClock::install();
    }
    // The audio sink starts once a process: a test of how it starts runs in
    // a child of its own, whose failures (written where the death test
    // reads) fail the test.
    static void in_own_process(const std::function<void()>& body) {
        EXPECT_EXIT(
            {
                ::dup2(2, 1);
                body();
                std::fflush(nullptr);
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // Two frames: the second shows what the first laid out.
    std::string show(Menu& menu) {
        frame(menu);
        frame(menu);
        return drawn_text();
    }
    void frame(Menu& menu) {
        layer().begin_frame();
        menu.frame();
        layer().end_frame();
    }
    void press(Menu& menu, ImGuiKey key) {
        ImGui::GetIO().AddKeyEvent(key, true);
        frame(menu);
        ImGui::GetIO().AddKeyEvent(key, false);
        frame(menu);
    }
};

TEST_F(PageTest, WithoutAudioTheRowsNameTheSwitchAndTheDeviceIsNone) {
    in_own_process([this] {
        ::setenv("ZORVIK_NO_AUDIO", "1", 1);
        audio::AudioSink::instance().initialize();
        Menu menu(true);
        menu.tab = 1;
        const std::string text = show(menu);
        EXPECT_NE(text.find("DeviceNone"), std::string::npos) << text;
        // Beside the values of Volume and Mute, and once more in the footer.
        const std::string muted = drawn_text(palette::muted);
        std::size_t notes = 0;
        for (std::size_t at = muted.find("Off:ZORVIK_NO_AUDIO"); at != std::string::npos;
             at = muted.find("Off:ZORVIK_NO_AUDIO", at + 1)) {
            ++notes;
        }
        EXPECT_EQ(notes, 3u) << muted;
        // The focused row's help and note: Volume first, then Mute.
        EXPECT_EQ(layer().description(), "Loudness of everything the game plays.\nOff: ZORVIK_NO_AUDIO");
        press(menu, ImGuiKey_DownArrow);
        EXPECT_EQ(layer().description(), "Silence the game without losing the volume setting.\nOff: ZORVIK_NO_AUDIO");
        press(menu, ImGuiKey_UpArrow);
        // Disabled: Right on the focused Volume row changes nothing.
        press(menu, ImGuiKey_RightArrow);
        EXPECT_EQ(settings::current().volume, 100u);
    });
}

TEST_F(PageTest, TheDummyDeviceIsDescribedAndTheVolumeStepsByFiveWithinItsRange) {
    in_own_process([this] {
        set_variable("SDL_AUDIO_DRIVER", "dummy");
        ::unsetenv("ZORVIK_NO_AUDIO");
        audio::AudioSink::instance().initialize();
        ASSERT_TRUE(audio::AudioSink::instance().has_device());
        Menu paused(true);
        paused.tab = 1;
        EXPECT_NE(show(paused).find("Device44100Hzstereo,pausedwhilethismenuisopen"), std::string::npos)
            << drawn_text();
        press(paused, ImGuiKey_RightArrow);  // already 100
        EXPECT_EQ(settings::current().volume, 100u);
        press(paused, ImGuiKey_LeftArrow);
        EXPECT_EQ(settings::current().volume, 95u);
        // Muting keeps the volume; a change while muted is saved and stays silent.
        press(paused, ImGuiKey_DownArrow);
        press(paused, ImGuiKey_RightArrow);
        EXPECT_TRUE(settings::current().mute);
        EXPECT_EQ(settings::current().volume, 95u);
        settings::Settings saved = settings::current();
        EXPECT_TRUE(saved.mute);
        Menu running(false);
        running.tab = 1;
        const std::string text = show(running);
        EXPECT_NE(text.find("Device44100Hzstereo"), std::string::npos) << text;
        EXPECT_EQ(text.find("paused"), std::string::npos) << text;
    });
}

TEST_F(PageTest, TheSystemPageShowsTheInterfaceVersionAndAScreenshotWithoutPicture) {
    Menu menu(true);
    menu.tab = 5;
    std::string text = show(menu);
    EXPECT_EQ(text.find("Screenshot"), std::string::npos) << text;  // no row before the first screenshot
    // Enter on the second row (the first takes the focus).
    press(menu, ImGuiKey_DownArrow);
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(menu.screenshot_message, "Not saved: no game picture yet");
    text = show(menu);
    EXPECT_NE(text.find("ScreenshotNotsaved:nogamepictureyet"), std::string::npos) << text;
    // The About block is below the fold: scroll the content to its end.
    for (int i = 0; i < 30; ++i) press(menu, ImGuiKey_DownArrow);
    text = show(menu);
    EXPECT_NE(text.find(squeezed(std::string("Dear ImGui ") + IMGUI_VERSION)), std::string::npos) << text;
    EXPECT_NE(text.find("ZorvikSaga(TQRZ-04172)"), std::string::npos) << text;
}

// Nothing names a data folder: asking for it fails with a message.
class NoDataFolderTest : public PageTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        unset_variable("ZORVIK_DATA_DIR");
        unset_variable("HOME");
        unset_variable("XDG_DATA_HOME");
        install::forget_data_directory();
        headless_context(1000, 588);
        MenuClock::install();
    }
};

TEST_F(NoDataFolderTest, TheOpenRowIsDisabledAndTheErrorTextNeverReachesTheOpener) {
    Menu menu(true);
    menu.tab = 5;
    show(menu);
    // "Open the data folder" is the sixth row; chosen, it opens nothing.
    for (int i = 0; i < 5; ++i) press(menu, ImGuiKey_DownArrow);
    EXPECT_EQ(layer().description(), "Show Project Vosk's data folder in the file manager.");
    ::testing::internal::CaptureStdout();
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(FolderLinks, FolderUrlsArePercentEncodedFileUrls) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/a/b", "file:///home/a/b"},
        {"/srv/with space/100%", "file:///srv/with%20space/100%25"},
        {"/d/\xE3\x83\x87", "file:///d/%E3%83%87"},
        {"/x/a#b?c", "file:///x/a%23b%3Fc"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

}  // namespace
}  // namespace zorvik::ui::testing
