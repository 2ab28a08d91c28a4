// The footer's hints and the tab strip: a key named by two hints shows once,
// a line too wide for its window leaves out the least needed hints first,
// and tabs too wide for their shares show the run around the current one.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>

#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

class HintsTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        send(key(true, SDL_SCANCODE_A));  // the keyboard names the keys
    }
    // One frame of the hints in a window whose content is `width` wide;
    // the line's reserved width comes back.
    float line(std::initializer_list<Hint> list, float width = 900) {
        float used = 0;
        layer().begin_frame();
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({width + 2 * style.WindowPadding.x, 200});
        ImGui::Begin("hints", nullptr, ImGuiWindowFlags_NoDecoration);
        hints(list);
        used = ImGui::GetItemRectSize().x;
        ImGui::End();
        layer().end_frame();
        return used;
    }
};

TEST_F(HintsTest, AKeyNamedTwiceShowsOnceAndTheGamepadKeepsBoth) {
    struct Case {
        bool pad;
        std::initializer_list<Hint> list;
        const char* shown;
    };
    const Case cases[] = {
        // Esc is Back and Resume on the keyboard; L3+R3 resume on a pad.
        {false, {{HintKind::Back, "Back"}, {HintKind::Toggle, "Resume"}}, "EscBack"},
        {true, {{HintKind::Back, "Back"}, {HintKind::Toggle, "Resume"}}, "ABackL3R3Resume"},
        // Enter confirms and starts on the keyboard; Start is its own key on a pad.
        {false, {{HintKind::Confirm, "Select"}, {HintKind::Start, "Play"}}, "EnterSelect"},
        {true, {{HintKind::Confirm, "Select"}, {HintKind::Start, "Play"}}, "BSelectStartPlay"},
        // Different keys all show.
        {false, {{HintKind::Confirm, "Select"}, {HintKind::Back, "Back"}}, "EnterSelectEscBack"},
    };
    for (const Case& c : cases) {
        // The last device used names the keys (confirm is east here).
        send(c.pad ? pad_button(true, 0) : key(true, SDL_SCANCODE_A));
        line(c.list);
        line(c.list);
        EXPECT_EQ(squeezed(drawn_text()), c.shown);
    }
}

TEST_F(HintsTest, ALineThatDoesNotFitDropsTheLeastNeededFirstAndAnExactFitKeepsAll) {
    const std::initializer_list<Hint> menu = {{HintKind::Confirm, "Select"}, {HintKind::Adjust, "Change"},
                                              {HintKind::Back, "Back"}, {HintKind::Tabs, "Section"}};
    const float full = line(menu);
    ASSERT_GT(full, 0);
    line(menu, full);
    EXPECT_EQ(squeezed(drawn_text()), "EnterSelectChangeEscBackQWSection");
    line(menu, full - 1);
    EXPECT_EQ(squeezed(drawn_text()), "EnterSelectChangeEscBack");
    // Select and Back go last, Back before Select.
    const float select = line({{HintKind::Confirm, "Select"}});
    line(menu, select + 30);
    EXPECT_EQ(squeezed(drawn_text()), "EnterSelect");
    // One hint always shows, even when it does not fit.
    layout_probe::set_recording(true);
    line(menu, 10);
    const auto& drawn = layout_probe::entries();
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [](const layout_probe::Entry& e) { return e.kind == layout_probe::Kind::Hint; }),
              1);
    layout_probe::set_recording(false);
}

// The tab strip: every tab when the names fit their shares, else the run of
// whole tabs around the current one.
TEST_F(HintsTest, TabsThatDoNotFitShowTheRunAroundTheCurrentTab) {
    const char* const names[] = {"Video", "Audio", "Controls", "Network", "Mods", "System", "QOL"};
    struct Case {
        float width;
        int current;
        const char* shown;
    };
    const Case cases[] = {
        // The key caps first, then the tabs.
        {900, 0, "QWVideoAudioControlsNetworkModsSystemQOL"},
        {900, 6, "QWVideoAudioControlsNetworkModsSystemQOL"},
        {330, 0, "QWVideoAudio"},
        {330, 6, "QWModsSystemQOL"},
        // The run grows to the right first and takes whole tabs only.
        {330, 3, "QWNetworkModsSystem"},
    };
    for (const Case& c : cases) {
        int current = c.current;
        for (int i = 0; i < 2; ++i) {
            layer().begin_frame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({c.width + 2 * ImGui::GetStyle().WindowPadding.x, 200});
            ImGui::Begin("tabs", nullptr, ImGuiWindowFlags_NoDecoration);
            tab_bar(names, 7, current);
            ImGui::End();
            layer().end_frame();
        }
        EXPECT_EQ(squeezed(drawn_text()), c.shown) << c.width << " wide, tab " << c.current;
        EXPECT_EQ(current, c.current);
    }
}

}  // namespace
}  // namespace zorvik::ui::testing
