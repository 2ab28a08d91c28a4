// The on-screen keyboard: what it accepts, where its focus moves, how a
// request is answered, on headless frames.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/ui/keyboard.h"
#include "profiles/zorvik/ui/text_input.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {
namespace {

using keyboard::KeyKind;
using keyboard::state;

// Drives the on-screen keyboard without a window: a test opens a request, changes the keyboard's
// shared state through key presses or queued input, and then compares the text, the focus or the
// collected answers. That state is one global object, so opening a second request replaces the
// first instead of standing beside it. Input queued in ImGui or sent to the layer takes effect
// only when a keyboard frame runs, whereas direct calls such as type_character act at once.
class KeyboardTest : public WidgetTest {
protected:
    // Opens a menu-field keyboard whose answers are collected.
    void open(const std::string& initial, std::uint64_t limit, std::function<bool(std::uint32_t)> rule = {}) {
        TextInputRequest request;
        request.title = "Name";
        request.initial = initial;
        request.limit = limit;
        request.accepts = std::move(rule);
        // Each request opened here adds one entry when it ends, an empty one if it was cancelled
        // or replaced, so the size of the list also counts the finished requests.
        open_text_input(std::move(request), [this](std::optional<std::string> a) { answers.push_back(std::move(a)); });
    }
    // The keyboard is drawn between the layer's begin and end, where an ImGui frame is open.
    void keyboard_frame() {
        layer().begin_frame();
        text_input_frame();
        layer().end_frame();
    }
    // The state holds code points; they are encoded here so that tests can compare with UTF-8
    // literals.
    std::string text() const { return keyboard::encode_utf8(state().text); }

    std::vector<std::optional<std::string>> answers;
};

// Stands in for the default rule, which would refuse é and € before the limit came into play.
bool anything(std::uint32_t) { return true; }

TEST_F(KeyboardTest, TheLimitCountsCodePointsNotBytes) {
    open("", 3, anything);
    for (int i = 0; i < 4; ++i) keyboard::type_character(0xE9);  // é, two bytes each
    // Three of the four characters stand. They take six bytes, so a limit counted in bytes would
    // have stopped after the first.
    EXPECT_EQ(state().text.size(), 3u);
    keyboard::type_character(0x1F600);
    EXPECT_EQ(text(), "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(keyboard::counter_text(), "3 / 3");
    // A default time point means that nothing was refused yet; the fourth é and the emoji have set
    // it.
    EXPECT_NE(state().rejected_at, std::chrono::steady_clock::time_point{});
    // Typed on a physical keyboard: the frame types the queue and Enter answers.
    open("", 4, anything);
    // Six characters arrive: €, a, b, DEL, c and d. DEL is dropped although the rule accepts
    // everything, and the limit of 4 then shuts out d. The literal is split because a and b after
    // \xAC would be read as further hex digits.
    ImGui::GetIO().AddInputCharactersUTF8("\xE2\x82\xAC" "ab\x7F" "cd");
    keyboard_frame();
    EXPECT_EQ(text(), "\xE2\x82\xAC" "abc");
    // Enter goes into a frame of its own, after the text has been checked.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    keyboard_frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    EXPECT_FALSE(text_input_open());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].has_value());  // replaced by the second request
    EXPECT_EQ(answers[1], "\xE2\x82\xAC" "abc");
}

TEST_F(KeyboardTest, RefusedCharactersOfTheInitialTextAreSkippedNotTruncating) {
    struct Case {
        std::string initial;
        std::uint64_t limit;
        std::string kept;
    };
    // The second case shows that refused characters use up none of the limit: three % are skipped
    // and Roo still fits into 3. The third is cut by the limit alone, and the last loses a
    // character that the name rule refuses.
    const Case cases[] = {
        {"a%b*c", 16, "abc"},
        {"%%%Rook", 3, "Roo"},
        {"Hunter Prime", 6, "Hunter"},
        {"\xE2\x82\xAC" "x", 16, "x"},
    };
    for (const Case& c : cases) {
        open(c.initial, c.limit, hunter_name_character);
        EXPECT_EQ(text(), c.kept) << c.initial;
        // The cursor starts behind the kept text, so its position must come from what was kept and
        // not from the length of the initial text.
        EXPECT_EQ(state().cursor, state().text.size());
    }
    // Without a rule only printable ASCII stands.
    open("a\tb\xC3\xA9~", 16);
    EXPECT_EQ(text(), "ab~");
}

TEST_F(KeyboardTest, ALimitOfZeroShowsZeroOfZeroAndAcceptsNothing) {
    open("abc", 0);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(keyboard::counter_text(), "0 / 0");
    keyboard::type_character('a');
    EXPECT_EQ(text(), "");
    keyboard_frame();
    keyboard_frame();  // a window sized to its content shows from its second frame
    EXPECT_TRUE(text_input_open());
    // At the limit the counter is drawn in the accent colour; below it in
    // the muted colour, which then covers the counter's glyphs too.
    const auto vertices_in = [](ImU32 colour) {
        std::size_t n = 0;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
            for (const ImDrawVert& v : list->VtxBuffer) n += v.col == colour;
        }
        return n;
    };
    // Taken while the counter is in the accent colour, as a baseline for everything else that is
    // muted.
    const std::size_t muted_at_limit = vertices_in(palette::muted);
    open("", 5);
    keyboard_frame();
    EXPECT_EQ(keyboard::counter_text(), "0 / 5");
    // The spaces in "0 / 5" draw nothing, so three glyphs of four vertices add 12 to the baseline.
    EXPECT_EQ(vertices_in(palette::muted), muted_at_limit + 3 * 4);  // "0", "/" and "5"
}

TEST_F(KeyboardTest, UpFromSpaceLandsOnBOrOnVWithTheSystemKeyboardKey) {
    open("", 16);
    // Looks the focus up in the full layout. That works for the altered grids below because they
    // differ from it in the last row only.
    const auto letter = [] {
        const std::vector<keyboard::Row> grid = keyboard::keyboard_layout(state().symbols);
        return grid[state().focus_row][state().focus_key].normal;
    };
    std::vector<keyboard::Row> grid = keyboard::keyboard_layout(false);
    // Removes the system keyboard key if the layout has one, so the first half of the test does
    // not depend on its presence.
    grid.back().erase(std::remove_if(grid.back().begin(), grid.back().end(),
                                     [](const keyboard::KeyboardKey& k) { return k.kind == KeyKind::system_keyboard; }),
                      grid.back().end());
    // Puts the focus on the space key before each move. A failed ASSERT leaves only this lambda,
    // not the test.
    const auto up_from_space = [&](const std::vector<keyboard::Row>& g) {
        state().focus_row = 4;
        state().focus_key = 2;
        ASSERT_EQ(g[4][2].kind, KeyKind::space);
        keyboard::move_focus_in(g, 0, -1);
        EXPECT_EQ(state().focus_row, 3);
    };
    up_from_space(grid);
    EXPECT_EQ(letter(), U'b');
    std::vector<keyboard::Row> with_system = grid;
    // The new key goes in behind space, which keeps index 2, and yet the landing shifts from b to
    // v. The move therefore depends on the whole row and not on the index alone.
    with_system.back().insert(with_system.back().begin() + 4, {KeyKind::system_keyboard, 0, 0, 1.5f});
    up_from_space(with_system);
    EXPECT_EQ(letter(), U'v');

    // Up from the first row lands on the control row; right from OK wraps to Shift.
    state().focus_row = 0;
    state().focus_key = 0;
    keyboard::move_focus_in(grid, 0, -1);
    EXPECT_EQ(state().focus_row, 4);
    // Starts on the last key of the row, so that one step to the right has to wrap.
    state().focus_key = static_cast<int>(grid[4].size()) - 1;
    ASSERT_EQ(grid[4][state().focus_key].kind, KeyKind::ok);
    keyboard::move_focus_in(grid, 1, 0);
    EXPECT_EQ(grid[4][state().focus_key].kind, KeyKind::shift);
}

TEST_F(KeyboardTest, ASecondRequestAnswersTheFirstWithNoneAndAnAnswerMayOpenAnother) {
    open("first", 16);
    open("second", 16);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_EQ(text(), "second");
    // An answer that opens the keyboard again finds it closed and reset.
    TextInputRequest again;
    again.initial = "third";
    // The callback records its answer and opens a further request while the cancel that called it
    // is still running.
    open_text_input(again, [&](std::optional<std::string> a) {
        answers.push_back(a);
        TextInputRequest next;
        next.initial = "fourth";
        open_text_input(next, [](std::optional<std::string>) {});
    });
    EXPECT_EQ(answers.size(), 2u);  // "second" answered with none
    // Answers "third" with none and opens "fourth" from within the callback. If the keyboard were
    // reset after calling back, the new request would be wiped out.
    cancel_text_input();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2].has_value());
    EXPECT_TRUE(text_input_open());
    EXPECT_EQ(text(), "fourth");
}

TEST_F(KeyboardTest, ShiftOnceFallsBackAfterOneCharacterAndCapsStays) {
    open("", 16);
    const keyboard::KeyboardKey q{KeyKind::character, 'q', 'Q', 1.0f};
    // One press of shift covers a single character, so the two presses of q give Q and then q.
    keyboard::press_key({KeyKind::shift});
    keyboard::press_key(q);
    keyboard::press_key(q);
    EXPECT_EQ(text(), "Qq");
    // Two presses in a row lock the capitals, so both presses of q give Q.
    keyboard::press_key({KeyKind::shift});
    keyboard::press_key({KeyKind::shift});
    keyboard::press_key(q);
    keyboard::press_key(q);
    EXPECT_EQ(text(), "QqQQ");
    // Erasing leaves "QqQ" with the cursor at 3. Moving by -10 stops at 0 instead of going
    // negative, so the space lands in front.
    keyboard::press_key({KeyKind::erase});
    keyboard::move_cursor(-10);
    keyboard::press_key({KeyKind::space});
    EXPECT_EQ(text(), " QqQ");
}

TEST_F(KeyboardTest, TheScreenKeyboardHintIsPutBackAtClosing) {
    const struct {
        const char* before;
    } cases[] = {{nullptr}, {"auto"}, {"1"}};
    for (const auto& c : cases) {
        // A null value unsets the hint, so the first case checks that closing gives back "unset"
        // and not merely some value.
        SDL_SetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD, c.before);
        open("x", 16);
        EXPECT_EQ(state().saved_hint, c.before ? c.before : "");
        cancel_text_input();
        const char* after = SDL_GetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
        if (c.before) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, c.before);
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
}

TEST_F(KeyboardTest, AGameRequestWithoutARendererOpensNothing) {
    bool called = false;
    // A refusal is told by the return value alone. The callback is not called, so a caller must
    // not wait for an answer after false.
    EXPECT_FALSE(keyboard::open_game_keyboard({}, [&](std::optional<std::string>) { called = true; }));
    EXPECT_FALSE(text_input_open());
    EXPECT_FALSE(layer().interactive());
    EXPECT_FALSE(called);
}

TEST_F(KeyboardTest, EscThroughTheLayerCancelsAndNeverTogglesTheMenu) {
    open("abc", 16);
    SDL_Event esc{};
    esc.type = SDL_EVENT_KEY_DOWN;
    esc.key.scancode = SDL_SCANCODE_ESCAPE;
    // Set after opening; with the interface interactive Esc means "back", and the last check makes
    // sure that it does not also count as a menu toggle.
    layer().set_interactive(true);
    send(esc);
    // Esc is acted on only 100 ms after it went down, so the clock has to move before the frame
    // that is to cancel.
    clock_.advance(std::chrono::milliseconds(100));
    keyboard_frame();
    EXPECT_FALSE(text_input_open());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_FALSE(layer().take_menu_toggle());
}

}  // namespace
}  // namespace zorvik::ui::testing
