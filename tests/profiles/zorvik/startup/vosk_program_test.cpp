// The Vosk executable itself: its command line, data folder, setup from a
// disc image, user-data copy, game folder search and log redirect, as a user
// starts it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "profiles/zorvik/startup/command_line.h"
#include "runtime/sha256.h"
#include "tests/profiles/zorvik/install/disc_builder.h"
#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/program_runner.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::build_disc;
using install::testing::read_file;
using install::testing::TempFolder;
using install::testing::write_file;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

const std::string usage(usage_text());
// The advice names the program as it was started and the data folder the
// run was given, so the command runs and sets up where the next start looks.
std::string no_game_data_tail(const std::string& setup) {
    return ".\nSet up from your disc image of Zorvik Saga (TQRZ-04172) with:\n  " + setup + " /path/to/image.iso\n";
}

std::string setup_with(const std::string& program, const fs::path& data) {
    return program + " --data-dir " + data.string() + " --install";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every run gets a home of its own, so the per-user data folder is never the
// real user's.
class VoskProgram : public ::testing::Test {
protected:
    fs::path home() const { return work.path() / "home"; }
    fs::path per_user() const { return home() / ".local/share/Quilby/ZORVIK"; }

    ProgramResult vosk(std::vector<std::string> arguments, ProgramRun run = {}) {
        if (run.argv.empty()) run.argv.push_back(VOSK_PROGRAM);
        run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
        run.environment.emplace("HOME", home().string());
        for (const char* name : {"XDG_DATA_HOME", "ZORVIK_DATA_DIR", "ZORVIK_PORTABLE", "ZORVIK_GAME_DIR",
                                 "KESTLE_MAX_DISPATCHES"}) {
            run.environment.emplace(name, std::nullopt);
        }
        return run_program(run);
    }

    // A copy of the program in a folder of its own, for what it finds next
    // to itself: portable.txt, a game folder, log.txt.
    fs::path copied_program() {
        const fs::path folder = work.path() / "bin";
        fs::create_directories(folder);
        const fs::path copy = folder / "Vosk";
        if (!fs::exists(copy)) fs::copy_file(VOSK_PROGRAM, copy);
        return copy;
    }

    TempFolder work;
};

TEST_F(VoskProgram, CommandLineOutcomes) {
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err;  // exact unless it ends in "..."
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage, ""},
        {{"-h", "--bogus"}, 0, usage, ""},
        {{"--bogus"}, 2, "", "Project Vosk: unknown option --bogus\n" + usage},
        // An argument is quoted with its control characters shown, not sent.
        {{"--bo\x1b[2Jgus\a"}, 2, "", "Project Vosk: unknown option --bo\\x1B[2Jgus\\x07\n" + usage},
        {{"--bogus", "--help"}, 2, "", "Project Vosk: unknown option --bogus\n" + usage},
        {{"one", "two"}, 2, "", "Project Vosk: unexpected argument two\n" + usage},
        {{"--data-dir"}, 2, "", "Project Vosk: --data-dir needs a directory\n" + usage},
        {{"g", "--install"}, 2, "", "Project Vosk: --install does not take a game_dir\n" + usage},
        {{"--in-place"}, 2, "", "Project Vosk: --in-place needs --install image.iso\n" + usage},
        {{"--portable", "--data-dir", "D"},
         2,
         "",
         "Project Vosk: --portable and --data-dir choose the same thing\n" + usage},
        {{"--copy-user-data"}, 2, "", "Project Vosk: --copy-user-data needs --portable or --data-dir\n" + usage},
        {{"--data-dir", "D", "--adhoc-server"}, 2, "", "Project Vosk: unknown option --adhoc-server\n" + usage},
        {{"--adhoc-server", "1023"}, 2, "", "Project Vosk: --adhoc-server takes a port from 1024 to 65534\n"},
        {{"--adhoc-server", "65535"}, 2, "", "Project Vosk: --adhoc-server takes a port from 1024 to 65534\n"},
        {{"--adhoc-server", "abc"}, 2, "", "Project Vosk: --adhoc-server takes a port from 1024 to 65534\n"},
        {{"--adhoc-server", "--help"}, 2, "", "Project Vosk: --adhoc-server takes a port from 1024 to 65534\n"},
        {{"bad\xFFname"}, 1, "", "Project Vosk error: ..."},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments) joined += " " + argument;
        const ProgramResult result = vosk(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << joined;
        EXPECT_EQ(result.out, c.out) << joined;
        if (c.err.size() >= 3 && c.err.ends_with("...")) {
            EXPECT_TRUE(result.err.starts_with(c.err.substr(0, c.err.size() - 3))) << joined << "\n" << result.err;
            EXPECT_TRUE(result.err.ends_with("\n")) << joined;
        } else {
            EXPECT_EQ(result.err, c.err) << joined;
        }
    }
    // Usage errors end the run before the data folder is chosen.
    EXPECT_FALSE(fs::exists(home()));
}

TEST_F(VoskProgram, InstallsFromADiscImageAndThenFindsTheInstallation) {
    const fs::path image = build_disc(work.path(), "good");
    const fs::path data = work.path() / "data";
    const ProgramResult installed = vosk({"--install", image.string(), "--data-dir", data.string()});
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_TRUE(installed.out.starts_with("[data] " + data.string() + " (--data-dir)\n")) << installed.out;
    EXPECT_TRUE(contains(installed.out, "Copying the disc image: 100%")) << installed.out;
    EXPECT_TRUE(installed.out.ends_with("Game data is ready in " + data.string() + ". Start Project Vosk to play.\n"))
        << installed.out;
    EXPECT_EQ(read_file(data / "EBOOT.ELF"), read_file(FIXTURE_GAME_ELF));
    EXPECT_EQ(read_file(data / "disc.iso"), read_file(image));
    EXPECT_TRUE(contains(read_file(data / "settings.ini"), "\ndisc_image=disc.iso\n"));

    // The next start plays from that installation: it gets as far as the
    // executable's checks and the system-software installation.
    const ProgramResult started = vosk({"--data-dir", data.string()});
    EXPECT_EQ(started.exit_code, 1);
    // This build has no reference digest: no executable is called unsupported.
    EXPECT_FALSE(contains(started.err, "unsupported executable hash")) << started.err;
    // The fixture executable is a bare program without the module record.
    EXPECT_TRUE(started.err.ends_with("Project Vosk error: PSP module info not found in executable\n")) << started.err;
}

TEST_F(VoskProgram, InstallsInPlaceRecordingTheAbsolutePath) {
    build_disc(work.path(), "good");
    const fs::path data = work.path() / "data";
    ProgramRun run;
    run.working_folder = work.path();  // the image is named relative to it
    const ProgramResult installed = vosk({"--install", "good.iso", "--in-place", "--data-dir", "data"}, run);
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_TRUE(fs::is_regular_file(data / "EBOOT.ELF"));
    EXPECT_FALSE(fs::exists(data / "disc.iso"));
    const std::string recorded = "\ndisc_image=" + (work.path() / "good.iso").string() + "\n";
    EXPECT_TRUE(contains(read_file(data / "settings.ini"), recorded))
        << read_file(data / "settings.ini");
}

// A settings.ini that is a FIFO held the start in its open for good; one
// that links to /dev/zero grew the program without end. Either is left as it
// is, and the start goes on as far as the fixture executable lets it.
TEST_F(VoskProgram, ASettingsFileThatIsNoFileNeitherHoldsNorGrowsTheStart) {
    const fs::path image = build_disc(work.path(), "good");
    const fs::path data = work.path() / "data";
    ASSERT_EQ(vosk({"--install", image.string(), "--data-dir", data.string()}).exit_code, 0);
    const fs::path ini = data / "settings.ini";
    const struct {
        const char* kind;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }},
        {"a character device", [&] { fs::create_symlink("/dev/zero", ini); }},
    };
    for (const auto& c : cases) {
        fs::remove(ini);
        c.make();
        ProgramRun run;
        run.time_limit = std::chrono::seconds(120);  // a hang fails here instead of holding the run
        const ProgramResult started = vosk({"--data-dir", data.string()}, run);
        EXPECT_EQ(started.exit_code, 1) << c.kind << "\n" << started.err;
        EXPECT_TRUE(started.err.ends_with("Project Vosk error: PSP module info not found in executable\n"))
            << started.err;
        EXPECT_EQ(fs::symlink_status(ini).type(), c.kind == std::string("a FIFO") ? fs::file_type::fifo
                                                                                 : fs::file_type::symlink);
    }
}

// What a killed setup leaves (the image's copy is as large as the disc) goes
// at the next start, each said in a line; a folder of that name stays.
TEST_F(VoskProgram, TheNextStartRemovesWhatAKilledSetupLeft) {
    const fs::path data = work.path() / "data";
    fs::create_directories(data / "EBOOT.ELF.part");
    write_file(data / "disc.iso.part", "");
    fs::resize_file(data / "disc.iso.part", 3 * 1048576);
    write_file(data / "settings.ini.part", "audio.volume=1\n");
    write_file(data / "disc.iso.partial", "not ours");
    const ProgramResult result = vosk({"--data-dir", data.string()});
    EXPECT_NE(result.out.find("[data] removed disc.iso.part (3 MB), left by a setup that did not finish\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("[data] removed settings.ini.part (0 MB)"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(data / "disc.iso.part"));
    EXPECT_FALSE(fs::exists(data / "settings.ini.part"));
    EXPECT_TRUE(fs::is_directory(data / "EBOOT.ELF.part"));
    EXPECT_TRUE(fs::exists(data / "disc.iso.partial"));
}

TEST_F(VoskProgram, ABadImageFailsTheSetup) {
    const fs::path data = work.path() / "data";
    write_file(work.path() / "notes.iso", std::string(100000, 'x'));
    const ProgramResult result = vosk({"--install", (work.path() / "notes.iso").string(), "--data-dir", data.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.starts_with("Setup failed: ")) << result.err;
    EXPECT_FALSE(contains(result.out, "Game data is ready"));
    EXPECT_FALSE(fs::exists(data / "EBOOT.ELF"));

    const ProgramResult missing =
        vosk({"--install", (work.path() / "absent.iso").string(), "--data-dir", data.string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.err.starts_with("Setup failed: ")) << missing.err;
}

TEST_F(VoskProgram, DataFolderIsChosenInOrderAndReported) {
    const fs::path program = copied_program();
    const fs::path beside = program.parent_path();
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> environment_folder;
        bool portable_txt;
        std::string expected;
        std::string setup_options;  // what the advice adds for this folder
    };
    const std::string chosen = (work.path() / "chosen").string();
    const std::string from_environment = (work.path() / "from-env").string();
    const std::vector<Case> cases = {
        {{"--data-dir", chosen}, from_environment, true, chosen + " (--data-dir)", " --data-dir " + chosen},
        {{}, from_environment, true, from_environment + " (ZORVIK_DATA_DIR)", " --data-dir " + from_environment},
        {{}, std::nullopt, true, (beside / "data").string() + " (portable)", " --portable"},
        {{"--portable"}, std::nullopt, false, (beside / "data").string() + " (portable)", " --portable"},
        // As the window library gives it, with a closing separator.
        {{}, std::nullopt, false, per_user().string() + "/ (per-user)", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(beside / "data");
        if (c.portable_txt) {
            write_file(beside / "portable.txt", "");
        } else {
            fs::remove(beside / "portable.txt");
        }
        ProgramRun run;
        run.argv = {program.string()};
        if (c.environment_folder) run.environment["ZORVIK_DATA_DIR"] = *c.environment_folder;
        const ProgramResult result = vosk(c.arguments, run);
        const std::string folder = c.expected.substr(0, c.expected.rfind(" ("));
        EXPECT_EQ(result.out, "[data] " + c.expected + "\n");
        // Nothing to play from and no display: how to set up, and exit 1.
        EXPECT_EQ(result.err, "No game data found in " + folder +
                                  no_game_data_tail(program.string() + c.setup_options + " --install"))
            << c.expected;
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(fs::is_directory(folder)) << c.expected;
    }
}

TEST_F(VoskProgram, AnUnwritableDataFolderEndsTheRun) {
    write_file(work.path() / "plain-file", "");
    const fs::path data = work.path() / "plain-file" / "data";
    const fs::path image = work.path() / "any.iso";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--data-dir", data.string()},
          std::vector<std::string>{"--install", image.string(), "--data-dir", data.string()}}) {
        const ProgramResult result = vosk(arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "[data] " + data.string() + " (--data-dir)\n");
        EXPECT_TRUE(result.err.starts_with("Can't write to the data folder: Project Vosk cannot create its data "
                                           "folder:\n" + data.string() + "\n\n"))
            << result.err;
        EXPECT_FALSE(contains(result.err, "Setup failed"));
    }
}

TEST_F(VoskProgram, CopiesTheInstalledUserData) {
    fs::create_directories(per_user() / "ms0/PSP/SAVEDATA/TQRZ04172");
    write_file(per_user() / "settings.ini", "# settings\nvideo.scale=3\n");
    write_file(per_user() / "ms0/PSP/SAVEDATA/TQRZ04172/DATA.BIN", "save");
    const fs::path data = work.path() / "data";

    const ProgramResult copied = vosk({"--copy-user-data", "--data-dir", data.string()});
    EXPECT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_TRUE(copied.out.starts_with("[data] " + data.string() + " (--data-dir)\n"));
    EXPECT_EQ(read_file(data / "settings.ini"), "# settings\nvideo.scale=3\n");
    EXPECT_EQ(read_file(data / "ms0/PSP/SAVEDATA/TQRZ04172/DATA.BIN"), "save");

    const ProgramResult same = vosk({"--copy-user-data", "--data-dir", per_user().string()});
    EXPECT_EQ(same.exit_code, 1);
    EXPECT_EQ(same.err, "Project Vosk: the data folder of this run is the installed one; nothing to copy\n");

    // With an image as well, the copy is the whole run: no setup happens.
    const fs::path program = copied_program();
    ProgramRun run;
    run.argv = {program.string()};
    const fs::path image = build_disc(work.path(), "good");
    const ProgramResult with_image = vosk({"--copy-user-data", "--portable", "--install", image.string()}, run);
    EXPECT_EQ(with_image.exit_code, 0) << with_image.err;
    const fs::path portable = program.parent_path() / "data";
    EXPECT_EQ(read_file(portable / "ms0/PSP/SAVEDATA/TQRZ04172/DATA.BIN"), "save");
    EXPECT_FALSE(fs::exists(portable / "EBOOT.ELF"));
}

TEST_F(VoskProgram, OffersThePerUserDataToAnEmptyPortableFolder) {
    fs::create_directories(per_user() / "ms0");
    const fs::path program = copied_program();
    const fs::path portable = program.parent_path() / "data";
    const std::string hint = "[data] " + portable.string() + " is empty; to copy the data in ";
    ProgramRun run;
    run.argv = {program.string()};

    // No display to ask on: the hint, and the run goes on to the game search.
    const ProgramResult asked = vosk({"--portable"}, run);
    EXPECT_EQ(asked.exit_code, 1);
    EXPECT_TRUE(asked.out.starts_with("[data] " + portable.string() + " (portable)\n" + hint)) << asked.out;
    // The command it names runs as written: this program, this folder.
    EXPECT_NE(asked.out.find(" into it, run " + program.string() + " --portable --copy-user-data\n"),
              std::string::npos)
        << asked.out;
    EXPECT_TRUE(asked.err.starts_with("No game data found in ")) << asked.err;

    // Setting up from an image never asks.
    const ProgramResult installing =
        vosk({"--portable", "--install", build_disc(work.path(), "good").string()}, run);
    EXPECT_EQ(installing.exit_code, 0) << installing.err;
    EXPECT_FALSE(contains(installing.out, hint));

    // Nor does a portable folder that already holds data.
    const ProgramResult later = vosk({"--portable"}, run);
    EXPECT_FALSE(contains(later.out, hint));
}

TEST_F(VoskProgram, AnInstallationWhoseImageIsGoneIsReported) {
    const fs::path data = work.path() / "data";
    const fs::path image = build_disc(work.path(), "good");
    ASSERT_EQ(vosk({"--install", image.string(), "--data-dir", data.string()}).exit_code, 0);
    fs::remove(data / "disc.iso");
    const ProgramResult copy_gone = vosk({"--data-dir", data.string()});
    EXPECT_EQ(copy_gone.exit_code, 1);
    EXPECT_EQ(copy_gone.err, "Disc image not found: The copy of the disc image Project Vosk made is missing:\n" +
                                 (data / "disc.iso").string() + "\n\nSet up again to restore it (" +
                                 setup_with(VOSK_PROGRAM, data) + ").\n");

    ASSERT_EQ(vosk({"--install", image.string(), "--in-place", "--data-dir", data.string()}).exit_code, 0);
    fs::rename(image, work.path() / "moved.iso");
    const ProgramResult moved = vosk({"--data-dir", data.string()});
    EXPECT_EQ(moved.exit_code, 1);
    EXPECT_EQ(moved.err, "Disc image not found: The disc image Project Vosk was set up with is no longer at:\n" +
                             image.string() +
                             "\n\nPut it back there, or set up again to choose where it is now (" +
                             setup_with(VOSK_PROGRAM, data) + ").\n");

    // --install skips the installation for the setup screens, which need a
    // display.
    fs::rename(work.path() / "moved.iso", image);
    const ProgramResult forced = vosk({"--install", "--data-dir", data.string()});
    EXPECT_EQ(forced.exit_code, 1);
    EXPECT_EQ(forced.err, "No game data found in " + data.string() + no_game_data_tail(setup_with(VOSK_PROGRAM, data)));
}

TEST_F(VoskProgram, GameFolderSearchOrder) {
    const fs::path program = copied_program();
    const fs::path beside = program.parent_path() / "game";
    const fs::path data = work.path() / "data";
    // EBOOT.ELF as a folder: found by the search, refused by the executable
    // check, which names the path that was chosen.
    fs::create_directories(beside / "EBOOT.ELF");
    write_file(beside / "disc.iso", "");
    const fs::path argument = work.path() / "argument";
    const fs::path from_environment = work.path() / "from-env";
    fs::create_directories(argument);
    fs::create_directories(from_environment);

    const auto missing = [&](const fs::path& folder) {
        return "Project Vosk error: Missing " + (folder / "EBOOT.ELF").string() + " (run " +
               setup_with(program.string(), data) + " <image.iso>)\n";
    };
    const auto no_disc = [](const fs::path& folder) {
        return "warning: " + (folder / "disc.iso").string() + " not found; disc0: is unavailable\n";
    };
    struct Case {
        std::vector<std::string> arguments;
        bool environment;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{argument.string()}, true, no_disc(argument) + missing(argument)},
        {{}, true, no_disc(from_environment) + missing(from_environment)},
        {{"--install"}, true, no_disc(from_environment) + missing(from_environment)},
        {{}, false, missing(beside)},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.argv = {program.string()};
        if (c.environment) run.environment["ZORVIK_GAME_DIR"] = from_environment.string();
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--data-dir", data.string()});
        const ProgramResult result = vosk(arguments, run);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, c.err);
    }

    // A game folder without disc.iso is passed over for the installation.
    fs::remove(beside / "disc.iso");
    ProgramRun run;
    run.argv = {program.string()};
    const ProgramResult passed_over = vosk({"--data-dir", data.string()}, run);
    EXPECT_EQ(passed_over.exit_code, 1);
    EXPECT_EQ(passed_over.err,
              "No game data found in " + data.string() + no_game_data_tail(setup_with(program.string(), data)));
}

// What a user who gave a wrong path reads: the path and what is wrong with
// it, before any line about the data folder.
TEST_F(VoskProgram, AWrongPathIsNamedFirst) {
    const fs::path data = work.path() / "data";
    const fs::path missing = work.path() / "no-such";
    const fs::path plain = work.path() / "plain.iso";
    const fs::path folder = work.path() / "folder.iso";
    write_file(plain, "");
    fs::create_directories(folder);
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> game_dir_variable;
        std::string out;  // exact unless it ends in "..."
        std::string err;
    };
    const std::string data_line = "[data] " + data.string() + " (--data-dir)\n";
    const std::vector<Case> cases = {
        {{missing.string()}, std::nullopt, "",
         "Project Vosk: the game folder " + missing.string() + " does not exist\n"},
        {{plain.string()}, std::nullopt, "", "Project Vosk: the game folder " + plain.string() + " is not a folder\n"},
        {{}, missing.string(), "",
         "Project Vosk: the game folder " + missing.string() + " (ZORVIK_GAME_DIR) does not exist\n"},
        {{"--install", missing.string()}, std::nullopt, data_line,
         "Setup failed: \"" + missing.string() + "\" does not exist.\n"},
        {{"--install", folder.string()}, std::nullopt, data_line,
         "Setup failed: \"" + folder.string() + "\" is a folder. Choose the .iso file of the disc image itself.\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        if (c.game_dir_variable) run.environment["ZORVIK_GAME_DIR"] = *c.game_dir_variable;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--data-dir", data.string()});
        const ProgramResult result = vosk(arguments, run);
        EXPECT_EQ(result.exit_code, 1) << c.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// Advice the user can paste: a program path with a blank in it is quoted.
TEST_F(VoskProgram, TheAdviceQuotesTheProgramPath) {
    const fs::path folder = work.path() / "my games";
    fs::create_directories(folder);
    const fs::path program = folder / "Vosk";
    fs::copy_file(VOSK_PROGRAM, program);
    const fs::path data = work.path() / "data";
    ProgramRun run;
    run.argv = {program.string()};
    const ProgramResult result = vosk({"--data-dir", data.string()}, run);
    EXPECT_EQ(result.exit_code, 1);
    const std::string setup = "'" + program.string() + "' --data-dir " + data.string() + " --install";
    EXPECT_EQ(result.err, "No game data found in " + data.string() + no_game_data_tail(setup));
}

// A settings.ini value with control characters, as the running program
// reports it: escaped, so it can neither clear the terminal nor forge lines.
TEST_F(VoskProgram, ASettingsValueIsQuotedEscaped) {
    const fs::path game = work.path() / "game";
    const fs::path data = work.path() / "data";
    fs::create_directories(game);
    fs::copy_file(FIXTURE_SYNTHETIC_ELF, game / "EBOOT.ELF");
    fs::copy_file(FIXTURE_SYNTHETIC_ISO, game / "disc.iso");
    write_file(data / "settings.ini", "video.internal_scale=\x01\x1b[2J\x07\nvideo.frame_rate=fast\nforged\n");
    ProgramRun run;
    run.environment["ZORVIK_NO_RENDER"] = "1";
    run.environment["ZORVIK_NO_AUDIO"] = "1";
    const ProgramResult result = vosk({game.string(), "--data-dir", data.string()}, run);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "[settings] ignoring video.internal_scale=\\x01\\x1B[2J\\x07\n")) << result.err;
    EXPECT_TRUE(contains(result.err, "[settings] ignoring video.frame_rate=fast\n")) << result.err;
    EXPECT_FALSE(contains(result.out + result.err, "\x1b")) << result.err;
}

TEST_F(VoskProgram, TheExecutableIsCheckedBeforeTheRuntimeIsBuilt) {
    const fs::path game = work.path() / "game";
    fs::create_directories(game);
    write_file(game / "disc.iso", "");
    struct Case {
        std::string executable;
        std::string err_tail;
    };
    const std::vector<Case> cases = {
        {read_file(FIXTURE_64MIB_ELF), "Project Vosk error: Executable exceeds ZORVIK 32 MiB guest RAM\n"},
        {read_file(FIXTURE_OVER_64MIB_ELF), "Project Vosk error: ELF load image does not fit in 64 MiB PSP RAM\n"},
        {"not an executable", "Project Vosk error: ..."},
    };
    for (const Case& c : cases) {
        write_file(game / "EBOOT.ELF", c.executable);
        const ProgramResult result = vosk({game.string(), "--data-dir", (work.path() / "data").string()});
        EXPECT_EQ(result.exit_code, 1);
        // No reference digest is built in, so no digest warning comes first.
        if (c.err_tail.ends_with("...")) {
            EXPECT_TRUE(result.err.starts_with("Project Vosk error: ")) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err_tail);
        }
    }
}

TEST_F(VoskProgram, WithoutAStandardOutputEverythingGoesToLogTxt) {
    const fs::path program = copied_program();
    const fs::path log = program.parent_path() / "log.txt";
    const auto run_closed = [&](std::vector<std::string> arguments) {
        ProgramRun run;
        run.argv = {program.string()};
        run.close_stdout = true;
        return vosk(std::move(arguments), run);
    };

    ProgramResult result = run_closed({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file(log), usage);

    result = run_closed({"--bogus"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(log), "Project Vosk: unknown option --bogus\n" + usage);

    // A running server outside a namespace would announce: only the refusal here.
    result = run_closed({"--adhoc-server", "80"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(read_file(log).starts_with("Project Vosk: --adhoc-server takes a port from 1024 to 65534"));

    // Both streams, in the order they were written.
    const fs::path data = work.path() / "data";
    result = run_closed({"--data-dir", data.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(log), "[data] " + data.string() + " (--data-dir)\nNo game data found in " + data.string() +
                                  no_game_data_tail(setup_with(program.string(), data)));

    // A usable standard output is left alone and no log is made.
    fs::remove(log);
    ProgramRun run;
    run.argv = {program.string()};
    EXPECT_EQ(vosk({"--help"}, run).out, usage);
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace zorvik::startup
