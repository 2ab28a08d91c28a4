// The game's name entry typed on the menu's on-screen keyboard: the dialog
// driven through its system calls, the keys typed on headless frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/keyboard.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/text_input.h"
#include "tests/profiles/zorvik/hle/utility/utility_fixture.h"

namespace zorvik::testing {
namespace {

// The four guest areas sit 0x100 or more apart inside one stretch, so the single 0x800-byte fill
// in layout() clears them all.
constexpr u32 block = scratch;
constexpr u32 record = scratch + 0x100;
constexpr u32 initial = scratch + 0x300;
constexpr u32 output = scratch + 0x400;

class OskKeyboardTest : public UtilityTest {
protected:
    void SetUp() override {
        UtilityTest::SetUp();
        settings::current().name_entry = settings::NameEntry::keyboard;
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        // ImGui refuses a frame without a valid display size and a positive time step, and no
        // window supplies them here.
        io.DisplaySize = ImVec2(960, 544);
        io.DeltaTime = 1.0f / 60.0f;
        // This flag promises that texture updates are handled, so a frame can begin without a
        // prebuilt font atlas.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        // The keyboard as the layer installs it, less the renderer's frame
        // hold, which needs a window.
        ui::set_game_text_input_opener([](ui::TextInputRequest request, ui::TextInputAnswer answer) {
            ui::Layer::get().set_interactive(true);
            ui::keyboard::open_keyboard(std::move(request), std::move(answer), true);
            return true;
        });
    }
    void TearDown() override {
        // The opener is cleared first, so nothing can open a keyboard on the destroyed ImGui
        // context.
        ui::set_game_text_input_opener({});
        ImGui::DestroyContext();
        UtilityTest::TearDown();
    }
    void frame() {
        ui::Layer::get().begin_frame();
        ui::text_input_frame();
        ui::Layer::get().end_frame();
    }
    // Both sizes count 16-bit units. The initial text is "A" with its terminator, which the typed
    // characters are appended to.
    void layout(u32 capacity, u32 limit) {
        fill(block, 0x800, 0);
        set_word(block + 0, 60);
        set_word(block + 48, 1);
        set_word(block + 52, record);
        set_word(record + 32, initial);
        set_word(record + 36, capacity);
        set_word(record + 40, output);
        set_word(record + 48, limit);
        runtime.memory().store16(initial, 'A');
        runtime.memory().store16(initial + 2, 0);
    }
    // Reads up to the first zero unit, and at most 32 units, so an unterminated result cannot run
    // on through memory.
    std::u16string name_in_output() {
        std::u16string out;
        for (u32 i = 0; i < 32; ++i) {
            const std::uint16_t unit = runtime.memory().load16(output + 2 * i);
            if (unit == 0) break;
            out.push_back(static_cast<char16_t>(unit));
        }
        return out;
    }
};

TEST_F(OskKeyboardTest, TheGamesKeyboardDialogGetsTheTypedName) {
    layout(9, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("OskInitStart", block), 0u);
    ASSERT_TRUE(ui::text_input_open());
    // With the limit word 0 the capacity decides: 9 units less one for the terminator leaves 8.
    EXPECT_EQ(ui::keyboard::state().request.limit, 8u);
    EXPECT_TRUE(ui::keyboard::state().for_game);
    EXPECT_EQ(call("OskGetStatus"), 1u);
    EXPECT_EQ(call("OskGetStatus"), 2u);

    // "A" from the game, then typed: refused characters skipped, the limit kept.
    ImGui::GetIO().AddInputCharactersUTF8("ri%a Rook#1");
    frame();
    EXPECT_EQ(call("OskGetStatus"), 2u);  // still typing
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    // Enter takes effect within this frame: the keyboard closes and the layer stops being
    // interactive before any further system call.
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    EXPECT_FALSE(ui::text_input_open());
    EXPECT_FALSE(ui::Layer::get().interactive());

    EXPECT_EQ(call("OskUpdate"), 0u);
    EXPECT_EQ(word(block + 56), 3u);
    EXPECT_EQ(word(record + 44), 2u);
    EXPECT_EQ(word(block + 28), 0u);
    // "A" takes "r", "i", drops "%", then takes "a", the space, "R", "o" and "o". That makes 8
    // units, so "k" and the rest no longer fit.
    EXPECT_EQ(name_in_output(), u"Aria Roo");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[osk] entered \"Aria Roo\"\n"), std::string::npos) << log;
    EXPECT_EQ(call("OskShutdownStart"), 0u);
    // No poll falls between the end of typing and the shutdown, so the status is seen going from 2
    // straight to 4.
    EXPECT_EQ(call("OskGetStatus"), 4u);
}

}  // namespace
}  // namespace zorvik::testing
