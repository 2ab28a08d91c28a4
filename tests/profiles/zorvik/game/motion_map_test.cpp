// Motion maps: the rules file, its lookups, and the hook and frame rules
// run against fake translated code that records its calls.
#include "profiles/zorvik/game/motion_map.h"
#include "profiles/zorvik/game/motion_rules.h"
#include "profiles/zorvik/game/small_text_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/profiles/zorvik/game/stdout_capture.h"
#include "tests/profiles/zorvik/install/temp_folder.h"

namespace zorvik::game {
namespace {

namespace fs = std::filesystem;
using testing::StdoutCapture;

// Guest address of the object the rules act on. Requests for another object pass through
// unchanged.
constexpr std::uint32_t hunter = 0x090AF180;
// A 16-bit field, 0x324 bytes into the hunter object, that holds the current motion. Tests write
// it directly to put the hunter in a motion without a set-motion call.
constexpr std::uint32_t motion_field = 0x090AF4A4;
// The function registered here jumps to its own address, so a guest call that arrives here never
// gets back to its caller.
constexpr std::uint32_t stuck_loop = 0x08900000;

// Lends a variable to one scope, then unsets it. setenv copies the text, so a temporary string may
// be passed as the value.
struct Env {
    Env(const char* name, const std::string& value) : name(name) { ::setenv(name, value.c_str(), 1); }
    ~Env() { ::unsetenv(name); }
    const char* name;
};

// The game's set-motion function: records the motion and makes it current.
std::vector<std::uint32_t> set_calls;
// The guest call convention used by the fakes: gpr[4] is the object, gpr[5] the motion and gpr[31]
// the return address. Setting pc to gpr[31] is the return. The field written is the hunter's
// whatever object gpr[4] names.
void game_set_motion(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    set_calls.push_back(ctx.gpr[5]);
    runtime.memory().store16(motion_field, static_cast<std::uint16_t>(ctx.gpr[5]));
    ctx.pc = ctx.gpr[31];
}
// A set-motion function that never comes back.
void game_set_motion_stuck(kestle::Runtime&, kestle::AllegrexContext& ctx) { ctx.pc = stuck_loop; }
void loop_forever(kestle::Runtime&, kestle::AllegrexContext& ctx) { ctx.pc = stuck_loop; }

std::vector<std::uint32_t> attacks_made;
// Records the attack number from gpr[6] and returns without making an object in memory.
void game_make_attack(kestle::Runtime&, kestle::AllegrexContext& ctx) {
    attacks_made.push_back(ctx.gpr[6]);
    ctx.pc = ctx.gpr[31];
}

TEST(MotionRules, SummaryCountsAndLaterLinesWin) {
    MotionRules rules;
    parse_motion_rules("# a comment\n"
                       "\n"
                       "5 6\n"
                       "7 8\n"
                       "5 9\n"
                       "start y 1400\n"
                       "next 1400 y 1401 0.2\n"
                       "next 1401 y 1402 0.2\n"
                       "next 1401 b 1410 0.3\n"
                       "next 1402 y oops 0.2\n"
                       "auto 1402 1000 0.5\n"
                       "hit 1402 0.25 unknown\n"
                       "guard 1 2\n",
                       rules);
    // Motion 5 is listed twice but counts once, which gives 2 replacements. The next line with the
    // target "oops" is dropped, so 3 of the 4 next lines count.
    EXPECT_EQ(motion_rules_summary(rules), "[motion] 2 replacement(s), 1 start(s), 3 next rule(s), 1 auto rule(s) read");
    EXPECT_EQ(rules.replacements.at(5), 9u);
    // "unknown" is neither a number nor the name of an attack line, so the hit is dropped. The
    // guard line, with only two numbers, leaves the guard at 0 in the same way.
    EXPECT_TRUE(rules.hits.empty());
    EXPECT_EQ(rules.guard.m1, 0u);
    // 1402 has rules only through its auto line, because its next line was dropped.
    EXPECT_TRUE(rules.has_motion_rules(1402));
    EXPECT_FALSE(rules.has_motion_rules(1403));
}

TEST(MotionRules, VariantLabelsCycle) {
    MotionRules rules;
    parse_motion_rules("next 1400 y 1401 0\nnext 1400 y#3 1403 0\n", rules);
    // y, y#2 (falls back to y), y#3, then y again.
    const std::uint32_t expected[] = {1401, 1401, 1403, 1401};
    // The entry number picks the variant, counted from 1. The highest label here is 3, so entry 4
    // wraps round to the first one.
    for (std::uint32_t entry = 1; entry <= 4; ++entry) {
        ASSERT_TRUE(rules.find_next_rule(1400, "y", entry)) << entry;
        EXPECT_EQ(rules.find_next_rule(1400, "y", entry)->target, expected[entry - 1]) << entry;
    }
    // Now y#2 has a line of its own, so entry 2 gives 1402 instead of falling back to 1401.
    parse_motion_rules("next 1400 y 1401 0\nnext 1400 y#2 1402 0\nnext 1400 y#3 1403 0\n", rules);
    const std::uint32_t all[] = {1401, 1402, 1403, 1401};
    for (std::uint32_t entry = 1; entry <= 4; ++entry) {
        EXPECT_EQ(rules.find_next_rule(1400, "y", entry)->target, all[entry - 1]) << entry;
    }
}

TEST(MotionRules, ModesAndTheirStarts) {
    MotionRules rules;
    parse_motion_rules("mode sword 1400\nmode lance 1500\nstart y 1400\nstart y@sword 1405\n", rules);
    // The first mode line in the text decides the mode that is current after reading.
    EXPECT_EQ(rules.current_mode, "sword");
    // A start tagged with the current mode wins over the plain one: 1405 in sword. Lance has no
    // tagged line and falls back to 1400.
    EXPECT_EQ(rules.find_start_motion("y"), 1405u);
    rules.current_mode = "lance";
    EXPECT_EQ(rules.find_start_motion("y"), 1400u);
    EXPECT_FALSE(rules.find_start_motion("b"));
    // 0x30 is 0x10 and 0x20 together and gives two letters, y first. 0xC0 also has two bits set
    // but gives the single letter s.
    EXPECT_EQ(input_label(0x30), "yb");
    EXPECT_EQ(input_label(0x20), "b");
    EXPECT_EQ(input_label(0xC0), "s");
    EXPECT_EQ(input_label(0), "");
}

// Runs the rules against fake guest functions. A test writes the rules file, calls prepare to
// install the hook, makes one request so that the file is read, then moves the clock and calls
// frame to let timed rules fire.
class MotionMap : public ::testing::Test {
protected:
    void SetUp() override {
        // The motion map keeps its state outside the fixture, so rules, hooks and notes of an
        // earlier test would otherwise carry over.
        forget_motion_map();
        set_calls.clear();
        attacks_made.clear();
        // Time stands still unless a test adds to clock, which makes the thresholds in the rules
        // exact to check.
        set_motion_map_clock([this] { return clock; });
        runtime.register_function(set_motion_address, game_set_motion, "recomp_unit_0053");
        runtime.register_function(stuck_loop, loop_forever, "recomp_unit_0060");
        runtime.memory().store32(hunter, 0x089B6378);
        rules_file = folder.path() / "motions.txt";
    }
    void TearDown() override {
        forget_motion_map();
        // The clock function captures this fixture, so it must be replaced before the fixture is
        // destroyed.
        set_motion_map_clock({});
    }

    void write_rules(const std::string& text) {
        // The temporary stream closes at the end of this statement. The time set below must come
        // after that, since closing writes the text and changes the file time.
        std::ofstream(rules_file) << text;
        // A new last-write time, as an editor's save gives.
        static int tick = 0;
        // The counter is shared by all tests and only grows, so two writes in quick succession
        // still get different times and the second one is noticed.
        fs::last_write_time(rules_file, fs::file_time_type::clock::now() + std::chrono::seconds(++tick));
    }

    // Registers the plain fake, then lets prepare_motion_map hook it. Both variables exist only
    // during this call, so what they hold has to be picked up here; the rules themselves are read
    // at the first request.
    void prepare(kestle::RecompiledFunction previous = game_set_motion, bool trace = false) {
        const Env path("ZORVIK_MOTION_MAP", rules_file.string());
        if (trace) ::setenv("ZORVIK_TRACE_MOTION", "1", 1);
        runtime.register_function(set_motion_address, previous, "recomp_unit_0053");
        prepare_motion_map(runtime, previous);
        ::unsetenv("ZORVIK_TRACE_MOTION");
    }

    // The game asks for a motion of the hunter.
    void request(std::uint32_t motion) {
        // A context of its own keeps the request apart from the runtime's cpu state, which frame
        // passes on.
        kestle::AllegrexContext ctx;
        ctx.pc = set_motion_address;
        ctx.gpr[4] = hunter;
        ctx.gpr[5] = motion;
        ctx.gpr[31] = 0x08810000;
        // The lookup happens at each request, so the call goes through the hook once prepare has
        // installed it.
        runtime.function_at(set_motion_address)(runtime, ctx);
    }

    void frame() { motion_map_frame(runtime, runtime.cpu()); }

    kestle::Runtime runtime{32u << 20};
    install::testing::TempFolder folder;
    fs::path rules_file;
    // Seconds, as the delays in the rules are.
    double clock = 100.0;
    StdoutCapture out;
};

TEST_F(MotionMap, RulesAreReadAgainOnlyWhenTheFileTimeChanges) {
    write_rules("5 6\n7 8\nstart y 1400\nnext 1400 y 1401 0.2\nnext 1401 y 1402 0.2\nnext 1401 b 1410 0.3\n"
                "auto 1402 1000 0.5\n");
    prepare();
    EXPECT_EQ(out.take(), "[motion] replacing motions from " + rules_file.string() + "\n");
    request(5);
    EXPECT_EQ(out.take(), "[motion] 2 replacement(s), 1 start(s), 3 next rule(s), 1 auto rule(s) read\n");
    request(7);
    // 9 has no rule and reaches the game's function unchanged. The file time is the same as
    // before, so neither request reads or reports anything.
    request(9);
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(set_calls, (std::vector<std::uint32_t>{6, 8, 9}));

    write_rules("5 60\n");
    request(5);
    // The new text replaces the old rules as a whole: the starts, next rules and auto rule are
    // gone, not merged.
    EXPECT_EQ(out.take(), "[motion] 1 replacement(s), 0 start(s), 0 next rule(s), 0 auto rule(s) read\n");
    EXPECT_EQ(set_calls.back(), 60u);
    // Other objects are never changed.
    kestle::AllegrexContext ctx;
    ctx.pc = set_motion_address;
    // Another object asks for motion 5, which would become 60 for the hunter.
    ctx.gpr[4] = hunter + 0x1000;
    ctx.gpr[5] = 5;
    runtime.function_at(set_motion_address)(runtime, ctx);
    EXPECT_EQ(set_calls.back(), 5u);
}

TEST_F(MotionMap, NeitherAFifoNorAHugeFileIsRead) {
    write_rules("5 6\n");
    prepare();
    request(5);
    out.take();
    fs::remove(rules_file);
    // mkfifo fails on an existing path, hence the removal above. Opening a FIFO to read waits for
    // a writer, so a reader that did not check the file type would hang here.
    ASSERT_EQ(::mkfifo(rules_file.c_str(), 0600), 0);
    request(5);
    EXPECT_NE(out.take().find("[motion] cannot read "), std::string::npos);
    EXPECT_EQ(set_calls.back(), 6u);  // the rules read last stay
    // The FIFO has to go first: write_rules would otherwise open it for writing and wait for a
    // reader.
    fs::remove(rules_file);
    // One long comment line, one byte over the limit, so the size alone is the reason for refusing
    // it.
    write_rules(std::string(small_text_file_limit + 1, '#'));
    request(5);
    EXPECT_NE(out.take().find("[motion] cannot read "), std::string::npos);
    EXPECT_EQ(set_calls.back(), 6u);
}

TEST_F(MotionMap, ReplacementsAloneLeaveTheFrameRulesOff) {
    write_rules("1400 1401\n");
    prepare();
    request(1400);
    runtime.memory().store16(motion_field, 1000);
    const std::size_t before = set_calls.size();
    // Far beyond the delays used in these tests, so a frame rule that was active would have had
    // time to act.
    clock += 5;
    frame();
    EXPECT_EQ(set_calls.size(), before);
}

TEST_F(MotionMap, AStuckGuestCallIsReportedAfterTheStepLimit) {
    write_rules("auto 1400 1401 0.1\n");
    prepare(game_set_motion_stuck, true);
    request(3);  // reads the rules
    out.take();
    runtime.memory().store16(motion_field, 1400);
    // The first frame sees the hunter enter 1400 and starts its time. The second, 0.2 s later, is
    // past the rule's 0.1 s and makes the call that ends at the step limit.
    frame();
    clock += 0.2;
    frame();
    const std::string text = out.take();
    EXPECT_NE(text.find("[motion] now 1400 (rules) after "), std::string::npos) << text;
    EXPECT_NE(text.find("[motion] rule: 1400 -> 1401 (call did not return) in 4096 step(s)\n"), std::string::npos)
        << text;
}

TEST_F(MotionMap, ARuleStartedMotionChangesTheModeAndLeavesANote) {
    write_rules("mode sword 1400\nmode lance 1500\nauto 1400 1500 0.1\n");
    prepare(game_set_motion, true);
    request(3);
    runtime.memory().store16(motion_field, 1400);
    frame();
    // Entering 1400 leaves no note, since sword, the first mode in the file, is already current.
    EXPECT_EQ(motion_map_take_note(), "");
    clock += 0.2;
    frame();
    EXPECT_EQ(set_calls.back(), 1500u);
    EXPECT_EQ(motion_map_take_note(), "Lance mode");
    // Taking the note clears it, so it is shown once.
    EXPECT_EQ(motion_map_take_note(), "");
    // The fake returns at once, so the rule's call ends after a single step.
    EXPECT_NE(out.take().find("[motion] rule: 1400 -> 1500 in 1 step(s)\n"), std::string::npos);
}

TEST_F(MotionMap, AHitCreatesItsAttackOncePerEntry) {
    runtime.register_function(make_attack_address, game_make_attack, "overlay");
    runtime.memory().store32(make_attack_address, 0x27BDFFE0);
    runtime.memory().store32(make_attack_address + 4, 0xAFBF001C);
    runtime.memory().store32(0x09C14250, 0x09C20000);
    write_rules("start y 1400\nhit 1402 0.25 17\n");
    prepare();
    request(3);
    runtime.memory().store16(motion_field, 1402);
    // This frame notes the entry into 1402. At 0.2 s the hit is not yet due, at 0.3 s it is past
    // its 0.25 s, and the further frame must not make it again.
    frame();
    clock += 0.2;
    frame();
    EXPECT_TRUE(attacks_made.empty());
    clock += 0.1;
    frame();
    frame();
    EXPECT_EQ(attacks_made, (std::vector<std::uint32_t>{17}));
    // The game's own attack in a motion of 1000 or more is left out.
    kestle::AllegrexContext ctx;
    ctx.pc = make_attack_address;
    ctx.gpr[5] = hunter;
    ctx.gpr[6] = 99;
    ctx.gpr[31] = 0x08810000;
    // The hook swallows attack 99 because the hunter is in motion 1402, but it still returns to
    // the caller through gpr[31].
    runtime.function_at(make_attack_address)(runtime, ctx);
    EXPECT_EQ(ctx.pc, 0x08810000u);
    EXPECT_EQ(attacks_made.size(), 1u);
    // Entered again after another motion: once more.
    runtime.memory().store16(motion_field, 1000);
    // A frame has to see the other motion. Without it the field would read 1402 at both frames and
    // no new entry would be noticed.
    frame();
    runtime.memory().store16(motion_field, 1402);
    frame();
    clock += 0.3;
    frame();
    EXPECT_EQ(attacks_made, (std::vector<std::uint32_t>{17, 17}));
}

TEST_F(MotionMap, ACancellableAttackIsHeldBackForTheCombo) {
    write_rules("start y 1400\nnext 1400 y 1401 0.2\n");
    prepare();
    request(3);
    // Not in a motion with combo rules: the start motion replaces the attack.
    runtime.memory().store16(motion_field, 1000);
    // The fake stores the motion it is given, so after this request the hunter really is in 1400.
    request(1405);
    EXPECT_EQ(set_calls.back(), 1400u);
    // In 1400 a new attack waits for the combo rule.
    const std::size_t before = set_calls.size();
    frame();
    // The request is swallowed but remembered. At 0.1 s the combo rule is still waiting; at 0.25
    // s, past its 0.2 s, it plays 1401 for the held attack.
    request(1405);
    EXPECT_EQ(set_calls.size(), before);
    clock += 0.1;
    frame();
    EXPECT_EQ(set_calls.size(), before);
    clock += 0.15;
    frame();
    EXPECT_EQ(set_calls.back(), 1401u);
}

// The game's make-attack function as the rules expect it: it makes an
// attack object for the hunter and leaves its address where the game does.
constexpr std::uint32_t attack_object = 0x09C30000;
// A global, because the fake is registered as a plain function and cannot capture a test's local.
std::uint8_t made_attack_ready = 1;
// The object gets its owner at +0x10, the low byte of the attack number at +0x0D and the ready
// byte at +0x14. Its address goes to 0x5030 past gpr[4].
void game_make_attack_object(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    kestle::GuestMemory& m = runtime.memory();
    attacks_made.push_back(ctx.gpr[6]);
    m.store32(attack_object + 0x10, ctx.gpr[5]);
    m.store8(attack_object + 0x0D, static_cast<std::uint8_t>(ctx.gpr[6]));
    m.store8(attack_object + 0x14, made_attack_ready);
    m.store32(ctx.gpr[4] + 0x5030, attack_object);
    ctx.pc = ctx.gpr[31];
}

TEST_F(MotionMap, ARuleAttackGetsItsValuesOnceReady) {
    struct Case {
        std::uint32_t number;
        std::uint8_t ready;  // the object's byte +0x14 as made
        int frames_until_written;  // after the hit; 0: never
    };
    // A ready object has its values after one frame. One that never becomes ready gets them after
    // 8 frames anyway. 256 does not fit the number byte, which then holds 0, and that object is
    // left alone.
    const Case cases[] = {{17, 1, 1}, {17, 0, 8}, {256, 1, 0}};
    for (const Case& c : cases) {
        forget_motion_map();
        attacks_made.clear();
        made_attack_ready = c.ready;
        kestle::GuestMemory& m = runtime.memory();
        // The object of the case before still holds 300 at +0x1E, which would look like a write in
        // this one.
        m.zero(attack_object, 0x100);
        // Put back for each case, since the rules also hook this function.
        runtime.register_function(make_attack_address, game_make_attack_object, "overlay");
        m.store32(make_attack_address, 0x27BDFFE0);
        m.store32(make_attack_address + 4, 0xAFBF001C);
        m.store32(0x09C14250, 0x09C20000);
        m.store32(0x09BF7118 + 8, 0xCAFE0001);
        write_rules("start y 1400\nattack big " + std::to_string(c.number) + " 2 300 1 5\nhit 1402 0.1 big\n");
        prepare();
        request(3);
        m.store16(motion_field, 1402);
        frame();
        clock += 0.2;
        frame();  // the hit
        ASSERT_EQ(attacks_made.size(), 1u);
        int written_after = 0;
        // The clock stands still in this loop, so the wait is counted in frames and not in
        // seconds. written_after stays 0 if 300 does not appear in ten frames.
        for (int f = 1; f <= 10 && written_after == 0; ++f) {
            frame();
            if (m.load16(attack_object + 0x1E) == 300) written_after = f;
        }
        EXPECT_EQ(written_after, c.frames_until_written) << c.number << " " << int{c.ready};
        if (written_after != 0) {
            EXPECT_EQ(m.load8(attack_object + 0x25), 1u);
            EXPECT_EQ(m.load8(attack_object + 0x26), 2u);
            // The word planted at 0x09BF7118 + 8 turns up in the object, next to the 300, 2 and 5
            // from the attack line.
            EXPECT_EQ(m.load32(attack_object + 0x34), 0xCAFE0001u);
            EXPECT_EQ(m.load8(attack_object + 0x30), 5u);
            EXPECT_EQ(m.load8(attack_object + 0x2C), 3u);
        }
        runtime.register_function(set_motion_address, game_set_motion, "recomp_unit_0053");
    }
    // Later tests share this global and expect a ready object.
    made_attack_ready = 1;
}

TEST_F(MotionMap, AJumpKeepsGroundMotionsOut) {
    write_rules("start y 1400\njump 1600 1601 400 900 200 1602\n");
    prepare();
    request(3);
    runtime.memory().store16(motion_field, 1000);
    frame();
    // R held and cross pressed: the jump motion starts and the hunter rises.
    motion_map_pad(0x0200 | 0x4000);
    clock += 0.02;
    frame();
    EXPECT_EQ(set_calls.back(), 1600u);
    const std::size_t before = set_calls.size();
    // The request is dropped, not queued or replaced: no set-motion call is made.
    request(10);  // a ground motion while in the air
    EXPECT_EQ(set_calls.size(), before);
    // While in the air the pad loses R, triangle, circle, cross and square.
    EXPECT_EQ(motion_map_pad(0xF201), 0x0001u);
    // And for 0.3 s after the landing.
    motion_map_pad(0);
    // At most 100 frames of 0.05 s, so a jump that never lands fails the check below instead of
    // looping for ever.
    for (int f = 0; f < 100 && set_calls.back() != 1602u; ++f) {
        clock += 0.05;
        frame();
    }
    ASSERT_EQ(set_calls.back(), 1602u);
    // 0.25 s after the landing the buttons are still masked; the next step makes it 0.35 s, past
    // the limit.
    clock += 0.25;
    EXPECT_EQ(motion_map_pad(0xF201), 0x0001u);
    clock += 0.1;
    EXPECT_EQ(motion_map_pad(0xF201), 0xF201u);
}

TEST_F(MotionMap, ASecondFlickWithin60DegreesArmsTheDash) {
    write_rules("start y 1400\ndash 1700 2\n");
    prepare();
    request(3);
    // Turns an angle into stick bytes around the centre 128. The radius of 127 keeps both between
    // 1 and 255; 0 degrees gives (255, 128) and 55 degrees (201, 232).
    const auto stick_at = [](float degrees) {
        const float r = degrees / 57.29578f;
        motion_map_stick(static_cast<std::uint8_t>(std::lround(128 + 127 * std::cos(r))),
                         static_cast<std::uint8_t>(std::lround(128 + 127 * std::sin(r))));
    };
    struct Case {
        float degrees;
        bool armed;
    };
    // 55 and 65 degrees lie on either side of the limit. The first flick is at 0 degrees in each
    // case, so the second one's angle is also the difference.
    for (const Case c : {Case{0, true}, Case{55, true}, Case{65, false}, Case{120, false}}) {
        SCOPED_TRACE(c.degrees);
        stick_at(0);
        clock += 0.2;
        // The stick must come back to the centre between the two pushes for them to be separate
        // flicks.
        motion_map_stick(128, 128);
        clock += 0.1;
        stick_at(c.degrees);
        request(1004);  // becomes the dash motion while armed
        EXPECT_EQ(set_calls.back(), c.armed ? 1700u : 1004u);
        motion_map_stick(128, 128);
        // Centre the stick and let a second pass, so that this case's last flick is kept apart
        // from the next case's first.
        clock += 1;
    }
}

TEST_F(MotionMap, WithoutTheVariableNothingIsHooked) {
    // Called directly, because the fixture's prepare would set the variable.
    prepare_motion_map(runtime, game_set_motion);
    EXPECT_EQ(runtime.function_at(set_motion_address), game_set_motion);
    EXPECT_EQ(out.take(), "");
    // R and three face buttons pass untouched, although a jump would mask them.
    EXPECT_EQ(motion_map_pad(0x7200), 0x7200u);
}

}  // namespace
}  // namespace zorvik::game
