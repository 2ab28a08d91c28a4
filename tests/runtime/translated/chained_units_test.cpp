#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/runtime/translated/program_fixture.h"

namespace kestle {
namespace {

constexpr u32 kDown1 = 0x08808000;
constexpr u32 kDown2 = 0x0880C000;

// What a program leaves behind: registers and the stack it used.
struct Outcome {
    u32 gpr[32];
    u32 hi;
    u32 lo;
    u32 pc;
    std::vector<u8> stack;

    bool operator==(const Outcome& other) const {
        for (int i = 0; i < 32; ++i) {
            if (gpr[i] != other.gpr[i]) {
                return false;
            }
        }
        return hi == other.hi && lo == other.lo && pc == other.pc && stack == other.stack;
    }
};

class ChainedUnitsTest : public ProgramTest {
protected:
    void TearDown() override {
        ProgramTest::TearDown();
        unsetenv("KESTLE_NO_CHAIN");
        unsetenv("KESTLE_CHAIN_DEPTH");
    }

    Outcome outcome() {
        Outcome o{};
        for (int i = 0; i < 32; ++i) {
            o.gpr[i] = ctx().gpr[i];
        }
        o.hi = ctx().hi;
        o.lo = ctx().lo;
        o.pc = ctx().pc;
        o.stack.resize(0x1000);
        runtime->memory().copy_out(kStackTop - 0x1000, o.stack);
        return o;
    }
};

TEST_F(ChainedUnitsTest, DeepCallChainStopsAtTheDepthLimitAndComesBack) {
    ctx().gpr[4] = 60;
    run_program(kDown1);

    // 59 calls in all; the first dispatch nests 48 of them on the host stack.
    ASSERT_EQ(g_down_calls.size(), 59u);
    // The 49th nested call fails with pc at its target...
    EXPECT_FALSE(g_down_calls[0].ok);
    EXPECT_EQ(g_down_calls[0].pc, kDown2);
    EXPECT_EQ(g_down_calls[0].depth, 48u);
    // ...and every caller around it returns, leaving pc alone.
    for (u32 i = 1; i <= 48; ++i) {
        EXPECT_TRUE(g_down_calls[i].ok) << i;
        EXPECT_EQ(g_down_calls[i].pc, kDown2) << i;
        EXPECT_EQ(g_down_calls[i].depth, 48 - i) << i;
    }
    // The loop runs the callee next; the 49 callers that were unwound each
    // resume in a dispatch of their own when their callee returns.
    ASSERT_EQ(g_dispatches.size(), 52u);
    EXPECT_EQ(g_dispatches[0].pc, kDown1);
    EXPECT_EQ(g_dispatches[1].pc, kDown2);
    EXPECT_EQ(g_dispatches[2].pc, kDown1 + 7 * 4);
    EXPECT_EQ(g_dispatches[3].pc, kDown2 + 7 * 4);
    EXPECT_EQ(g_dispatches.back().pc, kGuestExit);
    for (const Dispatch& d : g_dispatches) {
        EXPECT_EQ(d.depth, 0u);
    }
    EXPECT_EQ(inspect().chain_depth(), 0u);

    EXPECT_EQ(ctx().gpr[2], 59u);
    EXPECT_EQ(ctx().gpr[4], 0u);
    EXPECT_EQ(ctx().gpr[29], kStackTop);
}

// The host stack only caches the guest's calls: however chaining is limited,
// every program ends in the same state.
TEST_F(ChainedUnitsTest, ChainingLimitsDoNotChangeResults) {
    struct Program {
        const char* name;
        u32 pc;
        u32 reg;
        u32 value;
    };
    const Program programs[] = {
        {"deep calls across units", kDown1, 4, 60},
        {"register-jump loop", 0x08804020, 16, 3000},
        {"call from unit 0", 0x088040B4, 4, 5},
    };
    struct Config {
        const char* depth;
        bool no_chain;
    };
    const Config configs[] = {{nullptr, true}, {"3", false}, {"1", false}, {"4096", false}};

    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        make_runtime();
        ctx().gpr[p.reg] = p.value;
        run_program(p.pc);
        const Outcome reference = outcome();
        const std::size_t reference_dispatches = g_dispatches.size();

        for (const Config& c : configs) {
            SCOPED_TRACE(c.no_chain ? "KESTLE_NO_CHAIN" : c.depth);
            if (c.no_chain) {
                setenv("KESTLE_NO_CHAIN", "1", 1);
            } else {
                unsetenv("KESTLE_NO_CHAIN");
                setenv("KESTLE_CHAIN_DEPTH", c.depth, 1);
            }
            make_runtime();
            g_dispatches.clear();
            g_down_calls.clear();
            ctx().gpr[p.reg] = p.value;
            run_program(p.pc);
            EXPECT_TRUE(outcome() == reference);
            if (c.no_chain) {
                // Every chained call fails at once, with pc at its target.
                for (const ChainedCallRecord& r : g_down_calls) {
                    EXPECT_FALSE(r.ok);
                    EXPECT_EQ(r.depth, 0u);
                    EXPECT_TRUE(r.pc == kDown1 || r.pc == kDown2);
                }
                if (!g_down_calls.empty()) {
                    EXPECT_GT(g_dispatches.size(), reference_dispatches);
                }
            }
            unsetenv("KESTLE_NO_CHAIN");
            unsetenv("KESTLE_CHAIN_DEPTH");
        }
    }
}

// A two-thread kernel in miniature: the starvation hook switches to thread B
// once, and B hands the processor straight back to A.
AllegrexContext g_thread_a;
AllegrexContext g_thread_b;
bool g_switched = false;
int g_b_runs = 0;
u32 g_b_depth = 99;
constexpr u32 kThreadB = 0x08A00010;

void preempt_once(Runtime&, AllegrexContext& ctx) {
    if (g_switched) {
        return;
    }
    g_switched = true;
    g_thread_a = ctx;
    ctx = g_thread_b;
    set_runtime_thread_identity(2, "b");
}
void thread_b(Runtime& rt, AllegrexContext& ctx) {
    ++g_b_runs;
    g_b_depth = RuntimeInspector(rt).chain_depth();
    ctx = g_thread_a;
    set_runtime_thread_identity(1, "a");
}

TEST_F(ChainedUnitsTest, GuestThreadSwitchEndsTheChain) {
    set_runtime_thread_identity(1, "a");
    ctx().gpr[4] = 30;
    run_program(kDown1);
    const Outcome reference = outcome();
    ASSERT_EQ(g_down_calls.size(), 29u);
    for (const ChainedCallRecord& r : g_down_calls) {
        EXPECT_TRUE(r.ok);
    }

    make_runtime();
    g_dispatches.clear();
    g_down_calls.clear();
    runtime->register_function(kThreadB, thread_b, "thread_b");
    g_thread_b.pc = kThreadB;
    set_runtime_starvation_hook(preempt_once, 10);
    ctx().gpr[4] = 30;
    run_program(kDown1);

    // The 10th return reaches the boundary, which switches threads: that
    // call and every call around it fail, though nothing else went wrong.
    ASSERT_EQ(g_down_calls.size(), 29u);
    for (u32 i = 0; i < 29; ++i) {
        EXPECT_EQ(g_down_calls[i].ok, i < 9) << i;
        if (i >= 9) {
            EXPECT_EQ(g_down_calls[i].pc, kThreadB) << i;
        }
    }
    ASSERT_GE(g_dispatches.size(), 2u);
    EXPECT_EQ(g_dispatches[1].pc, kThreadB);
    EXPECT_EQ(g_b_runs, 1);
    EXPECT_EQ(g_b_depth, 0u);
    EXPECT_EQ(runtime_thread_uid(), 1);
    // Thread A resumed from its saved context and finished the same way.
    EXPECT_TRUE(outcome() == reference);
}

TEST_F(ChainedUnitsTest, DirectCallsIntoAStubUnitNeverRunAStub) {
    ASSERT_TRUE(inspect().unit_overridden(65));
    ctx().pc = 0;
    ctx().gpr[31] = 0x08804100;
    constexpr u16 kStubIndex = (0x0890B948 - 0x08908000) / 4 + 1;
    EXPECT_FALSE((runtime->invoke_chained_direct<recomp_unit_0065_entry, 65, kStubIndex, 0x0890B948>(ctx(), nullptr)));
    EXPECT_EQ(ctx().pc, 0x0890B948u);
    EXPECT_FALSE(runtime->stopped());  // the stub's import was not called

    // Another word of the unit is still translated code and chains.
    EXPECT_TRUE((runtime->invoke_chained_direct<recomp_unit_0065_entry, 65, 1, 0x08908000>(ctx(), nullptr)));
    EXPECT_EQ(ctx().pc, 0x08804100u);
    EXPECT_FALSE(runtime->invoke_chained_unit(ctx(), 65, nullptr));
    EXPECT_EQ(inspect().chain_depth(), 0u);
}

}  // namespace
}  // namespace kestle
