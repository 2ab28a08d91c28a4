// The interpreter's call contract on hand-placed instruction words: budget,
// exits, stop messages, statistics, the notice, the environment switches,
// and the VFPU edge cases. Whole programs are in interpreter_programs_test.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;
constexpr u32 kCode = 0x08804000;
constexpr u32 kRamEnd = 0x0A000000;

// ---- Encoders ------------------------------------------------------------------

constexpr u32 r_type(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
constexpr u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
constexpr u32 addiu(u32 rt, u32 rs, u32 imm) { return i_type(9, rs, rt, imm); }
constexpr u32 beq(u32 rs, u32 rt, u32 off) { return i_type(4, rs, rt, off); }
constexpr u32 beql(u32 rs, u32 rt, u32 off) { return i_type(20, rs, rt, off); }
constexpr u32 bltzall(u32 rs, u32 off) { return i_type(1, rs, 18, off); }
constexpr u32 j(u32 target) { return 2u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr u32 jal(u32 target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr u32 jr(u32 rs) { return r_type(rs, 0, 0, 0, 8); }
constexpr u32 jalr(u32 rd, u32 rs) { return r_type(rs, 0, rd, 0, 9); }
constexpr u32 add(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 32); }
constexpr u32 lw(u32 rt, u32 off, u32 base) { return i_type(35, base, rt, off); }
constexpr u32 sw(u32 rt, u32 off, u32 base) { return i_type(43, base, rt, off); }
constexpr u32 cfc1(u32 rt, u32 fs) { return 17u << 26 | 2u << 21 | rt << 16 | fs << 11; }
constexpr u32 ctc1(u32 rt, u32 fs) { return 17u << 26 | 6u << 21 | rt << 16 | fs << 11; }
constexpr u32 kNop = 0;
constexpr u32 kSyscall = 0x0000000C;
constexpr u32 kBreak = 0x0000000D;
constexpr u32 kAddi = 0x20420001;           // addi is not decoded
constexpr u32 kVfpuUndecoded = 0xD4000000;  // primary opcode 53
constexpr u32 v0 = 2, t0 = 8, t1 = 9, ra = 31;

// VFPU words: base | size | registers.
constexpr u32 vsize(u32 n) { return ((n - 1) & 2) << 14 | ((n - 1) & 1) << 7; }
constexpr u32 vop(u32 base, u32 vd, u32 vs, u32 vt, u32 n) { return base | vsize(n) | vt << 16 | vs << 8 | vd; }

float flt(u32 b) { return std::bit_cast<float>(b); }
u32 bits(float f) { return std::bit_cast<u32>(f); }

void registered(Runtime&, AllegrexContext&) {}

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_interpreter_stats();
        set_runtime_unsupported_hook(nullptr);
        fresh_runtime();
    }
    void TearDown() override { set_runtime_unsupported_hook(nullptr); }

    void fresh_runtime() {
        runtime_ = std::make_unique<Runtime>(kRam);
        ctx().eat_vfpu_prefixes();
    }
    Runtime& runtime() { return *runtime_; }
    AllegrexContext& ctx() { return runtime_->cpu(); }
    void place(u32 at, const std::vector<u32>& words) {
        for (const u32 w : words) {
            runtime_->memory().store32(at, w);
            at += 4;
        }
    }
    InterpreterExit interpret(u32 pc, u64 budget = 0) {
        ctx().pc = pc;
        return interpret_allegrex(*runtime_, ctx(), budget);
    }
    float& scalar(u32 reg) { return ctx().vfpu[AllegrexContext::vfpu_scalar_index(reg)]; }

    std::unique_ptr<Runtime> runtime_;
};

// ---- Budget and exits ------------------------------------------------------------

TEST_F(InterpreterTest, BudgetCountsWholeInstructions) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        u64 budget;
        u32 pc;
        u64 instructions;
        u32 v0;
        u32 ra;
    };
    const Case cases[] = {
        // A jump and its delay slot run together; the call ends at the target.
        {"jal", {jal(0x08805000), addiu(v0, v0, 1)}, 1, 0x08805000, 2, 1, kCode + 8},
        // A likely branch not taken skips its delay slot and counts one.
        {"beql not taken", {beql(0, t0, 4), addiu(v0, v0, 1)}, 1, kCode + 8, 1, 0, 0},
        {"beq not taken", {beq(0, t0, 4), addiu(v0, v0, 1)}, 1, kCode + 8, 2, 1, 0},
        {"beql taken", {beql(t0, t0, 4), addiu(v0, v0, 1)}, 1, kCode + 4 + 16, 2, 1, 0},
        // Linked whether taken or not.
        {"bltzall non-negative", {bltzall(t0, 4), addiu(v0, v0, 1)}, 1, kCode + 8, 1, 0, kCode + 8},
        {"straight line", {addiu(v0, v0, 1), addiu(v0, v0, 1), addiu(v0, v0, 1), addiu(v0, v0, 1)}, 3, kCode + 12, 3,
         3, 0},
    };
    for (const Case& c : cases) {
        fresh_runtime();
        reset_interpreter_stats();
        place(kCode, c.words);
        ctx().gpr[t0] = 1;
        EXPECT_EQ(interpret(kCode, c.budget), InterpreterExit::budget_exhausted) << c.what;
        EXPECT_EQ(ctx().pc, c.pc) << c.what;
        EXPECT_EQ(interpreter_stats().instructions, c.instructions) << c.what;
        EXPECT_EQ(ctx().gpr[v0], c.v0) << c.what;
        EXPECT_EQ(ctx().gpr[ra], c.ra) << c.what;
        EXPECT_FALSE(runtime().stopped()) << c.what;
    }
}

TEST_F(InterpreterTest, StopsAtRegisteredCodeOnlyBetweenWholeInstructions) {
    // A call at a registered address runs that instruction first.
    runtime().register_function(kCode, registered, "recomp_unit_0000");
    runtime().register_function(kCode + 4, registered, "recomp_unit_0000");
    place(kCode, {addiu(v0, v0, 1), addiu(v0, v0, 1)});
    EXPECT_EQ(interpret(kCode), InterpreterExit::reached_compiled_code);
    EXPECT_EQ(ctx().pc, kCode + 4);
    EXPECT_EQ(ctx().gpr[v0], 1u);
    EXPECT_EQ(interpreter_stats().instructions, 1u);

    // A registered delay slot still runs with its branch; the target is
    // where the call stops.
    fresh_runtime();
    reset_interpreter_stats();
    const u32 target = kCode + 0x100;
    runtime().register_function(kCode + 4, registered, "recomp_unit_0000");
    runtime().register_function(target, registered, "recomp_unit_0000");
    place(kCode, {beq(0, 0, 0x3F), addiu(v0, v0, 7)});
    EXPECT_EQ(interpret(kCode), InterpreterExit::reached_compiled_code);
    EXPECT_EQ(ctx().pc, target);
    EXPECT_EQ(ctx().gpr[v0], 7u);
    EXPECT_EQ(interpreter_stats().instructions, 2u);
}

TEST_F(InterpreterTest, JalrLinksR31ForRdZeroAndReadsRsFirst) {
    place(kCode, {jalr(0, t0), kNop});
    ctx().gpr[t0] = 0x08806000;
    EXPECT_EQ(interpret(kCode, 1), InterpreterExit::budget_exhausted);
    EXPECT_EQ(ctx().pc, 0x08806000u);
    EXPECT_EQ(ctx().gpr[ra], kCode + 8);

    place(kCode, {jalr(t1, t1), kNop});
    ctx().gpr[t1] = 0x08807000;
    EXPECT_EQ(interpret(kCode, 1), InterpreterExit::budget_exhausted);
    EXPECT_EQ(ctx().pc, 0x08807000u);
    EXPECT_EQ(ctx().gpr[t1], kCode + 8);
}

// ---- Stops ---------------------------------------------------------------------

TEST_F(InterpreterTest, StopsWithTheirMessages) {
    struct Case {
        u32 at;
        std::vector<u32> words;
        std::function<void(AllegrexContext&)> setup;
        std::string reason;
        u32 pc;
    };
    auto none = [](AllegrexContext&) {};
    const Case cases[] = {
        {kCode, {kSyscall}, none, "Unsupported Allegrex instruction 0x0000000C at 0x08804000: syscall not interpreted",
         kCode},
        {kCode, {kBreak}, none, "Unsupported Allegrex instruction 0x0000000D at 0x08804000: break not interpreted", kCode},
        {kCode, {kAddi}, none, "Unsupported Allegrex instruction 0x20420001 at 0x08804000: unknown not interpreted",
         kCode},
        {kCode, {kVfpuUndecoded}, none, "Unsupported Allegrex instruction 0xD4000000 at 0x08804000: vfpu not interpreted",
         kCode},
        {kCode, {beq(0, 0, 4), kSyscall}, none,
         "Unsupported Allegrex instruction 0x0000000C at 0x08804004: control flow in delay slot", kCode + 4},
        {kCode, {j(0x08805000), jr(ra)}, none,
         "Unsupported Allegrex instruction 0x03E00008 at 0x08804004: control flow in delay slot", kCode + 4},
        {kCode, {cfc1(t0, 0)}, none,
         "Unsupported Allegrex instruction 0x44480000 at 0x08804000: unsupported CFC1 control register", kCode},
        {kCode, {ctc1(t0, 1)}, none,
         "Unsupported Allegrex instruction 0x44C80800 at 0x08804000: unsupported CTC1 control register", kCode},
        {kCode, {vop(0xD0450000, 4, 0, 0, 3)}, none,
         "Unsupported Allegrex instruction 0xD0458004 at 0x08804000: vsocp with triple/quad source", kCode},
        {kCode, {addiu(v0, 0, 5), add(v0, t0, t1)},
         [](AllegrexContext& c) {
             c.gpr[t0] = 0x7FFFFFFF;
             c.gpr[t1] = 1;
         },
         "Allegrex arithmetic overflow for 0x01091020 at 0x08804004", kCode + 4},
        {kRamEnd - 4, {addiu(v0, v0, 1)}, none, "Interpreter reached unmapped guest address 0x0A000000", kRamEnd},
        {kCode, {jr(t0), kNop}, [](AllegrexContext& c) { c.gpr[t0] = 0x00001000; },
         "Interpreter reached unmapped guest address 0x00001000", 0x00001000},
        {kRamEnd - 4, {beq(0, 0, 4)}, none, "Interpreter reached unmapped delay slot at 0x0A000000", kRamEnd},
    };
    for (const Case& c : cases) {
        fresh_runtime();
        place(c.at, c.words);
        c.setup(ctx());
        EXPECT_EQ(interpret(c.at), InterpreterExit::stopped) << c.reason;
        EXPECT_EQ(runtime().stop_reason(), c.reason);
        EXPECT_EQ(ctx().pc, c.pc) << c.reason;
    }
    // Every call started at a mapped pc.
    EXPECT_EQ(interpreter_stats().entries, std::size(cases));
}

TEST_F(InterpreterTest, OverflowLeavesTheDestinationAlone) {
    place(kCode, {add(v0, t0, t1)});
    ctx().gpr[v0] = 0x55;
    ctx().gpr[t0] = 0x80000000;
    ctx().gpr[t1] = 0xFFFFFFFF;
    EXPECT_EQ(interpret(kCode), InterpreterExit::stopped);
    EXPECT_EQ(ctx().gpr[v0], 0x55u);
}

u32 g_hook_pc = 0;
u32 g_hook_word = 0;
bool take_instruction(Runtime&, AllegrexContext&, u32 pc, u32 word) {
    g_hook_pc = pc;
    g_hook_word = word;
    return true;
}

TEST_F(InterpreterTest, AnUnsupportedHookThatTakesOverLeavesTheRunGoing) {
    set_runtime_unsupported_hook(take_instruction);
    place(kCode, {addiu(v0, v0, 1), kSyscall});
    EXPECT_EQ(interpret(kCode), InterpreterExit::reached_compiled_code);
    EXPECT_FALSE(runtime().stopped());
    EXPECT_EQ(ctx().pc, kCode + 4);
    EXPECT_EQ(g_hook_pc, kCode + 4);
    EXPECT_EQ(g_hook_word, kSyscall);
    EXPECT_EQ(interpreter_stats().instructions, 2u);
}

TEST_F(InterpreterTest, GuestMemoryErrorsLeaveUnaccounted) {
    place(kCode, {addiu(v0, v0, 1), lw(t0, 0, 0)});
    try {
        interpret(kCode);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Guest memory access outside PSP RAM/EDRAM at 0x00000000");
    }
    EXPECT_EQ(ctx().pc, kCode + 4);
    EXPECT_EQ(interpreter_stats().instructions, 0u);
    EXPECT_EQ(interpreter_stats().entries, 1u);
}

TEST_F(InterpreterTest, UnmappedStartMakesNoProgress) {
    ctx().gpr[v0] = 9;
    EXPECT_EQ(interpret(0x00000000), InterpreterExit::no_progress);
    EXPECT_EQ(ctx().pc, 0u);
    EXPECT_FALSE(runtime().stopped());
    const InterpreterStats stats = interpreter_stats();
    EXPECT_EQ(stats.instructions, 0u);
    EXPECT_EQ(stats.entries, 0u);
    EXPECT_EQ(stats.unique_addresses, 0u);
}

TEST_F(InterpreterTest, RewrittenCodeIsDecodedAgain) {
    place(kCode, {addiu(v0, v0, 1)});
    interpret(kCode, 1);
    EXPECT_EQ(ctx().gpr[v0], 1u);
    // The guest rewrites the word through a store of its own.
    place(kCode + 0x100, {sw(t0, 0, t1)});
    ctx().gpr[t0] = addiu(v0, v0, 5);
    ctx().gpr[t1] = kCode;
    interpret(kCode + 0x100, 1);
    interpret(kCode, 1);
    EXPECT_EQ(ctx().gpr[v0], 6u);
}

// Code is checked when a straight run of it is entered; a store that lands
// on the run being carried out must still be seen by the words after it,
// through any alias and whatever its size, and so must a store in a delay
// slot that rewrites the branch's target and one into a run that was
// checked before in the same call.
TEST_F(InterpreterTest, StoresIntoRunningCodeTakeEffect) {
    constexpr u32 t2 = 10;
    constexpr u32 kUncached = 0x40000000;
    const u32 five = addiu(v0, v0, 5);
    struct Case {
        const char* what;
        std::vector<u32> code;
        u32 t0;
        u32 t1;
        u32 v0;
        u64 instructions;
    };
    const std::vector<Case> cases = {
        {"sw two words ahead", {sw(t0, 8, t1), kNop, addiu(v0, v0, 1), addiu(v0, v0, 2), j(0x08800000), kNop},
         five, kCode, 7, 6},
        {"sw to the next word", {sw(t0, 4, t1), addiu(v0, v0, 1), j(0x08800000), kNop}, five, kCode, 5, 4},
        {"sw through the uncached alias", {sw(t0, 8, t1), kNop, addiu(v0, v0, 1), j(0x08800000), kNop}, five,
         kCode | kUncached, 5, 5},
        {"sb into an immediate", {i_type(40, t1, t0, 8), kNop, addiu(v0, v0, 1), j(0x08800000), kNop}, 0x40, kCode,
         0x40, 5},
        {"sh into an immediate", {i_type(41, t1, t0, 8), kNop, addiu(v0, v0, 1), j(0x08800000), kNop}, 0x1234,
         kCode, 0x1234, 5},
        {"a store in a delay slot rewrites the target", {j(kCode + 12), sw(t0, 12, t1), kNop, addiu(v0, v0, 1),
         j(0x08800000), kNop}, five, kCode, 5, 5},
        {"a store into a run that ran before in the same call",
         {jal(kCode + 32), kNop, sw(t0, 32, t1), jal(kCode + 32), kNop, j(0x08800000), kNop, kNop, addiu(v0, v0, 1),
          jr(ra), kNop},
         five, kCode, 6, 13},
        {"a store after the run leaves it alone", {sw(t0, 24, t1), addiu(v0, v0, 1), j(0x08800000), kNop, kNop, kNop,
         kNop}, five, kCode, 1, 4},
    };
    for (const Case& c : cases) {
        fresh_runtime();
        reset_interpreter_stats();
        runtime().register_function(0x08800000, registered, "exit");
        // The run is seen once before, so its words have been decoded.
        place(kCode, c.code);
        ctx().gpr[t0] = 0;
        ctx().gpr[t1] = 0x08900000;
        ctx().gpr[t2] = 0;
        interpret(kCode);
        ctx().gpr[v0] = 0;
        ctx().gpr[t0] = c.t0;
        ctx().gpr[t1] = c.t1;
        reset_interpreter_stats();
        EXPECT_EQ(interpret(kCode), InterpreterExit::reached_compiled_code) << c.what;
        EXPECT_EQ(ctx().gpr[v0], c.v0) << c.what;
        EXPECT_EQ(ctx().pc, 0x08800000u) << c.what;
        EXPECT_EQ(interpreter_stats().instructions, c.instructions) << c.what;
    }
}

TEST_F(InterpreterTest, VfpuStoreIntoRunningCodeTakesEffect) {
    // sv.s S000, 8(t1) over the word two ahead.
    const u32 sv_s = 58u << 26 | t1 << 21 | 8;
    place(kCode, {sv_s, kNop, addiu(v0, v0, 1), j(0x08800000), kNop});
    runtime().register_function(0x08800000, registered, "exit");
    ctx().gpr[t1] = 0x08900000;
    interpret(kCode);
    ctx().gpr[v0] = 0;
    ctx().gpr[t1] = kCode;
    ctx().set_vfpu_data_bits(AllegrexContext::vfpu_scalar_index(0), addiu(v0, v0, 9));
    EXPECT_EQ(interpret(kCode), InterpreterExit::reached_compiled_code);
    EXPECT_EQ(ctx().gpr[v0], 9u);
}

// The budget is charged per run: it must still end the call at exactly the
// instruction it says, inside a run and with a branch at the edge.
TEST_F(InterpreterTest, BudgetEndsInsideARun) {
    std::vector<u32> code(40, addiu(v0, v0, 1));
    code[20] = beq(0, 0, 2);  // to word 23, over 21 (delay slot) and 22
    code[22] = addiu(v0, v0, 100);
    place(kCode, code);
    for (const u64 budget : {1u, 5u, 19u, 20u, 21u, 22u, 23u, 30u}) {
        ctx().gpr[v0] = 0;
        reset_interpreter_stats();
        EXPECT_EQ(interpret(kCode, budget), InterpreterExit::budget_exhausted) << budget;
        // The branch and its delay slot run together: a budget that ends on
        // the branch runs the delay slot too.
        const u64 ran = budget == 21 ? 22 : budget;
        EXPECT_EQ(interpreter_stats().instructions, ran) << budget;
        const u32 expected_pc = ran <= 20 ? kCode + 4 * static_cast<u32>(ran) : kCode + 4 * static_cast<u32>(ran + 1);
        EXPECT_EQ(ctx().pc, expected_pc) << budget;
        EXPECT_EQ(ctx().gpr[v0], ran <= 20 ? ran : ran - 1) << budget;
    }
    // A word past what a short budget looked at, rewritten between calls.
    interpret(kCode, 5);
    runtime().memory().store32(kCode + 40, addiu(v0, v0, 100));
    ctx().gpr[v0] = 0;
    EXPECT_EQ(interpret(kCode, 15), InterpreterExit::budget_exhausted);
    EXPECT_EQ(ctx().gpr[v0], 114u);
}

// ---- Statistics and reports ---------------------------------------------------

TEST_F(InterpreterTest, StatisticsProfileAndReport) {
    const u32 a = kCode;
    const u32 b = kCode + 0x1000;
    const u32 c = kCode + 0x800;
    ::testing::internal::CaptureStderr();
    report_interpreter_stats(20);
    interpret(a, 5);
    interpret(b, 3);
    interpret(a, 5);
    interpret(c, 3);
    const std::string notices = ::testing::internal::GetCapturedStderr();
    // Only the first new entry address is announced.
    EXPECT_EQ(notices, "[interpreter] no recompiled function at 0x08804000; interpreting guest code instead\n");

    const InterpreterStats stats = interpreter_stats();
    EXPECT_EQ(stats.instructions, 16u);
    EXPECT_EQ(stats.entries, 4u);
    EXPECT_EQ(stats.unique_addresses, 3u);
    // Most instructions first; equal counts by address.
    EXPECT_EQ(interpreter_entry_profile(), (std::vector<std::pair<u32, u64>>{{a, 10}, {c, 3}, {b, 3}}));

    // The report prints the first `top` rows of that order, all of them
    // when there are fewer.
    const std::string header = "[interpreter] instructions=16 entries=4 unique_addresses=3\n";
    const std::string row_a = "[interpreter] 0x08804000 instructions=10\n";
    const std::string row_c = "[interpreter] 0x08804800 instructions=3\n";
    const std::string row_b = "[interpreter] 0x08805000 instructions=3\n";
    const std::pair<u64, std::string> reports[] = {
        {0, header},
        {1, header + row_a},
        {2, header + row_a + row_c},
        {3, header + row_a + row_c + row_b},
        {20, header + row_a + row_c + row_b},
    };
    for (const auto& [top, expected] : reports) {
        ::testing::internal::CaptureStderr();
        report_interpreter_stats(top);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected) << top;
    }

    // After a reset the next new address is announced again, and an empty
    // report prints nothing.
    reset_interpreter_stats();
    ::testing::internal::CaptureStderr();
    report_interpreter_stats(20);
    interpret(b, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[interpreter] no recompiled function at 0x08805000; interpreting guest code instead\n");
}

TEST_F(InterpreterTest, EntryMapStopsGrowingAt4096Addresses) {
    for (u32 i = 0; i < 4097; ++i) {
        interpret(kCode + 4 * i, 1);
    }
    interpret(kCode + 4 * 4096, 1);
    const InterpreterStats stats = interpreter_stats();
    EXPECT_EQ(stats.unique_addresses, 4096u);
    EXPECT_EQ(stats.entries, 4098u);
    EXPECT_EQ(stats.instructions, 4098u);
    const auto profile = interpreter_entry_profile();
    EXPECT_EQ(profile.size(), 4096u);
    EXPECT_EQ(profile.back().first, kCode + 4 * 4095);
}

// ---- Environment switches (each test is a process of its own) -------------------

TEST(InterpreterEnvironment, VerboseAnnouncesEveryNewAddress) {
    setenv("KESTLE_INTERPRETER_VERBOSE", "", 1);
    Runtime runtime(kRam);
    ::testing::internal::CaptureStderr();
    for (const u32 pc : {kCode, kCode + 0x40, kCode}) {
        runtime.cpu().pc = pc;
        interpret_allegrex(runtime, runtime.cpu(), 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[interpreter] no recompiled function at 0x08804000; interpreting guest code instead\n"
              "[interpreter] no recompiled function at 0x08804040; interpreting guest code instead\n");
    unsetenv("KESTLE_INTERPRETER_VERBOSE");
}

TEST(InterpreterEnvironment, NoInterpreterTurnsTheFallbackOff) {
    setenv("KESTLE_NO_INTERPRETER", "0", 1);
    EXPECT_FALSE(interpreter_fallback_enabled());
    Runtime runtime(kRam);
    runtime.run(kCode, 10);
    EXPECT_EQ(runtime.stop_reason(), "No recompiled function registered at 0x08804000");
    set_interpreter_fallback_enabled(true);
    EXPECT_TRUE(interpreter_fallback_enabled());
    unsetenv("KESTLE_NO_INTERPRETER");
}

TEST(InterpreterEnvironment, FallbackSwitchLoadsTheConfigurationFirst) {
    setenv("KESTLE_INTERPRETER_BUDGET", "0x10", 1);
    set_interpreter_fallback_enabled(false);
    // The configuration was read by the switch: later changes to the
    // environment cannot undo it.
    setenv("KESTLE_INTERPRETER_BUDGET", "0x20", 1);
    EXPECT_FALSE(interpreter_fallback_enabled());
    EXPECT_EQ(interpreter_instruction_budget(), 16u);
    unsetenv("KESTLE_INTERPRETER_BUDGET");
}

struct BudgetCase {
    const char* text;
    u64 budget;
};

class InterpreterBudgetEnvironment : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(InterpreterBudgetEnvironment, DefaultBudget) {
    setenv("KESTLE_INTERPRETER_BUDGET", GetParam().text, 1);
    EXPECT_EQ(interpreter_instruction_budget(), GetParam().budget);
    // Budget 0 in a call means the default; the RAM is all nops.
    Runtime runtime(kRam);
    runtime.cpu().pc = kCode;
    EXPECT_EQ(interpret_allegrex(runtime, runtime.cpu(), 0), InterpreterExit::budget_exhausted);
    EXPECT_EQ(runtime.cpu().pc, kCode + 4 * static_cast<u32>(GetParam().budget));
    unsetenv("KESTLE_INTERPRETER_BUDGET");
}

INSTANTIATE_TEST_SUITE_P(Values, InterpreterBudgetEnvironment,
                         ::testing::Values(BudgetCase{"0x20", 32}, BudgetCase{"010", 8}, BudgetCase{"77", 77},
                                           BudgetCase{"0", 1024}, BudgetCase{"12x", 1024}, BudgetCase{"", 1024},
                                           BudgetCase{"-5", 1024}));

// ---- FPU products ------------------------------------------------------------------

constexpr u32 mul_s(u32 fd, u32 fs, u32 ft) { return 17u << 26 | 16u << 21 | ft << 16 | fs << 11 | fd << 6 | 2u; }

// Infinity times zero gives the positive default NaN whatever the signs; a
// NaN operand's own bits (quieted) come through, the first operand's first.
TEST_F(InterpreterTest, MulSOfInfinityAndZeroAndNans) {
    struct Case {
        u32 fs, ft, product;
    };
    constexpr u32 kInf = 0x7F800000, kNegInf = 0xFF800000, kNegZero = 0x80000000;
    const Case cases[] = {
        {kInf, 0, 0x7FC00000},       {0, kInf, 0x7FC00000},       {kNegInf, 0, 0x7FC00000},
        {kNegZero, kInf, 0x7FC00000}, {kNegInf, kNegZero, 0x7FC00000},
        {kInf, 0x40000000, kInf},    {0x40000000, 0xC0400000, 0xC0C00000},  // 2 * -3
        {0x7F800001, 0, 0x7FC00001}, {0, 0xFFA00000, 0xFFE00000},           // signalling NaNs, quieted
        {0x7FC00002, 0x7FC00003, 0x7FC00002},
    };
    for (const Case& c : cases) {
        fresh_runtime();
        ctx().fpr[2] = c.fs;
        ctx().fpr[4] = c.ft;
        place(kCode, {mul_s(6, 2, 4), mul_s(8, 4, 2)});
        EXPECT_EQ(interpret(kCode, 1), InterpreterExit::budget_exhausted);
        EXPECT_EQ(ctx().fpr[6], c.product) << std::hex << c.fs << " * " << c.ft;
        // The other order: the same but for which NaN operand comes through.
        if ((c.fs & 0x7FFFFFFF) <= kInf || (c.ft & 0x7FFFFFFF) <= kInf) {
            EXPECT_EQ(interpret(kCode + 4, 1), InterpreterExit::budget_exhausted);
            EXPECT_EQ(ctx().fpr[8], c.product) << std::hex << c.ft << " * " << c.fs;
        }
    }
}

// ---- VFPU edge cases -------------------------------------------------------------

struct VfpuCase {
    const char* what;
    std::function<void(AllegrexContext&)> setup;
    std::vector<u32> words;  // run with a budget of one each
    std::function<void(const AllegrexContext&)> check;
};

float lane(const AllegrexContext& c, u32 reg) { return c.vfpu[AllegrexContext::vfpu_scalar_index(reg)]; }
u32 lane_bits(const AllegrexContext& c, u32 reg) { return bits(lane(c, reg)); }
// Lane i of the column quad of matrix 0, column `column`.
u32 column_bits(const AllegrexContext& c, u32 column, u32 i) { return bits(c.vfpu[column * 4 + i]); }

constexpr u32 kVf2in = 0xD2000000, kVf2iz = 0xD2200000, kVi2f = 0xD2800000;
constexpr u32 kViim = 0xDF000000, kVfim = 0xDF800000;
constexpr u32 kVidt = 0xD0030000, kVsin = 0xD0120000, kVcos = 0xD0130000, kVneg = 0xD0020000, kVsqrt = 0xD0160000;
constexpr u32 kVsocp = 0xD0450000, kVcmovt = 0xD2A00000;

TEST_F(InterpreterTest, VfpuEdgeCases) {
    auto none = [](AllegrexContext&) {};
    auto set = [](u32 reg, float value) {
        return [reg, value](AllegrexContext& c) { c.vfpu[AllegrexContext::vfpu_scalar_index(reg)] = value; };
    };
    const VfpuCase cases[] = {
        {"mtv 0x83 writes the condition codes", [](AllegrexContext& c) { c.gpr[t0] = 0x2A; },
         {0x48E00000 | t0 << 16 | 0x83}, [](const AllegrexContext& c) { EXPECT_EQ(c.vfpu_ctrl[3], 0x2Au); }},
        {"mfv 0x95 gives 0", [](AllegrexContext& c) { c.gpr[t0] = 7; }, {0x48600000 | t0 << 16 | 0x95},
         [](const AllegrexContext& c) { EXPECT_EQ(c.gpr[t0], 0u); }},
        {"vpfxd keeps 12 bits, vpfxs 20", none, {0xDEFFFFFF, 0xDCFFFFFF},
         [](const AllegrexContext& c) {
             EXPECT_EQ(c.vfpu_ctrl[2], 0xFFFu);
             EXPECT_EQ(c.vfpu_ctrl[0], 0xFFFFFu);
         }},
        {"viim.s 0xFFFF", none, {kViim | 5 << 16 | 0xFFFF},
         [](const AllegrexContext& c) { EXPECT_EQ(lane(c, 5), -1.0f); }},
        {"viim.s saturated to [0, 1]", none, {0xDE000001, kViim | 5 << 16 | 0xFFFF},
         [](const AllegrexContext& c) {
             EXPECT_EQ(lane_bits(c, 5), 0u);
             EXPECT_EQ(c.vfpu_ctrl[2], 0u);
         }},
        {"vfim.s halves", none,
         {kVfim | 1 << 16 | 0x3C00, kVfim | 2 << 16 | 0x0001, kVfim | 3 << 16 | 0x0200, kVfim | 4 << 16 | 0x7C00,
          kVfim | 5 << 16 | 0x8000, kVfim | 6 << 16 | 0x7C01},
         [](const AllegrexContext& c) {
             EXPECT_EQ(lane_bits(c, 1), 0x3F800000u);
             EXPECT_EQ(lane_bits(c, 2), 0x33800000u);
             EXPECT_EQ(lane_bits(c, 3), 0x38000000u);
             EXPECT_EQ(lane_bits(c, 4), 0x7F800000u);
             EXPECT_EQ(lane_bits(c, 5), 0x80000000u);
             EXPECT_EQ(lane_bits(c, 6), 0x7F802000u);
         }},
        {"vidt of size 1 on register 1", set(1, 5.0f), {vop(kVidt, 1, 0, 0, 1)},
         [](const AllegrexContext& c) { EXPECT_EQ(lane_bits(c, 1), 0u); }},
        {"vidt of size 4 on register 2", none, {vop(kVidt, 2, 0, 0, 4)},
         [](const AllegrexContext& c) {
             EXPECT_EQ(column_bits(c, 2, 2), 0x3F800000u);
             EXPECT_EQ(column_bits(c, 2, 0) | column_bits(c, 2, 1) | column_bits(c, 2, 3), 0u);
         }},
        {"vf2in rounds halves to even, vf2iz truncates",
         [](AllegrexContext& c) {
             c.vfpu[0] = 2.5f;
             c.vfpu[1] = 3.5f;
             c.vfpu[8] = -2.7f;  // scalar register 2
         },
         {vop(kVf2in, 4, 0, 0, 2), vop(kVf2iz, 8, 2, 0, 1)},
         [](const AllegrexContext& c) {
             EXPECT_EQ(bits(c.vfpu[16]), 2u);
             EXPECT_EQ(bits(c.vfpu[17]), 4u);
             EXPECT_EQ(bits(c.vfpu[32]), static_cast<u32>(-2));
         }},
        {"vf2in of NaN ignores saturation", set(0, flt(0x7FC00000)), {0xDE000001, vop(kVf2in, 1, 0, 0, 1)},
         [](const AllegrexContext& c) { EXPECT_EQ(lane_bits(c, 1), 0x7FFFFFFFu); }},
        {"vi2f scales by 2^-imm", [](AllegrexContext& c) { c.vfpu[0] = flt(256); }, {vop(kVi2f | 8 << 16, 1, 0, 0, 1)},
         [](const AllegrexContext& c) { EXPECT_EQ(lane(c, 1), 1.0f); }},
        {"vsin, vcos, vneg, vsqrt",
         [](AllegrexContext& c) {
             c.vfpu[0] = 1.0f;
             c.vfpu[4] = 0.0f;
             c.vfpu[8] = -0.0f;
         },
         {vop(kVsin, 12, 0, 0, 1), vop(kVcos, 13, 1, 0, 1), vop(kVneg, 14, 1, 0, 1), vop(kVsqrt, 15, 2, 0, 1)},
         [](const AllegrexContext& c) {
             EXPECT_EQ(lane(c, 12), 1.0f);
             EXPECT_EQ(lane(c, 13), 1.0f);
             EXPECT_EQ(lane_bits(c, 14), 0x80000000u);
             EXPECT_EQ(lane_bits(c, 15), 0u);
         }},
        {"vsocp of a pair",
         [](AllegrexContext& c) {
             c.vfpu[0] = 0.25f;
             c.vfpu[1] = 1.5f;
         },
         {vop(kVsocp, 4, 0, 0, 2)},
         [](const AllegrexContext& c) {
             EXPECT_EQ(c.vfpu[16], 0.75f);
             EXPECT_EQ(c.vfpu[17], 0.25f);
             EXPECT_EQ(c.vfpu[18], 0.0f);
             EXPECT_EQ(c.vfpu[19], 1.0f);
         }},
        {"vcmovt 7 writes the destination's own prefixed value",
         [](AllegrexContext& c) {
             c.vfpu[4] = 1.0f;
             c.vfpu[5] = 2.0f;
             c.vfpu[0] = 9.0f;
             c.vfpu[1] = 9.0f;
             c.vfpu_ctrl[3] = 0x3F;
         },
         {0xDD0100E4, vop(kVcmovt | 7 << 16, 1, 0, 0, 2)},
         [](const AllegrexContext& c) {
             EXPECT_EQ(c.vfpu[4], -1.0f);
             EXPECT_EQ(c.vfpu[5], 2.0f);
             EXPECT_EQ(c.vfpu_ctrl[1], 0xE4u);
         }},
        {"0xFFFF040D leaves an armed prefix, other opcode-63 words reset it", none,
         {0xDC000000, 0xFFFF040D},
         [](const AllegrexContext& c) { EXPECT_EQ(c.vfpu_ctrl[0], 0u); }},
        {"an opcode-63 word below 0xFFFF0000 resets", none, {0xDC000000, 0xFFFE0000},
         [](const AllegrexContext& c) { EXPECT_EQ(c.vfpu_ctrl[0], 0xE4u); }},
    };
    for (const VfpuCase& c : cases) {
        fresh_runtime();
        c.setup(ctx());
        u32 at = kCode;
        for (const u32 w : c.words) {
            place(at, {w});
            EXPECT_EQ(interpret(at, 1), InterpreterExit::budget_exhausted) << c.what;
            at += 4;
        }
        SCOPED_TRACE(c.what);
        c.check(ctx());
    }
}

}  // namespace
}  // namespace kestle
