// Input scripts without a window: steps on their ticks, the events they
// push, the virtual gamepad, test joysticks, captures and the live file.
// The end-to-end runs with the renderer are in script_run/.
#include "profiles/zorvik/input/input_script.h"

#include <SDL3/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace zorvik::ui::script {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The leading digits are added to the base, so "3:quit" on base 7 falls on frame 10 and ":shot" on
// base 5 stays on 5. Other characters after the digits are skipped, a number too large becomes the
// largest 64-bit value, and text without a colon is no step. The kind keeps its case, and blanks
// inside the argument stay.
TEST(ScriptSteps, ParseFrameKindAndArgument) {
    struct Case {
        const char* text;
        std::uint64_t base;
        bool parses;
        std::uint64_t frame;
        const char* kind;
        const char* argument;
    };
    const Case cases[] = {
        {"4:key a", 0, true, 4, "key", "a"},
        {" \t12x: \t key  Left Shift 10 \t", 0, true, 12, "key", "Left Shift 10"},
        {"3:quit", 7, true, 10, "quit", ""},
        {":shot", 5, true, 5, "shot", ""},
        {"0:Key a", 0, true, 0, "Key", "a"},
        {"no colon here", 0, false, 0, "", ""},
        {" \t ", 0, false, 0, "", ""},
        {"99999999999999999999999:key a", 0, true, ~std::uint64_t{0}, "key", "a"},
    };
    for (const Case& c : cases) {
        const std::optional<Step> step = parse_step(c.text, c.base);
        // This has to stop the test on a mismatch, because the checks below read the step.
        ASSERT_EQ(step.has_value(), c.parses) << c.text;
        if (!step) continue;
        EXPECT_EQ(step->frame, c.frame) << c.text;
        EXPECT_EQ(step->kind, c.kind) << c.text;
        EXPECT_EQ(step->argument, c.argument) << c.text;
    }
}

// Records what the script asks of the renderer; there is no window here.
class RecordingRenderer final : public Renderer {
public:
    SDL_Window* window() override { return nullptr; }
    void set_scripted_input(bool on) override { scripted = on; }
    // Kept as a sign and the scancode, so "+4" is the A key going down.
    void set_scripted_key(int scancode, bool down) override { keys.push_back((down ? "+" : "-") + std::to_string(scancode)); }
    void capture_window(const std::filesystem::path& path) override { captures.push_back(path.string()); }

    // Holds the last request. In these tests a script with only key steps leaves it false, while a
    // click or a live file turns it on during attach.
    bool scripted = false;
    std::vector<std::string> keys;
    std::vector<std::string> captures;
};

// Drives the script as a program would, but one tick at a time. start attaches it, step runs a
// tick and moves what SDL's queue received into events, and the tests compare the printed text and
// the events with the expected frames.
class Script : public ::testing::Test {
protected:
    // The order matters: attach reads the environment, may create the virtual gamepad and may call
    // the renderer, so all three have to be ready first. A null script leaves the variable alone,
    // for tests that use only the live file.
    void start(const char* script) {
        if (script) setenv("ZORVIK_INPUT_SCRIPT", script, 1);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
        set_renderer(&renderer);
        out = capture([] { attach(); });
    }
    // SDL counts the users of each subsystem, so the flags have to match those in start.
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS); }

    // Returns what f prints to stdout. Calls must not nest, as gtest allows one capture at a time.
    template <typename F>
    static std::string capture(F&& f) {
        ::testing::internal::CaptureStdout();
        f();
        // Text still waiting in stdio's buffer has to reach the capture before it is read.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // One tick; its output, and the key, mouse and finger events it pushed as
    // words ("tick:what").
    std::string step() {
        // Raised before the tick, so the labels begin at 1 as the script's own frames do.
        ++ticks;
        const std::string printed = capture([] { tick(); });
        SDL_Event e;
        // Takes the queue down to empty, kinds that are not recorded included, so that an event
        // carries the number of the tick that pushed it. SDL_PeepEvents does not pump, so nothing
        // new is gathered while reading.
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1) {
            const std::string at = std::to_string(ticks) + ":";
            switch (e.type) {
                case SDL_EVENT_KEY_DOWN:
                case SDL_EVENT_KEY_UP:
                    events.push_back(at + (e.key.down ? "down " : "up ") + SDL_GetKeyName(e.key.key));
                    break;
                case SDL_EVENT_MOUSE_BUTTON_DOWN:
                case SDL_EVENT_MOUSE_BUTTON_UP:
                    // SDL_TOUCH_MOUSEID marks mouse events that stand for a touch. They are
                    // recorded as "pointer" to tell drags from real mouse steps.
                    events.push_back(at + (e.button.which == SDL_TOUCH_MOUSEID ? "pointer " : "mouse ") +
                                     (e.button.down ? "down " : "up ") + std::to_string(e.button.button));
                    break;
                case SDL_EVENT_MOUSE_MOTION:
                    events.push_back(at + (e.motion.which == SDL_TOUCH_MOUSEID ? "pointer move" : "mouse move ") +
                                     (e.motion.which == SDL_TOUCH_MOUSEID ? "" : std::to_string(int(e.motion.xrel))));
                    break;
                case SDL_EVENT_FINGER_DOWN:
                case SDL_EVENT_FINGER_MOTION:
                case SDL_EVENT_FINGER_UP: {
                    char text[96];
                    // Two decimals make positions comparable as text; exact halves round to the
                    // even digit, so 0.125 is written 0.12 and 0.375 is written 0.38.
                    std::snprintf(text, sizeof text, "finger %s %llu %.2f %.2f",
                                  e.type == SDL_EVENT_FINGER_DOWN ? "down" : e.type == SDL_EVENT_FINGER_UP ? "up" : "move",
                                  static_cast<unsigned long long>(e.tfinger.fingerID), e.tfinger.x, e.tfinger.y);
                    events.push_back(at + text);
                    break;
                }
                case SDL_EVENT_TEXT_INPUT: events.push_back(at + "text " + e.text.text); break;
                case SDL_EVENT_DROP_FILE: events.push_back(at + "drop " + e.drop.data); break;
                case SDL_EVENT_QUIT: events.push_back(at + "quit"); break;
                default: break;
            }
        }
        return printed;
    }
    // Joins the output of n ticks, so comparing it with an empty string shows that none of them
    // printed.
    std::string steps(int n) {
        std::string all;
        for (int i = 0; i < n; ++i) all += step();
        return all;
    }

    // Finds the script's own gamepad by its device name. The joystick comes back open and the
    // caller has to close it; null means that it is not attached or could not be opened.
    SDL_Joystick* script_pad() {
        int n = 0;
        SDL_JoystickID* ids = SDL_GetJoysticks(&n);
        SDL_Joystick* found = nullptr;
        for (int i = 0; i < n && !found; ++i) {
            const char* name = SDL_GetJoystickNameForID(ids[i]);
            if (name && std::string(name) == "Quilby input script") found = SDL_OpenJoystick(ids[i]);
        }
        SDL_free(ids);
        return found;
    }

    // The script keeps a pointer to this, so it has to outlive the ticks of the test.
    RecordingRenderer renderer;
    std::string out;
    // Collects over the whole test; a test that wants only later events clears it first.
    std::vector<std::string> events;
    int ticks = 0;
};

// "junk" and the empty piece are no steps, which leaves six, and frame 0 runs on the first tick. A
// key without a number is held for four ticks: A goes down on 1 and up on 5. A trailing number
// sets the hold, so Left Shift 10 lasts from 2 to 12, and 0 still lasts one tick, from 3 to 4.
// Releases that are due come before the presses of the same tick.
TEST_F(Script, StepsRunOnTheirTicksInTheOrderWritten) {
    start("0:key a; 1:key b; 1:key c;4:key d;junk;;2:key Left Shift 10;3:key b 0");
    EXPECT_EQ(out, "[script] 6 steps\n");
    EXPECT_FALSE(renderer.scripted);
    EXPECT_EQ(step(), "[script] frame 1: key a\n[script] frame 1: key b\n[script] frame 1: key c\n");
    EXPECT_EQ(step(), "[script] frame 2: key Left Shift 10\n");
    steps(10);
    EXPECT_THAT(events, ElementsAre("1:down A", "1:down B", "1:down C", "2:down Left Shift", "3:down B", "4:up B",
                                    "4:down D", "5:up A", "5:up B", "5:up C", "8:up D", "12:up Left Shift"));
    // Guards the index below, since keys could be empty.
    ASSERT_GE(renderer.keys.size(), 2u);
    EXPECT_EQ(renderer.keys[0], "+" + std::to_string(SDL_SCANCODE_A));
    // Nothing left to do: the counter stands still and nothing is printed.
    EXPECT_EQ(step(), "");
}

// A step that cannot be carried out prints its reason, and the steps after it still run.
TEST_F(Script, UnknownActionsNamesAndShortListsAreReportedAndDropped) {
    start("1:fly away;1:key nosuchkey;1:click wheel;1:joy 2 button 0;1:hold 1 2;1:swipe 1 2 3 4;"
          "1:drag 0 0 1;1:joy 1 attach;2:joy 1 wobble;2:pad a+nosuch 6;2:axis sideways 1;2:click left 2;2:mouse 5");
    EXPECT_TRUE(renderer.scripted);  // a click asks for scripted input
    const std::string first = step();
    EXPECT_THAT(first, HasSubstr("[script] frame 1: fly away\n[script] unknown action fly\n"));
    EXPECT_THAT(first, HasSubstr("[script] unknown key nosuchkey\n"));
    EXPECT_THAT(first, HasSubstr("[script] unknown mouse button wheel\n"));
    EXPECT_THAT(first, HasSubstr("[script] no test joystick 2\n"));
    EXPECT_THAT(first, HasSubstr("[script] hold needs a finger and a position\n"));
    EXPECT_THAT(first, HasSubstr("[script] swipe needs a finger and a position\n"));
    EXPECT_THAT(first, HasSubstr("[script] drag needs two positions\n"));
    const std::string second = steps(3);
    EXPECT_THAT(second, HasSubstr("[script] unknown joystick action wobble\n"));
    EXPECT_THAT(second, HasSubstr("[script] unknown button nosuch\n"));
    EXPECT_THAT(second, HasSubstr("[script] unknown axis sideways 1\n"));
    // The click of two ticks goes down on 2 and up on 4; the rejected steps add no events.
    EXPECT_THAT(events, ElementsAre("2:mouse down 1", "2:mouse move 5", "4:mouse up 1"));
    // The known part of the pad step is pressed.
    SDL_Joystick* pad = script_pad();
    ASSERT_NE(pad, nullptr);
    SDL_CloseJoystick(pad);
}

// Buttons of one step go down together and up together, six ticks after tick 1. An axis has no
// release and keeps its value until another step sets it. The value 2 is limited to 1, giving
// 32767, and -0.5 * 32767 is cut to -16383.
TEST_F(Script, PadStepsPressTogetherAndAxesHoldTheirValue) {
    start("1:pad a+b 6;1:axis leftx 2;2:axis lefty -0.5");
    SDL_Joystick* pad = script_pad();
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    // The update comes first because values set on a virtual joystick show in its state only after
    // it.
    auto state = [&] {
        SDL_UpdateJoysticks();
        return std::to_string(SDL_GetJoystickButton(pad, SDL_GAMEPAD_BUTTON_SOUTH)) +
               std::to_string(SDL_GetJoystickButton(pad, SDL_GAMEPAD_BUTTON_EAST)) + " " +
               std::to_string(SDL_GetJoystickAxis(pad, SDL_GAMEPAD_AXIS_LEFTX)) + " " +
               std::to_string(SDL_GetJoystickAxis(pad, SDL_GAMEPAD_AXIS_LEFTY));
    };
    step();
    EXPECT_EQ(state(), "11 32767 0");
    steps(5);
    EXPECT_EQ(state(), "11 32767 -16383");
    step();  // tick 7: released
    EXPECT_EQ(state(), "00 32767 -16383");
    SDL_CloseJoystick(pad);
}

// Finger numbers come out one higher, so hold 0 is finger 1. The swipe covers a quarter of its way
// per tick, from (0.25, 0.125) on tick 2 to its end on tick 5, and lifts on 6. A hold without a
// length lifts after five ticks. The drag moves to its start on tick 1, presses on 2, moves on 3
// and 4, and releases on 6. Lifted fingers report position 0, 0.
TEST_F(Script, FingersSwipesAndDragsKeepTheirFrames) {
    start("1:hold 0 0.5 0.5;1:swipe 2 0 0 1 0.5 4;1:drag 0 0 1 1 2;8:text hello;8:drop /tmp/x.zip;9:quit");
    steps(9);
    EXPECT_THAT(events, ElementsAre("1:finger down 1 0.50 0.50", "1:finger down 3 0.00 0.00", "1:pointer move",
                                    "2:finger move 3 0.25 0.12", "2:pointer down 1", "3:finger move 3 0.50 0.25",
                                    "3:pointer move", "4:finger move 3 0.75 0.38", "4:pointer move",
                                    "5:finger move 3 1.00 0.50", "6:finger up 1 0.00 0.00", "6:finger up 3 0.00 0.00",
                                    "6:pointer up 1", "8:text hello", "8:drop /tmp/x.zip", "9:quit"));
}

// A shot without a name takes its frame number. A name with a slash, or "..", is reported and
// captures nothing, which is why five steps give only two files.
TEST_F(Script, ShotsAreNamedByFrameOrByAPlainFileName) {
    vosk::testing::TempFolder folder("script-shots");
    setenv("ZORVIK_SCREENSHOT_DIR", folder.path().c_str(), 1);
    start("42:shot;43:shot named;44:shot ../up;45:shot a/b;46:shot ..");
    const std::string printed = steps(46);
    EXPECT_THAT(renderer.captures,
                ElementsAre((folder / "frame_42.bmp").string(), (folder / "named.bmp").string()));
    EXPECT_THAT(printed, HasSubstr("[script] a capture is named by a file name only: ../up\n"));
    EXPECT_THAT(printed, HasSubstr("[script] a capture is named by a file name only: a/b\n"));
    EXPECT_THAT(printed, HasSubstr("[script] a capture is named by a file name only: ..\n"));
}

TEST_F(Script, ShotsGoToTheWorkingFolderWithoutAScreenshotFolder) {
    // The variable belongs to the whole process, so a value set by another test has to be removed.
    unsetenv("ZORVIK_SCREENSHOT_DIR");
    start("2:shot");
    steps(2);
    EXPECT_THAT(renderer.captures, ElementsAre("./frame_2.bmp"));
}

// These devices are plain joysticks that SDL does not treat as gamepads. Hat 8 is SDL_HAT_LEFT,
// and a name given to attach replaces the default one, with its outer blanks removed.
TEST_F(Script, TestJoysticksComeAndGo) {
    start("1:joy 1 attach;2:joy 1 button 3 5;2:joy 1 hat 8;2:joy 1 axis 2 -0.5;3:joy 1 detach;4:joy 1 hat 1;"
          "5:joy 7 attach  My stick ");
    step();
    int n = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&n);
    // One device only: a script without pad steps attaches no gamepad.
    ASSERT_EQ(n, 1);
    const SDL_JoystickID id = ids[0];
    SDL_free(ids);
    EXPECT_STREQ(SDL_GetJoystickNameForID(id), "Project Vosk test joystick 1");
    EXPECT_EQ(SDL_GetJoystickVendorForID(id), 0x0810);
    EXPECT_FALSE(SDL_IsGamepad(id));
    SDL_Joystick* j = SDL_OpenJoystick(id);
    step();
    SDL_UpdateJoysticks();
    // Held for five ticks from tick 2, the button would be released on 7, but the joystick is
    // detached on 3.
    EXPECT_TRUE(SDL_GetJoystickButton(j, 3));
    EXPECT_EQ(SDL_GetJoystickHat(j, 0), SDL_HAT_LEFT);
    EXPECT_EQ(SDL_GetJoystickAxis(j, 2), -16383);
    SDL_CloseJoystick(j);
    step();
    // Detached before its releases fell due: they are dropped.
    EXPECT_EQ(step(), "[script] frame 4: joy 1 hat 1\n[script] no test joystick 1\n");
    steps(4);
    ids = SDL_GetJoysticks(&n);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(SDL_GetJoystickNameForID(ids[0]), "My stick");
    SDL_free(ids);
}

// Feeds steps through a file that grows while the script runs. The file is read on every tenth
// tick, and the frame of a line counts from the tick that read it, so "1:key y" read on tick 30
// runs on 31.
class LiveScript : public Script {
protected:
    // The file is closed on return, so the bytes are there for the next tick that reads. Append
    // mode also finds the new end after a test has cut the file.
    void append(const std::string& text) {
        std::ofstream f(live, std::ios::binary | std::ios::app);
        f << text;
    }
    vosk::testing::TempFolder folder{"script-live"};
    std::filesystem::path live = folder / "live.txt";
};

TEST_F(LiveScript, OnlyCompleteLinesRunAndACutFileIsReadAgain) {
    append("0:key c\n");  // already there at start: skipped
    // A file that others may write to is refused, so the mode is set here instead of being left to
    // the umask.
    chmod(live.c_str(), 0600);
    setenv("ZORVIK_INPUT_LIVE", live.c_str(), 1);
    start(nullptr);
    EXPECT_EQ(out, "[script] reading live input from " + live.string() + "\n");
    EXPECT_TRUE(renderer.scripted);
    steps(3);
    append("0:key x");
    EXPECT_EQ(steps(22), "");  // ticks 4..25 read twice; the line has no line feed yet
    // The first byte finishes the waiting line; both lines are then taken on tick 30.
    append("\n1:key y\n");
    EXPECT_EQ(steps(6), "[script] frame 30: key x\n[script] frame 31: key y\n");
    // Reading starts over because the file is shorter than what was already taken: 24 bytes
    // before, 8 after the append.
    std::filesystem::resize_file(live, 0);
    append("0:key z\n");
    EXPECT_EQ(steps(10), "[script] frame 40: key z\n");
}

TEST_F(LiveScript, AnUnfinishedLineIsReadOnceAndTooLongALineIsDropped) {
    // Creates an empty file, so that it exists at start and there is nothing to skip.
    append("");
    chmod(live.c_str(), 0600);
    setenv("ZORVIK_INPUT_LIVE", live.c_str(), 1);
    start(nullptr);
    steps(3);
    append("0:key x");
    EXPECT_EQ(steps(7), "");  // tick 10 takes the unfinished line
    {
        // The bytes already taken change in place: they are not read again.
        std::fstream f(live, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(0);
        // Has the same length as the text it replaces, so the size gives no sign of the change.
        f << "0:key w";
    }
    append("\n");
    EXPECT_EQ(steps(10), "[script] frame 20: key x\n");
    // Cut inside an unfinished line: what is left of it is read again.
    append("0:key abc");
    EXPECT_EQ(steps(10), "");
    // Keeps the 8 bytes of the finished first line and 7 of the second, which leaves "0:key a".
    // The "b" added below makes it "ab", the name reported on tick 50.
    std::filesystem::resize_file(live, 8 + 7);
    EXPECT_EQ(steps(10), "");
    append("b\n");
    EXPECT_EQ(steps(10), "[script] frame 50: key ab\n[script] unknown key ab\n");

    // Exactly at the limit of 65536 bytes, not counting the line feed: 5 for the prefix and 65531
    // letters. The log shows the step without its frame, hence substr(2).
    const std::string longest = "0:zz " + std::string(65536 - 5, 'a');
    append(longest + "\n");
    EXPECT_EQ(steps(10), "[script] frame 60: " + longest.substr(2) + "\n[script] unknown action zz\n");
    // One byte over the limit even before the second append. The rest up to the line feed is
    // dropped with it under a single message, and the next line still runs.
    append("0:zz " + std::string(65536 - 4, 'a'));
    append(std::string(100000, 'a') + "\n0:key q\n");
    EXPECT_EQ(steps(10), "[script] live input line longer than 65536 bytes dropped\n[script] frame 70: key q\n");
}

TEST_F(LiveScript, AFileOthersCanWriteOrALinkIsRefused) {
    append("0:key x\n");
    // Set explicitly, since a usual umask would have removed the write bits for others.
    chmod(live.c_str(), 0666);
    const std::filesystem::path link = folder / "link.txt";
    std::filesystem::create_symlink(live, link);
    setenv("ZORVIK_INPUT_LIVE", live.c_str(), 1);
    start(nullptr);
    EXPECT_EQ(out, "[script] live input refused from " + live.string() + ": others may write to it\n");
    EXPECT_EQ(steps(30), "");  // said once, nothing run
    // The file is checked again on later reads, so the new mode takes effect on tick 40.
    chmod(live.c_str(), 0600);
    // Usable now: read from its start, as a file made after start is.
    EXPECT_EQ(steps(10), "[script] frame 40: key x\n");
}

TEST_F(LiveScript, AFileOfAnotherUserIsRefusedUntilItIsOurs) {
    append("0:key x\n");
    chmod(live.c_str(), 0600);
    // Root can give the file away; anyone else gets a file of root's.
    const uid_t other = geteuid() == 0 ? 65534 : 0;
    if (geteuid() == 0) {
        // A group of -1 leaves the group as it is.
        ASSERT_EQ(chown(live.c_str(), other, gid_t(-1)), 0);
    } else {
        struct stat st{};
        // Where even this file belongs to the running user, there is no foreign file to test with.
        if (stat("/etc/passwd", &st) != 0 || st.st_uid == geteuid()) GTEST_SKIP() << "no file of another user";
        live = "/etc/passwd";
    }
    setenv("ZORVIK_INPUT_LIVE", live.c_str(), 1);
    start(nullptr);
    EXPECT_EQ(out, "[script] live input refused from " + live.string() + ": it belongs to another user\n");
    EXPECT_EQ(steps(30), "");  // said once, nothing run
    // Taking the file back needs root, so the second half runs only there.
    if (geteuid() != 0) return;
    ASSERT_EQ(chown(live.c_str(), geteuid(), gid_t(-1)), 0);
    EXPECT_EQ(steps(10), "[script] frame 40: key x\n");
}

// The target is a file that would be accepted by itself, with the right owner and mode, so the
// refusal can only come from the link.
TEST_F(LiveScript, ALinkIsNeverFollowed) {
    append("0:key x\n");
    chmod(live.c_str(), 0600);
    const std::filesystem::path link = folder / "link.txt";
    std::filesystem::create_symlink(live, link);
    setenv("ZORVIK_INPUT_LIVE", link.c_str(), 1);
    start(nullptr);
    EXPECT_EQ(out, "[script] live input refused from " + link.string() + ": it is a symbolic link\n");
    EXPECT_EQ(steps(30), "");
}

TEST_F(LiveScript, AResetStartsTheScriptAgain) {
    chmod(live.c_str(), 0600);
    setenv("ZORVIK_INPUT_LIVE", live.c_str(), 1);
    start(nullptr);
    // The steps are long or far off on purpose: at the reset the key, the button and the swipe are
    // still under way, and frame 900 is still to come.
    append("0:key a 50\n0:joy 2 attach\n0:pad a 50\n0:swipe 0 0 0 1 1 3000\n900:key b\n");
    steps(10);
    EXPECT_THAT(events, ElementsAre("10:down A", "10:finger down 1 0.00 0.00"));
    int n = 0;
    SDL_free(SDL_GetJoysticks(&n));
    // The script's gamepad and test joystick 2.
    ASSERT_EQ(n, 2);
    SDL_Joystick* pad = script_pad();
    ASSERT_NE(pad, nullptr);
    SDL_UpdateJoysticks();
    EXPECT_TRUE(SDL_GetJoystickButton(pad, SDL_GAMEPAD_BUTTON_SOUTH));

    events.clear();
    // The script counts its frames from the start again but ticks does not, so the key goes up
    // under label 11, and frame 10 in the last line is tick 20 of this fixture.
    reset_for_tests();
    SDL_UpdateJoysticks();
    EXPECT_FALSE(SDL_GetJoystickButton(pad, SDL_GAMEPAD_BUTTON_SOUTH));
    SDL_CloseJoystick(pad);
    SDL_free(SDL_GetJoysticks(&n));
    EXPECT_EQ(n, 1);  // the gamepad stays, the test joystick is gone
    // The held key goes up; nothing of the swipe or the later key is left,
    // and the same file is read again from its start at frame 10.
    EXPECT_EQ(steps(9), "");
    EXPECT_THAT(events, ElementsAre("11:up A"));
    EXPECT_THAT(step(), HasSubstr("[script] frame 10: key a 50\n"));
}

}  // namespace
}  // namespace zorvik::ui::script
