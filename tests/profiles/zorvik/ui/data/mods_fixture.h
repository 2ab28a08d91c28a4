#pragma once

// A mods folder of the test's own with a real session over it, and
// headless frames of the Mods tab's screens.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/mods/mod_folder_format.h"
#include "profiles/zorvik/mods/mod_session.h"
#include "profiles/zorvik/ui/data/mod_import_screens.h"
#include "profiles/zorvik/ui/data/mods_page.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"
#include "tests/support/temp_folder.h"

namespace zorvik::ui::testing {

class ModsPageTest : public WidgetTest {
protected:
    // The page's record outlives a test when several share a process; its
    // textures go before the GUI context.
    void TearDown() override {
        mods_page_state() = ModsPageState{};
        WidgetTest::TearDown();
    }

    // Starts the session over what the folder holds now.
    mods::ModSession& start(std::optional<std::string> disabled_by = std::nullopt) {
        mods::ModSession::Game game;
        game.can_apply_live = [this](const mods::Resolution&) { return live; };
        game.apply = [this](const mods::Resolution& r) { applied.push_back(r); };
        session_.emplace(format, mods::ModSession::Paths{mods_folder(), root / "mods.ini", disabled_by}, game);
        session_->start();
        return *session_;
    }
    mods::ModSession& session() { return *session_; }
    std::filesystem::path mods_folder() const { return root / "mods"; }

    // A folder mod without a mod.ini: one file per id ("0601", or "0601p"
    // for a patch).
    void add_files_mod(const std::string& id, const std::vector<std::string>& files) {
        for (const std::string& name : files) vosk::testing::write_test_file(mods_folder() / id / name, id + name);
    }
    void add_ini_mod(const std::string& id, const std::string& ini, const std::vector<std::string>& files = {}) {
        vosk::testing::write_test_file(mods_folder() / id / "mod.ini", ini);
        for (const std::string& name : files) vosk::testing::write_test_file(mods_folder() / id / name, name);
    }

    // A frame in a window that holds the keyboard focus with its cursor
    // shown, as the menu has it once a key was pressed.
    void focused_frame(const std::function<void()>& body) {
        frame([&] {
            ImGui::SetWindowFocus();
            ImGui::SetNavCursorVisible(true);
            body();
        });
    }

    // One frame of the tab as the menu draws it for this session.
    void page(bool back = false) {
        focused_frame([&] {
            ModsPageState& state = mods_page_state();
            state.focus_first.scroll_if_opened();
            switch (state.screen) {
            case 0: mod_list(session()); break;
            case 1: details(session(), back); break;
            case 2: mod_import_browse(session(), back); break;
            case 3: mod_import_review(session(), back); break;
            case 4: mod_import_result(back); break;
            case 5: mod_import_copying(session(), back); break;
            default: FAIL() << "screen " << state.screen;
            }
        });
    }
    std::string shown(bool back = false) {
        page(back);
        return drawn_text();
    }
    void press(ImGuiKey key, bool back = false) {
        ImGui::GetIO().AddKeyEvent(key, true);
        page(back);
        ImGui::GetIO().AddKeyEvent(key, false);
        page();
    }
    // Two frames: the first row of a newly opened screen has the focus then.
    void settle() {
        page();
        page();
    }
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const mods::Mod& mod : session_->library.mods()) ids.push_back(mod.id);
        return ids;
    }

    vosk::testing::TempFolder root{"vosk-mods-page"};
    mods::vrel::ModFolderFormat format{0x2000};
    bool live = true;
    std::vector<mods::Resolution> applied;

private:
    std::optional<mods::ModSession> session_;
};

}  // namespace zorvik::ui::testing
