/*
 * Checks that a read takes a regular file up to a given size and otherwise returns a status, with
 * a name for the kind of thing found when it is no regular file. Both tests use a bound of 10
 * bytes and tables of awkward entries: one follows links, the other refuses them.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace vosk::platform {
namespace {

namespace fs = std::filesystem;
using Status = RegularFileRead::Status;
using testing::TempFolder;
using testing::write_test_file;

TEST(RegularFile, ReadsOnlyARegularFileUpToItsBound) {
    TempFolder folder;
    // Exactly the bound, which is still allowed; the next file is one byte over it.
    write_test_file(folder / "fits", std::string(10, 'x'));
    write_test_file(folder / "over", std::string(11, 'x'));
    write_test_file(folder / "empty", "");
    fs::create_symlink(folder / "fits", folder / "link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    fs::create_directory(folder / "folder");
    // A plain open of a FIFO for reading waits until a writer comes, and none does here.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // /dev/zero never ends and its reported size is 0, so a check of the size alone would let it
    // through.
    fs::create_symlink("/dev/zero", folder / "zero");
    // A dangling link counts as missing, since following it finds no file, and kind is filled in
    // for not_regular only.
    const struct {
        const char* name;
        Status status;
        std::string bytes;
        std::string kind;
    } cases[] = {
        {"fits", Status::read, std::string(10, 'x'), ""},
        {"over", Status::too_large, "", ""},
        {"empty", Status::read, "", ""},
        {"link", Status::read, std::string(10, 'x'), ""},
        {"absent", Status::missing, "", ""},
        {"dangling", Status::missing, "", ""},
        {"folder", Status::not_regular, "", "a folder"},
        {"fifo", Status::not_regular, "", "a FIFO"},
        {"zero", Status::not_regular, "", "a character device"},
    };
    ::alarm(60);  // a blocking open fails the test instead of holding the run
    for (const auto& c : cases) {
        const RegularFileRead read = read_regular_file(folder / c.name, 10);
        EXPECT_EQ(read.status, c.status) << c.name;
        // For the file that is too large this expects no bytes at all, not the first ten.
        EXPECT_EQ(read.bytes, c.bytes) << c.name;
        EXPECT_EQ(read.kind, c.kind) << c.name;
    }
    ::alarm(0);
}

// Refusing links: a link of any kind is named as such and never opened;
// everything else reads as it does when links are followed.
TEST(RegularFile, RefusingLinksNamesEveryLinkAndReadsTheRest) {
    TempFolder folder;
    write_test_file(folder / "fits", std::string(10, 'x'));
    write_test_file(folder / "over", std::string(11, 'x'));
    fs::create_symlink(folder / "fits", folder / "link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    fs::create_symlink("/dev/zero", folder / "zero");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Two entries change from the test above: the dangling link is no longer missing, and the link
    // to /dev/zero is named as a link and not by the device behind it.
    const struct {
        const char* name;
        Status status;
        std::string kind;
    } cases[] = {
        {"fits", Status::read, ""},
        {"over", Status::too_large, ""},
        {"absent", Status::missing, ""},
        {"link", Status::not_regular, "a symbolic link"},
        {"dangling", Status::not_regular, "a symbolic link"},
        {"zero", Status::not_regular, "a symbolic link"},
        {"fifo", Status::not_regular, "a FIFO"},
    };
    ::alarm(60);
    for (const auto& c : cases) {
        const RegularFileRead read = read_regular_file(folder / c.name, 10, Links::refuse);
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_EQ(read.kind, c.kind) << c.name;
        // The one entry here that is read is the ten-byte file; all the others must come back
        // without bytes.
        EXPECT_EQ(read.bytes, c.status == Status::read ? std::string(10, 'x') : "") << c.name;
    }
    ::alarm(0);
}

}  // namespace
}  // namespace vosk::platform
