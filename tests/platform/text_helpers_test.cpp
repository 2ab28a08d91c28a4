#include "platform/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace zorvik {
namespace {

std::errc error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& e) {
        return static_cast<std::errc>(e.code().value());
    }
    return std::errc{};
}

TEST(TextHelpersTest, PathsRoundTripAndInvalidTextIsRefused) {
    const std::string text = "/home/ユーザー/Mémoire/セーブ データ";
    const std::filesystem::path path = path_from_utf8(text);
    EXPECT_EQ(path_to_utf8(path), text);
    EXPECT_EQ(path_to_utf8(path / "ü.bin"), text + "/ü.bin");
    EXPECT_TRUE(path_from_utf8("").empty());

    EXPECT_EQ(error_of([] { path_from_utf8("save\xFF"); }), std::errc::illegal_byte_sequence);
    EXPECT_EQ(error_of([] { path_from_utf8("\xED\xA0\x80"); }), std::errc::illegal_byte_sequence);
    // A file name on disk may hold any bytes; it has no faithful UTF-8 form.
    EXPECT_EQ(error_of([] { path_to_utf8(std::filesystem::path("/tmp/\xFF")); }), std::errc::illegal_byte_sequence);
    // The lenient conversions replace instead.
    EXPECT_EQ(widen("save\xFF"), L"save\uFFFD");
    EXPECT_EQ(narrow(L"データ"), "データ");
    EXPECT_EQ(narrow(widen(text)), text);
    EXPECT_EQ(narrow({}), "");
    EXPECT_EQ(widen(""), L"");
}

TEST(TextHelpersTest, AShownPathIsAlwaysUtf8) {
    EXPECT_EQ(path_to_shown_utf8("/home/ユーザー/disc.iso"), "/home/ユーザー/disc.iso");
    EXPECT_EQ(path_to_shown_utf8("/media/Sp\xE9iche/disc.iso"), "/media/Sp\xEF\xBF\xBDiche/disc.iso");
    EXPECT_TRUE(path_to_shown_utf8("").empty());
}

TEST(TextHelpersTest, EnvironmentValuesAndPaths) {
    ::setenv("ZORVIK_TEXT_TEST_EMPTY", "", 1);
    ::setenv("ZORVIK_TEXT_TEST_PATH", "/srv/ゲーム/game", 1);
    ::setenv("ZORVIK_TEXT_TEST_BAD", "a\xFF", 1);
    ::unsetenv("ZORVIK_TEXT_TEST_UNSET");

    // Set but empty: present as text, "not set" as a path.
    EXPECT_EQ(environment_utf8("ZORVIK_TEXT_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_TRUE(environment_path("ZORVIK_TEXT_TEST_EMPTY").empty());
    EXPECT_EQ(environment_utf8("ZORVIK_TEXT_TEST_UNSET"), std::nullopt);
    EXPECT_TRUE(environment_path("ZORVIK_TEXT_TEST_UNSET").empty());
    EXPECT_EQ(environment_path("ZORVIK_TEXT_TEST_PATH"), std::filesystem::path("/srv/ゲーム/game"));
    EXPECT_EQ(environment_utf8("ZORVIK_TEXT_TEST_BAD"), std::optional<std::string>("a\xEF\xBF\xBD"));
    EXPECT_EQ(environment_utf8(""), std::nullopt);
    EXPECT_EQ(environment_utf8(nullptr), std::nullopt);
}

TEST(TextHelpersTest, FolderUrlIsThePlainPath) {
    EXPECT_EQ(folder_url("/home/a/b"), "/home/a/b");
    EXPECT_EQ(folder_url(path_from_utf8("/home/データ/odd\\name")), "/home/データ/odd\\name");
    EXPECT_EQ(error_of([] { folder_url(std::filesystem::path("/tmp/\xFE")); }), std::errc::illegal_byte_sequence);
}

TEST(TextHelpersTest, ArgumentsAsGiven) {
    use_utf8_console();
    char program[] = "Vosk";
    char argument[] = "--install";
    char image[] = "/media/ディスク.iso";
    char* argv[] = {program, argument, image, nullptr};
    EXPECT_EQ(utf8_arguments(3, argv), (std::vector<std::string>{"Vosk", "--install", "/media/ディスク.iso"}));
}

// Outside text quoted in a log line cannot drive the terminal: every control
// byte is shown, and only those.
TEST(TextHelpersTest, PrintableEscapesControlsOnly) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"3", "3"},
        {" ~", " ~"},  // the printable ends of ASCII stay
        {"\x01\x1b[2J\x07", "\\x01\\x1B[2J\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\nnext\r\t", "line\\x0Anext\\x0D\\x09"},
        {"\x1f\x20\x7e\x7f", "\\x1F ~\\x7F"},
        {"/srv/ゲーム/é", "/srv/ゲーム/é"},
        {"\xc2\x9b" "31m", "\\u009B31m"},        // C1 CSI
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009F\xc2\xa0"},  // C1 ends; no-break space stays
        {"a\xff", "a\\xFF"},
        {"\xe3\x82", "\\xE3\\x82"},           // a sequence cut short
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},   // a surrogate
        {"\xc0\xaf", "\\xC0\\xAF"},           // an overlong slash
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // four bytes
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
    // A path's bytes as they are, even when not UTF-8.
    EXPECT_EQ(printable_path(std::filesystem::path("/a\x1b/\xff")), "/a\\x1B/\\xFF");
}

}  // namespace
}  // namespace zorvik
