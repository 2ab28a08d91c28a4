// Runs present_smoke under the test X server and reads what it prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns what the program printed and stores its exit status. If the pipe cannot be opened,
// status is left alone, so the caller must start it at a non-zero value.
std::string run_present_smoke(int& status) {
    // The folder lives until this function returns, so the program itself has to describe the
    // pictures it writes there.
    vosk::testing::TempFolder folder("present-smoke");
    // The capture count of 3 sets the length of the window series. Standard error is merged into
    // the pipe so that messages from the validation layer are caught too.
    const std::string command = "env ZORVIK_DATA_DIR='" + folder.path().string() +
                                "' ZORVIK_CAPTURE_PRESENTS=3 VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation '" +
                                PRESENT_SMOKE + "' --data '" + folder.path().string() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose waits for the program to end; 0 means it exited normally with code 0.
    status = pclose(pipe);
    return output;
}

TEST(PresentSmoke, PresentsReadsAndCapturesFramesAndWindows) {
    // Starts at -1 so that a program that never ran fails the status check.
    int status = -1;
    const std::string out = run_present_smoke(status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("present: read before a frame false\n"));
    EXPECT_THAT(out, HasSubstr("present: first frame shown true, 1 presented\n"));
    // The cleared target, read back at the internal size.
    EXPECT_THAT(out, HasSubstr("present: read true 960x544 centre 192,96,48\n"));
    EXPECT_THAT(out, HasSubstr("present: capture true\n"));
    // 54 header bytes plus 544 rows of 960 * 3 = 2880 bytes make 1566774.
    EXPECT_THAT(out, HasSubstr("present: frame.bmp 960x544 size " + std::to_string(54 + 2880 * 544) +
                               " centre 192,96,48\n"));
    // One request, three presents: the path itself, then _1 and _2.
    EXPECT_THAT(out, ContainsRegex("\\[render\\] window ([0-9]+)x([0-9]+) -> [^\n]*/shot\\.bmp\n"));
    EXPECT_THAT(out, ContainsRegex("\\[render\\] window [0-9]+x[0-9]+ -> [^\n]*/shot_1\\.bmp\n"));
    EXPECT_THAT(out, ContainsRegex("\\[render\\] window [0-9]+x[0-9]+ -> [^\n]*/shot_2\\.bmp\n"));
    EXPECT_THAT(out, HasSubstr("present: capture still pending false\n"));
    for (const char* name : {"shot.bmp", "shot_1.bmp", "shot_2.bmp"}) {
        EXPECT_THAT(out, ContainsRegex(std::string("present: ") + name + " [0-9]+x[0-9]+ size [0-9]+ centre 192,96,48\n"));
    }
    // A fourth file would mean the series ran past its three presents.
    EXPECT_THAT(out, HasSubstr("present: shot_3.bmp missing\n"));
    EXPECT_THAT(out, HasSubstr("present: undrawn frame shown true\n"));
    EXPECT_THAT(out, HasSubstr("present: shown target 0x04000000\n"));
    // Passes only if the validation layer had nothing to say during the whole run.
    EXPECT_THAT(out, Not(HasSubstr("Validation")));
}

}  // namespace
