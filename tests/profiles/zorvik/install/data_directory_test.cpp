/*
 * Checks how the program picks its data folder, whether it can write there and what it finds in
 * it. resolve_data_directory weighs the command line, the environment, portable mode and the
 * per-user folder afresh on each call, while data_directory keeps its first successful answer for
 * the whole process. Choosing a portable folder creates nothing; check_writable does that, and it
 * reports problems as text, where empty means none. The tests work on real temporary folders and
 * redirect the environment, so the user's own data is not involved.
 */
#include "profiles/zorvik/install/data_directory.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_stdinc.h>

#include <filesystem>
#include <string>

#include "runtime/error.h"
#include "tests/support/temp_folder.h"

// Every test case runs in a process of its own, so each may set the
// environment and resolve the process-wide folder once.

namespace zorvik::install {
namespace {

using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;
using Source = DataDirectory::Source;

// SDL keeps its own copy of the environment, taken when it first looks;
// these change both that copy and the process's.
void set_env(const char* name, const std::string& value) { SDL_setenv_unsafe(name, value.c_str(), 1); }
void unset_env(const char* name) { SDL_unsetenv_unsafe(name); }

// A clean environment with the per-user folder inside a temporary folder, so
// SDL creates nothing outside it.
class DataFolder : public ::testing::Test {
protected:
    // Variables left over from the shell that runs the tests would otherwise decide the outcome.
    void SetUp() override {
        unset_env("ZORVIK_DATA_DIR");
        unset_env("ZORVIK_PORTABLE");
        set_env("XDG_DATA_HOME", home.path().c_str());
    }

    // The empty last part adds a closing separator, as SDL returns it. Paths with and without one
    // compare as different.
    std::filesystem::path per_user() const { return home.path() / "Quilby" / "ZORVIK" / ""; }

    TempFolder home;
    TempFolder executable;  // stands for the folder of the program
};

// The first source that applies wins: command line, ZORVIK_DATA_DIR, portable mode, then the
// per-user folder.
TEST_F(DataFolder, ChoiceFollowsOverrideEnvironmentPortablePerUser) {
    const TempFolder chosen;
    const TempFolder from_environment;
    // It exists for all the cases in the table, so portable mode applies unless something stronger
    // wins or switches it off.
    std::filesystem::create_directory(executable.path() / "data");

    struct Case {
        const char* name;
        std::filesystem::path override_folder;
        // Stands for --portable on the command line.
        bool requested;
        const char* data_dir;  // ZORVIK_DATA_DIR, null for unset
        const char* portable;  // ZORVIK_PORTABLE, null for unset
        std::filesystem::path path;
        Source source;
    };
    const std::filesystem::path data = executable.path() / "data";
    // Only "0" and "1" mean something in ZORVIK_PORTABLE: "0" beats both the request and the
    // existing data folder, while "true" neither asks for portable mode nor forbids it, so the
    // data folder decides. An empty ZORVIK_DATA_DIR is passed over.
    const Case cases[] = {
        {"--data-dir wins over the environment", chosen.path(), true, from_environment.path().c_str(), "1",
         chosen.path(), Source::command_line},
        {"relative --data-dir is kept as given", "rel/dir", false, nullptr, nullptr, "rel/dir", Source::command_line},
        {"environment", {}, true, from_environment.path().c_str(), "1", from_environment.path(), Source::environment},
        {"empty environment is unset", {}, false, "", nullptr, data, Source::portable},
        {"data folder beside the program", {}, false, nullptr, nullptr, data, Source::portable},
        {"ZORVIK_PORTABLE=0 beats --portable", {}, true, nullptr, "0", per_user(), Source::per_user},
        {"ZORVIK_PORTABLE=true has no effect", {}, false, nullptr, "true", data, Source::portable},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed for each case, so nothing carries over from the one
        // before.
        if (c.data_dir) set_env("ZORVIK_DATA_DIR", c.data_dir); else unset_env("ZORVIK_DATA_DIR");
        if (c.portable) set_env("ZORVIK_PORTABLE", c.portable); else unset_env("ZORVIK_PORTABLE");
        const DataDirectory found = resolve_data_directory(c.override_folder, c.requested, executable.path());
        EXPECT_EQ(found.path, c.path) << c.name;
        EXPECT_EQ(found.source, c.source) << c.name;
    }

    // Without the data folder only a request selects portable mode.
    std::filesystem::remove(data);
    unset_env("ZORVIK_DATA_DIR");
    set_env("ZORVIK_PORTABLE", "true");
    // The data folder is gone and "true" is no request, so nothing points to portable mode any
    // more.
    EXPECT_EQ(resolve_data_directory({}, false, executable.path()).source, Source::per_user);
    set_env("ZORVIK_PORTABLE", "1");
    EXPECT_EQ(resolve_data_directory({}, false, executable.path()).path, data);
    EXPECT_FALSE(std::filesystem::exists(data));  // resolving creates nothing
}

// The two flags are "requested" and "forbidden", and an empty path means not portable. Forbidden
// wins over a request and over an existing folder, and without a program folder there is nothing
// to choose.
TEST_F(DataFolder, PortableFolderRules) {
    const std::filesystem::path dir = executable.path();
    const std::filesystem::path data = dir / "data";
    EXPECT_EQ(portable_data_directory({}, true, false), "");
    EXPECT_EQ(portable_data_directory(dir, true, true), "");
    EXPECT_EQ(portable_data_directory(dir, true, false), data);  // need not exist
    EXPECT_EQ(portable_data_directory(dir, false, false), "");

    write_test_file(data, "a plain file named data");
    // Only a real folder named data selects portable mode by itself.
    EXPECT_EQ(portable_data_directory(dir, false, false), "");
    std::filesystem::remove(data);
    std::filesystem::create_directory(data);
    EXPECT_EQ(portable_data_directory(dir, false, false), data);
    EXPECT_EQ(portable_data_directory(dir, false, true), "");
    std::filesystem::remove(data);

    std::filesystem::create_directory(dir / "portable.txt");  // any kind of entry counts
    // The data folder was removed above, so the marker alone selects it here.
    EXPECT_EQ(portable_data_directory(dir, false, false), data);

    // The marker selects the folder before it exists; the write check makes it.
    ASSERT_EQ(check_writable(portable_data_directory(dir, false, false)), "");
    EXPECT_TRUE(std::filesystem::is_directory(data));
}

// Two functions must agree on the place: one works it out from the environment, the other asks
// SDL, which also creates the folder. If SDL used another rule, the first would name a folder the
// program does not use.
TEST_F(DataFolder, PerUserFolderIsWhatTheEnvironmentPredicts) {
    const std::filesystem::path expected = expected_per_user_data_directory();
    EXPECT_EQ(expected, home.path() / "Quilby" / "ZORVIK");
    EXPECT_FALSE(std::filesystem::exists(expected));  // computed without touching the disk

    const std::filesystem::path from_sdl = per_user_data_directory();
    EXPECT_EQ(from_sdl, per_user());
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // Both sides get a closing separator and are normalised, so only the place itself is compared.
    EXPECT_EQ(std::filesystem::path(from_sdl).lexically_normal(), (expected / "").lexically_normal());

    set_env("XDG_DATA_HOME", (home.path().string() + "/").c_str());
    // A closing slash in the variable makes no difference.
    EXPECT_EQ(expected_per_user_data_directory(), home.path() / "Quilby" / "ZORVIK");

    unset_env("XDG_DATA_HOME");
    set_env("HOME", home.path().c_str());
    // Without XDG_DATA_HOME the XDG default applies, .local/share under HOME. HOME points into the
    // temporary folder first, because the SDL call that follows creates the path.
    EXPECT_EQ(expected_per_user_data_directory(), home.path() / ".local" / "share" / "Quilby" / "ZORVIK");
    EXPECT_EQ(per_user_data_directory(), home.path() / ".local" / "share" / "Quilby" / "ZORVIK" / "");

    unset_env("HOME");
    // With neither variable the prediction is an empty path, where the SDL variant throws.
    EXPECT_EQ(expected_per_user_data_directory(), "");
}

// A failure is not remembered: data_directory throws while no folder can be found, then succeeds
// within the same process once the environment is mended.
TEST_F(DataFolder, UnknownPerUserFolderThrowsAndTheNextCallTriesAgain) {
    unset_env("XDG_DATA_HOME");
    unset_env("HOME");
    try {
        (void)per_user_data_directory();
        FAIL() << "no exception";
    } catch (const kestle::Error& error) {
        // rfind with position 0 tests for a prefix, so the reason that follows is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot determine the user data directory: ", 0), 0u)
            << error.what();
    }
    EXPECT_THROW((void)data_directory(), kestle::Error);

    set_env("XDG_DATA_HOME", home.path().c_str());
    EXPECT_EQ(data_directory().path, per_user());
    EXPECT_EQ(data_directory().source, Source::per_user);
}

// The first read settles the folder. An override or portable request after it has no effect, so
// start-up code has to make them before anything asks for the folder.
TEST_F(DataFolder, ChoiceIsFixedOnFirstUse) {
    const TempFolder first;
    const TempFolder second;
    set_data_directory_override(first.path());
    EXPECT_EQ(user_data_directory(), first.path());
    set_data_directory_override(second.path());
    set_portable_requested();
    EXPECT_EQ(user_data_directory(), first.path());
    // The same object comes back each time, so callers see one shared choice.
    EXPECT_EQ(&data_directory(), &data_directory());
    EXPECT_EQ(data_directory().source, Source::command_line);
}

TEST_F(DataFolder, EnvironmentFolderThroughTheProcessWideChoice) {
    const TempFolder chosen;
    set_env("ZORVIK_DATA_DIR", chosen.path().c_str());
    EXPECT_EQ(data_directory().path, chosen.path());
    EXPECT_EQ(report_line(data_directory()), "[data] " + chosen.path().string() + " (ZORVIK_DATA_DIR)");
}

TEST(DataFolderReport, NamesEverySource) {
    EXPECT_EQ(report_line({"/x/y", Source::command_line}), "[data] /x/y (--data-dir)");
    EXPECT_EQ(report_line({"/x/y", Source::environment}), "[data] /x/y (ZORVIK_DATA_DIR)");
    EXPECT_EQ(report_line({"/x/data", Source::portable}), "[data] /x/data (portable)");
    EXPECT_EQ(report_line({"/h/Quilby/ZORVIK/", Source::per_user}), "[data] /h/Quilby/ZORVIK/ (per-user)");
    // A default DataDirectory has an empty path and the per-user source, hence the two spaces.
    EXPECT_EQ(report_line(DataDirectory{}), "[data]  (per-user)");
}

// Missing parents are created as well, and the file used to try the write is removed afterwards.
TEST(WriteCheck, CreatesTheFolderAndLeavesNoProbe) {
    const TempFolder root;
    const std::filesystem::path folder = root.path() / "new" / "data";
    EXPECT_EQ(check_writable(folder), "");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(WriteCheck, ReportsAFolderThatCannotBeCreated) {
    const TempFolder root;
    // A plain file where a parent folder is needed makes creation fail, for root too.
    write_test_file(root.path() / "file", "x");
    const std::filesystem::path folder = root.path() / "file" / "data";
    EXPECT_EQ(check_writable(folder), "Project Vosk cannot create its data folder:\n" + folder.string() + "\n\n" +
                                          std::make_error_code(std::errc::not_a_directory).message());
}

TEST(WriteCheck, ReportsAFolderThatCannotBeWritten) {
    const TempFolder root;
    // Permissions stop nobody when tests run as root; a folder where the
    // probe goes stops the write for everyone.
    std::filesystem::create_directories(root.path() / ".quilby-write-check" / "inside");
    // The expected reason is taken from the system's own message for the error code, so the test
    // does not depend on its wording.
    EXPECT_EQ(check_writable(root.path()),
              "Project Vosk cannot write to its data folder:\n" + root.path().string() +
                  "\n\nIt keeps its settings and saves there. Move Project Vosk to a folder you can write to, or "
                  "give your user write access to this one.\n\nThe system's reason: " +
                  std::make_error_code(std::errc::is_a_directory).message() + ".");
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / ".quilby-write-check"));  // not ours to remove

    // A full disk: the write fails for want of space, which access would not mend.
    const TempFolder full;
    // /dev/full opens normally, but writes to it fail with "no space left". The link sends the
    // probe's write there.
    std::filesystem::create_symlink("/dev/full", full.path() / ".quilby-write-check");
    const std::string problem = check_writable(full.path());
    EXPECT_TRUE(problem.ends_with("\n\nThe system's reason: " +
                                  std::make_error_code(std::errc::no_space_on_device).message() + "."))
        << problem;
    // Cleaning up the probe may remove the link but not the device it points to.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status("/dev/full")));
}

TEST(WriteCheck, ReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const TempFolder root;
    std::filesystem::create_symlink("/dev/full", root.path() / ".quilby-write-check");
    EXPECT_EQ(check_writable(root.path()).rfind("Project Vosk cannot write to its data folder:\n", 0), 0u);
    // symlink_status looks at the link itself; a plain exists would follow it to the device.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root.path() / ".quilby-write-check")));
}

TEST(Installation, FoundOnlyWithAnExecutableFile) {
    const TempFolder folder;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(find_installation(folder.path()));
    // A folder with the executable's name does not count as the executable.
    std::filesystem::create_directory(folder.path() / "EBOOT.ELF");
    EXPECT_FALSE(find_installation(folder.path()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a folder never set up is no problem";
    std::filesystem::remove(folder.path() / "EBOOT.ELF");

    // A folder setup wrote to, without its executable, names the file.
    const std::string missing =
        "[data] " + (folder.path() / "EBOOT.ELF").string() + " is missing, so the data folder holds no finished "
        "installation\n";
    for (const char* left : {"settings.ini", "disc.iso"}) {
        // Either file alone is a sign that setup began, which turns the silent "not found" into a
        // message.
        write_test_file(folder.path() / left, std::string(left) == "settings.ini" ? "disc_image=disc.iso\n" : "");
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(find_installation(folder.path()));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), missing) << left;
        std::filesystem::remove(folder.path() / left);
    }

    // The literal is split because a hex escape takes all the hex digits that follow, and E is
    // one. These four bytes are enough for the file to count as the executable.
    write_test_file(folder.path() / "EBOOT.ELF", "\x7f" "ELF");
    struct Case {
        const char* settings;  // null: no settings.ini
        std::filesystem::path image;
        bool relative;
    };
    // Without a record, or with an empty one, the image is disc.iso in the data folder. A relative
    // record is joined to that folder and an absolute one is kept. The test creates none of these
    // images, so an installation is found without its image.
    const Case cases[] = {
        {nullptr, folder.path() / "disc.iso", true},
        {"disc_image=\n", folder.path() / "disc.iso", true},
        {"disc_image=images/game.iso\n", folder.path() / "images/game.iso", true},
        {"disc_image=/games/game.iso\n", "/games/game.iso", false},
        // Drive letters mean nothing here: such a record is a file name in the folder.
        {"disc_image=C:\\Games\\game.iso\n", folder.path() / "C:\\Games\\game.iso", true},
    };
    for (const Case& c : cases) {
        // Removed first, so that the case without settings really has none.
        std::filesystem::remove(folder.path() / "settings.ini");
        if (c.settings) write_test_file(folder.path() / "settings.ini", c.settings);
        const std::optional<Installation> found = find_installation(folder.path());
        // Stops before the empty optional would be read.
        ASSERT_TRUE(found) << c.image;
        EXPECT_EQ(found->executable, folder.path() / "EBOOT.ELF");
        EXPECT_EQ(found->disc_image, c.image);
        EXPECT_EQ(found->disc_image_relative, c.relative) << c.image;
    }
}

TEST(UserData, OnlySettingsExecutableOrMemoryStickCount) {
    struct Case {
        const char* name;
        bool folder;  // a folder rather than a file
        bool counts;
    };
    // Name and kind must both fit: the two files as files, ms0 as a folder. Other entries, among
    // them a leftover write probe, do not make a folder count as used.
    const Case cases[] = {
        {"settings.ini", false, true}, {"EBOOT.ELF", false, true}, {"ms0", true, true},
        {"settings.ini", true, false}, {"EBOOT.ELF", true, false}, {"ms0", false, false},
        {"mods", true, false},         {".quilby-write-check", false, false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so one entry at a time decides.
        const TempFolder root;
        if (c.folder) {
            std::filesystem::create_directory(root.path() / c.name);
        } else {
            write_test_file(root.path() / c.name, "");
        }
        EXPECT_EQ(has_user_data(root.path()), c.counts) << c.name << (c.folder ? " folder" : " file");
    }
    // A folder that does not exist is answered with false, not with an exception.
    EXPECT_FALSE(has_user_data("/nonexistent/vosk/folder"));
}

}  // namespace
}  // namespace zorvik::install
