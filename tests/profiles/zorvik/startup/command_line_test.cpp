/*
 * Checks how the command line becomes LaunchOptions, and what the usage text contains. The main
 * table runs each argument list through outcome(), which turns either the options or the
 * UsageError into one string, so a single comparison covers every field. Paths that are not valid
 * UTF-8 are tested apart, because they must raise std::system_error instead. Everything runs in
 * the test process, without starting the program.
 */
#include "profiles/zorvik/startup/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace zorvik::startup {
namespace {

// The options as one comparable line; "!" + message for a usage error.
std::string outcome(const std::vector<std::string>& arguments) {
    // parse_arguments expects the program name first, so the cases list only what follows it.
    std::vector<std::string> argv = {"Vosk"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    LaunchOptions options;
    try {
        options = parse_arguments(argv);
    } catch (const UsageError& error) {
        // A request for help also arrives as a UsageError, but with an empty message, so it shows
        // as a lone "!".
        return std::string("!") + error.what();
    }
    std::ostringstream text;
    // Fields are written in this fixed order whatever the order of the arguments:
    // "--copy-user-data --portable" gives "portable copy ". An empty game_dir that was given shows
    // as "game= ", unlike one that was not given, which adds nothing.
    if (options.game_dir) text << "game=" << options.game_dir->string() << " ";
    if (options.run_setup) text << "setup ";
    if (options.install_image) text << "image=" << options.install_image->string() << " ";
    if (options.in_place) text << "in-place ";
    if (options.data_dir) text << "data=" << options.data_dir->string() << " ";
    if (options.portable) text << "portable ";
    if (options.copy_user_data) text << "copy ";
    return text.str();
}

struct Case {
    std::vector<std::string> arguments;
    std::string expected;
};

TEST(CommandLine, ParsesEveryFormAndReportsTheFirstProblem) {
    // The word after --data-dir is taken as the folder even if it looks like an option, and a
    // repeated --data-dir replaces the earlier one. The walk ends at the first problem or help
    // request, so "--bogus --help" reports the unknown option while "-h --bogus" asks for help.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"/games/zorvik"}, "game=/games/zorvik "},
        {{""}, "game= "},
        {{"--install"}, "setup "},
        {{"--install", "disc.iso"}, "setup image=disc.iso "},
        {{"--install", "disc.iso", "--in-place"}, "setup image=disc.iso in-place "},
        {{"--in-place", "--install", "disc.iso"}, "setup image=disc.iso in-place "},
        {{"folder", "--install"}, "!--install does not take a game_dir"},
        {{"--install", "a.iso", "b.iso"}, "!unexpected argument b.iso"},
        {{"one", "two"}, "!unexpected argument two"},
        {{"--data-dir", "D"}, "data=D "},
        {{"--data-dir", "A", "--data-dir", "B"}, "data=B "},
        {{"--data-dir", "--portable"}, "data=--portable "},
        {{"--data-dir"}, "!--data-dir needs a directory"},
        {{"--portable", "--portable"}, "portable "},
        {{"--portable", "--data-dir", "D"}, "!--portable and --data-dir choose the same thing"},
        {{"--copy-user-data", "--portable"}, "portable copy "},
        {{"--copy-user-data", "--data-dir", "D"}, "data=D copy "},
        {{"--copy-user-data"}, "!--copy-user-data needs --portable or --data-dir"},
        {{"--copy-user-data", "--portable", "--install", "x.iso"}, "setup image=x.iso portable copy "},
        {{"--in-place"}, "!--in-place needs --install image.iso"},
        {{"--install", "--in-place"}, "!--in-place needs --install image.iso"},
        // The checks after the walk run in a fixed order.
        {{"g", "--install", "--in-place", "--portable", "--data-dir", "D"}, "!--in-place needs --install image.iso"},
        {{"g", "--install", "--portable", "--data-dir", "D"}, "!--install does not take a game_dir"},
        {{"--bogus"}, "!unknown option --bogus"},
        {{"-"}, "!unknown option -"},
        {{"--INSTALL"}, "!unknown option --INSTALL"},
        {{"--data-dir", "D", "--adhoc-server"}, "!unknown option --adhoc-server"},
        {{"--help"}, "!"},
        {{"-h", "--bogus"}, "!"},
        {{"--bogus", "--help"}, "!unknown option --bogus"},
        {{"one", "two", "--help"}, "!unexpected argument two"},
        {{"--data-dir", "--help"}, "data=--help "},
    };
    for (const Case& c : cases) {
        std::string joined;
        // Brackets keep an empty argument visible: {""} prints as "[]", while an empty list prints
        // nothing.
        for (const std::string& argument : c.arguments) joined += "[" + argument + "]";
        EXPECT_EQ(outcome(c.arguments), c.expected) << joined;
    }
}

// Not a usage error, but the message names the argument.
TEST(CommandLine, InvalidUtf8InAPathIsNoUsageError) {
    struct Case {
        std::vector<std::string> argv;
        const char* names;
    };
    // The byte FF never occurs in UTF-8, and C3 opens a two-byte sequence that is cut off here.
    const Case cases[] = {
        {{"Vosk", "bad\xFFname"}, "the game_dir argument is not valid UTF-8: "},
        {{"Vosk", "--data-dir", "\xC3"}, "the folder after --data-dir is not valid UTF-8: "},
        {{"Vosk", "--install", "disc\xFF.iso"}, "the image after --install is not valid UTF-8: "},
    };
    for (const Case& c : cases) {
        try {
            parse_arguments(c.argv);
            ADD_FAILURE() << "no exception for " << c.names;
        } catch (const UsageError& error) {
            ADD_FAILURE() << "usage error " << error.what();
        } catch (const std::system_error& error) {
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // system's own error text may follow.
            EXPECT_EQ(std::string(error.what()).rfind(c.names, 0), 0u) << error.what();
        }
    }
}

TEST(CommandLine, UsageTextNamesTheOptionsKeysExitCodesAndVariables) {
    const std::string text(usage_text());
    // Fatal on failure, because back() below needs a text that is not empty.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_LE(line.size(), 80u) << line;  // a terminal's width
        lines.push_back(line);
    }
    EXPECT_EQ(lines.front(), "usage: Vosk [game_dir]");
    // Pins the seventh line, so adding or removing a line above it means changing this index as
    // well.
    EXPECT_EQ(lines[6], "  --copy-user-data copy the data of the installed Project Vosk into the data");
    // These may stand anywhere in the text, but each has to fit on one line, as a line break
    // inside it would defeat the search.
    for (const char* needle : {"--adhoc-server", "F3 performance overlay", "F12 screenshot", "exit codes: 0",
                               "4 a stop the user did not ask for", "130 Ctrl+C, 143 SIGTERM", "ZORVIK_DATA_DIR",
                               "ZORVIK_NO_RENDER=1", "KESTLE_MAX_DISPATCHES"}) {
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
    }
}

}  // namespace
}  // namespace zorvik::startup
