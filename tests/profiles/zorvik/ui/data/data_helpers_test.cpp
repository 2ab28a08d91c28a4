/*
 * Checks three helpers: counted nouns, folder paths turned into file URLs, and opening a folder
 * through xdg-open. The first two are tested with tables of inputs and expected text. The opener
 * tests point PATH at a private folder, with or without a stub script in it, call open_folder, and
 * read back the file in which the stub wrote its argument. PATH belongs to the whole process, so
 * the fixture saves it before each test and puts it back afterwards.
 */
#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/text_helpers.h"
#include "profiles/zorvik/ui/data/count_text.h"
#include "profiles/zorvik/ui/data/folder_opener.h"
#include "profiles/zorvik/ui/folder_links.h"
#include "tests/support/temp_folder.h"

namespace zorvik::ui::testing {
namespace {

TEST(CountText, SingularOnlyForOne) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {
        {0, "0 files"}, {1, "1 file"}, {2, "2 files"}, {11, "11 files"}, {18446744073709551615ull, "18446744073709551615 files"},
    };
    // 11 shows that a number merely ending in 1 stays plural; the largest 64-bit value would come
    // out wrong if the count passed through a signed or narrower type.
    for (const auto& c : cases) EXPECT_EQ(count_text(c.n, "file", "files"), c.text) << c.n;
    EXPECT_EQ(count_text(1, "mod", "mods"), "1 mod");
}

TEST(FolderFileUrl, PercentEncodesEverythingButUnreservedBytesAndSlashes) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/a/b", "file:///home/a/b"},
        {"/a b/c%d", "file:///a%20b/c%25d"},
        {"/x/a#b?c&d", "file:///x/a%23b%3Fc%26d"},
        {"/d/\xE3\x83\x87", "file:///d/%E3%83%87"},
        {"/q/it's \"here\"", "file:///q/it%27s%20%22here%22"},
        {"/keep/-._~", "file:///keep/-._~"},
    };
    // Each UTF-8 byte gets its own escape in uppercase hex, so the one character E3 83 87 becomes
    // %E3%83%87. The percent sign is escaped too, or "c%d" could not be told from an escape.
    for (const auto& c : cases) EXPECT_EQ(file_url(path_from_utf8(c.path)), c.url) << c.path;

    // A relative name is made absolute first: the opener must never be handed
    // something it could read as another kind of address.
    const std::string relative = file_url("sub dir");
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(relative.rfind("file:///", 0), 0u) << relative;
    // The front of the path depends on the working directory, so only the tail is compared.
    EXPECT_NE(relative.find("/sub%20dir"), std::string::npos) << relative;

    // The byte FE occurs nowhere in valid UTF-8, so this path has no text form to encode.
    EXPECT_THROW(file_url(std::filesystem::path("/tmp/\xFE")), std::system_error);
}

// The opener runs xdg-open from PATH; a stub there records what it was given.
class OpenFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        // getenv may return null, which a std::string cannot be built from. The copy is needed
        // because setenv later replaces the value behind the pointer.
        saved_path_ = path ? path : "";
    }
    void TearDown() override { use_path(saved_path_); }

    // Both the C library and the window library's copy of the environment
    // (which child processes inherit) see the new PATH.
    static void use_path(const std::string& value) {
        ::setenv("PATH", value.c_str(), 1);
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "PATH", value.c_str(), true);
    }

    void install_stub() {
        const std::filesystem::path stub = bin_ / "xdg-open";
        // The stub writes to a .tmp file and then renames it, so the record appears complete and
        // the polling reader cannot catch half a URL. printf '%s' adds no newline and leaves the
        // percent signs of the URL alone.
        vosk::testing::write_test_file(stub, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record_.string() +
                                                 ".tmp\" && mv \"" + record_.string() + ".tmp\" \"" +
                                                 record_.string() + "\"\n");
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    }

    // The opener runs in the background: wait for the stub's record.
    std::string wait_for_record() {
        // Gives up after 500 waits of 10 ms, about 5 seconds; the text is then empty and the
        // caller's comparison fails instead of hanging.
        for (int i = 0; i < 500 && !std::filesystem::exists(record_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(record_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    vosk::testing::TempFolder temp_{"vosk-open-folder"};
    // Members are initialised in the order of declaration, so temp_ has to stay above the two
    // paths built from it.
    std::filesystem::path bin_ = temp_ / "bin";
    std::filesystem::path record_ = temp_ / "url.txt";
    std::string saved_path_;
};

TEST_F(OpenFolderTest, AMissingFolderIsCreatedAndOpenedAsAnEncodedFileUrl) {
    std::filesystem::create_directories(bin_);
    install_stub();
    // The stub's folder comes first so that it wins over an installed xdg-open; the old PATH must
    // follow because the stub itself runs mv.
    use_path(bin_.string() + ":" + saved_path_);
    const std::filesystem::path folder = temp_ / "not yet" / "Saves #1";
    ASSERT_FALSE(std::filesystem::exists(folder));

    EXPECT_TRUE(open_folder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(wait_for_record(), file_url(folder));
    // Spelled out by hand, so a mistake in file_url cannot hide by being on both sides of the
    // check above.
    EXPECT_NE(wait_for_record().find("/not%20yet/Saves%20%231"), std::string::npos);
}

TEST_F(OpenFolderTest, WithoutAnOpenerItSaysSoOnStandardOutputAndAnswersFalse) {
    std::filesystem::create_directories(bin_);
    // Only the empty folder is searched: no xdg-open anywhere.
    use_path(bin_.string());
    const std::filesystem::path folder = temp_ / "shown";

    ::testing::internal::CaptureStdout();
    const bool opened = open_folder(folder);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opened);
    EXPECT_NE(out.find("[menu] cannot open " + folder.string() + ": "), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    // The folder is made even when it cannot be shown.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(OpenFolderTest, AFolderNameThatIsNotTextIsNeverHandedToTheOpener) {
    std::filesystem::create_directories(bin_);
    install_stub();
    use_path(bin_.string() + ":" + saved_path_);

    ::testing::internal::CaptureStdout();
    const bool opened = open_folder(temp_ / "bad\xFEname");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opened);
    EXPECT_NE(out.find("[menu] cannot open "), std::string::npos) << out;
    // A launch that must not happen gives nothing to wait for, so a stray one gets 100 ms to leave
    // its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace zorvik::ui::testing
