/*
 * Checks the core dispatch loop: how a pc finds its function, when a run ends, when hooks are
 * called and how work is counted. The basic guest functions append a name and their entry pc to
 * g_log, and the hooks write to logs and counters of their own, so a test runs a short chain and
 * compares the whole sequence. SetUp clears those globals and TearDown removes the hooks, because
 * they outlive the Runtime that each test gets afresh. Environment switches are set and unset
 * inside the tests that use them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/runtime_internals.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;

// What the guest functions below did, in order.
std::vector<std::string> g_log;

// Called before the function changes pc, so the entry shows the address exactly as dispatched,
// including any alias bits.
void log_call(const char* what, const AllegrexContext& ctx) { g_log.push_back(what + hex32(ctx.pc)); }

// A guest "function" that moves on to the next word.
void step(Runtime&, AllegrexContext& ctx) {
    log_call("step ", ctx);
    ctx.pc += 4;
}
// Leaves pc alone, so after the run pc is still the address of this function.
void finish(Runtime& runtime, AllegrexContext& ctx) {
    log_call("finish ", ctx);
    runtime.stop("guest exited");
}
void spin(Runtime&, AllegrexContext& ctx) { log_call("spin ", ctx); }
void jump_back(Runtime&, AllegrexContext& ctx) {
    log_call("jump_back ", ctx);
    ctx.pc = 0x08804000;
}
// Gives each register except r0 the value 0x100 plus its number, so a wrong name or order in the
// dump would show. Moving pc before the throw makes the guest pc differ from the dispatched
// address.
void throws_error(Runtime&, AllegrexContext& ctx) {
    for (u32 i = 1; i < 32; ++i) {
        ctx.gpr[i] = 0x100 + i;
    }
    ctx.pc = 0x08900000;
    throw Error("boom");
}
void throws_other(Runtime&, AllegrexContext&) { throw std::runtime_error("plain"); }
void unit_wrapper(Runtime&, AllegrexContext& ctx) {
    log_call("unit ", ctx);
    ctx.pc += 4;
}

bool g_hook_registers = false;
int g_missing_calls = 0;
// With g_hook_registers false this returns true without having registered anything, and the run
// must still stop.
bool missing_hook(Runtime& runtime, AllegrexContext&, u32 pc) {
    ++g_missing_calls;
    if (g_hook_registers) {
        runtime.register_function(pc, finish, "installed_late");
    }
    return true;
}
bool missing_hook_declines(Runtime&, AllegrexContext&, u32) {
    ++g_missing_calls;
    return false;
}

std::vector<std::string> g_hook_log;
void pre_dispatch(Runtime&, AllegrexContext&, u32 pc, int uid) {
    g_hook_log.push_back("pre " + hex32(pc) + " uid=" + std::to_string(uid));
}
void post_dispatch(Runtime&, AllegrexContext&, u32 pc, int uid) {
    g_hook_log.push_back("post " + hex32(pc) + " uid=" + std::to_string(uid));
}
int g_starvation_calls = 0;
std::vector<u64> g_starvation_at;
void starvation(Runtime&, AllegrexContext&) {
    ++g_starvation_calls;
    // The size of the log tells how many guest functions had run when the hook was called.
    g_starvation_at.push_back(g_log.size());
}
void starvation_switches(Runtime&, AllegrexContext&) {
    // A new uid is what the work accounting recognises as a thread switch.
    set_runtime_thread_identity(runtime_thread_uid() + 1, "other");
}
std::vector<std::pair<u64, u32>> g_heartbeats;
void heartbeat(u64 dispatches, u32 pc) { g_heartbeats.emplace_back(dispatches, pc); }
bool unsupported_takes(Runtime&, AllegrexContext&, u32, u32) { return true; }

class DispatchLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_hook_log.clear();
        g_missing_calls = 0;
        g_hook_registers = false;
        g_starvation_calls = 0;
        g_starvation_at.clear();
        g_heartbeats.clear();
    }
    void TearDown() override {
        set_runtime_missing_function_hook(nullptr);
        set_runtime_pre_dispatch_hook(nullptr);
        set_runtime_post_dispatch_hook(nullptr);
        set_runtime_starvation_hook(nullptr, 0);
        set_runtime_heartbeat_hook(nullptr, 0);
        set_runtime_unsupported_hook(nullptr);
    }

    // Words 0x08804000.. run `step`, the last one `last`.
    void chain(u32 steps, RecompiledFunction last) {
        // steps counts the step words alone, so last lands at 0x08804000 + 4 * steps and chain(3,
        // finish) runs four functions.
        for (u32 i = 0; i < steps; ++i) {
            runtime->register_function(0x08804000 + 4 * i, step, "recomp_unit_step");
        }
        runtime->register_function(0x08804000 + 4 * steps, last, "last");
    }

    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(kRam);
};

TEST_F(DispatchLoopTest, RunsAChainUntilAFunctionStops) {
    chain(3, finish);
    // This entry is 0x08804000 with the top bit set. The lookup finds the same functions, while pc
    // keeps the bit for the whole run, as the log shows.
    runtime->run(0x88804000, 100);
    EXPECT_TRUE(runtime->stopped());
    EXPECT_EQ(runtime->stop_reason(), "guest exited");
    EXPECT_EQ(g_log, (std::vector<std::string>{"step 0x88804000", "step 0x88804004",
                                               "step 0x88804008", "finish 0x8880400C"}));
    EXPECT_EQ(runtime_dispatch_pc(), 0x8880400Cu);

    // A new run starts unstopped at its entry.
    g_log.clear();
    runtime->run(0x08804008, 100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"step 0x08804008", "finish 0x0880400C"}));
}

TEST_F(DispatchLoopTest, StopsAtTheDispatchLimit) {
    struct Case {
        u64 maximum;
        std::size_t calls;
        bool stopped;
        const char* reason;
    };
    const Case cases[] = {
        {0, 0, false, ""},
        {1, 1, true, "Dispatch limit reached at 0x08804004"},
        {5, 5, true, "Dispatch limit reached at 0x08804004"},
    };
    // The two functions form a loop: step moves to 0x08804004 and jump_back returns to 0x08804000.
    // After 1 or 5 dispatches step was the last to run, so both cases stop at 0x08804004. A
    // maximum of 0 runs nothing and does not count as a stop.
    chain(1, jump_back);
    for (const Case& c : cases) {
        g_log.clear();
        runtime->run(0x08804000, c.maximum);
        EXPECT_EQ(g_log.size(), c.calls) << c.maximum;
        EXPECT_EQ(runtime->stopped(), c.stopped) << c.maximum;
        EXPECT_EQ(runtime->stop_reason(), c.reason) << c.maximum;
    }
}

TEST_F(DispatchLoopTest, NoFunctionAndNoInterpreterStopsWithTheAddress) {
    struct Case {
        bool interpreter;
        MissingFunctionHook hook;
    };
    const Case cases[] = {
        {true, nullptr}, {false, nullptr}, {true, missing_hook_declines}, {true, missing_hook},
    };
    for (const Case& c : cases) {
        set_interpreter_fallback_enabled(c.interpreter);
        set_runtime_missing_function_hook(c.hook);
        g_missing_calls = 0;
        // Unmapped, so the interpreter cannot make progress there either.
        runtime->run(0x0A000000, 10);
        EXPECT_EQ(runtime->stop_reason(), "No recompiled function registered at 0x0A000000");
        // One call per run, even when the hook returns true: the loop does not ask again for the
        // same pc.
        EXPECT_EQ(g_missing_calls, c.hook != nullptr ? 1 : 0);
    }
    // A hook that registers something gets it dispatched at once.
    g_hook_registers = true;
    set_runtime_missing_function_hook(missing_hook);
    runtime->run(0x0A000000, 10);
    EXPECT_EQ(runtime->stop_reason(), "guest exited");
    EXPECT_EQ(g_log, std::vector<std::string>{"finish 0x0A000000"});

    // A pc between two registered words reaches neither.
    set_runtime_missing_function_hook(nullptr);
    // Switched off so that the misaligned pc goes straight to the missing-function stop. TearDown
    // does not restore this flag, so the test does it at its end.
    set_interpreter_fallback_enabled(false);
    chain(1, finish);
    runtime->run(0x08804002, 10);
    EXPECT_EQ(runtime->stop_reason(), "No recompiled function registered at 0x08804002");
    set_interpreter_fallback_enabled(true);
}

void sets_post_hook(Runtime&, AllegrexContext& ctx) {
    set_runtime_post_dispatch_hook(post_dispatch);
    ctx.pc += 4;
}
void swaps_hooks(Runtime&, AllegrexContext& ctx) {
    set_runtime_pre_dispatch_hook(pre_dispatch);
    set_runtime_post_dispatch_hook(nullptr);
    ctx.pc += 4;
}
void clears_pre_hook(Runtime&, AllegrexContext& ctx) {
    set_runtime_pre_dispatch_hook(nullptr);
    ctx.pc += 4;
}

TEST_F(DispatchLoopTest, HooksSetDuringTheRunAreSeenAtOnce) {
    set_runtime_thread_identity(3, "main");
    runtime->register_function(0x08804000, sets_post_hook, "a");
    runtime->register_function(0x08804004, swaps_hooks, "b");
    runtime->register_function(0x08804008, step, "c");
    runtime->register_function(0x0880400C, clears_pre_hook, "d");
    runtime->register_function(0x08804010, step, "e");
    runtime->register_function(0x08804014, finish, "f");
    // a switches the post hook on in time for its own dispatch. b switches it off again before its
    // own post call, and switches the pre hook on too late for its own pre call. c and d therefore
    // get just the pre call, and d removes that hook, so e and f leave no entry.
    runtime->run(0x08804000, 10);
    // A post hook set by the function just run already sees its dispatch.
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"post 0x08804000 uid=3", "pre 0x08804008 uid=3",
                                                    "pre 0x0880400C uid=3"}));
}

TEST_F(DispatchLoopTest, UnitWrapperComesFirst) {
    runtime->register_generated_unit(0, 0x08804000, 0x4000, unit_wrapper, nullptr);
    runtime->register_function(0x08804000, step, "recomp_unit_recomp_unit_0000");
    runtime->register_function(0x08808000, finish, "last");
    // 0x08807FFC is the last word of the unit, 0x08804000 + 0x4000 - 4. The wrapper's step leads
    // out of the range, and the next dispatch finds the word registered at 0x08808000.
    runtime->run(0x08807FFC, 3);
    // Any address of the unit reaches its wrapper, registered word or not.
    EXPECT_EQ(g_log, (std::vector<std::string>{"unit 0x08807FFC", "finish 0x08808000"}));
}

TEST_F(DispatchLoopTest, StrictProgressNamesTheFunction) {
    // The switch is looked up no earlier than in run, so setting it works on the Runtime that
    // already exists, and unsetting it below takes effect in the next run.
    setenv("KESTLE_STRICT_PC_PROGRESS", "1", 1);
    chain(1, spin);
    runtime->run(0x08804000, 100);
    EXPECT_EQ(runtime->stop_reason(), "Recompiled function returned without changing PC: last at 0x08804004");
    EXPECT_EQ(g_log.size(), 2u);

    // Only an alias is registered: no name for the pc as dispatched.
    runtime->register_function(0x88805000, spin, "alias");
    // The lookup treats the two addresses as the same and runs spin, but the name is searched
    // under the exact pc, hence unknown in the message.
    runtime->run(0x08805000, 100);
    EXPECT_EQ(runtime->stop_reason(), "Recompiled function returned without changing PC: unknown at 0x08805000");

    // A function that stops is not blamed for the unchanged pc.
    runtime->register_function(0x08806000, finish, "stops");
    runtime->run(0x08806000, 100);
    EXPECT_EQ(runtime->stop_reason(), "guest exited");
    unsetenv("KESTLE_STRICT_PC_PROGRESS");

    // Without the switch an unchanged pc just runs again.
    runtime->run(0x08805000, 3);
    EXPECT_EQ(runtime->stop_reason(), "Dispatch limit reached at 0x08805000");
}

TEST_F(DispatchLoopTest, AnErrorInADispatchCarriesThePcAndRegisters) {
    runtime->register_function(0x08804000, throws_error, "f");
    try {
        runtime->run(0x08804000, 10);
        FAIL() << "no error";
    } catch (const Error& e) {
        std::string expected =
            "boom while executing f dispatch=0x08804000 guest_pc=0x08900000 (a0=0x00000104, "
            "a1=0x00000105, a2=0x00000106, a3=0x00000107, sp=0x0000011D, ra=0x0000011F)\n  gpr:"
            "\n    zero=0x00000000 at=0x00000101 v0=0x00000102 v1=0x00000103 a0=0x00000104 "
            "a1=0x00000105 a2=0x00000106 a3=0x00000107"
            "\n    t0=0x00000108 t1=0x00000109 t2=0x0000010A t3=0x0000010B t4=0x0000010C "
            "t5=0x0000010D t6=0x0000010E t7=0x0000010F"
            "\n    s0=0x00000110 s1=0x00000111 s2=0x00000112 s3=0x00000113 s4=0x00000114 "
            "s5=0x00000115 s6=0x00000116 s7=0x00000117"
            "\n    t8=0x00000118 t9=0x00000119 k0=0x0000011A k1=0x0000011B gp=0x0000011C "
            "sp=0x0000011D fp=0x0000011E ra=0x0000011F"
            "\n  (r2/r4-r7/r29/r31 may be stale: hot-register cache not flushed on unwind)";
        EXPECT_EQ(std::string(e.what()), expected);
    }
    // An error unwinds out of run without recording a stop.
    EXPECT_FALSE(runtime->stopped());

    // Other exception types pass unchanged.
    runtime->register_function(0x08804000, throws_other, "g");
    // Handlers are tried in order. Error comes first so that an exception that had been wrapped is
    // noticed there instead of reaching the general handler.
    try {
        runtime->run(0x08804000, 10);
        FAIL() << "no error";
    } catch (const Error&) {
        FAIL() << "wrapped";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "plain");
    }
}

TEST_F(DispatchLoopTest, HooksAroundEachDispatch) {
    set_runtime_thread_identity(3, "main");
    set_runtime_pre_dispatch_hook(pre_dispatch);
    set_runtime_post_dispatch_hook(post_dispatch);
    chain(1, finish);
    runtime->run(0x08804000, 10);
    // The post-dispatch hook is skipped for the dispatch that stopped the run.
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"pre 0x08804000 uid=3", "post 0x08804000 uid=3",
                                                    "pre 0x08804004 uid=3"}));
}

TEST_F(DispatchLoopTest, StarvationHookEveryIntervalUnitsOfWork) {
    set_runtime_starvation_hook(starvation, 3);
    chain(9, finish);
    runtime->run(0x08804000, 100);
    // Nine steps and finish make ten units of work. The hook fires after units 3, 6 and 9, before
    // the next function runs, which the log sizes confirm.
    EXPECT_EQ(g_starvation_calls, 3);
    EXPECT_EQ(g_starvation_at, (std::vector<u64>{3, 6, 9}));
    // The stopping dispatch still counts: 10 units, one left over.
    EXPECT_EQ(RuntimeInspector(*runtime).work_since_boundary(), 1u);
}

TEST_F(DispatchLoopTest, StarvationBoundaryReportsAThreadSwitch) {
    RuntimeInspector inspect(*runtime);
    set_runtime_starvation_hook(starvation_switches, 2);
    // The argument tells whether this call may act as a boundary. The false call brings the total
    // to the interval of 2 without firing the hook. The next true call makes it 3, fires the hook
    // and returns false because the uid changed.
    EXPECT_TRUE(inspect.account_dispatch_work(true));
    EXPECT_TRUE(inspect.account_dispatch_work(false));  // counted, but not a boundary
    EXPECT_EQ(inspect.work_since_boundary(), 2u);
    const int uid = runtime_thread_uid();
    EXPECT_FALSE(inspect.account_dispatch_work(true));
    EXPECT_TRUE(inspect.thread_switched());
    EXPECT_EQ(runtime_thread_uid(), uid + 1);
    // The interval is subtracted and the rest carried over: 3 - 2 = 1. A reset to zero would lose
    // the unit that was counted past the boundary.
    EXPECT_EQ(inspect.work_since_boundary(), 1u);

    set_runtime_starvation_hook(nullptr, 2);
    EXPECT_TRUE(inspect.account_dispatch_work(true));
    EXPECT_EQ(inspect.work_since_boundary(), 1u);  // no active interval: nothing counted
}

TEST_F(DispatchLoopTest, ProgressHeartbeatAndDispatchCountLines) {
    // The value may have a hex prefix. Of five dispatches the second and fourth print a line, and
    // the pc shown is the one reached after the dispatch.
    setenv("KESTLE_PROGRESS_EVERY", "0x2", 1);
    // An empty value is enough to turn the report on.
    setenv("KESTLE_REPORT_DISPATCH_COUNT", "", 1);
    runtime = std::make_unique<Runtime>(kRam);  // reads the counting switch at construction
    set_runtime_heartbeat_hook(heartbeat, 3);
    // Registrations belong to a Runtime object, so the chain has to be built after the object was
    // replaced.
    chain(4, finish);
    ::testing::internal::CaptureStderr();
    runtime->run(0x08804000, 100);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[progress] dispatch=2 pc=0x08804008\n"
              "[progress] dispatch=4 pc=0x08804010\n"
              "[dispatch-count] executed=5 chained=0 total=5 pc=0x08804010\n");
    // Five dispatches at an interval of 3 give one heartbeat; the next would come at 6. Its pc is
    // again the address reached after the dispatch.
    EXPECT_EQ(g_heartbeats, (std::vector<std::pair<u64, u32>>{{3, 0x0880400C}}));

    // The no-function stop (an unmapped pc, where the interpreter cannot
    // start) leaves the loop before counting that iteration.
    ::testing::internal::CaptureStderr();
    runtime->run(0x0A000000, 100);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[dispatch-count] executed=0 chained=0 total=0 pc=0x0A000000\n");
    unsetenv("KESTLE_PROGRESS_EVERY");
    unsetenv("KESTLE_REPORT_DISPATCH_COUNT");
}

TEST_F(DispatchLoopTest, UnsupportedAndOverflowStops) {
    runtime->unsupported(0x08804010, 0x0000000C, "syscall not interpreted");
    EXPECT_EQ(runtime->stop_reason(),
              "Unsupported Allegrex instruction 0x0000000C at 0x08804010: syscall not interpreted");
    // Neither call needs a running loop: both record the stop directly on the Runtime, with the
    // instruction word and address in the reason.
    runtime->arithmetic_overflow(0x08804020, 0x00851020);
    EXPECT_EQ(runtime->stop_reason(), "Allegrex arithmetic overflow for 0x00851020 at 0x08804020");

    // The last stop wins; a taking hook leaves the run going at the given pc.
    runtime->run(0x08804000, 0);
    // A run with a maximum of 0 executes nothing but clears the earlier stop, which gives the hook
    // check below a clean start.
    EXPECT_FALSE(runtime->stopped());
    set_runtime_unsupported_hook(unsupported_takes);
    runtime->unsupported(0x09A5A580, 0x70000000, "x");
    EXPECT_FALSE(runtime->stopped());
    EXPECT_EQ(runtime->cpu().pc, 0x09A5A580u);
}

}  // namespace
}  // namespace kestle
