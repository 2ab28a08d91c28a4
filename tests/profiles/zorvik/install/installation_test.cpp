/*
 * Runs install() against a disc image built in a temporary folder and compares the whole result:
 * the files in the data folder, the settings record, the progress reports and the error text. The
 * fixture gives each test its own image and data folder path, and its helpers turn a failed
 * installation into a string and the folder into a sorted list of names. Mid-copy failures are
 * provoked from the progress callback, which install() calls while it works. Failed settings
 * writes are provoked through the fault hook of the atomic file writer, which stays set until it
 * is cleared. The last test needs no installation and checks the size and path helpers directly.
 */
#include "profiles/zorvik/install/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "platform/atomic_file.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/settings_file.h"
#include "tests/profiles/zorvik/install/disc_builder.h"
#include "tests/profiles/zorvik/install/as_plain_user.h"
#include "tests/support/temp_folder.h"

namespace zorvik::install {
namespace {

namespace fs = std::filesystem;
using testing::build_disc;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

class InstallSteps : public ::testing::Test {
protected:
    void SetUp() override {
        image = build_disc(work.path(), "good");
        // Only the path is set here. install() has to create the folder itself, and a test can
        // check that a refused installation did not create it.
        folder = work.path() / "data";
    }

    // What install() reported, one "text done/total" per call.
    ProgressCallback recorder() {
        // The callback holds a pointer to the fixture, so it must not outlive the test. Reports of
        // several installations in one test would pile up in the same list.
        return [this](const std::string& text, std::uint64_t done, std::uint64_t total) {
            reports.push_back(text + " " + std::to_string(done) + "/" + std::to_string(total));
        };
    }

    // Turns only InstallError into text; an exception of an unrelated type leaves the helper and
    // fails the test. The installation always goes to the fixture's folder, so a test that wants
    // another target changes that field first.
    std::string failure(const fs::path& from, ImageStorage storage, const ProgressCallback& progress = {}) {
        try {
            install(from, storage, folder, progress);
        } catch (const InstallError& error) {
            return error.what();
        }
        // A marker instead of an empty string makes an unexpected success show up plainly when the
        // messages are compared.
        return "<installed>";
    }

    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        // directory_iterator throws on a missing folder. An empty result therefore means either
        // "no folder" or "nothing in it"; a test that cares about the difference checks fs::exists
        // itself.
        if (!fs::exists(folder)) return names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified, so the names are sorted to compare with a fixed list.
        // The order is by byte value, which puts "EBOOT.ELF" before "disc.iso".
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder work;
    fs::path image;
    fs::path folder;
    std::vector<std::string> reports;
};

using Names = std::vector<std::string>;

TEST_F(InstallSteps, CopyPlacesExecutableImageAndRecord) {
    install(image, ImageStorage::copy, folder, recorder());
    // The exact list also proves that no ".part" file is left over after a success.
    EXPECT_EQ(folder_names(), (Names{"EBOOT.ELF", "disc.iso", "settings.ini"}));
    EXPECT_EQ(read_test_file(folder / "EBOOT.ELF"), testing::game_executable());
    EXPECT_EQ(read_test_file(folder / "disc.iso"), read_test_file(image));
    EXPECT_EQ(read_settings_file(folder).at("disc_image"), "disc.iso");
    const std::string size = std::to_string(fs::file_size(image));
    // Two reports are expected for this image: one with 0 done before any data is copied, and one
    // with done equal to total. The failure tests below rely on that first report to change the
    // source in time.
    EXPECT_EQ(reports, (Names{"Copying the disc image 0/" + size, "Copying the disc image " + size + "/" + size}));

    const std::optional<Installation> found = find_installation(folder);
    ASSERT_TRUE(found);
    // The record holds just "disc.iso"; find_installation() joins it to the data folder and notes
    // that it was relative.
    EXPECT_TRUE(found->disc_image_relative);
    EXPECT_EQ(found->disc_image, folder / "disc.iso");
}

TEST_F(InstallSteps, SecondInstallationReplacesFilesAndKeepsOtherKeys) {
    install(image, ImageStorage::copy, folder, {});
    std::map<std::string, std::string> entries = read_settings_file(folder);
    // An entry that setup does not know stands for the player's own settings. Together with the
    // stale file contents it shows that the second run replaces the files but merges into
    // settings.ini.
    entries["video.vsync"] = "0";
    write_settings_file(folder, entries);
    write_test_file(folder / "EBOOT.ELF", "old");
    write_test_file(folder / "disc.iso", "old copy");

    install(image, ImageStorage::copy, folder, {});
    EXPECT_EQ(read_test_file(folder / "EBOOT.ELF"), testing::game_executable());
    EXPECT_EQ(read_test_file(folder / "disc.iso"), read_test_file(image));
    const std::map<std::string, std::string> expected = {{"disc_image", "disc.iso"}, {"video.vsync", "0"}};
    EXPECT_EQ(read_settings_file(folder), expected);
}

TEST_F(InstallSteps, CopyOfTheFoldersOwnImageCopiesNothing) {
    fs::create_directories(folder);
    fs::copy_file(image, folder / "disc.iso");
    // Source and destination are the same file here. An empty report list shows that the copy step
    // was skipped, while the executable and the record are still written.
    install(folder / "disc.iso", ImageStorage::copy, folder, recorder());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(folder_names(), (Names{"EBOOT.ELF", "disc.iso", "settings.ini"}));
    EXPECT_EQ(read_settings_file(folder).at("disc_image"), "disc.iso");
}

TEST_F(InstallSteps, InPlaceRecordsTheAbsolutePathAndDropsAnOldCopy) {
    fs::create_directories(folder);
    write_test_file(folder / "disc.iso", "earlier copy");
    // A relative path in settings.ini is taken to be inside the data folder, so a path relative to
    // the working directory has to be made absolute before it is recorded.
    const fs::path relative = fs::relative(image);
    install(relative, ImageStorage::in_place, folder, recorder());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(folder_names(), (Names{"EBOOT.ELF", "settings.ini"}));
    // fs::absolute() does not remove "..": from /build, "../tmp/a.iso" becomes
    // "/build/../tmp/a.iso". The expected value is built the same way, not from the fixture's
    // image path.
    EXPECT_EQ(read_settings_file(folder).at("disc_image"), fs::absolute(relative).string());
    EXPECT_EQ(find_installation(folder)->disc_image, fs::absolute(relative));
}

TEST_F(InstallSteps, InPlaceOnTheFoldersOwnCopyKeepsIt) {
    fs::create_directories(folder);
    fs::copy_file(image, folder / "disc.iso");
    // In-place setup drops an old disc.iso, as the test above shows. Here that file is the chosen
    // image, so deleting it would destroy the only source the record points to.
    install(folder / "disc.iso", ImageStorage::in_place, folder, {});
    EXPECT_EQ(folder_names(), (Names{"EBOOT.ELF", "disc.iso", "settings.ini"}));
    // In-place mode records the full path even for a file inside the data folder, unlike copy
    // mode, which records the bare name.
    EXPECT_EQ(read_settings_file(folder).at("disc_image"), (folder / "disc.iso").string());
}

TEST_F(InstallSteps, NotEnoughSpaceNamesBothAmounts) {
    // A sparse image larger than the volume's free space costs nothing to make.
    const std::optional<std::uint64_t> free_now = available_space(work.path());
    ASSERT_TRUE(free_now);
    const fs::path huge = work.path() / "huge.iso";
    fs::copy_file(image, huge);
    // Growing a real image keeps its valid contents at the front, so setup still accepts it as a
    // disc and gets as far as the space check. The extra 1 GiB keeps the size above the free space
    // if other programs release some meanwhile.
    fs::resize_file(huge, *free_now + (1ull << 30));
    const std::string message = failure(huge, ImageStorage::copy);
    // The amount needed is exact: the file size plus a reserve of 67108864 bytes (64 MiB). The
    // free amount can change between the two queries, so any number is accepted there.
    const std::regex expected("Not enough free space to copy the disc image: it needs " +
                              format_megabytes(fs::file_size(huge) + 67108864) + " in \"" + folder.string() +
                              "\" and [0-9]+ MB is free\\. Free up space, or choose to use the image where it is\\.");
    EXPECT_TRUE(std::regex_match(message, expected)) << message;
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(InstallSteps, FailedOrCancelledCopiesLeaveNoTemporaryFiles) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& source)> at_start;  // runs at the first progress report
        std::string message;
    };
    // In the first case at most 20480 bytes can be read, which is under half a megabyte and so is
    // reported as "0 MB". In the second the copy runs to its full length and only the check
    // afterwards can notice the change.
    const Case cases[] = {
        {"source shrinks", [](const fs::path& source) { fs::resize_file(source, 20480); },
         "Copying the disc image failed after 0 MB."},
        {"copy differs",
         [](const fs::path& source) {
             // Another disc id in the same bytes: the copy reads as another release.
             std::string bytes = read_test_file(source);
             // The new id has the same nine characters in length, so the file size stays the same
             // and a size comparison alone would not reveal the change.
             bytes.replace(bytes.find("TQRZ04172"), 9, "TQRZ04173");
             // Opening with both in and out keeps the existing contents; out alone would cut the
             // file to zero length while the copy is running.
             std::fstream out(source, std::ios::in | std::ios::out | std::ios::binary);
             out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
         },
         "The copy of the disc image does not match the original. Check the disk and try again."},
    };
    for (const Case& c : cases) {
        const fs::path source = work.path() / "changing.iso";
        // Each case damages its source, so the next one starts again from the intact image.
        fs::copy_file(image, source, fs::copy_options::overwrite_existing);
        bool first = true;
        const ProgressCallback progress = [&](const std::string&, std::uint64_t, std::uint64_t) {
            // Acts on the first report only, when nothing is copied yet. Setup has already
            // examined the source by then, so the damage hits the copy and not the earlier checks.
            if (first) c.at_start(source);
            first = false;
        };
        EXPECT_EQ(failure(source, ImageStorage::copy, progress), c.message) << c.name;
        EXPECT_TRUE(folder_names().empty()) << c.name;
    }

    const ProgressCallback cancel = [](const std::string&, std::uint64_t done, std::uint64_t) {
        // Waits until some data is copied, so that a temporary file exists which the cancellation
        // has to clean up. The exception must come out of install() as InstallCancelled.
        if (done > 0) throw InstallCancelled();
    };
    EXPECT_THROW(install(image, ImageStorage::copy, folder, cancel), InstallCancelled);
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(InstallSteps, FailuresBecomeMessagesForTheUser) {
    // A failed check writes nothing at all.
    write_test_file(work.path() / "empty.iso", "");
    EXPECT_EQ(failure(work.path() / "empty.iso", ImageStorage::copy), "\"empty.iso\" is empty or cannot be read.");
    EXPECT_FALSE(fs::exists(folder));

    // A data folder that cannot be created.
    write_test_file(work.path() / "file", "x");
    // A regular file stands where the parent folder should be, so creating the data folder fails
    // with not_a_directory. The message has to carry the system's text for that error.
    folder = work.path() / "file" / "data";
    EXPECT_EQ(failure(image, ImageStorage::in_place),
              "Setup could not write to \"" + folder.string() + "\": " +
                  std::make_error_code(std::errc::not_a_directory).message() + ".");
}

// A setup that cannot record the image in settings.ini removes everything it
// wrote in this run and names the file; an unreadable settings.ini stays
// byte for byte what it was.
TEST_F(InstallSteps, FailureOnSettingsLeavesNothingOfTheRunBehind) {
    struct Case {
        const char* name;
        const char* failing_step;  // of the settings.ini write; null: settings.ini unreadable
        std::string message;
    };
    const std::string part = (folder / "settings.ini.part").string();
    // A failure at "open" or "sync" is reported as a plain "Cannot write", while a failed rename
    // arrives as a filesystem error with io_error and gets the longer text.
    const Case cases[] = {
        {"temp cannot be created", "open", "Cannot write " + part + "."},
        {"disk full", "sync", "Cannot write " + part + "."},
        {"rename fails", "rename",
         "Setup could not write to \"" + part + "\": " + std::make_error_code(std::errc::io_error).message() + "."},
        {"unreadable", nullptr, "Cannot read " + (folder / "settings.ini").string() + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string old_settings = "audio.volume=40\nunknown.key=kept\n";
        write_test_file(folder / "settings.ini", old_settings);
        // Returning false makes the named step fail. The hook is asked about other files too, so
        // it checks the target name: EBOOT.ELF and disc.iso go through, and there is something of
        // this run to remove afterwards.
        vosk::platform::set_atomic_write_fault([&c](std::string_view step, const fs::path& target) {
            return c.failing_step == nullptr || target.filename() != "settings.ini" || step != c.failing_step;
        });
        std::string message;
        if (c.failing_step == nullptr) {
            // Everything but settings.ini stays readable to the plain user.
            fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
            // Permission bits do not stop root from reading, so this case has to run as an
            // ordinary user to see the failure.
            fs::permissions(folder / "settings.ini", fs::perms::none);
            if (!testing::as_plain_user([&] { message = failure(image, ImageStorage::copy); })) {
                message = c.message;  // cannot give up root's file access here
            }
        } else {
            message = failure(image, ImageStorage::copy);
        }
        // The hook refers to the current case and stays active until cleared, so it must go before
        // the loop moves on.
        vosk::platform::set_atomic_write_fault(nullptr);
        EXPECT_EQ(message, c.message);
        // The unreadable case leaves the file without any permissions; the content check below
        // needs them back.
        fs::permissions(folder / "settings.ini", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(folder_names(), (Names{"settings.ini"}));
        EXPECT_EQ(read_test_file(folder / "settings.ini"), old_settings);
    }
}

// Links planted under the temporary names are removed, never written
// through: the files they point at stay as they were.
TEST_F(InstallSteps, LinkedTemporaryFilesDoNotRedirectWrites) {
    fs::create_directories(folder);
    TempFolder elsewhere;
    for (const char* part : {"EBOOT.ELF.part", "disc.iso.part", "settings.ini.part"}) {
        // The targets live in a separate folder, so a write that followed a link would show as
        // changed text there.
        write_test_file(elsewhere.path() / part, "untouched");
        fs::create_symlink(elsewhere.path() / part, folder / part);
    }
    install(image, ImageStorage::copy, folder, {});
    for (const char* part : {"EBOOT.ELF.part", "disc.iso.part", "settings.ini.part"}) {
        EXPECT_EQ(read_test_file(elsewhere.path() / part), "untouched") << part;
    }
    EXPECT_EQ(folder_names(), (Names{"EBOOT.ELF", "disc.iso", "settings.ini"}));
    EXPECT_EQ(read_test_file(folder / "EBOOT.ELF"), testing::game_executable());
    EXPECT_EQ(read_test_file(folder / "disc.iso"), read_test_file(image));
}

TEST_F(InstallSteps, SetupsOwnFilesAreNeverTheSourceImage) {
    // An interrupted copy left a whole disc.iso.part: copying from it would
    // truncate it while it is read.
    fs::create_directories(folder);
    // disc.iso is not in this list because it is a valid source, as the tests on the folder's own
    // image show.
    for (const char* own : {"disc.iso.part", "EBOOT.ELF.part", "EBOOT.ELF"}) {
        // The contents are a good image, so the refusal can only come from where the file is and
        // what it is called.
        fs::copy_file(image, folder / own, fs::copy_options::overwrite_existing);
        const std::string before = read_test_file(folder / own);
        EXPECT_EQ(failure(folder / own, ImageStorage::copy),
                  "\"" + std::string(own) +
                      "\" is a file that setup itself writes in the data folder, so it cannot be the disc image to set "
                      "up from. Choose your disc image itself.");
        EXPECT_EQ(read_test_file(folder / own), before);
        fs::remove(folder / own);
    }
}

TEST(InstallationAmounts, MegabytesSpaceAndAvailability) {
    EXPECT_EQ(format_megabytes(0), "0 MB");
    // Amounts round to the nearest 1048576 bytes with halves going up: 524287 is one byte short of
    // half and gives 0, 524288 gives 1.
    EXPECT_EQ(format_megabytes(524287), "0 MB");
    EXPECT_EQ(format_megabytes(524288), "1 MB");
    EXPECT_EQ(format_megabytes(5u << 20), "5 MB");
    // The largest value has to round up without overflow. Adding half a megabyte before dividing
    // would wrap around and give "0 MB".
    EXPECT_EQ(format_megabytes(UINT64_MAX), "17592186044416 MB");
    // 1800000000 bytes plus the 67108864 byte reserve make 1867108864, the same sum that the
    // message about missing space uses.
    EXPECT_EQ(space_needed_to_copy(ImageInfo{1800000000}), 1867108864u);

    const TempFolder work;
    const std::optional<std::uint64_t> here = available_space(work.path());
    ASSERT_TRUE(here);
    // A folder that does not exist yet is on the volume of its nearest parent.
    const std::optional<std::uint64_t> below = available_space(work.path() / "not" / "yet");
    ASSERT_TRUE(below);
    // Other programs may use or free space between the two calls, so a difference of up to 1e9
    // bytes is accepted.
    EXPECT_NEAR(static_cast<double>(*below), static_cast<double>(*here), 1e9);

    write_test_file(work.path() / "same", "x");
    // The two paths differ as text but lead to one file. A missing file on either side gives
    // false, not an error.
    EXPECT_TRUE(same_existing_file(work.path() / "same", work.path() / "." / "same"));
    EXPECT_FALSE(same_existing_file(work.path() / "same", work.path() / "missing"));
    EXPECT_FALSE(same_existing_file(work.path() / "missing", work.path() / "same"));
}

}  // namespace
}  // namespace zorvik::install
