#pragma once

// Headless frames of the saves page: a memory stick and a data folder of the
// test's own, saves written by the real store, the page drawn as the System
// tab draws it, and the texts a frame drew read back from its glyph quads
// (the menu harness's).

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_store.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"
#include "tests/support/copy_gate.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {

// A file of the data folder, settings.ini once the settings writer is done.
inline std::string file_text(const std::filesystem::path& path) {
    settings::wait_for_saves();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SavesPageTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // As the layer's own context has it: a focused row takes Enter at once.
        ImGui::GetIO().ConfigNavCursorVisibleAlways = true;
        savedata::set_memory_stick(stick());
        std::filesystem::create_directories(stick() / "PSP" / "SAVEDATA");
        save_screen_state().now = [this] { return wall; };
    }

    std::filesystem::path stick() const { return data_.path() / "ms0"; }
    std::filesystem::path saves() const { return stick() / "PSP" / "SAVEDATA"; }

    // A save of the game written by the store, data byte i = seed + 7 i.
    void write_game_save(const std::string& name, int seed = 1) {
        savedata::SaveContents contents;
        for (int i = 0; i < 64; ++i) contents.data.push_back(static_cast<std::uint8_t>(seed + 7 * i));
        std::string message;
        ASSERT_TRUE(savedata::write_save(stick(), {name, "", "DATA.BIN", std::nullopt}, contents, message))
            << message;
    }

    // The System tab's way: the open sub-screen, else the rows.
    void page(bool back = false) {
        if (!saves_tab_screen(back)) save_rows();
    }
    std::string show(bool back = false) {
        frame([&] { page(back); });
        frame([&] { page(); });
        return squeezed(drawn_text());
    }
    void press(ImGuiKey key) { press_key(key, [&] { page(); }); }
    // Moves the focus down to the row whose help line is `help` and chooses it.
    bool choose(const std::string& help) {
        for (int i = 0; i < 30 && layer().description() != help; ++i) press(ImGuiKey_DownArrow);
        if (layer().description() != help) return false;
        press(ImGuiKey_Enter);
        return true;
    }

    // A copy the page started off the frame, held at `gate`: draws at least
    // 20 frames while the copy stands there (the page stays at its copying
    // stage throughout), then lets it go and draws until the page leaves
    // that stage. Returns the text of the last frame drawn behind the gate.
    std::string draw_through_copy(vosk::testing::CopyGate& gate) {
        EXPECT_EQ(save_screen_state().stage, Stage::copying);
        for (int frames = 0; frames < 20 || !gate.reached(); ++frames) {
            frame([&] { page(); });
            if (save_screen_state().stage != Stage::copying) {
                ADD_FAILURE() << "the copy ended behind the gate";
                return {};
            }
            if (frames > 200000) {
                ADD_FAILURE() << "the copy never reached its first file";
                return {};
            }
            if (!gate.reached()) std::this_thread::yield();
        }
        const std::string shown = squeezed(drawn_text());
        EXPECT_TRUE(saves_copy_busy());  // the menu stays open meanwhile
        gate.release();
        for (int i = 0; save_screen_state().stage == Stage::copying; ++i) {
            if (i >= 1000000) {
                ADD_FAILURE() << "the copy did not end";
                break;
            }
            frame([&] { page(); });
            std::this_thread::yield();
        }
        EXPECT_FALSE(saves_copy_busy());
        return shown;
    }

    std::chrono::system_clock::time_point wall{std::chrono::sys_days{std::chrono::year{2026} / 9 / 19} +
                                                std::chrono::hours{19} + std::chrono::minutes{5}};
};

}  // namespace zorvik::ui::testing
