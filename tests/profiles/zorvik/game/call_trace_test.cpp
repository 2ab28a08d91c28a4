// Call trace and forced skill: distinct calls printed once, the forced range
// read from its file.
#include "profiles/zorvik/game/call_trace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/game/stdout_capture.h"
#include "tests/profiles/zorvik/install/temp_folder.h"

namespace zorvik::game {
namespace {

using testing::StdoutCapture;

// Drives prepare_call_trace through its two environment variables, with recording fakes in place
// of the game's functions. A test sets its variable, prepares, takes the startup lines from the
// captured output and only then makes calls through the runtime. The output shows whether a call
// was printed, and game_calls shows whether the game's code ran or the hook answered in its place.
constexpr std::uint32_t hunter = 0x090AF180;
// A 16-bit field 0x324 bytes into the hunter object; the trace prints it as the motion.
constexpr std::uint32_t motion_field = 0x090AF4A4;
constexpr std::uint32_t set_motion = 0x088D85BC;

// Stand-ins for translated code: they record each call and return to ra.
std::vector<std::uint32_t> game_calls;
// Answers 0, so a 1 in gpr[2] can only come from the forced skill.
void game_function(kestle::Runtime&, kestle::AllegrexContext& ctx) {
    game_calls.push_back(ctx.pc);
    ctx.gpr[2] = 0;
    ctx.pc = ctx.gpr[31];
}

// Sets a variable for the length of a scope. The destructor removes it and does not restore an
// earlier value, and name is kept as a pointer, so the text must outlive the object.
struct Env {
    Env(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~Env() { ::unsetenv(name); }
    const char* name;
};

class CallTrace : public ::testing::Test {
protected:
    // The fakes must be registered before a test prepares the trace, because an address without a
    // function is only reported and not hooked.
    void SetUp() override {
        forget_call_trace();
        game_calls.clear();
        runtime.register_function(skill_check_address, game_function, "recomp_unit_0053");
        runtime.register_function(set_motion, game_function, "recomp_unit_0053");
    }
    // Runs before the fixture's members are destroyed, so the trace is forgotten while its runtime
    // still exists.
    void TearDown() override { forget_call_trace(); }

    // Fills the registers as a MIPS caller would: a0 to a3 are gpr 4 to 7, ra is gpr 31. The float
    // goes in as its bit pattern, since a plain conversion to the integer register would turn 1.5
    // into 1.
    kestle::AllegrexContext call(std::uint32_t address, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2 = 0,
                                 std::uint32_t a3 = 0, float f12 = 0.0f, std::uint32_t ra = 0x08810000) {
        kestle::AllegrexContext ctx;
        ctx.pc = address;
        ctx.gpr[4] = a0;
        ctx.gpr[5] = a1;
        ctx.gpr[6] = a2;
        ctx.gpr[7] = a3;
        ctx.gpr[31] = ra;
        ctx.fpr[12] = std::bit_cast<std::uint32_t>(f12);
        runtime.function_at(address)(runtime, ctx);
        return ctx;
    }

    kestle::Runtime runtime{32u << 20};
    StdoutCapture out;
};

TEST_F(CallTrace, EachDistinctCallIsPrintedOnce) {
    // The addresses are hexadecimal without a prefix. The last one has no function registered,
    // which costs a message but leaves the other two traced.
    const Env calls("ZORVIK_TRACE_CALLS", "88D9364,88D85BC,8900000");
    prepare_call_trace(runtime);
    EXPECT_EQ(out.take(), "[call] tracing 88D9364\n[call] tracing 88D85BC\n[call] no function at 8900000\n");

    runtime.memory().store16(motion_field, 1402);
    call(skill_check_address, hunter, 0x2A, 3, 7, 1.5f);
    EXPECT_EQ(out.take(), "[call] 88D9364 ra 8810000 a0 90AF180 a1 2A a2 3 a3 7 f12 1.5 motion 1402\n");
    // Another a0 or a3 alone is the same call.
    call(skill_check_address, 0x1234, 0x2A, 3, 9, 1.5f);
    EXPECT_EQ(out.take(), "");
    // Each of f12, a1, a2, ra and the motion makes it new.
    call(skill_check_address, hunter, 0x2A, 3, 7, 2.0f);
    call(skill_check_address, hunter, 0x2B, 3, 7, 2.0f);
    call(skill_check_address, hunter, 0x2B, 4, 7, 2.0f);
    call(skill_check_address, hunter, 0x2B, 4, 7, 2.0f, 0x08810004);
    runtime.memory().store16(motion_field, 1000);
    call(skill_check_address, hunter, 0x2B, 4, 7, 2.0f, 0x08810004);
    // 1400 is 0x578, the a1 of the last expected line.
    call(set_motion, hunter, 1400);
    EXPECT_EQ(out.take(),
              "[call] 88D9364 ra 8810000 a0 90AF180 a1 2A a2 3 a3 7 f12 2 motion 1402\n"
              "[call] 88D9364 ra 8810000 a0 90AF180 a1 2B a2 3 a3 7 f12 2 motion 1402\n"
              "[call] 88D9364 ra 8810000 a0 90AF180 a1 2B a2 4 a3 7 f12 2 motion 1402\n"
              "[call] 88D9364 ra 8810004 a0 90AF180 a1 2B a2 4 a3 7 f12 2 motion 1402\n"
              "[call] 88D9364 ra 8810004 a0 90AF180 a1 2B a2 4 a3 7 f12 2 motion 1000\n"
              "[call] 88D85BC ra 8810000 a0 90AF180 a1 578 a2 0 a3 0 f12 0 motion 1000\n");
    // Below motion 1000 nothing is traced, and the game's code ran every time.
    runtime.memory().store16(motion_field, 999);
    call(skill_check_address, hunter, 0x77);
    EXPECT_EQ(out.take(), "");
    // The first call, its silent repeat, six new ones and the one below motion 1000 make 9.
    EXPECT_EQ(game_calls.size(), 9u);
}

TEST_F(CallTrace, AtMostFourFunctionsAreTraced) {
    // All five addresses have a function, so the fifth is left out because of the limit and not
    // because it is missing.
    for (std::uint32_t i = 0; i < 5; ++i) runtime.register_function(0x08900000 + 4 * i, game_function, "unit");
    const Env calls("ZORVIK_TRACE_CALLS", "8900000,8900004,8900008,890000C,8900010");
    prepare_call_trace(runtime);
    EXPECT_EQ(out.take(),
              "[call] tracing 8900000\n[call] tracing 8900004\n[call] tracing 8900008\n[call] tracing 890000C\n");
}

TEST_F(CallTrace, TheSkillFileForcesItsRange) {
    install::testing::TempFolder folder;
    const std::filesystem::path file = folder.path() / "skills.txt";
    // The file does not exist yet at this point; preparing only needs its path.
    const Env skill("ZORVIK_FORCE_SKILL", file.c_str());
    prepare_call_trace(runtime);
    EXPECT_EQ(out.take(), "[call] forcing the skill named in " + file.string() + "\n");

    struct Case {
        const char* text;
        std::uint32_t first_forced, last_forced;  // first > last: nothing
    };
    const Case cases[] = {{"2A\n", 0x2A, 0x2A}, {"10 1F", 0x10, 0x1F}, {"", 1, 0}, {"nonsense", 1, 0}};
    // Mirrors the number of skill checks made so far, so that each text is written just before a
    // check that reads the file. After the first case it stands at 64, and the second case makes
    // 192 filler calls to reach 256.
    std::uint32_t calls = 0;
    for (const Case& c : cases) {
        // The file is read again on the first call of every 256.
        for (; calls % 256 != 0; ++calls) call(skill_check_address, 0, 0);
        std::ofstream(file) << c.text;
        // Counts the 64 checks of the loop below in advance.
        calls += 0x40;
        std::vector<std::uint32_t> forced;
        for (std::uint32_t skill = 0; skill < 0x40; ++skill) {
            game_calls.clear();
            const kestle::AllegrexContext ctx = call(skill_check_address, hunter, skill, 0, 0, 0.0f, 0x08812340);
            // An empty record means that the game's function was skipped, so the hook itself must
            // have set the answer and returned to ra.
            if (game_calls.empty()) {
                EXPECT_EQ(ctx.gpr[2], 1u);
                EXPECT_EQ(ctx.pc, 0x08812340u);
                forced.push_back(skill);
            }
        }
        std::vector<std::uint32_t> expected;
        // Both ends are included: 10 to 1F gives 16 skills. With 1 and 0 the loop never runs and
        // nothing may be forced.
        for (std::uint32_t s = c.first_forced; s <= c.last_forced; ++s) expected.push_back(s);
        EXPECT_EQ(forced, expected) << c.text;
    }
    // Another object than the hunter is never forced.
    std::ofstream(file) << "0 FFFFFFFF";
    game_calls.clear();
    call(skill_check_address, 0x090AF184, 5);
    EXPECT_EQ(game_calls.size(), 1u);
}

// A single number sets both ends, and a line break separates two numbers as well as a space does.
// Empty text gives the largest possible low end, out of reach of ordinary skill numbers.
TEST(SkillRange, FileTextForms) {
    EXPECT_EQ(parse_skill_range("2A").low, 0x2Au);
    EXPECT_EQ(parse_skill_range("2A").high, 0x2Au);
    EXPECT_EQ(parse_skill_range(" 10\n1F ").high, 0x1Fu);
    EXPECT_EQ(parse_skill_range("").low, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zorvik::game
