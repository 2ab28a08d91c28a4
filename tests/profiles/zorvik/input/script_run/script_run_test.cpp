// Input scripts end to end under the test X server: script_run starts the
// renderer, whose event pump runs the script, and the test reads its output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using vosk::testing::read_test_file;

// The pieces are joined into one shell command, so `environment` and `options` have to carry their
// own quotes. Standard error is merged into the returned text. A pipe that cannot be opened gives
// an empty string and the exit status is dropped, so each test asks for "run: end" before it
// trusts the rest.
std::string run(const vosk::testing::TempFolder& folder, const std::string& environment, const std::string& options) {
    const std::string command = "env ZORVIK_DATA_DIR='" + folder.path().string() +
                                "' VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation " + environment + " '" + SCRIPT_RUN +
                                "' --data '" + folder.path().string() + "' " + options + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    // A line longer than the buffer arrives in several pieces, which are simply joined again.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

// Compared byte for byte with the start of the saved file, so a change to the wording the program
// writes has to be made here too.
const char* const header =
    "# Gamepad mappings for Project Vosk, one per line, in the format of SDL and of the community's\n"
    "# SDL_GameControllerDB. Project Vosk reads this file at start. Controls > Controllers adds the\n"
    "# controllers you set up there; mappings from SDL_GameControllerDB can be pasted here too.\n";

// Both runs share one data folder: the first attaches the joystick and saves a mapping, the second
// attaches it again without saving, so its mapping can come only from the file.
TEST(ScriptRun, ATestJoystickIsAnnouncedAndItsMappingSavedAndUsedAtTheNextStart) {
    vosk::testing::TempFolder folder("script-joy");
    const std::string first = run(folder, "ZORVIK_INPUT_SCRIPT='1:joy 1 attach'", "--frames 3 --save-mapping");
    ASSERT_THAT(first, HasSubstr("run: end\n"));
    EXPECT_THAT(first, HasSubstr("[script] 1 steps\n[script] frame 1: joy 1 attach\n"));
    EXPECT_THAT(first, ContainsRegex("\\[pad\\] joystick [0-9]+: Project Vosk test joystick 1, USB 0810:0001, "
                                     "GUID [0-9a-f]{32}, 12 buttons, 4 axes, 1 hat; no gamepad mapping: set it up "
                                     "in the menu, Controls > Controllers\n"));
    EXPECT_THAT(first, HasSubstr("run: saved for Project Vosk test joystick 1 ''\n"));
    const std::string file = read_test_file(folder / "gamecontrollerdb.txt");
    // This has to stop the test: with a shorter file, substr below would throw or its length would
    // wrap around.
    ASSERT_GT(file.size(), std::string(header).size());
    EXPECT_EQ(file.substr(0, std::string(header).size()), header);
    // What is left after the header, less the final line feed, must be a single mapping line. The
    // log is later searched for this same text.
    const std::string line = file.substr(std::string(header).size(), file.size() - std::string(header).size() - 1);
    EXPECT_THAT(line, ContainsRegex("^[0-9a-f]{32},Project Vosk test joystick 1,a:b0,b:b1,dpup:h0.1,leftx:a0,"
                                    "lefty:a1,platform:Linux,$"));
    EXPECT_EQ(file.back(), '\n');
    EXPECT_THAT(first, HasSubstr("[pad] mapping saved for Project Vosk test joystick 1: " + line + "\n"));

    const std::string second = run(folder, "ZORVIK_INPUT_SCRIPT='1:joy 1 attach'", "--frames 3");
    EXPECT_THAT(second, HasSubstr("[pad] 1 mapping(s) for Linux from " + (folder / "gamecontrollerdb.txt").string()));
    EXPECT_THAT(second, ContainsRegex("\\[pad\\] joystick [0-9]+: Project Vosk test joystick 1, USB 0810:0001, "
                                      "GUID [0-9a-f]{32}, 12 buttons, 4 axes, 1 hat; gamepad mapping "
                                      "\\(gamecontrollerdb.txt\\): [0-9a-f]{32},Project Vosk test joystick 1,"));
}

// A step for tick 0 runs on frame 1, together with the step for tick 1. Key b is held for the 3
// ticks it names, down at pump 1 and up at pump 4; key a names none and goes up at pump 5.
TEST(ScriptRun, KeysAndShotsRunOnTheirTicksAndShotsWriteTheWindow) {
    vosk::testing::TempFolder folder("script-keys");
    const std::string shots = (folder / "shots").string();
    std::filesystem::create_directories(shots);
    const std::string out = run(folder,
                                "ZORVIK_SCREENSHOT_DIR='" + shots +
                                    "' ZORVIK_INPUT_SCRIPT='0:key a;1:key b 3;3:shot;4:shot named;5:fly away'",
                                "--frames 8 --keys");
    ASSERT_THAT(out, HasSubstr("run: end\n"));
    EXPECT_THAT(out, HasSubstr("[script] 5 steps\n"));
    EXPECT_THAT(out, HasSubstr("[script] frame 1: key a\n[script] frame 1: key b 3\n"));
    EXPECT_THAT(out, HasSubstr("run: pump 1 key down A\nrun: pump 1 key down B\n"));
    EXPECT_THAT(out, HasSubstr("run: pump 4 key up B\n"));
    EXPECT_THAT(out, HasSubstr("run: pump 5 key up A\n"));
    // A shot without a name logs an empty argument, hence the space before the line feed, and its
    // file is named after the frame: frame_3.bmp.
    EXPECT_THAT(out, HasSubstr("[script] frame 3: shot \n"));
    EXPECT_THAT(out, HasSubstr("[script] frame 4: shot named\n"));
    // An unknown action still counts among the 5 steps. It is reported when its tick comes, and
    // the run goes on to its end.
    EXPECT_THAT(out, HasSubstr("[script] frame 5: fly away\n[script] unknown action fly\n"));
    // Messages of the Vulkan validation layer, which run() switches on, carry identifiers that
    // start with VUID.
    EXPECT_THAT(out, Not(HasSubstr("VUID")));
    for (const char* name : {"frame_3.bmp", "named.bmp"}) {
        const std::string bmp = read_test_file(std::filesystem::path(shots) / name);
        // The usual BMP headers take 14 + 40 = 54 bytes, so a larger file also holds something
        // after them.
        ASSERT_GT(bmp.size(), 54u) << name;
        EXPECT_EQ(bmp.substr(0, 2), "BM") << name;
    }
}

TEST(ScriptRun, ALiveLineRunsOnlyOnceItsLineFeedArrives) {
    vosk::testing::TempFolder folder("script-live");
    const std::string live = (folder / "live.txt").string();
    vosk::testing::write_test_file(live, "0:key q\n");  // there before start: skipped
    chmod(live.c_str(), 0600);
    // The C++ literal leaves a backslash and an n inside the shell's single quotes, and the
    // program has to turn them into a line feed. The append at 3 leaves "0:key x" unfinished; the
    // one at 25 completes it and adds a whole second line.
    const std::string out = run(folder, "ZORVIK_INPUT_LIVE='" + live + "'",
                                "--frames 34 --keys --append 3 '0:key x' --append 25 '\\n0:key y\\n'");
    ASSERT_THAT(out, HasSubstr("run: end\n"));
    EXPECT_THAT(out, HasSubstr("[script] reading live input from " + live + "\n"));
    // Both lines name tick 0, long past by then, so they run at once and in file order when they
    // are read.
    EXPECT_THAT(out, HasSubstr("[script] frame 30: key x\n[script] frame 30: key y\n"));
    EXPECT_THAT(out, HasSubstr("run: pump 30 key down X\nrun: pump 30 key down Y\n"));
    EXPECT_THAT(out, Not(HasSubstr("key q")));
    // The pattern covers pumps 0 to 29, so the unfinished line must not have pressed a key before
    // its line feed came.
    EXPECT_THAT(out, Not(ContainsRegex("run: pump ([0-9]|[12][0-9]) key")));
}

}  // namespace
