/*
 * Checks what the dispatch loops do when environment switches ask for diagnostics: which loop is
 * selected, what it prints to stderr and why the run ends. The tests register tiny guest functions
 * at consecutive words, set switches with setenv, run a bounded number of dispatches and compare
 * the captured text and the stop reason. Guest functions and hooks are plain function pointers
 * without user data, so they report back through globals that the tests reset before a run.
 * Switches, hooks and the interpreter flag belong to the process and not to a Runtime, so the
 * fixtures put them back around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/counted_pcs.h"
#include "runtime/dispatch_switches.h"
#include "runtime/error.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch_script.h"

namespace kestle {
namespace {

// Guest RAM starts at 0x08000000, so with this size it ends just below 0x0A000000.
constexpr u32 kRam = 0x2000000;
constexpr u32 kBase = 0x08804000;

class DispatchDiagnosticsTest : public ::testing::Test {
protected:
    // Turns the interpreter off so that a pc without a function stops the run; a test that needs
    // interpreted code switches it on itself. The uid 7 and the name main set here reappear in the
    // expected [recent] lines.
    void SetUp() override {
        clear_dispatch_switches();
        set_interpreter_fallback_enabled(false);
        reset_interpreter_stats();
        set_runtime_thread_identity(7, "main");
    }
    // Hooks and switches outlive the Runtime object, so anything left set here would change the
    // loop that the next test gets.
    void TearDown() override {
        clear_dispatch_switches();
        set_interpreter_fallback_enabled(true);
        set_runtime_pre_dispatch_hook(nullptr);
        set_runtime_post_dispatch_hook(nullptr);
        set_runtime_missing_function_hook(nullptr);
    }

    // Returns what one run wrote to stderr. If the run throws, the capture is never closed, so the
    // test that expects an error captures by hand instead.
    std::string run_captured(u32 entry, u64 maximum) {
        ::testing::internal::CaptureStderr();
        runtime->run(entry, maximum);
        return ::testing::internal::GetCapturedStderr();
    }

    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(kRam);
};

TEST_F(DispatchDiagnosticsTest, ModeIsChosenByTheSwitches) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        DispatchMode mode;
    };
    // For KESTLE_PROFILE_DISPATCH, KESTLE_TRACE_ON_ERROR and KESTLE_TRACE mere presence counts: an
    // empty value or 0 still selects the diagnostic loop. KESTLE_TRACE_PC is different, because
    // its value must be a complete 32-bit number. 0x0880400G has a stray letter and 0x108804000
    // needs 33 bits, so both count as not set.
    const Case cases[] = {
        {{}, DispatchMode::normal},
        {{{"KESTLE_PROFILE_DISPATCH", ""}}, DispatchMode::diagnostic},
        {{{"KESTLE_PROFILE_DISPATCH", "1"}, {"KESTLE_PROFILE_DISPATCH_START", "1000"}}, DispatchMode::profile_window},
        {{{"KESTLE_PROFILE_DISPATCH", "1"}, {"KESTLE_PROFILE_DISPATCH_START", "0x10"}, {"KESTLE_PROFILE_DISPATCH_COUNT", "5"}},
         DispatchMode::profile_window},
        // A start that is 0 or not a number keeps the diagnostic loop.
        {{{"KESTLE_PROFILE_DISPATCH", "1"}, {"KESTLE_PROFILE_DISPATCH_START", "0"}}, DispatchMode::diagnostic},
        {{{"KESTLE_PROFILE_DISPATCH", "1"}, {"KESTLE_PROFILE_DISPATCH_START", "10k"}}, DispatchMode::diagnostic},
        // Any diagnostic beside the window wins.
        {{{"KESTLE_PROFILE_DISPATCH", "1"}, {"KESTLE_PROFILE_DISPATCH_START", "1000"}, {"KESTLE_TRACE", "1"}},
         DispatchMode::diagnostic},
        {{{"KESTLE_PROFILE_DISPATCH_START", "1000"}}, DispatchMode::normal},
        {{{"KESTLE_TRACE_ON_ERROR", ""}}, DispatchMode::diagnostic},
        {{{"KESTLE_WORLD_STREAM_DIAG", "1"}}, DispatchMode::diagnostic},
        {{{"KESTLE_REQUEST_ALLOC_DIAG", "1"}}, DispatchMode::diagnostic},
        {{{"KESTLE_WORLD_STREAM_STOP_AT_CALLBACK", "1"}}, DispatchMode::diagnostic},
        {{{"KESTLE_HEAP_DIAG", "1"}}, DispatchMode::diagnostic},
        {{{"KESTLE_FILE_OBJECT_DIAG", "1"}}, DispatchMode::diagnostic},
        {{{"KESTLE_FILE_OBJECT_STOP_ON_NULL", "1"}}, DispatchMode::diagnostic},
        {{{"KESTLE_TRACE", "0"}}, DispatchMode::diagnostic},
        {{{"KESTLE_TRACE_PC", "0x08804000"}}, DispatchMode::diagnostic},
        {{{"KESTLE_TRACE_PC", "0x0880400G"}}, DispatchMode::normal},
        {{{"KESTLE_TRACE_PC", "0x108804000"}}, DispatchMode::normal},
        {{{"KESTLE_TRACE_PC", ""}}, DispatchMode::normal},
        // Switches that only refine a diagnostic select nothing themselves.
        {{{"KESTLE_TRACE_MEM", "1"}, {"KESTLE_WORLD_STREAM_MANAGER", "0x08A00000"}, {"KESTLE_STRICT_PC_PROGRESS", "1"}},
         DispatchMode::normal},
    };
    for (const Case& c : cases) {
        // The mode depends on the whole set of variables, so a case must not inherit any from the
        // one before it.
        clear_dispatch_switches();
        std::string label;
        for (const auto& [name, value] : c.env) {
            setenv(name, value, 1);
            label += std::string(name) + "=" + value + " ";
        }
        EXPECT_EQ(select_dispatch_mode(read_dispatch_switches()), c.mode) << label;
    }

    // Numbers follow the C prefixes, so 010 is octal and gives 8. A manager address that cannot be
    // parsed falls back to a built-in default, not to 0.
    setenv("KESTLE_TRACE_PC", "010", 1);
    setenv("KESTLE_WORLD_STREAM_MANAGER", "junk", 1);
    DispatchSwitches s = read_dispatch_switches();
    EXPECT_EQ(s.trace_pc, 8u);
    EXPECT_EQ(s.world_stream_manager, 0x08E91200u);
    setenv("KESTLE_WORLD_STREAM_MANAGER", "0x08A00000", 1);
    EXPECT_EQ(read_dispatch_switches().world_stream_manager, 0x08A00000u);
}

// Writes r0 (which translated code never does) and moves to the next word.
void dirty_step(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[0] = 0x1234;
    ctx.pc += 4;
}
int g_pre_dispatches = 0;
void count_pre_dispatch(Runtime&, AllegrexContext&, u32, int) { ++g_pre_dispatches; }

TEST_F(DispatchDiagnosticsTest, NormalModeCarriesNoDiagnosticWork) {
    // A unit whose wrapper serves every address of its range; only its first
    // word is registered on its own.
    runtime->register_generated_unit(0, kBase, 0x4000, dirty_step, nullptr);
    runtime->register_function(kBase, dirty_step, "recomp_unit_recomp_unit_0000");
    set_runtime_pre_dispatch_hook(count_pre_dispatch);

    // Refining switches alone leave the normal loop: unit first, the
    // pre-dispatch hook, no output, r0 as the function left it.
    setenv("KESTLE_TRACE_MEM", "1", 1);
    setenv("KESTLE_WORLD_STREAM_MANAGER", "0x08A00000", 1);
    setenv("KESTLE_TRACE_PC", "0x0880400G", 1);
    // A window start has no effect while KESTLE_PROFILE_DISPATCH is missing.
    setenv("KESTLE_PROFILE_DISPATCH_START", "1", 1);
    g_pre_dispatches = 0;
    EXPECT_EQ(run_captured(kBase, 3), "");
    // Three steps of 4 bytes from 0x08804000 end at 0x0880400C. The second and third dispatches
    // have no word of their own and got through because the unit covers them.
    EXPECT_EQ(runtime->stop_reason(), "Dispatch limit reached at 0x0880400C");
    EXPECT_EQ(g_pre_dispatches, 3);
    EXPECT_EQ(runtime->cpu().gpr[0], 0x1234u);

    // The diagnostic loop looks up words only, skips the pre-dispatch hook
    // and clears r0 after each call.
    setenv("KESTLE_TRACE_ON_ERROR", "1", 1);
    g_pre_dispatches = 0;
    EXPECT_EQ(run_captured(kBase, 3), "");
    // The first word is found and moves pc to 0x08804004. That address lies inside the unit but
    // has no word entry, so this loop stops after one call.
    EXPECT_EQ(runtime->stop_reason(), "No recompiled function registered at 0x08804004");
    EXPECT_EQ(g_pre_dispatches, 0);
    EXPECT_EQ(runtime->cpu().gpr[0], 0u);
}

// hub -> b -> hub -> (interpreted code) -> hub -> b: counts 3, 2 and 1.
constexpr u32 kHub = kBase;
constexpr u32 kB = kBase + 4;
constexpr u32 kInterpreted = 0x08805000;
// Picks its target by the parity of r8: calls 1 and 3 go to b, call 2 to the interpreted code. a0
// becomes 0xA1, 0xA2 and 0xA3 in turn, which shows in the later records how often hub had run.
void hub(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[8] += 1;
    ctx.gpr[4] = 0xA0 + ctx.gpr[8];
    ctx.pc = (ctx.gpr[8] % 2) == 1 ? kB : kInterpreted;
}
// Leaves pc + 8 in ra, as a MIPS call with a delay slot does. Dispatched at 0x08804004, it gives
// the 0x0880400C seen in the records.
void to_hub(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[31] = ctx.pc + 8;
    ctx.pc = kHub;
}

TEST_F(DispatchDiagnosticsTest, ProfileAndRecentDispatchesAtTheDispatchLimit) {
    runtime->register_function(kHub, hub, "hub");
    runtime->register_function(kB, to_hub, "b");
    runtime->memory().store32(kInterpreted, 0x0A201000);  // j 0x08804000
    // The nop fills the jump's delay slot, which MIPS executes before control reaches the target.
    runtime->memory().store32(kInterpreted + 4, 0);       // nop
    set_interpreter_fallback_enabled(true);

    // Six dispatches split into 3 + 2 + 1. Rows run from the highest count down, and an address
    // without a registered function is named unknown.
    const std::string profile =
        "[profile] dispatch limit pc=0x08804000 unique=3\n"
        "[profile] 0x08804000 count=3 name=hub\n"
        "[profile] 0x08804004 count=2 name=b\n"
        "[profile] 0x08805000 count=1 name=unknown\n";
    // The interpreted dispatch leaves no record.
    const std::string recent =
        "[recent-dispatches] dispatch-limit oldest-to-newest count=5\n"
        "[recent] uid=7 name=main pc=0x08804000 a0=0x00000000 a1=0x00000000 a2=0x00000000 a3=0x00000000 "
        "sp=0x00000000 ra=0x00000000\n"
        "[recent] uid=7 name=main pc=0x08804004 a0=0x000000A1 a1=0x00000000 a2=0x00000000 a3=0x00000000 "
        "sp=0x00000000 ra=0x00000000\n"
        "[recent] uid=7 name=main pc=0x08804000 a0=0x000000A1 a1=0x00000000 a2=0x00000000 a3=0x00000000 "
        "sp=0x00000000 ra=0x0880400C\n"
        "[recent] uid=7 name=main pc=0x08804000 a0=0x000000A2 a1=0x00000000 a2=0x00000000 a3=0x00000000 "
        "sp=0x00000000 ra=0x0880400C\n"
        "[recent] uid=7 name=main pc=0x08804004 a0=0x000000A3 a1=0x00000000 a2=0x00000000 a3=0x00000000 "
        "sp=0x00000000 ra=0x0880400C\n";

    struct Case {
        bool trace_on_error;
        std::string expected;
    };
    // With both switches on, the recent records are printed before the profile. A record shows the
    // registers on entry to the function: the first has a0 at zero because hub has not run yet,
    // and the second shows the 0xA1 that hub left.
    for (const Case& c : {Case{false, profile}, Case{true, recent + profile}}) {
        if (c.trace_on_error) {
            setenv("KESTLE_TRACE_ON_ERROR", "1", 1);
        }
        setenv("KESTLE_PROFILE_DISPATCH", "1", 1);
        // hub chooses by r8, so the second case needs zeroed registers to follow the same path and
        // produce the same counts.
        runtime->cpu() = AllegrexContext();
        const std::string out = run_captured(kHub, 6);
        EXPECT_EQ(without_interpreter_lines(out), c.expected) << c.trace_on_error;
        EXPECT_EQ(runtime->stop_reason(), "Dispatch limit reached at 0x08804000");
    }
    // Stopped before the limit: no reports.
    runtime->register_function(kB, [](Runtime& r, AllegrexContext&) { r.stop("guest exited"); }, "b");
    // Registering b a second time replaced the earlier function. hub runs first, then the new b
    // stops the run on the second of six dispatches, with both switches still set.
    runtime->cpu() = AllegrexContext();
    EXPECT_EQ(without_interpreter_lines(run_captured(kHub, 6)), "");
    EXPECT_EQ(runtime->stop_reason(), "guest exited");
}

// Leaves its own address in a0, so the next record reveals which function ran before it.
void step_with_a0(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[4] = ctx.pc;
    ctx.pc += 4;
}
void throws_boom(Runtime&, AllegrexContext&) { throw Error("boom"); }

TEST_F(DispatchDiagnosticsTest, AnErrorDumpsTheLast64DispatchesOldestFirst) {
    // The 69 steps and the thrower make 70 dispatches. That is 6 more than the 64 records kept, so
    // the first 6 must have been dropped.
    for (u32 i = 0; i < 69; ++i) {
        runtime->register_function(kBase + 4 * i, step_with_a0, "recomp_unit_step");
    }
    const u32 failing = kBase + 4 * 69;
    runtime->register_function(failing, throws_boom, "thrower");

    for (const bool trace_on_error : {true, false}) {
        clear_dispatch_switches();
        // Without the switch some other diagnostic keeps the same loop.
        setenv(trace_on_error ? "KESTLE_TRACE_ON_ERROR" : "KESTLE_HEAP_DIAG", "1", 1);
        runtime->cpu() = AllegrexContext();
        ::testing::internal::CaptureStderr();
        std::string message;
        try {
            runtime->run(kBase, 1000);
        } catch (const Error& e) {
            message = e.what();
        }
        const std::string out = ::testing::internal::GetCapturedStderr();
        // The thrower sits at 0x08804000 + 4 * 69 = 0x08804114 and does not move pc, so the
        // dispatched address and the guest pc agree.
        EXPECT_TRUE(message.starts_with("boom while executing thrower dispatch=0x08804114 guest_pc=0x08804114"))
            << message;
        // The error text is the same in both cases, but the dump appears only with
        // KESTLE_TRACE_ON_ERROR; being in the diagnostic loop is not enough.
        if (!trace_on_error) {
            EXPECT_EQ(out, "");
            continue;
        }
        std::istringstream lines(out);
        std::vector<std::string> got;
        for (std::string line; std::getline(lines, line);) {
            got.push_back(line);
        }
        // An ASSERT, because the indexing below needs all 65 lines to exist: one header and 64
        // records.
        ASSERT_EQ(got.size(), 65u);
        EXPECT_EQ(got[0], "[recent-dispatches] oldest-to-newest count=64");
        // Dispatch 7 is the oldest kept; its a0 still holds what dispatch 6 wrote.
        EXPECT_EQ(got[1],
                  "[recent] uid=7 name=main pc=0x08804018 a0=0x08804014 a1=0x00000000 a2=0x00000000 "
                  "a3=0x00000000 sp=0x00000000 ra=0x00000000");
        // A dispatch is recorded before its function runs, so the one that threw is still the last
        // line.
        EXPECT_EQ(got[64],
                  "[recent] uid=7 name=main pc=0x08804114 a0=0x08804110 a1=0x00000000 a2=0x00000000 "
                  "a3=0x00000000 sp=0x00000000 ra=0x00000000");
    }
}

// Strings and words the traced function finds at a0 and a1.
constexpr u32 kText = 0x08A00000;
constexpr u32 kLongText = 0x08A01000;
// Three bytes below the end of guest RAM at 0x0A000000, so a string read from here has to stop at
// the boundary.
constexpr u32 kRamTail = 0x09FFFFFD;
int g_traced_calls = 0;
// Fills the registers with numbered values and then points a0 and a1 at the data for this round.
// The counter is raised in traced and not here, so it reads 0 in the first round and 1 in the
// second.
void traced_setup(Runtime&, AllegrexContext& ctx) {
    numbered_registers(ctx);
    ctx.gpr[4] = g_traced_calls == 0 ? kText : kLongText;
    ctx.gpr[5] = g_traced_calls == 0 ? 0x00000010 : kRamTail;
    ctx.pc = kBase + 4;
}
void traced(Runtime&, AllegrexContext& ctx) {
    // Tracing every dispatch can be switched on in the middle of a run.
    if (g_traced_calls++ == 0) {
        setenv("KESTLE_TRACE", "1", 1);
    }
    // Goes back to the setup function, so a run of four dispatches is setup, traced, setup,
    // traced.
    ctx.pc = kBase;
}

TEST_F(DispatchDiagnosticsTest, TraceLinesShowRegistersStringsAndMemory) {
    GuestMemory& memory = runtime->memory();
    const std::string hello = "hello";
    memory.copy_in(kText, std::span(reinterpret_cast<const u8*>(hello.c_str()), hello.size() + 1));
    // Words 0 and 1 hold hello and its terminator. Words 2 to 7 get distinct patterns, so a wrong
    // order or offset in a0mem would show.
    for (u32 i = 2; i < 8; ++i) {
        memory.store32(kText + 4 * i, 0x11111111u * i);
    }
    // Longer than the 256 characters that the trace prints, so the expected string is cut there.
    const std::string xs(300, 'x');
    memory.copy_in(kLongText, std::span(reinterpret_cast<const u8*>(xs.data()), xs.size()));
    memory.copy_in(kRamTail, std::span(reinterpret_cast<const u8*>("abc"), 3));  // no terminator before RAM ends
    runtime->register_function(kBase, traced_setup, "setup");
    runtime->register_function(kBase + 4, traced, "traced_fn");
    setenv("KESTLE_TRACE_PC", "0x08804004", 1);
    setenv("KESTLE_TRACE_MEM", "", 1);
    g_traced_calls = 0;

    const std::string regs =
        " s0=0x00000110 s1=0x00000111 s2=0x00000112 s3=0x00000113 sp=0x0000011D ra=0x0000011F";
    // Memory is shown as little-endian words: the bytes 68 65 6C 6C of "hell" print as 0x6C6C6568.
    // The first round has no a1str because a1 is 0x10, which is outside guest RAM. KESTLE_TRACE is
    // set during the second dispatch, so [dispatch] lines begin with the third, the second setup
    // call. That line still shows the a0 of round one, since it is printed before the function
    // runs. Where both kinds apply, the trace-pc line comes first.
    const std::string expected =
        "[trace-pc] 0x08804004 traced_fn v0=0x00000102 a0=0x08A00000 a1=0x00000010 a2=0x00000106 a3=0x00000107" +
        regs +
        " a0str=\"hello\" a0mem=0x6C6C6568,0x0000006F,0x22222222,0x33333333,0x44444444,0x55555555,0x66666666,"
        "0x77777777\n"
        "[dispatch] 0x08804000 setup a0=0x08A00000 a1=0x00000010 a2=0x00000106 a3=0x00000107 sp=0x0000011D "
        "ra=0x0000011F\n"
        "[trace-pc] 0x08804004 traced_fn v0=0x00000102 a0=0x08A01000 a1=0x09FFFFFD a2=0x00000106 a3=0x00000107" +
        regs + " a0str=\"" + std::string(256, 'x') + "\" a1str=\"abc\" a0mem=" +
        "0x78787878,0x78787878,0x78787878,0x78787878,0x78787878,0x78787878,0x78787878,0x78787878\n"
        "[dispatch] 0x08804004 traced_fn a0=0x08A01000 a1=0x09FFFFFD a2=0x00000106 a3=0x00000107 sp=0x0000011D "
        "ra=0x0000011F\n";
    EXPECT_EQ(run_captured(kBase, 4), expected);
    EXPECT_EQ(runtime->stop_reason(), "Dispatch limit reached at 0x08804000");
}

// Changes registers but leaves pc alone, which is the condition the strict switch looks for.
void spin_with_registers(Runtime&, AllegrexContext& ctx) { numbered_registers(ctx); }

TEST_F(DispatchDiagnosticsTest, UnchangedPcLineBeforeTheStrictStop) {
    runtime->register_function(kBase, spin_with_registers, "spinner");
    // This switch supplies the stop, on the first dispatch already. KESTLE_TRACE_ON_ERROR adds the
    // register line, which shows the values as the function left them.
    setenv("KESTLE_STRICT_PC_PROGRESS", "1", 1);
    setenv("KESTLE_TRACE_ON_ERROR", "1", 1);
    EXPECT_EQ(run_captured(kBase, 10),
              "[unchanged-pc] pc=0x08804000 function=spinner v0=0x00000102 a0=0x00000104 a1=0x00000105 "
              "a2=0x00000106 a3=0x00000107 t0=0x00000108 t1=0x00000109 t2=0x0000010A t3=0x0000010B "
              "sp=0x0000011D ra=0x0000011F\n");
    EXPECT_EQ(runtime->stop_reason(), "Recompiled function returned without changing PC: spinner at 0x08804000");

    unsetenv("KESTLE_TRACE_ON_ERROR");
    // KESTLE_TRACE keeps the run in the diagnostic loop, so the absent line shows that it depends
    // on KESTLE_TRACE_ON_ERROR and not on the loop. The strict stop itself is unaffected.
    setenv("KESTLE_TRACE", "1", 1);
    const std::string out = run_captured(kBase, 10);
    EXPECT_EQ(out.find("[unchanged-pc]"), std::string::npos) << out;
    EXPECT_EQ(runtime->stop_reason(), "Recompiled function returned without changing PC: spinner at 0x08804000");
}

// Four functions in a ring; the run can be made to stop at a given dispatch.
u64 g_ring_calls = 0;
// Number of the call that stops the run. 0 means no stop, because the counter is already at least
// 1 when the two are compared.
u64 g_ring_stop_at = 0;
void ring_step(Runtime& runtime, AllegrexContext& ctx) {
    ++g_ring_calls;
    // pc moves on before the stop is requested, so a stopped run reports the address of the next
    // function in the ring.
    ctx.pc = ctx.pc == kBase + 12 ? kBase : ctx.pc + 4;
    if (g_ring_calls == g_ring_stop_at) {
        runtime.stop("guest exited");
    }
}

TEST_F(DispatchDiagnosticsTest, ProfileWindowCountsOnlyTheWindow) {
    const char* names[] = {"ring_a", "ring_b", "ring_c", "ring_d"};
    for (u32 i = 0; i < 4; ++i) {
        runtime->register_function(kBase + 4 * i, ring_step, names[i]);
    }
    set_runtime_pre_dispatch_hook(count_pre_dispatch);

    struct Case {
        const char* start;
        // A count of 0 means sampling until the maximum is reached.
        const char* count;
        u64 maximum;
        u64 stop_at;
        std::string header;
        // Listed by address, to match the sorted output.
        std::vector<std::string> rows;
        std::string reason;
    };
    // Ten steps round a ring of four end at ring_c, since 10 % 4 = 2. The next 90 make 22 full
    // rounds with 2 left over, which go to ring_c and ring_d: 23 each against 22. With a count of
    // 5 the sampled calls are c, d, a, b, c, and the run ends after 15. The largest 64-bit count
    // guards the end of the window against wrapping, as 8 + 0xFFFFFFFFFFFFFFFF would come out as
    // 7. In the last case calls 4 to 6 are sampled: d, a, b.
    const Case cases[] = {
        // 10 warm-up steps, then 90 counted from ring_c on.
        {"10", "0", 100, 0, "[profile-window] start=10 executed=100 sampled=90 pc=0x08804000 unique=4",
         {"[profile-window] 0x08804000 count=22 name=ring_a", "[profile-window] 0x08804004 count=22 name=ring_b",
          "[profile-window] 0x08804008 count=23 name=ring_c", "[profile-window] 0x0880400C count=23 name=ring_d"},
         "Dispatch profile window complete at 0x08804000"},
        {"10", "5", 100, 0, "[profile-window] start=10 executed=15 sampled=5 pc=0x0880400C unique=4",
         {"[profile-window] 0x08804000 count=1 name=ring_a", "[profile-window] 0x08804004 count=1 name=ring_b",
          "[profile-window] 0x08804008 count=2 name=ring_c", "[profile-window] 0x0880400C count=1 name=ring_d"},
         "Dispatch profile window complete at 0x0880400C"},
        // A window past the maximum ends at the maximum, here before it opens.
        {"10", "0", 5, 0, "[profile-window] start=10 executed=5 sampled=0 pc=0x08804004 unique=0", {},
         "Dispatch profile window complete at 0x08804004"},
        {"0x8", "0xFFFFFFFFFFFFFFFF", 10, 0,
         "[profile-window] start=8 executed=10 sampled=2 pc=0x08804008 unique=2",
         {"[profile-window] 0x08804000 count=1 name=ring_a", "[profile-window] 0x08804004 count=1 name=ring_b"},
         "Dispatch profile window complete at 0x08804008"},
        // A guest stop ends the run early and keeps its reason.
        {"3", "0", 100, 6, "[profile-window] start=3 executed=6 sampled=3 pc=0x08804008 unique=3",
         {"[profile-window] 0x08804000 count=1 name=ring_a", "[profile-window] 0x08804004 count=1 name=ring_b",
          "[profile-window] 0x0880400C count=1 name=ring_d"},
         "guest exited"},
    };
    setenv("KESTLE_PROFILE_DISPATCH", "1", 1);
    for (const Case& c : cases) {
        setenv("KESTLE_PROFILE_DISPATCH_START", c.start, 1);
        setenv("KESTLE_PROFILE_DISPATCH_COUNT", c.count, 1);
        g_ring_calls = 0;
        g_ring_stop_at = c.stop_at;
        g_pre_dispatches = 0;
        std::istringstream lines(run_captured(kBase, c.maximum));
        std::string header;
        std::getline(lines, header);
        EXPECT_EQ(header, c.header);
        // Equal counts may come in any order.
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);) {
            rows.push_back(line);
        }
        // Rows share a prefix and have fixed-width addresses, so sorting the text sorts by
        // address.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.header;
        EXPECT_EQ(runtime->stop_reason(), c.reason);
        // Unlike the diagnostic loop, the window calls the pre-dispatch hook.
        EXPECT_EQ(static_cast<u64>(g_pre_dispatches), g_ring_calls);
    }
}

TEST_F(DispatchDiagnosticsTest, ProfileWindowWithoutAFunctionStops) {
    setenv("KESTLE_PROFILE_DISPATCH", "1", 1);
    setenv("KESTLE_PROFILE_DISPATCH_START", "2", 1);
    // The lookup fails on the first warm-up dispatch. The header is still printed and counts that
    // attempt as executed, and the missing function remains the stop reason instead of a completed
    // window.
    EXPECT_EQ(run_captured(0x08900000, 100),
              "[profile-window] start=2 executed=1 sampled=0 pc=0x08900000 unique=0\n");
    EXPECT_EQ(runtime->stop_reason(), "No recompiled function registered at 0x08900000");
}

// A caller that reaches its callee once through each chained entry point.
constexpr u32 kCaller = kBase;
constexpr u32 kCallee = 0x08808000;
// Returns as a guest function does, by jumping to ra.
void callee(Runtime&, AllegrexContext& ctx) { ctx.pc = ctx.gpr[31]; }
// A chained call enters at ctx.pc, and the callee leaves pc at ra. For that reason pc is pointed
// at the callee again before the second call. The final assignment makes the next dispatch land on
// this function again, so a limit of three gives three caller dispatches and six chained calls.
void chained_caller(Runtime& runtime, AllegrexContext& ctx) {
    ctx.gpr[31] = kCaller + 8;
    ctx.pc = kCallee;
    EXPECT_TRUE(runtime.invoke_chained_call(ctx, nullptr));
    ctx.pc = kCallee;
    EXPECT_TRUE(runtime.invoke_chained_unit(ctx, 0, nullptr));
    ctx.pc = kCaller;
}

class CountedPcsTest : public DispatchDiagnosticsTest {
protected:
    void SetUp() override {
        DispatchDiagnosticsTest::SetUp();
        // The list is parsed once and then kept for the process. Emptying it lets the next run or
        // direct call parse the variable again.
        detail::g_counted_pcs = {};
        detail::g_runtime_hooks.chain_observers = false;
    }
    void TearDown() override {
        detail::g_counted_pcs = {};
        detail::g_runtime_hooks.chain_observers = false;
        DispatchDiagnosticsTest::TearDown();
    }
    static std::string report() {
        ::testing::internal::CaptureStderr();
        report_counted_pcs();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(CountedPcsTest, ListIsParsedOnceWithTheNumberRules) {
    struct Case {
        const char* value;
        std::vector<u32> pcs;
    };
    // Entries that do not parse are skipped without using up a slot, and the list ends at eight:
    // x,1,y,2 and so on still yields 1 to 8. Prefixes follow C, so 010 is 8, and duplicates stay,
    // as 0X10 and 16 show. A bare 0x, the invalid octal 08, a minus sign, a space on either side
    // and a value above 32 bits are all rejected, while 4294967295 just fits.
    const Case cases[] = {
        {"0x08804000,,foo,0x08808000", {0x08804000, 0x08808000}},
        {"1,2,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"x,1,y,2,z,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"010,0X10,16", {8, 16, 16}},
        {"0x,08,-1, 1,1 ,0x100000000,4294967295", {0xFFFFFFFF}},
        {"", {}},
        {",", {}},
    };
    for (const Case& c : cases) {
        detail::g_counted_pcs = {};
        detail::g_runtime_hooks.chain_observers = false;
        setenv("KESTLE_COUNT_PC", c.value, 1);
        parse_counted_pcs_once();
        const CountedPcs& counted = detail::g_counted_pcs;
        EXPECT_EQ(std::vector<u32>(counted.pcs, counted.pcs + counted.count), c.pcs) << c.value;
        // Chained calls become observable only when something is counted.
        EXPECT_EQ(runtime_hooks().chain_observers, !c.pcs.empty()) << c.value;
    }

    // Once parsed, later runs keep the list whatever the environment says.
    detail::g_counted_pcs = {};
    setenv("KESTLE_COUNT_PC", "0x08804000", 1);
    runtime->run(0x08900000, 1);
    setenv("KESTLE_COUNT_PC", "0x08808000", 1);
    runtime->run(0x08900000, 1);
    // The report names the address from the first run although the variable changed before the
    // second. It has no hits because both runs dispatch 0x08900000.
    EXPECT_EQ(report(), "[count-pc] pc=0x08804000 hits=0\n");
}

TEST_F(CountedPcsTest, DispatchesAndChainedCallsCountInEveryMode) {
    // The third address is the first one past the callee's unit, 0x08808000 + 0x4000. Nothing
    // enters it, yet it is reported with zero hits.
    setenv("KESTLE_COUNT_PC", "0x08804000,0x08808000,0x0880C000", 1);
    runtime->register_function(kCaller, chained_caller, "caller");
    runtime->register_function(kCallee, callee, "recomp_unit_callee");
    // The callee is registered as a word and as unit 0, so that both chained entry points can
    // reach it.
    runtime->register_generated_unit(0, kCallee, 0x4000, callee, nullptr);

    // Normal, diagnostic and profile-window runs of three dispatches each.
    runtime->run(kCaller, 3);
    // Three caller dispatches with two chained calls each give 3 and 6.
    EXPECT_EQ(report(),
              "[count-pc] pc=0x08804000 hits=3\n[count-pc] pc=0x08808000 hits=6\n[count-pc] pc=0x0880C000 hits=0\n");
    setenv("KESTLE_TRACE_ON_ERROR", "1", 1);
    runtime->run(kCaller, 3);
    unsetenv("KESTLE_TRACE_ON_ERROR");
    setenv("KESTLE_PROFILE_DISPATCH", "1", 1);
    setenv("KESTLE_PROFILE_DISPATCH_START", "1", 1);
    ::testing::internal::CaptureStderr();
    runtime->run(kCaller, 3);
    (void)::testing::internal::GetCapturedStderr();
    // Reporting does not clear the totals, so three runs add up to 9 and 18. Equal growth in each
    // run shows that no mode misses or doubles a hit.
    EXPECT_EQ(report(),
              "[count-pc] pc=0x08804000 hits=9\n[count-pc] pc=0x08808000 hits=18\n[count-pc] pc=0x0880C000 hits=0\n");
}

}  // namespace
}  // namespace kestle
