// A mod brought in and switched on through the Mods tab's screens (drawn
// headless against a session over the data folder), then the real program
// started again, as the page asks: the synthetic game's read of the data
// archive gets the mod's file in place of the disc's entry.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>
#include <signal.h>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_copy.h"
#include "profiles/zorvik/savedata/save_store.h"
#include "profiles/zorvik/savedata/save_transfer.h"
#include "tests/profiles/zorvik/mods/archive_writer.h"
#include "tests/profiles/zorvik/startup/game_run.h"
#include "tests/profiles/zorvik/ui/data/mods_fixture.h"
#include "tests/support/killed_runs.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;
using startup::testing::ProgramResult;
using startup::testing::ProgramRun;
using startup::testing::run_program;
using vosk::testing::read_test_file;
using vosk::testing::write_test_file;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

class ModsEndToEnd : public ModsPageTest {
protected:
    // bin/Vosk, and game/ with the synthetic game and a disc whose DATA.BIN
    // holds two plain entries.
    void SetUp() override {
        ModsPageTest::SetUp();
        const vosk::testing::Archive archive =
            vosk::testing::write_archive({{bytes_of("ENTRY ZERO"), true, 0}, {bytes_of("ORIGINAL ENTRY 1"), true, 0}});
        ASSERT_EQ(archive.starts[1], 2u);  // where the game reads
        const fs::path usrdir = root / "disc" / "PSP_GAME" / "USRDIR";
        write_test_file(usrdir / "DATA.BIN", std::string(archive.bytes.begin(), archive.bytes.end()));
        fs::create_directories(root / "game");
        fs::create_directories(root / "bin");
        ProgramRun iso;
        iso.argv = {XORRISO_PATH, "-as", "mkisofs", "-quiet", "-iso-level", "2", "-V", "SYNTHETIC", "-o",
                    (root / "game" / "disc.iso").string(), (root / "disc").string()};
        ASSERT_EQ(run_program(iso).exit_code, 0);
        fs::copy_file(FIXTURE_ARCHIVE_GAME_ELF, root / "game" / "EBOOT.ELF");
        fs::copy_file(VOSK_PROGRAM, root / "bin" / "Vosk");
    }

    // The program on the game with the test's root as its data folder; its log.
    std::string play() {
        ProgramRun run = startup::testing::game_run(
            root / "bin" / "Vosk", root / "game", root.path(), root / "home",
            {{"SDL_AUDIO_DRIVER", "dummy"}, {"ZORVIK_MODS_DIR", std::nullopt}, {"ZORVIK_NO_MODS", std::nullopt}});
        run.close_stdout = true;
        run.time_limit = std::chrono::seconds(120);
        const ProgramResult result = run_program(run);
        const std::string log = read_test_file(root / "bin" / "log.txt");
        EXPECT_EQ(result.exit_code, 0) << log << result.err;
        return log;
    }

    void press_times(ImGuiKey key, int times) {
        for (int i = 0; i < times; ++i) press(key);
    }
};

TEST_F(ModsEndToEnd, AModImportedAndSwitchedOnIsServedAfterTheRestartThePageAsksFor) {
    std::string log = play();
    ASSERT_NE(log.find("archive: entry 1 reads ORIGINAL ENTRY 1\n"), std::string::npos) << log;

    write_test_file(root / "download" / "new-look" / "0001", "REPLACED ENTRY 1");
    live = false;  // no running game here to take the change
    start();
    mods_page_state().focus_list = true;
    settle();
    press(ImGuiKey_DownArrow);  // "Import mod…"
    ASSERT_EQ(layer().description().rfind("Copy a mod you downloaded", 0), 0u) << layer().description();
    press(ImGuiKey_Enter);
    ASSERT_EQ(mods_page_state().screen, 2);
    // The folder dropped on the window.
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    const std::string dropped = (root / "download" / "new-look").string();
    drop.drop.data = dropped.c_str();
    ASSERT_TRUE(send(drop));
    settle();
    ASSERT_EQ(mods_page_state().screen, 3);
    settle();
    EXPECT_NE(drawn_text().find("Importthismod"), std::string::npos);
    press(ImGuiKey_Enter);
    ASSERT_EQ(mods_page_state().screen, 4);
    settle();
    press(ImGuiKey_Enter);  // "Done"
    ASSERT_EQ(mods_page_state().screen, 0);
    settle();
    press_times(ImGuiKey_DownArrow, 4);  // past the four rows above the mods
    ASSERT_EQ(layer().description(), "Files. Replaces 1 file: 0001");
    press(ImGuiKey_Enter);
    ASSERT_EQ(mods_page_state().screen, 1);
    settle();
    press(ImGuiKey_Enter);  // "On"
    ASSERT_TRUE(session().library.choice("new-look").enabled);
    ASSERT_TRUE(session().restart_pending());
    settle();
    press(ImGuiKey_UpArrow);  // "Restart now", above "On"
    ASSERT_EQ(layer().description().rfind("Close the game and start it again", 0), 0u) << layer().description();
    press(ImGuiKey_Enter);
    ASSERT_TRUE(take_mods_restart_request());

    log = play();
    EXPECT_NE(log.find("archive: entry 1 reads REPLACED ENTRY 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[mods] 1 file(s) replaced, 0 patched\n"), std::string::npos) << log;
    // Switched off again, the disc's own entry comes back.
    session().library.set_library_enabled(false);
    session().commit();
    log = play();
    EXPECT_NE(log.find("archive: entry 1 reads ORIGINAL ENTRY 1\n"), std::string::npos) << log;
}

// An update of an installed, switched-on mod killed after the old copy
// moved aside and before the new one went in: the program's next start
// finishes the update before it reads the mods, and serves the new file.
TEST_F(ModsEndToEnd, AnUpdateKilledHalfWayIsFinishedByTheNextStart) {
    write_test_file(mods_folder() / "new-look" / "0001", "OLD LOOK ENTRY 1");
    write_test_file(root / "mods.ini", "[general]\nenabled=1\n\n[mod new-look]\nenabled=1\nrank=1\n");
    write_test_file(root / "download" / "new-look" / "0001", "REPLACED ENTRY 1");
    const fs::path target = mods_folder() / "new-look";
    const pid_t child = ::fork();
    if (child == 0) {
        vosk::platform::set_atomic_write_fault([&](std::string_view step, const fs::path& to) {
            if (step == "rename" && to == target) ::raise(SIGKILL);  // the old one is aside by now
            return true;
        });
        mods::import_mods(mods::check_import(root / "download", format, mods_folder()), mods_folder(), "20261229-0200");
        ::_exit(0);
    }
    ASSERT_EQ(vosk::testing::wait_for_child(child), vosk::testing::ChildEnd::killed);
    ASSERT_FALSE(fs::exists(target)) << "killed before the old mod moved aside";

    const std::string log = play();
    EXPECT_NE(log.find("archive: entry 1 reads REPLACED ENTRY 1\n"), std::string::npos) << log;
    EXPECT_EQ(read_test_file(mods_folder() / ".backup" / "new-look-20261229-0200" / "0001"), "OLD LOOK ENTRY 1");
    for (const auto& entry : fs::directory_iterator(mods_folder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "new-look" || name == ".backup") << name << " left behind";
    }
}

// The same for a save import killed after the current save moved aside:
// the program's start settles the save area before the game reads it.
using ProgramStart = ModsEndToEnd;

TEST_F(ProgramStart, ASaveImportKilledHalfWayIsFinishedBeforeTheGameRuns) {
    const fs::path stick = root / "game" / "ms0";
    const fs::path saves = stick / "PSP" / "SAVEDATA";
    std::string message;
    savedata::SaveContents current;
    current.data = bytes_of("CURRENT SAVE");
    ASSERT_TRUE(savedata::write_save(stick, {"TQRZ04172", "", "DATA.BIN", std::nullopt}, current, message)) << message;
    savedata::SaveContents incoming;
    incoming.data = bytes_of("IMPORTED SAVE");
    ASSERT_TRUE(savedata::write_save(root / "offer", {"TQRZ04172", "", "DATA.BIN", std::nullopt}, incoming, message));
    const savedata::SaveCheck check =
        savedata::check_save_folder(root / "offer" / "PSP" / "SAVEDATA" / "TQRZ04172", std::nullopt);
    ASSERT_TRUE(check.ok()) << check.problem;
    const pid_t child = ::fork();
    if (child == 0) {
        vosk::platform::set_atomic_write_fault([&](std::string_view step, const fs::path& to) {
            if (step == "rename" && to == saves / "TQRZ04172") ::raise(SIGKILL);
            return true;
        });
        savedata::import_save(check, stick, saves / ".backup" / "replaced");
        ::_exit(0);
    }
    ASSERT_EQ(vosk::testing::wait_for_child(child), vosk::testing::ChildEnd::killed);
    ASSERT_FALSE(fs::exists(saves / "TQRZ04172")) << "killed before the current save moved aside";

    play();
    EXPECT_EQ(read_test_file(saves / "TQRZ04172" / "DATA.BIN"), "IMPORTED SAVE");
    EXPECT_EQ(read_test_file(saves / ".backup" / "replaced" / "TQRZ04172" / "DATA.BIN"), "CURRENT SAVE");
    for (const auto& entry : fs::directory_iterator(saves)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "TQRZ04172" || name == ".backup") << name << " left behind";
    }
}

// And for a texture pack installation killed between its two moves: the
// renderer settles the textures root when it starts, so the new pack is in
// place and no staging folder is left.
TEST_F(ProgramStart, APackInstallKilledHalfWayIsFinishedWhenTheRendererStarts) {
    const fs::path textures = root / "textures";
    const auto pack = [](const fs::path& folder, const std::string& tag) {
        write_test_file(folder / "textures.ini", "[options]\nhash = xxh64\n[hashes]\n0000000000000101000000a1 = a.png\n");
        write_test_file(folder / "a.png", tag);
    };
    pack(textures / "TQRZ04172", "old");
    pack(root / "download" / "pack", "new");
    const pid_t child = ::fork();
    if (child == 0) {
        vosk::platform::set_atomic_write_fault([&](std::string_view step, const fs::path& to) {
            if (step == "rename" && to == textures / "TQRZ04172") ::raise(SIGKILL);  // the old pack is aside
            return true;
        });
        gpu::TexturePackCopy copy;
        copy.start(gpu::check_texture_pack(root / "download" / "pack", "TQRZ04172"), textures);
        copy.join();
        fs::path moved_to;
        std::string error;
        gpu::install_staged_texture_pack(copy.staging, textures, "TQRZ04172", textures / ".backup" / "t", moved_to,
                                         error);
        ::_exit(0);
    }
    ASSERT_EQ(vosk::testing::wait_for_child(child), vosk::testing::ChildEnd::killed);
    ASSERT_FALSE(fs::exists(textures / "TQRZ04172")) << "killed before the old pack moved aside";

    play();
    EXPECT_EQ(read_test_file(textures / "TQRZ04172" / "a.png"), "new");
    EXPECT_EQ(read_test_file(textures / ".backup" / "t" / "TQRZ04172" / "a.png"), "old");
    for (const auto& entry : fs::directory_iterator(textures)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "TQRZ04172" || name == ".backup") << name << " left behind";
    }
}

}  // namespace
}  // namespace zorvik::ui::testing
