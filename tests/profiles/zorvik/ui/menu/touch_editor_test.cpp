// The touch editor on headless menu frames, driven by the pointer and the
// keyboard: which element a tap takes, dragging and what reaches
// settings.ini, the element and layout rows, the panel's place, and
// closing without losing anything.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "profiles/zorvik/input/touch_layout.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/settings/store.h"
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/touch_drawing.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

namespace touch = input::touch;
using touch::Element;

// The display of the fixture is the whole touch area at the default size.
const touch::Area area{0, 0, 1000, 588};
// A free spot: no default element reaches it, and no panel covers it.
const ImVec2 spot{430, 520};

// Expected results are worked out from this default placement, not from the live one they are
// compared with.
const touch::Placement& first(Element e) { return touch::default_action_layout().at(e); }

// The position has a small tolerance because the editor and the test reach it through different
// float sums. The rest is stored as it is and must be equal.
void expect_same_place(const touch::Placement& got, const touch::Placement& want, const std::string& what) {
    EXPECT_EQ(got.anchor, want.anchor) << what;
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_EQ(got.size, want.size) << what;
    EXPECT_EQ(got.buttons, want.buttons) << what;
    EXPECT_EQ(got.shown, want.shown) << what;
}

// Drives the editor through queued ImGui input and compares three things: the live settings, the
// text of the settings file, and the file as loaded again.
class TouchEditor : public MenuFrameTest {
protected:
    void SetUp() override {
        MenuFrameTest::SetUp();
        // ImGui ignores gamepad navigation without this flag, and some tests go back with a
        // gamepad button.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
        settings::current();  // loaded from the test's own folder, before the tests change it
        menu_.emplace(true);
    }
    settings::Settings& live() { return settings::current(); }
    // A reference into the live settings: a test that writes through it changes what the editor
    // shows on the next frame, as an edited file would, without asking for a save.
    touch::Placement& placement(Element e) { return live().touch_actions.at(e); }
    // Uses the live overall size, so it follows a change of that setting, while the area stays the
    // fixture's.
    touch::Placed placed(Element e) { return touch::place(placement(e), e, area, live().touch_size); }

    void open() {
        open_touch_editor();
        show(*menu_);
    }
    // Queued only: the editor sees the new position when the next frame starts.
    void pointer(ImVec2 at) { ImGui::GetIO().AddMousePosEvent(at.x, at.y); }
    void button(bool down) {
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down);
        // Press and release get a frame each. Both within one frame would leave the editor no
        // frame with the button down.
        frame(*menu_);
    }
    void tap(ImVec2 at) {
        pointer(at);
        button(true);
        button(false);
    }
    // Puts the element's centre on `at` and taps it there.
    void select(Element e, ImVec2 at = spot) {
        // This moves the element, so a test that calls select() cannot expect it at its default
        // place afterwards. The position is worked out for an overall size of 1.
        placement(e) = touch::move_to(placement(e), e, {at.x, at.y}, area, 1.0f);
        tap(at);
        ASSERT_TRUE(touch_editor_state().has_selection);
        ASSERT_EQ(touch_editor_state().selected, static_cast<std::uint8_t>(e));
    }
    // Moves the keyboard focus down the panel to the row with this help.
    void focus(const std::string& help) {
        focus_next_row();
        frame(*menu_);
        frame(*menu_);  // the focus shows from the frame after
        // Compares the start of the help, as some rows add a second line that depends on their
        // state. The limit of 12 presses makes a missing row fail below instead of looping
        // forever.
        for (int i = 0; i < 12 && layer().description().rfind(help, 0) != 0; ++i) press(*menu_, ImGuiKey_DownArrow);
        ASSERT_EQ(layer().description().substr(0, help.size()), help);
    }
    ImRect panel() const {
        // ImGui keeps a window it has once made, so the rectangle can be that of the last frame
        // the panel was drawn. It is empty if the panel was not opened at all.
        const ImGuiWindow* w = ImGui::FindWindowByName("##touch_editor");
        return w ? w->Rect() : ImRect();
    }
    std::string saved() const {
        // A file that does not exist yet reads as empty text, so a search for a line simply finds
        // nothing.
        std::ifstream in(settings_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string line(Element e, const touch::Placement& p) {
        // The line break belongs to the search text: without it a value would also match the
        // beginning of a longer one.
        return "input.touch_action." + std::string(touch::info(e).id) + "=" + touch::format(p) + "\n";
    }
    // settings.ini read back by a store of its own, as the next start reads it.
    settings::Settings reread() const {
        // Pending saves must be finished before the file is read, or the fresh store could load
        // the state before the change.
        settings::wait_for_saves();
        // A separate store leaves the live settings alone, so what comes back is from the file and
        // not from memory.
        settings::Store fresh;
        settings::load(fresh, [this] { return data_.path(); });
        return fresh.settings;
    }

    // Made once the data folder is the test's: it reads the settings.
    std::optional<Menu> menu_;
};

TEST_F(TouchEditor, ADragMovesTheElementEachFrameAndReachesTheFileWhenLetGo) {
    open();
    const touch::Placed stick = placed(Element::stick);
    const ImVec2 grip{stick.x + 5, stick.y + 3};  // off the centre: the offset is kept
    pointer(grip);
    button(true);
    // Both steps count from the first grip, not from each other. With the pointer 60 right of the
    // grip the centre is 60 right of where it was, not 65: the 5 pixels between grip and centre do
    // not add up.
    for (const ImVec2 by : {ImVec2(30, -10), ImVec2(60, -40)}) {
        pointer({grip.x + by.x, grip.y + by.y});
        frame(*menu_);
        const touch::Placement expected =
            touch::move_to(first(Element::stick), Element::stick, {stick.x + by.x, stick.y + by.y}, area, 1.0f);
        expect_same_place(placement(Element::stick), expected, std::to_string(by.x));
    }
    EXPECT_TRUE(touch_editor_state().dragging);
    // The element moves in the live settings on each frame, but the file has no line for it until
    // the button is let go.
    EXPECT_EQ(saved().find("input.touch_action.stick="), std::string::npos) << "saved before the drag ended";
    button(false);
    EXPECT_FALSE(touch_editor_state().dragging);
    EXPECT_TRUE(touch_editor_state().has_selection);
    EXPECT_NE(saved().find(line(Element::stick, placement(Element::stick))), std::string::npos) << saved();
    EXPECT_EQ(touch::format(reread().touch_actions.at(Element::stick)), touch::format(placement(Element::stick)));
}

TEST_F(TouchEditor, OfTheElementsUnderATapTheSmallestWins) {
    const struct {
        Element a, b;  // both centred on the spot
        float size_a, size_b;
        Element wins;
    } cases[] = {
        // The swipe area is 3.2 times as wide as high: it loses to a round
        // element whose radius is its half height.
        {Element::swipe, Element::lock_on, 0.06f, 0.06f, Element::lock_on},
        {Element::stick, Element::pause, 0.13f, 0.035f, Element::pause},
        {Element::pause, Element::stick, 0.035f, 0.13f, Element::pause},
        // Equal sizes: the first in element order.
        {Element::attack, Element::item, 0.05f, 0.05f, Element::item},
    };
    open();
    for (const auto& c : cases) {
        // The case before left two elements on the spot, and the smaller of them could win this
        // one.
        live().touch_actions = touch::default_action_layout();
        placement(c.a) = touch::move_to(placement(c.a), c.a, {spot.x, spot.y}, area, 1.0f);
        placement(c.b) = touch::move_to(placement(c.b), c.b, {spot.x, spot.y}, area, 1.0f);
        placement(c.a).size = c.size_a;
        placement(c.b).size = c.size_b;
        // Two pixels off the centre is inside both elements: the smallest here, pause at 0.035 of
        // 588, still has a radius of 20.58 pixels. So the choice is between two real hits.
        tap({spot.x + 2, spot.y + 2});
        EXPECT_TRUE(touch_editor_state().has_selection);
        EXPECT_EQ(touch_editor_state().selected, static_cast<std::uint8_t>(c.wins)) << touch::info(c.a).id;
    }
}

// A round element is hit by true distance: (49, 49) is 69.3 pixels out and inside 70.56, though
// the two offsets add up to 98. The swipe area is hit by its rectangle, so its corner at (-94, 29)
// counts while (0, 30), much closer to the centre, does not.
TEST_F(TouchEditor, ATapTakesAnElementWithinItsReachOnly) {
    const struct {
        Element element;
        float size;
        ImVec2 off;  // from the centre
        bool hit;
    } cases[] = {
        // Below 10 pixels the reach is still 12. The pointer is in whole
        // pixels.
        {Element::pause, 0.01f, {11, 0}, true},
        {Element::pause, 0.01f, {0, 13}, false},
        // Else 1.2 radii: 70.56 pixels here.
        {Element::attack, 0.1f, {0, -70}, true},
        {Element::attack, 0.1f, {49, 49}, true},
        {Element::attack, 0.1f, {71, 0}, false},
        // The swipe area: its rectangle, 94.08 by 29.4 pixels each way.
        {Element::swipe, 0.05f, {94, 0}, true},
        {Element::swipe, 0.05f, {-94, 29}, true},
        {Element::swipe, 0.05f, {95, 0}, false},
        {Element::swipe, 0.05f, {0, 30}, false},
    };
    open();
    for (const auto& c : cases) {
        // Puts back the element of the case before, which would otherwise still lie on the spot
        // and take a tap meant to miss.
        live().touch_actions = touch::default_action_layout();
        placement(c.element) = touch::move_to(placement(c.element), c.element, {spot.x, spot.y}, area, 1.0f);
        placement(c.element).size = c.size;
        tap({spot.x + c.off.x, spot.y + c.off.y});
        const std::string what = std::string(touch::info(c.element).id) + " at " + std::to_string(c.off.x) + ", " +
                                 std::to_string(c.off.y);
        EXPECT_EQ(touch_editor_state().has_selection, c.hit) << what;
        // After a miss the selected field says nothing, so it is compared only where a hit is
        // expected.
        if (c.hit) {
            EXPECT_EQ(touch_editor_state().selected, static_cast<std::uint8_t>(c.element)) << what;
        }
        tap({990, 580});  // nothing there: clears the selection
        EXPECT_FALSE(touch_editor_state().has_selection);
    }
}

TEST_F(TouchEditor, ATapOnThePanelNeitherSelectsNorDeselects) {
    open();
    // An element right under the top of the panel.
    ImRect p = panel();
    ASSERT_GT(p.GetWidth(), 0);
    // Four pixels below the panel's top edge: the tap is on the panel and on the element's centre
    // at once.
    const ImVec2 under{p.GetCenter().x, p.Min.y + 4};
    placement(Element::lock_on) = touch::move_to(placement(Element::lock_on), Element::lock_on, {under.x, under.y}, area, 1.0f);
    const touch::Placement before = placement(Element::lock_on);
    tap(under);
    EXPECT_FALSE(touch_editor_state().has_selection);
    // Compared exactly: the tap must not start a drag that shifts the element even slightly.
    EXPECT_EQ(placement(Element::lock_on), before);

    select(Element::item);
    frame(*menu_);
    // With an element chosen the panel has another width and place, so its rectangle is read again
    // after a frame. The old one would put the tap beside the panel.
    p = panel();
    const ImVec2 under_side{p.GetCenter().x, p.Min.y + 4};
    placement(Element::attack) =
        touch::move_to(placement(Element::attack), Element::attack, {under_side.x, under_side.y}, area, 1.0f);
    tap(under_side);
    EXPECT_TRUE(touch_editor_state().has_selection);
    // Neither cleared nor passed to attack, which lies under the tapped point.
    EXPECT_EQ(touch_editor_state().selected, static_cast<std::uint8_t>(Element::item));
}

TEST_F(TouchEditor, ThePanelSitsAwayFromTheChosenElement) {
    // Font size 20 on this display: 26 F = 520 and 22 F = 440 are the widths.
    open();
    frame(*menu_);
    // With nothing chosen the panel is centred: (1000 - 520) / 2 is 240, with 10 pixels left free
    // at the top.
    EXPECT_FLOAT_EQ(panel().Min.x, 240);
    EXPECT_FLOAT_EQ(panel().Min.y, 10);
    EXPECT_FLOAT_EQ(panel().GetWidth(), 520);
    const struct {
        float x;
        float left;
    } cases[] = {{600, 10}, {501, 10}, {500, 550}, {100, 550}};
    for (const auto& c : cases) {
        select(Element::item, {c.x, spot.y});
        // The selection is made while a frame runs, so one more is drawn before the panel's place
        // is read.
        frame(*menu_);
        EXPECT_FLOAT_EQ(panel().Min.x, c.left) << c.x;
        EXPECT_FLOAT_EQ(panel().Min.y, 10) << c.x;
        EXPECT_FLOAT_EQ(panel().GetWidth(), 440) << c.x;
        tap({990, 580});
    }
}

TEST_F(TouchEditor, SizeIsAPercentOfTheElementsOwnDefaultWithinItsLimits) {
    const struct {
        Element element;
        int percent;
        float stored;
    } cases[] = {
        {Element::attack, 250, 0.225f},  // default 0.09
        {Element::stick, 250, 0.25f},    // 0.325 is past the largest size
        {Element::item, 50, 0.025f},     // default 0.05
        {Element::pause, 50, 0.02f},     // 0.0175 is below the smallest
    };
    open();
    for (const auto& c : cases) {
        live().touch_actions = touch::default_action_layout();
        select(c.element);
        focus("Of the element's own default size.");
        const ImGuiKey key = c.percent > 100 ? ImGuiKey_RightArrow : ImGuiKey_LeftArrow;
        // One press is 5 percent, counted from 100: 30 presses reach 250 and 10 reach 50. For the
        // stick that gives 0.13 * 2.5 = 0.325, which is stored as 0.25.
        for (int i = 0; i < std::abs(c.percent - 100) / 5; ++i) press(*menu_, key);
        EXPECT_FLOAT_EQ(placement(c.element).size, c.stored) << touch::info(c.element).id;
        EXPECT_NE(saved().find(line(c.element, placement(c.element))), std::string::npos) << saved();
        tap({990, 580});
    }
}

// The slider covers 50 to 250 percent, while a stored size may lie outside that. 0.02 is 40
// percent and shows as 50, 0.25 is 500 percent and shows as 250.
TEST_F(TouchEditor, ASizeBeyondTheSliderIsKeptUntilTheSliderMoves) {
    const struct {
        float size;  // of the item, whose default is 0.05
        const char* shown;
        ImGuiKey key;
        float after;
    } cases[] = {
        {0.02f, "Size50%", ImGuiKey_RightArrow, 0.0275f},
        {0.25f, "Size250%", ImGuiKey_LeftArrow, 0.1225f},
    };
    open();
    for (const auto& c : cases) {
        live().touch_actions = touch::default_action_layout();
        placement(Element::item).size = c.size;
        select(Element::item);
        focus("Of the element's own default size.");
        EXPECT_NE(show(*menu_).find(c.shown), std::string::npos) << drawn_text();
        // Drawing the row must not write the limited value back. Merely choosing an element would
        // otherwise change its size.
        EXPECT_EQ(placement(Element::item).size, c.size);
        press(*menu_, c.key);
        // The step starts from the value shown, not the one stored: 50 goes to 55 percent, or
        // 0.0275, and 250 to 245 percent, or 0.1225.
        EXPECT_FLOAT_EQ(placement(Element::item).size, c.after);
        tap({990, 580});
    }
}

// A button value outside the list counts as the first choice, 0x1000. From there a step right
// gives the second, 0x2000, and a step left wraps to the last, 0x5000.
TEST_F(TouchEditor, PressesStepsThroughTheButtonChoicesAndWraps) {
    const struct {
        std::uint16_t from;
        ImGuiKey key;
        std::uint16_t to;
    } cases[] = {
        {0x0100, ImGuiKey_RightArrow, 0x0200}, {0x0100, ImGuiKey_LeftArrow, 0x8000},
        {0x5000, ImGuiKey_RightArrow, 0x1000},  // the last wraps to the first
        {0x1000, ImGuiKey_LeftArrow, 0x5000},
        {0x0004, ImGuiKey_RightArrow, 0x2000},  // not offered: counted from the first
        {0x0004, ImGuiKey_LeftArrow, 0x5000},
    };
    open();
    for (const auto& c : cases) {
        // Set before the element is chosen, so the row meets the value as if it came from the
        // file.
        placement(Element::item).buttons = c.from;
        select(Element::item);
        focus("The PSP button, or two pressed in the same frame.");
        press(*menu_, c.key);
        EXPECT_EQ(placement(Element::item).buttons, c.to) << c.from;
        EXPECT_NE(saved().find(line(Element::item, placement(Element::item))), std::string::npos) << saved();
        tap({990, 580});
    }
}

TEST_F(TouchEditor, EachElementGetsItsHeadingAndOnlyRebindableOnesAPressesRow) {
    open();
    for (std::size_t i = 0; i < touch::element_count; ++i) {
        const auto e = static_cast<Element>(i);
        live().touch_actions = touch::default_action_layout();
        select(e);
        const std::string text = show(*menu_);
        const std::string what(touch::info(e).id);
        // The drawn text has no blanks, so the label is squeezed the same way. Looking for the
        // label and the first row's name as one string also shows that nothing stands between
        // heading and rows.
        EXPECT_NE(text.find(squeezed(std::string(touch::info(e).label)) + (touch::rebindable(e) ? "Presses" : "Size")),
                  std::string::npos)
            << what << ": " << text;
        EXPECT_EQ(text.find("Presses") != std::string::npos, touch::rebindable(e)) << what;
        EXPECT_NE(text.find("Size100%"), std::string::npos) << what << ": " << text;
        tap({990, 580});
    }
}

TEST_F(TouchEditor, PauseCannotBeHiddenButOtherElementsCanAndStayEditable) {
    open();
    select(Element::pause);
    focus("A hidden element is not drawn and does not take fingers.");
    // The second line gives the reason why the switch does not work, and is there while pause is
    // visible. The checks further down expect it gone once pause is hidden.
    EXPECT_EQ(layer().description(), "A hidden element is not drawn and does not take fingers.\nIt opens this menu");
    // Each key that could flip the switch is tried, and Enter a second time in case the arrows had
    // changed something.
    for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_Enter}) {
        press(*menu_, key);
        EXPECT_TRUE(placement(Element::pause).shown);
    }
    tap({990, 580});
    // One hidden by an edited file comes back, and then stays.
    placement(Element::pause).shown = false;
    select(Element::pause);
    focus("A hidden element is not drawn and does not take fingers.");
    EXPECT_EQ(layer().description(), "A hidden element is not drawn and does not take fingers.");
    press(*menu_, ImGuiKey_Enter);
    EXPECT_TRUE(placement(Element::pause).shown);
    // Bringing pause back also has to reach the file, or the next start would hide it again.
    EXPECT_TRUE(reread().touch_actions.at(Element::pause).shown);
    press(*menu_, ImGuiKey_Enter);
    EXPECT_TRUE(placement(Element::pause).shown);
    tap({990, 580});

    // Pause was moved to the usual spot above and still lies there. Guard gets a place of its own
    // so that the later tap can find nothing else.
    const ImVec2 aside{200, 540};
    select(Element::guard, aside);
    focus("A hidden element is not drawn and does not take fingers.");
    press(*menu_, ImGuiKey_Enter);
    EXPECT_FALSE(placement(Element::guard).shown);
    EXPECT_NE(saved().find(line(Element::guard, placement(Element::guard))), std::string::npos) << saved();
    EXPECT_FALSE(reread().touch_actions.at(Element::guard).shown);
    // Still drawn here, faint and struck through, and still taken by a tap.
    tap({990, 580});
    tap(aside);
    EXPECT_EQ(touch_editor_state().selected, static_cast<std::uint8_t>(Element::guard));
    EXPECT_TRUE(touch_editor_state().has_selection);
}

TEST_F(TouchEditor, TheEditorDrawsEveryElementAtLeastAtSixTenthsOverADimmedScreen) {
    // The setting is below the editor's floor of 0.6, so a frame drawn with the player's own
    // opacity would fail. Both settings are changed before the editor opens.
    live().touch_opacity = 0.2f;
    placement(Element::guard).shown = false;
    open();
    const auto disc = [](const touch::Placed& at, float d) {
        // Works out the colour by hand: a visible disc has alpha 0.32 * 0.6 * 255, cut to 48, and
        // the hidden guard, at 0.27 instead of 0.6, gets 22.
        const ImU32 colour = IM_COL32(0, 0, 0, static_cast<int>(std::floor(255.0f * (0.32f * d))));
        int n = 0;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
            for (const ImDrawVert& v : list->VtxBuffer) {
                // Counts vertices on the rim, within half a pixel of the radius. More than 8 of
                // them mean a round outline and not a few stray points of the same colour.
                if (v.col == colour && std::fabs(std::hypot(v.pos.x - at.x, v.pos.y - at.y) - at.r) < 0.5f) ++n;
            }
        }
        return n;
    };
    for (std::size_t i = 0; i < touch::element_count; ++i) {
        const auto e = static_cast<Element>(i);
        // The swipe area is not a disc, so there is no rim at its radius to count.
        if (e == Element::swipe) continue;
        EXPECT_GT(disc(placed(e), e == Element::guard ? 0.6f * 0.45f : 0.6f), 8) << touch::info(e).id;
    }
    // The black that dims the screen spans the whole display width of 1000.
    EXPECT_EQ(vertices_of(IM_COL32(0, 0, 0, 90)).width(), 1000);
}

TEST_F(TouchEditor, TheResetsBringBackTheFirstPlacements) {
    open();
    select(Element::stick);
    // Size and visibility are changed here and select() has already moved the stick, so the reset
    // has several fields to bring back. The attack button is changed as well, to show which
    // elements each reset touches.
    placement(Element::stick).size = 0.2f;
    placement(Element::stick).shown = false;
    placement(Element::attack).buttons = 0x0001;
    focus("Back to where and what it was at first.");
    press(*menu_, ImGuiKey_Enter);
    EXPECT_EQ(placement(Element::stick), first(Element::stick));
    EXPECT_EQ(placement(Element::attack).buttons, 0x0001);  // only the chosen one
    EXPECT_NE(saved().find(line(Element::stick, first(Element::stick))), std::string::npos) << saved();

    focus("Or tap another element.");
    press(*menu_, ImGuiKey_Enter);
    // The row that resets the whole layout belongs to the panel without a selection, so the stick
    // is let go first.
    EXPECT_FALSE(touch_editor_state().has_selection);
    focus("Every element back to where and what it was at first.");
    press(*menu_, ImGuiKey_Enter);
    // This one also takes back the attack button that the single reset left alone.
    EXPECT_EQ(live().touch_actions, touch::default_action_layout());
    EXPECT_EQ(reread().touch_actions, touch::default_action_layout());
}

TEST_F(TouchEditor, TheLayoutRowsEditTheSharedSettingsAndThePanelSide) {
    open();
    focus("How strongly the controls are drawn.");
    press(*menu_, ImGuiKey_LeftArrow);
    EXPECT_FLOAT_EQ(live().touch_opacity, 0.45f);
    focus("Every element together.");
    press(*menu_, ImGuiKey_RightArrow);
    EXPECT_FLOAT_EQ(live().touch_size, 1.05f);
    focus("A short vibration");
    press(*menu_, ImGuiKey_Enter);
    EXPECT_FALSE(live().touch_haptics);
    // Read back from the file, since these rows change settings shared with the rest of the menu
    // and not just the editor's own state.
    const settings::Settings back = reread();
    EXPECT_FLOAT_EQ(back.touch_opacity, 0.45f);
    EXPECT_FLOAT_EQ(back.touch_size, 1.05f);
    EXPECT_FALSE(back.touch_haptics);

    // Taken after the last saved change, so that any difference later can come only from the
    // panel's side.
    const std::string file = saved();
    focus("Where this panel sits.");
    press(*menu_, ImGuiKey_RightArrow);
    EXPECT_TRUE(touch_editor_state().panel_bottom);
    // The panel moves on the frame after the choice. Its lower edge then keeps the same 10 pixels
    // from the display's bottom that the upper edge had from the top.
    frame(*menu_);
    EXPECT_FLOAT_EQ(panel().Max.y, 588 - 10);
    EXPECT_NE(drawn_text().find("PanelBottom"), std::string::npos) << drawn_text();
    EXPECT_EQ(saved(), file);  // the side is not kept
    press(*menu_, ImGuiKey_LeftArrow);
    EXPECT_FALSE(touch_editor_state().panel_bottom);
}

TEST_F(TouchEditor, DoneAndBackCloseWithEveryChangeKept) {
    for (const bool done : {true, false}) {
        // The expected place is worked out from the default placement, so the second case may not
        // start from where the first one left the stick.
        live().touch_actions = touch::default_action_layout();
        open();
        const touch::Placed stick = placed(Element::stick);
        // Each case its own place, so the file cannot hold it from before.
        const ImVec2 to = done ? ImVec2(stick.x + 40, stick.y - 20) : ImVec2(stick.x - 30, stick.y + 25);
        // Gripped exactly at the centre, so the pointer's last position is where the centre has to
        // end up.
        pointer({stick.x, stick.y});
        button(true);
        pointer(to);
        frame(*menu_);
        if (done) {
            button(false);
            focus("Back to the menu.");
            press(*menu_, ImGuiKey_Enter);
        } else {
            // A back request in the middle of the drag.
            press(*menu_, ImGuiKey_GamepadFaceDown);
            // Lets go after the editor has closed. It must not move the stick again, and the
            // second case must not leave a held button behind.
            button(false);
        }
        EXPECT_FALSE(touch_editor_state().open) << done;
        // Selection and panel side end with the editor, so that opening it again starts with
        // nothing chosen and the panel at the top.
        EXPECT_FALSE(touch_editor_state().has_selection) << done;
        EXPECT_FALSE(touch_editor_state().panel_bottom) << done;
        const touch::Placement moved =
            touch::move_to(first(Element::stick), Element::stick, {to.x, to.y}, area, 1.0f);
        expect_same_place(placement(Element::stick), moved, done ? "done" : "back");
        // In the back case the drag was not finished by a release, so closing has to save it. The
        // file must hold the place the pointer had reached.
        EXPECT_EQ(touch::format(reread().touch_actions.at(Element::stick)), touch::format(moved)) << done;
        // The menu's pages are back.
        EXPECT_NE(show(*menu_).find("ProjectVosk"), std::string::npos) << drawn_text();
    }
}

TEST_F(TouchEditor, TheControlsPageOpensItAndBackReturnsToThePage) {
    live().touch_layout = settings::TouchLayout::action;
    menu_->tab = 2;
    show(*menu_);
    const std::string row = "Move, resize, rebind and hide";
    // The page has many more rows than the editor's panel, hence the higher limit. The loop stops
    // as soon as the row's help begins with the text.
    for (int i = 0; i < 400 && layer().description().rfind(row, 0) != 0; ++i) press(*menu_, ImGuiKey_DownArrow);
    ASSERT_EQ(layer().description().substr(0, row.size()), row);
    press(*menu_, ImGuiKey_Enter);
    ASSERT_TRUE(touch_editor_state().open);
    // The editor replaces the menu's pages instead of lying over them, so its heading must be
    // there and the menu's title gone.
    EXPECT_NE(show(*menu_).find("TouchlayoutDraganelement"), std::string::npos) << drawn_text();
    EXPECT_EQ(drawn_text().find("ProjectVosk"), std::string::npos) << "the pages are drawn too";
    // One back request closes the editor alone. The menu under it stays open and draws its pages
    // again on the next frame.
    press(*menu_, ImGuiKey_GamepadFaceDown);
    EXPECT_FALSE(touch_editor_state().open);
    EXPECT_NE(show(*menu_).find("ProjectVosk"), std::string::npos) << drawn_text();
}

}  // namespace
}  // namespace zorvik::ui::testing
