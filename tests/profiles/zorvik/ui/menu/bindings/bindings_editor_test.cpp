// The editor's frame driven headless: a chip focused and activated starts a
// capture, the capture is taken in the next frame, clears from a focused
// chip, and what the focus reports for the footer.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "tests/profiles/zorvik/ui/menu/bindings/menu_fixture.h"

namespace zorvik::ui::testing {
namespace {

// Drives the bindings editor through whole frames with keyboard and gamepad navigation instead of
// the mouse. A test aims at a chip or a note button by rebuilding its ImGui id, puts the focus
// there after the editor has drawn, and draws again so that the widget sees it. Key events then
// activate, clear or reset what is focused, and the checks read the binding state, the live layout
// and the layer's description. Captured input takes another way: it is sent to the layer as SDL
// events, and the editor picks up the result in its next frame.
class BindingsEditor : public MenuTest {
protected:
    void SetUp() override {
        // Goes first, because GetIO below needs a current ImGui context.
        MenuTest::SetUp();
        layer().set_interactive(true);
        // ImGui takes gamepad navigation only with both flags set, the config flag and the backend
        // flag.
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    }

    // The id of a chip of an action row, as the editor pushes it.
    static ImGuiID chip_id(std::uint64_t row, bool gamepad, int slot) {
        // An ImGui id hashes the whole id stack, so these pushes must match the editor's in order
        // and type, and must run inside the same window. A mismatch raises no error: the focus
        // just lands on nothing.
        ImGui::PushID("bindings");
        ImGui::PushID(static_cast<int>(row));
        ImGui::PushID(gamepad ? "pad" : "keys");
        ImGui::PushID(slot);
        const ImGuiID id = ImGui::GetID("chip");
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        return id;
    }

    // As chip_id, but a note has no keys or pad level: its index comes straight after the row.
    static ImGuiID note_button_id(std::uint64_t row, int note, const char* button) {
        ImGui::PushID("bindings");
        ImGui::PushID(static_cast<int>(row));
        ImGui::PushID(note);
        const ImGuiID id = ImGui::GetID(button);
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        return id;
    }

    // The key is down for one frame and up for the next, so an action on either edge has happened
    // on return.
    void press(ImGuiKey key) {
        ImGui::GetIO().AddKeyEvent(key, true);
        draw();
        ImGui::GetIO().AddKeyEvent(key, false);
        draw();
    }

    void draw() {
        frame([this] {
            bindings_editor(note);
            if (focus_next) {
                // With a button name set, the slot serves as the note's index and the gamepad flag
                // is not used.
                const ImGuiID id = focus_button ? note_button_id(focus_row, focus_slot, focus_button)
                                                : chip_id(focus_row, focus_pad, focus_slot);
                ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
                // Comes after SetFocusID, which can itself hide the navigation cursor.
                ImGui::GetCurrentContext()->NavCursorVisible = true;
                focus_next = false;
            }
        });
    }

    // The first draw sets the focus after the editor is done, so only the second lets the widget
    // draw as focused and report itself.
    void focus(std::uint64_t row, bool gamepad, int slot) {
        focus_row = row, focus_pad = gamepad, focus_slot = slot, focus_next = true;
        draw();
        draw();
    }

    std::string note;
    bool focus_next = false;
    // Stays set until a test changes it, so every later focus() call aims at that note button and
    // not at a chip.
    const char* focus_button = nullptr;
    std::uint64_t focus_row = 0;
    bool focus_pad = false;
    int focus_slot = 0;
};

TEST_F(BindingsEditor, AFocusedChipStartsACaptureAndTheNextFrameTakesIt) {
    focus(6, false, 0);  // × on the keyboard: Space
    EXPECT_EQ(bindings_focus(), BindingsFocus::binding);
    // Space is the default for this row, so there is nothing to reset yet.
    EXPECT_FALSE(bindings_focus_resettable());
    EXPECT_EQ(layer().description(),
              "Space on the keyboard presses ×. Select it to press something else in its place; clear it with its ×.");
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    draw();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    draw();
    ASSERT_TRUE(bindings_state().capture_pending);
    ASSERT_TRUE(layer().capturing_binding());
    EXPECT_EQ(bindings_state().target.row, 6u);
    EXPECT_FALSE(bindings_state().target.add);
    // The captured chord, pressed and let go, replaces Space.
    send(key(true, SDL_SCANCODE_KP_7));
    send(key(false, SDL_SCANCODE_KP_7));
    EXPECT_FALSE(layer().capturing_binding());
    draw();
    EXPECT_FALSE(bindings_state().capture_pending);
    EXPECT_EQ(input::format(live().layout.keys[6]), "Keypad 7");
    // A shipped preset is not edited in place: the first change goes to a new preset, and the note
    // says so.
    EXPECT_EQ(note, "Your change is in a new preset of your own, Custom. The shipped presets stay as they are.");
    // Now it differs from Default, so the row can be reset.
    focus(6, false, 0);
    EXPECT_TRUE(bindings_focus_resettable());
}

TEST_F(BindingsEditor, DeleteOnAFocusedChipClearsItAndLaterChordsMoveUp) {
    // Three known chords, so that clearing slot 0 shows the other two moving up in their order.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        l.keys[23] = {input::single(SDL_SCANCODE_F9), input::single(SDL_SCANCODE_F10), input::single(SDL_SCANCODE_F11)};
        return true;
    }));
    focus(23, false, 0);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Delete, true);
    draw();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Delete, false);
    draw();
    EXPECT_EQ(input::format(live().layout.keys[23]), "F10 / F11");
    EXPECT_FALSE(bindings_state().capture_pending);
}

TEST_F(BindingsEditor, AnAddChipFocusedSaysHowToAddOnTheGamepad) {
    focus(0, true, 0);  // Move forward has no gamepad chord: the chip is "+  Add"
    EXPECT_EQ(bindings_focus(), BindingsFocus::add);
    EXPECT_EQ(layer().description(),
              "Add a binding on the gamepad: press a button, or up to four together in any order for a combination.");
}

TEST_F(BindingsEditor, KeepBothHidesTheNoteAndTheFocusGoesBackToTheRowsFirstChip) {
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        return input::add(l.keys[4], input::single(SDL_SCANCODE_KP_7)) &&
               input::add(l.keys[7], input::single(SDL_SCANCODE_KP_7));
    }));
    // Set before focus(), which now aims at the keep button of note 0 on row 4.
    focus_button = "keep";
    focus(4, false, 0);
    EXPECT_EQ(bindings_focus(), BindingsFocus::other);
    EXPECT_EQ(layer().description(),
              "Keep both: one press does both. The warning goes away until Project Vosk starts again.");
    press(ImGuiKey_Enter);
    EXPECT_EQ(bindings_conflicts(), 0u);
    // The button vanishes with its note, so the editor hands the focus to the row's first chip.
    // The two frames of press() are enough to use up the request.
    EXPECT_FALSE(bindings_state().refocus_pending);
    draw();  // the chip took the focus when drawn, and reports it from here on
    EXPECT_EQ(bindings_focus(), BindingsFocus::binding);
    EXPECT_EQ(bindings_state().focused_row, 4u);
    // The fix of the other side's note takes the chord from □ only.
    bindings_state().kept_conflicts.clear();
    // The button name is still "keep", so this lands on row 7's keep button while its frames bring
    // the note back. The second call moves on to "fix".
    focus(7, false, 0);
    focus_button = "fix";
    focus(7, false, 0);
    EXPECT_EQ(layer().description(), "Takes Keypad 7 away from △ on the keyboard, so it does only □.");
    press(ImGuiKey_Enter);
    EXPECT_EQ(bindings_conflicts(), 0u);
    // Row 4, △, is back to its default chords, while row 7, □, holds its own plus Keypad 7.
    EXPECT_EQ(live().layout.keys[4], input::layout(input::Preset::default_).keys[4]);
    EXPECT_EQ(input::count(live().layout.keys[7]), input::count(input::layout(input::Preset::default_).keys[7]) + 1);
}

TEST_F(BindingsEditor, GamepadBackResetsTheFocusedRowOnlyWhenItDiffers) {
    focus(6, false, 0);
    press(ImGuiKey_GamepadBack);
    EXPECT_TRUE(live().preset.built_in);  // nothing to reset: no edit, no own preset
    // The added F9 makes the row differ from the default, so the same button now has something to
    // take back.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) { return input::add(l.keys[6], input::single(SDL_SCANCODE_F9)); }));
    focus(6, false, 0);
    press(ImGuiKey_GamepadBack);
    EXPECT_EQ(live().layout.keys[6], input::layout(input::Preset::default_).keys[6]);
}

TEST_F(BindingsEditor, AnActionWithFourChordsHasNoAddChip) {
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        l.keys[23] = {input::single(SDL_SCANCODE_F9), input::single(SDL_SCANCODE_F10), input::single(SDL_SCANCODE_F11)};
        return true;
    }));
    // Three chords fill slots 0 to 2, so slot 3 is the add chip. A fourth chord takes slot 3
    // itself, and slot 4 then matches no widget, hence no focus reported.
    focus(23, false, 3);
    EXPECT_EQ(bindings_focus(), BindingsFocus::add);
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) { return input::add(l.keys[23], input::single(SDL_SCANCODE_F12)); }));
    focus(23, false, 3);
    EXPECT_EQ(bindings_focus(), BindingsFocus::binding);
    focus(23, false, 4);
    EXPECT_EQ(bindings_focus(), BindingsFocus::none);
}

class LockedBindingsEditor : public BindingsEditor {
protected:
    void SetUp() override {
        ::setenv("ZORVIK_CONTROL_PRESET", "modern", 1);
        // The variable is set before the fixture's own set-up, so whatever reads it there already
        // finds the controls forced.
        BindingsEditor::SetUp();
    }
    void TearDown() override {
        ::unsetenv("ZORVIK_CONTROL_PRESET");
        // The variable is gone by now, so it cannot force the controls of later tests in the same
        // process.
        BindingsEditor::TearDown();
    }
};

TEST_F(LockedBindingsEditor, ForcedControlsShowEverythingButChangeNothingExceptDone) {
    ASSERT_NE(controls_locked_by(), nullptr);
    const input::Layout before = live().layout;
    focus(6, false, 0);
    EXPECT_NE(layer().description().find("\nSet by ZORVIK_CONTROL_PRESET"), std::string::npos) << layer().description();
    // The same key on the same chip starts a capture when the controls are not forced.
    press(ImGuiKey_Enter);
    EXPECT_FALSE(bindings_state().capture_pending);
    EXPECT_FALSE(layer().capturing_binding());
    press(ImGuiKey_Delete);
    EXPECT_EQ(live().layout, before);

    // "Done" still closes a picker.
    ASSERT_TRUE(new_combination(note));
    ASSERT_TRUE(bindings_state().picker_open);
    // A picker's button lies under other ids than chips and notes, with 28 as the first
    // combination's row, so focus() cannot reach it and the path is pushed by hand.
    frame([this] {
        bindings_editor(note);
        ImGui::PushID("bindings");
        ImGui::PushID("combos");
        ImGui::PushID(28);
        ImGui::PushID("picker");
        ImGui::SetFocusID(ImGui::GetID("done"), ImGui::GetCurrentWindow());
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
    });
    // Lets the button be drawn with the focus before the key comes, as the second draw in focus()
    // does.
    draw();
    press(ImGuiKey_Enter);
    EXPECT_FALSE(bindings_state().picker_open);
}

}  // namespace
}  // namespace zorvik::ui::testing
