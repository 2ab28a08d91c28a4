// Behaviours of the unit form shown on small translated programs: the
// register-jump limit, loops that stay inside an entry, falling off a unit,
// entering at a delay slot, bad entries, a cross-unit call whose callee
// switched guest threads, traps, and the one waived difference from the
// interpreter.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "aot_fixtures.h"
#include "runtime/executable_image.h"
#include "runtime/error.h"
#include "runtime/runtime_hooks.h"
#include "tests/runtime/runtime_internals.h"
#include "tools/aotgen/guest_module.h"

namespace kestle::aot_fixture_aot_unit_edges {
void recomp_unit_0000(Runtime& rt, AllegrexContext& ctx);
void recomp_unit_0001_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView& view);
}  // namespace kestle::aot_fixture_aot_unit_edges

namespace kestle::aot_test {
namespace {

const GuestFixture& fixture(const std::string& name) {
    for (const GuestFixture& f : kGuestFixtures) {
        if (name == f.name) return f;
    }
    throw Error("no fixture " + name);
}

std::vector<u32> g_dispatches;
// v0 and v1 at each dispatch: how many calls each entry call had made.
std::vector<std::pair<u32, u32>> g_counts;
void record_dispatch(Runtime&, AllegrexContext& ctx, u32 pc, int) {
    g_dispatches.push_back(pc);
    g_counts.emplace_back(ctx.gpr[2], ctx.gpr[3]);
}

class UnitBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override {
        apply_chain_mode(ChainMode::chained);
        g_dispatches.clear();
        g_counts.clear();
        set_runtime_pre_dispatch_hook(record_dispatch);
    }
    void TearDown() override {
        set_runtime_pre_dispatch_hook(nullptr);
        set_runtime_starvation_hook(nullptr, 0);
    }

    std::unique_ptr<GuestMachine> load(const std::string& name) {
        const GuestFixture& f = fixture(name);
        image_ = std::make_unique<Elf32Image>(Elf32Image::from_file(f.elf));
        return std::make_unique<GuestMachine>(*image_, f.units);
    }

    std::unique_ptr<Elf32Image> image_;
};

TEST_F(UnitBehaviourTest, RegisterJumpsReturnToTheDispatcherAfter2048) {
    auto m = load("aot_register_jumps");
    const u32 after_call = m->runtime().memory().load32(0x08804008);
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(m->ctx().gpr[2], 3000u);
    // 100000 turns of a loop closed by a branch never left the first entry
    // call; it returned at the 2048th JR ra with pc at its target, and the
    // second call ran the other 952 returns and the jump to the exit.
    EXPECT_EQ(m->ctx().gpr[10], 100000u);
    // That call made 952 returns, one jump and 547 calls and returns through
    // a register: the 548th call was its 2048th, handed on at the callee;
    // the third call ran the rest.
    EXPECT_EQ(m->ctx().gpr[3], 1500u);
    const u32 callee = m->runtime().memory().load32(0x0880400C);
    EXPECT_EQ(g_dispatches, (std::vector<u32>{0x08804000, after_call, callee, kGuestExit}));
    // Exactly 2048: the first entry call came back after its 2048th return,
    // the second before the callee of its 2048th jump had run.
    ASSERT_EQ(g_counts.size(), 4u);
    EXPECT_EQ(g_counts[1], (std::pair<u32, u32>{2048, 0}));
    EXPECT_EQ(g_counts[2], (std::pair<u32, u32>{3000, 547}));
}

// The limit holds along a call through a register: into another part of
// the caller's unit the call and its return count in the caller's entry,
// and the count comes back to the caller with the return; a call into
// another unit enters it with a count of its own.
TEST_F(UnitBehaviourTest, RegisterCallsCountTheirJumpsWhereverTheCalleeLies) {
    auto m = load("aot_register_call_counts");
    GuestMemory& memory = m->runtime().memory();
    const u32 after_near_call = memory.load32(0x08804008);
    const u32 far_inner_return = memory.load32(0x0880400C);
    const u32 after_far_call = memory.load32(0x08804010);
    // The test means nothing unless caller and callee lie in different
    // parts of unit 0.
    ASSERT_GE(memory.load32(0x08804014) - 0x08804000u, 0x1000u);
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(m->ctx().gpr[3], 1500u);
    EXPECT_EQ(m->ctx().gpr[2], 3000u);
    // The 1024th return was the first entry call's 2048th jump; the second
    // made the other 476 calls and the call into unit 1, whose entry came
    // back after its callee's 2048th return; the dispatcher ran the rest of
    // unit 1's loop and its return.
    EXPECT_EQ(g_dispatches,
              (std::vector<u32>{0x08804000, after_near_call, far_inner_return, after_far_call, kGuestExit}));
    ASSERT_EQ(g_counts.size(), 5u);
    EXPECT_EQ(g_counts[1], (std::pair<u32, u32>{0, 1024}));
    EXPECT_EQ(g_counts[2], (std::pair<u32, u32>{2048, 1500}));
    EXPECT_EQ(g_counts[3], (std::pair<u32, u32>{3000, 1500}));
}

// A leaf of the caller's own part called through a table returns straight
// to the call's return point, and that return still counts: the 1024th
// return was the first entry call's 2048th jump. A return one word past the
// return point goes on where the callee sent it.
TEST_F(UnitBehaviourTest, CallsThroughATableIntoTheCallersPartCountTheirReturns) {
    auto m = load("aot_near_table_calls");
    const u32 after_call = m->runtime().memory().load32(0x08804008);
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(m->ctx().gpr[3], 1500u);
    EXPECT_EQ(m->ctx().gpr[20], 1u);  // past the li, at the addiu
    EXPECT_EQ(g_dispatches, (std::vector<u32>{0x08804000, after_call, kGuestExit}));
    ASSERT_EQ(g_counts.size(), 3u);
    EXPECT_EQ(g_counts[1].second, 1024u);
}

// An entry at a leaf's first word runs the leaf as one block; its return
// is a register jump like any other: back into the leaf's own part, or on
// through the unit's other parts, where the count goes on from it. The
// 2047th return of the loop is the entry call's 2048th jump.
TEST_F(UnitBehaviourTest, AnEntryAtALeafCountsItsReturnWithTheUnitsJumps) {
    auto m = load("aot_register_call_starts");
    GuestMemory& memory = m->runtime().memory();
    const u32 f_add = memory.load32(0x08804008);
    const u32 f_two = memory.load32(0x0880400C);
    const u32 back_home = memory.load32(0x08804010);
    const u32 after_tiny = memory.load32(0x08804014);
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(m->ctx().gpr[3], 3100u);
    EXPECT_EQ(g_dispatches, (std::vector<u32>{0x08804000, f_two, back_home, f_add, after_tiny, kGuestExit}));
    ASSERT_EQ(g_counts.size(), 6u);
    EXPECT_EQ(g_counts[2].second, 100u);
    EXPECT_EQ(g_counts[4].second, 2147u);
}

TEST_F(UnitBehaviourTest, FallingOffAUnitContinuesAtItsEnd) {
    auto m = load("aot_unit_edges");
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(m->ctx().gpr[2], 4u);   // the last words of unit 0
    EXPECT_EQ(m->ctx().gpr[3], 1u);   // the first of unit 1
    EXPECT_EQ(m->ctx().gpr[4], 1u);   // the delay slot of the branch
    EXPECT_EQ(m->ctx().gpr[5], 0u);   // skipped by the branch
    EXPECT_EQ(m->ctx().gpr[6], 1u);   // its target
    EXPECT_EQ(g_dispatches, (std::vector<u32>{0x08804000, 0x08808000, kGuestExit}));
}

TEST_F(UnitBehaviourTest, EnteringAtADelaySlotRunsOnWithoutTheBranch) {
    auto m = load("aot_unit_edges");
    const u32 delay_slot = m->runtime().memory().load32(0x08804008);
    m->run(delay_slot);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(m->ctx().gpr[4], 1u);
    EXPECT_EQ(m->ctx().gpr[5], 1u);
    EXPECT_EQ(m->ctx().gpr[6], 0u);
    EXPECT_EQ(g_dispatches, (std::vector<u32>{delay_slot, kGuestExit}));
}

TEST_F(UnitBehaviourTest, BadEntriesAreReportedWithTheContextUnchanged) {
    namespace unit = aot_fixture_aot_unit_edges;
    auto m = load("aot_unit_edges");
    const aotgen::GuestModule module = aotgen::read_executable(fixture("aot_unit_edges").elf, {});
    const u32 unit1_words = (module.code_end - 0x08808000) / 4;

    m->ctx().pc = 0x08804002;
    const AllegrexContext before = m->ctx();
    unit::recomp_unit_0000(m->runtime(), m->ctx());
    EXPECT_EQ(m->runtime().stop_reason(),
              "Unsupported Allegrex instruction 0x00000000 at 0x08804002: invalid internal function entry");
    EXPECT_TRUE(same_context(m->ctx(), before));

    GuestMemory::AotFastView view = m->runtime().memory().aot_fast_view();
    m->runtime().stop("");
    m->ctx().pc = 0x08808000 + 4 * unit1_words;  // just past the code, inside the unit's range
    unit::recomp_unit_0001_entry(m->runtime(), m->ctx(), 0, view);
    EXPECT_EQ(m->runtime().stop_reason(), "Unsupported Allegrex instruction 0x00000000 at " +
                                              hex32(0x08808000 + 4 * unit1_words) + ": invalid internal function entry");

    m->runtime().stop("");
    m->ctx().pc = 0x1234;
    unit::recomp_unit_0001_entry(m->runtime(), m->ctx(), static_cast<u16>(unit1_words + 1), view);
    EXPECT_EQ(m->runtime().stop_reason(),
              "Unsupported Allegrex instruction 0x00000000 at 0x00001234: invalid internal function entry");
    EXPECT_EQ(m->ctx().pc, 0x1234u);

    // The last slot's index runs the last word and falls off the code.
    unit::recomp_unit_0001_entry(m->runtime(), m->ctx(), static_cast<u16>(unit1_words), view);
    EXPECT_EQ(m->ctx().pc, 0x08808000 + 4 * unit1_words);
}

bool g_switched = false;
AllegrexContext g_thread_a;

// Takes the first boundary to switch to a thread that is about to exit.
void switch_to_thread_b(Runtime&, AllegrexContext& ctx) {
    if (g_switched) return;
    g_switched = true;
    g_thread_a = ctx;
    ctx = AllegrexContext();
    ctx.pc = kGuestExit;
    ctx.gpr[2] = 0x1234;
    set_runtime_thread_identity(2, "b");
}

TEST_F(UnitBehaviourTest, CrossUnitCallReturnsToTheDispatcherWhenTheCalleeSwitchedThreads) {
    auto m = load("aot_thread_switch");
    const u32 after_call = m->runtime().memory().load32(0x08804008);
    set_runtime_thread_identity(1, "a");
    g_switched = false;
    // A boundary after every unit of work: the first is the chained call itself.
    set_runtime_starvation_hook(switch_to_thread_b, 1);
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    ASSERT_TRUE(g_switched);
    // The callee had returned to after_call, but its caller did not go on
    // there: the live context belonged to thread b.
    EXPECT_EQ(g_thread_a.pc, after_call);
    EXPECT_EQ(g_thread_a.gpr[2], 7u);
    EXPECT_EQ(g_thread_a.gpr[31], after_call);
    EXPECT_EQ(g_thread_a.gpr[17], 0u);
    EXPECT_EQ(m->ctx().gpr[2], 0x1234u);
    EXPECT_EQ(g_dispatches, (std::vector<u32>{0x08804000, kGuestExit}));

    // Thread a resumes where the dispatcher found it.
    set_runtime_starvation_hook(nullptr, 0);
    set_runtime_thread_identity(1, "a");
    m->ctx() = g_thread_a;
    m->run(g_thread_a.pc);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(m->ctx().gpr[17], 1u);
    EXPECT_EQ(m->ctx().gpr[2], 7u);
    EXPECT_EQ(m->ctx().gpr[18], 1u);  // the leaf after the call
}

void leaf_hook(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[18] += 100;
    ctx.pc = ctx.gpr[31];
}

// Takes the first boundary (the chained call) to put host code over the leaf.
void hook_the_leaf(Runtime& rt, AllegrexContext&) {
    if (g_switched) return;
    g_switched = true;
    rt.register_function(rt.memory().load32(0x08804010), leaf_hook, "game_hook");
}

TEST_F(UnitBehaviourTest, HostCodeRegisteredDuringACallIsCalledByTheCodeAfterIt) {
    auto m = load("aot_thread_switch");
    const u32 leaf = m->runtime().memory().load32(0x08804010);
    const u32 after_leaf = m->runtime().memory().load32(0x08804014);
    g_switched = false;
    set_runtime_starvation_hook(hook_the_leaf, 1);
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    ASSERT_TRUE(g_switched);
    // The caller went on after the call, and its call through a register
    // went to the host code from the dispatcher, not to the leaf's copy.
    EXPECT_EQ(m->ctx().gpr[17], 1u);
    EXPECT_EQ(m->ctx().gpr[18], 100u);
    EXPECT_EQ(g_dispatches, (std::vector<u32>{0x08804000, leaf, after_leaf, kGuestExit}));
}

TEST_F(UnitBehaviourTest, TrapsAndUnloweredWordsStopTheRunWithThePartsTexts) {
    auto m = load("aot_traps");
    GuestMemory& memory = m->runtime().memory();
    struct Case {
        u32 table_slot;
        const char* detail;
    };
    for (const Case& c : {Case{0x08804008, "guest break trap"}, Case{0x0880400C, "vfpu1 not lowered yet"},
                          Case{0x08804010, "vfpu4 not lowered yet"}}) {
        const u32 at = memory.load32(c.table_slot);
        m->ctx().pc = at;
        m->run(at);
        EXPECT_EQ(m->runtime().stop_reason(),
                  "Unsupported Allegrex instruction " + hex32(memory.load32(at)) + " at " + hex32(at) + ": " + c.detail);
        EXPECT_EQ(m->ctx().pc, at);
    }
    const u32 overflow = memory.load32(0x08804014);
    m->run(overflow);
    const u32 sub_at = overflow + 3 * 4;  // after three one-word li
    EXPECT_EQ(m->runtime().stop_reason(),
              "Allegrex arithmetic overflow for " + hex32(memory.load32(sub_at)) + " at " + hex32(sub_at));
    EXPECT_EQ(m->ctx().gpr[11], 0x55u);  // the destination is not written
}

// Translated code keeps registers in host locals; a guest memory error that
// unwinds through it still finds in the context everything written before
// the faulting load.
TEST_F(UnitBehaviourTest, AGuestMemoryErrorFindsTheContextComplete) {
    auto m = load("aot_traps");
    const u32 fault = m->runtime().memory().load32(0x08804018);
    EXPECT_THROW(m->runtime().run(fault, kMaxDispatches), Error);
    EXPECT_EQ(m->ctx().gpr[12], 0x1234u);
    EXPECT_EQ(m->ctx().gpr[13], 0x1235u);
    EXPECT_EQ(m->ctx().gpr[14], 0u);
}

TEST_F(UnitBehaviourTest, JalrWithRd0LinksNothingUnlikeTheInterpreter) {
    const GuestFixture& f = fixture("aot_jalr_rd0");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    translated.run(image.entry());
    interpreted.run(image.entry());
    EXPECT_EQ(translated.runtime().stop_reason(), "guest exited");
    EXPECT_EQ(interpreted.runtime().stop_reason(), "guest exited");
    const u32 jalr_at = image.entry() + 3 * 4;
    EXPECT_EQ(translated.ctx().gpr[31], 0u);
    EXPECT_EQ(interpreted.ctx().gpr[31], jalr_at + 8);
    AllegrexContext t = translated.ctx();
    t.gpr[31] = interpreted.ctx().gpr[31];
    EXPECT_TRUE(same_context(t, interpreted.ctx()));
}

// A host function registered over a guest function, as game hooks are: it
// notes its caller and runs the translated code it replaced.
struct HookedCall {
    u32 pc;
    u32 ra;
};
std::vector<HookedCall> g_hooked;
RecompiledFunction g_leaf_code = nullptr;
RecompiledFunction g_body_code = nullptr;
void note_and_run(RecompiledFunction previous, Runtime& rt, AllegrexContext& ctx) {
    g_hooked.push_back({ctx.pc, ctx.gpr[31]});
    previous(rt, ctx);
}
void hooked_leaf(Runtime& rt, AllegrexContext& ctx) { note_and_run(g_leaf_code, rt, ctx); }
void hooked_body(Runtime& rt, AllegrexContext& ctx) { note_and_run(g_body_code, rt, ctx); }

TEST_F(UnitBehaviourTest, AHookSeesCallsFromItsOwnUnitAsFromAnother) {
    for (const ChainMode mode : {ChainMode::chained, ChainMode::no_chain, ChainMode::shallow}) {
        SCOPED_TRACE(chain_mode_name(mode));
        apply_chain_mode(mode);
        auto m = load("aot_hooked_calls");
        GuestMemory& memory = m->runtime().memory();
        const u32 leaf = memory.load32(0x08804008);
        const u32 body = memory.load32(0x0880400C);
        const u32 after_near_leaf = memory.load32(0x08804010);
        const u32 after_far_leaf = memory.load32(0x08804014);
        g_leaf_code = m->runtime().function_at(leaf);
        g_body_code = m->runtime().function_at(body);
        ASSERT_NE(g_leaf_code, nullptr);
        ASSERT_NE(g_body_code, nullptr);
        m->runtime().register_function(leaf, hooked_leaf, "zorvik_test_leaf");
        m->runtime().register_function(body, hooked_body, "zorvik_test_body");
        g_hooked.clear();
        m->run(0x08804000);
        EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
        // Every call reached its hook once and the replaced code once.
        ASSERT_EQ(g_hooked.size(), 4u);
        EXPECT_EQ(g_hooked[0].pc, leaf);
        EXPECT_EQ(g_hooked[0].ra, after_near_leaf);
        EXPECT_EQ(g_hooked[1].pc, body);
        EXPECT_EQ(g_hooked[2].pc, leaf);
        EXPECT_EQ(g_hooked[2].ra, after_far_leaf);
        EXPECT_EQ(g_hooked[3].pc, body);
        EXPECT_EQ(m->ctx().gpr[16], 2u);
        EXPECT_EQ(m->ctx().gpr[17], 6u);
    }
    apply_chain_mode(ChainMode::chained);
}

// Where each starvation boundary and each observed chained call was met.
std::vector<u32> g_boundary_pcs;
std::vector<u32> g_observed_pcs;
void note_boundary(Runtime&, AllegrexContext& ctx) { g_boundary_pcs.push_back(ctx.pc); }
void note_chained_call(Runtime&, AllegrexContext&, u32 pc, u32) { g_observed_pcs.push_back(pc); }

// Runs the program on both machines, each after `prepare`, with an observer
// of chained calls on the translated one when asked; checks that both end
// alike and returns each machine's count of hooked calls.
std::vector<std::size_t> run_both_alike(GuestMachine& translated, GuestMachine& interpreted, const Elf32Image& image,
                                        const std::function<void(GuestMachine&)>& prepare, bool observe) {
    std::vector<std::size_t> hooked_calls;
    g_observed_pcs.clear();
    for (GuestMachine* m : {&translated, &interpreted}) {
        prepare(*m);
        if (observe && m == &translated) set_runtime_pre_chained_call_hook(note_chained_call);
        g_hooked.clear();
        m->run(image.entry());
        set_runtime_pre_chained_call_hook(nullptr);
        hooked_calls.push_back(g_hooked.size());
    }
    EXPECT_EQ(translated.runtime().stop_reason(), "guest exited");
    EXPECT_EQ(interpreted.runtime().stop_reason(), "guest exited");
    EXPECT_TRUE(same_context(translated.ctx(), interpreted.ctx()));
    EXPECT_TRUE(same_ram(translated.runtime().memory(), interpreted.runtime().memory()));
    return hooked_calls;
}
std::size_t count_of(const std::vector<u32>& pcs, u32 pc) {
    return static_cast<std::size_t>(std::count(pcs.begin(), pcs.end(), pc));
}

// A caller that runs a copy of its callee from another unit in place of
// the call still counts the call's work and lets observers see it, exactly
// as the call of a callee it does not copy.
TEST_F(UnitBehaviourTest, CopiedCalleesOfAnotherUnitCountAsTheCallsTheyReplace) {
    struct Case {
        u64 interval;
        std::size_t at_copy;
        std::size_t at_plain;
    };
    // 50 calls of each loop, one unit of work each: an interval of 50 is
    // reached at the last copied call, one of 51 at the first plain one.
    for (const Case c : {Case{1, 50, 50}, Case{2, 25, 25}, Case{50, 1, 1}, Case{51, 0, 1}}) {
        const u64 interval = c.interval;
        SCOPED_TRACE(interval);
        auto m = load("aot_cross_unit_calls");
        const u32 after_copy = m->runtime().memory().load32(0x08804010);
        const u32 after_plain = m->runtime().memory().load32(0x08804014);
        g_boundary_pcs.clear();
        set_runtime_starvation_hook(note_boundary, interval);
        m->run(0x08804000);
        set_runtime_starvation_hook(nullptr, 0);
        EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
        EXPECT_EQ(m->ctx().gpr[18], 1u);
        EXPECT_EQ(count_of(g_boundary_pcs, after_copy), c.at_copy);
        EXPECT_EQ(count_of(g_boundary_pcs, after_plain), c.at_plain);
    }
    auto m = load("aot_cross_unit_calls");
    const u32 far_leaf = m->runtime().memory().load32(0x08804008);
    const u32 far_branchy = m->runtime().memory().load32(0x0880400C);
    g_observed_pcs.clear();
    set_runtime_pre_chained_call_hook(note_chained_call);
    m->run(0x08804000);
    set_runtime_pre_chained_call_hook(nullptr);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_EQ(count_of(g_observed_pcs, far_leaf), 50u);
    EXPECT_EQ(count_of(g_observed_pcs, far_branchy), 50u);
    // The calls through the table too.
    for (const u32 slot : {0x08804018u, 0x0880401Cu, 0x08804020u}) {
        EXPECT_EQ(count_of(g_observed_pcs, m->runtime().memory().load32(slot)), 1u);
    }
}

// A call through a register into a unit that holds host code reaches that
// code (from the dispatcher), with the link the guest made.
TEST_F(UnitBehaviourTest, ACallThroughATableReachesAHookOverItsTarget) {
    auto m = load("aot_cross_unit_calls");
    GuestMemory& memory = m->runtime().memory();
    const u32 hookable = memory.load32(0x08804020);
    g_leaf_code = m->runtime().function_at(hookable);
    ASSERT_NE(g_leaf_code, nullptr);
    m->runtime().register_function(hookable, hooked_leaf, "zorvik_test_hookable");
    g_hooked.clear();
    m->run(0x08804000);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0].pc, hookable);
    EXPECT_EQ(g_hooked[0].ra, memory.load32(0x08804024));
    // 58 + 511 + 20: each callee saw the registers its caller wrote.
    EXPECT_EQ(m->ctx().gpr[21], 589u);
}

// Calls by JAL whose link the call itself writes (into another unit, into
// another part) reach host code over the callee with the link the guest
// made, every one of them, and observers see them all; the results stay
// the interpreter's, also with the work accounting reaching boundaries.
TEST_F(UnitBehaviourTest, CallsThatWriteTheirLinkInTheCallMatchTheInterpreter) {
    // The interpreter's runs keep images of their own: load() replaces image_.
    std::vector<std::unique_ptr<Elf32Image>> images;
    const auto interpreted = [&] {
        const GuestFixture& f = fixture("aot_linked_calls");
        images.push_back(std::make_unique<Elf32Image>(Elf32Image::from_file(f.elf)));
        auto m = std::make_unique<GuestMachine>(*images.back(), nullptr);
        m->run(0x08804000);
        return m;
    };
    // 2 calls of each from code on the context, 2 (f_ra) and 1 (n_ra) in
    // each of 20 turns of the loop.
    constexpr std::size_t kFarCalls = 42;
    constexpr std::size_t kNearCalls = 22;
    for (const ChainMode mode : {ChainMode::chained, ChainMode::no_chain, ChainMode::shallow}) {
        SCOPED_TRACE(chain_mode_name(mode));
        apply_chain_mode(mode);
        const auto reference = interpreted();
        ASSERT_EQ(reference->runtime().stop_reason(), "guest exited");
        auto m = load("aot_linked_calls");
        const u32 far = m->runtime().memory().load32(0x08804008);
        const u32 near = m->runtime().memory().load32(0x0880400C);
        g_leaf_code = m->runtime().function_at(far);
        g_body_code = m->runtime().function_at(near);
        ASSERT_NE(g_leaf_code, nullptr);
        ASSERT_NE(g_body_code, nullptr);
        m->runtime().register_function(far, hooked_leaf, "zorvik_test_far");
        m->runtime().register_function(near, hooked_body, "zorvik_test_near");
        g_hooked.clear();
        m->run(0x08804000);
        EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
        EXPECT_TRUE(same_context(m->ctx(), reference->ctx()));
        std::size_t far_calls = 0, near_calls = 0;
        for (const auto& h : g_hooked) {
            far_calls += h.pc == far;
            near_calls += h.pc == near;
            // The link is the word after the call's delay slot, a word of unit 0.
            EXPECT_EQ(h.ra >> 14, 0x08804000u >> 14) << hex32(h.ra);
        }
        EXPECT_EQ(far_calls, kFarCalls);
        EXPECT_EQ(near_calls, kNearCalls);
    }
    apply_chain_mode(ChainMode::chained);
    const auto reference = interpreted();
    for (const u64 interval : {1u, 7u, 100u}) {
        SCOPED_TRACE(interval);
        auto m = load("aot_linked_calls");
        g_boundary_pcs.clear();
        set_runtime_starvation_hook(note_boundary, interval);
        m->run(0x08804000);
        set_runtime_starvation_hook(nullptr, 0);
        EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
        EXPECT_TRUE(same_context(m->ctx(), reference->ctx()));
        EXPECT_FALSE(g_boundary_pcs.empty());
    }
    auto m = load("aot_linked_calls");
    const u32 far = m->runtime().memory().load32(0x08804008);
    g_observed_pcs.clear();
    set_runtime_pre_chained_call_hook(note_chained_call);
    m->run(0x08804000);
    set_runtime_pre_chained_call_hook(nullptr);
    EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    EXPECT_TRUE(same_context(m->ctx(), reference->ctx()));
    EXPECT_EQ(count_of(g_observed_pcs, far), kFarCalls);
    EXPECT_EQ(count_of(g_observed_pcs, m->runtime().memory().load32(0x0880400C)), kNearCalls);
}

// Host code over the callee of calls between parts, doing its work.
void host_twice(Runtime&, AllegrexContext& ctx) {
    g_hooked.push_back({ctx.pc, ctx.gpr[31]});
    ctx.gpr[16] += 2 * ctx.gpr[4];
    ctx.gpr[8] = 0;
    ctx.pc = ctx.gpr[31];
}
void host_spare(Runtime&, AllegrexContext& ctx) { ctx.pc = ctx.gpr[31]; }
// The same over a short leaf, which loops copy and other code calls.
void host_leaf_add(Runtime&, AllegrexContext& ctx) {
    g_hooked.push_back({ctx.pc, ctx.gpr[31]});
    ctx.gpr[3] += ctx.gpr[4];
    ctx.gpr[5] += 1;
    ctx.pc = ctx.gpr[31];
}

// Calls by JAL between the parts of a unit (returning home, returning
// elsewhere, going on in another part, nested beyond the parts' limit; to
// short leaves that loops copy and other code calls, in the caller's part
// and in another) give the interpreter's results: plain, with host code
// over a callee (which sees every call), with host code elsewhere in the
// unit, and with an observer of chained calls.
TEST_F(UnitBehaviourTest, CallsBetweenPartsMatchTheInterpreterWithHostCodeAndObservers) {
    enum class With { nothing, hook_over_callee, hook_over_leaf, host_code_in_unit, observer };
    for (const With with :
         {With::nothing, With::hook_over_callee, With::hook_over_leaf, With::host_code_in_unit, With::observer}) {
        for (const ChainMode mode : {ChainMode::chained, ChainMode::no_chain, ChainMode::shallow}) {
            SCOPED_TRACE(std::string(chain_mode_name(mode)) + " with " + std::to_string(static_cast<int>(with)));
            apply_chain_mode(mode);
            const GuestFixture& f = fixture("aot_part_calls");
            const Elf32Image image = Elf32Image::from_file(f.elf);
            GuestMachine translated(image, f.units);
            GuestMachine interpreted(image, nullptr);
            const u32 twice = translated.runtime().memory().load32(0x08804008);
            const u32 spare = translated.runtime().memory().load32(0x0880400C);
            const u32 leaf = translated.runtime().memory().load32(0x08804010);
            const std::vector<std::size_t> hooked_calls = run_both_alike(
                translated, interpreted, image,
                [&](GuestMachine& m) {
                    if (with == With::hook_over_callee) m.runtime().register_function(twice, host_twice, "zorvik_test_twice");
                    if (with == With::hook_over_leaf) m.runtime().register_function(leaf, host_leaf_add, "zorvik_test_leaf");
                    if (with == With::host_code_in_unit) m.runtime().register_function(spare, host_spare, "zorvik_test_spare");
                },
                with == With::observer);
            const u32* r = translated.ctx().gpr;
            EXPECT_EQ(r[16], 440u);  // twice: 2 x (5 + 2 + 210 + 3)
            EXPECT_EQ(r[17], 1u);
            EXPECT_EQ(r[23], 1u);
            EXPECT_EQ(r[18], 20u);
            EXPECT_EQ(r[19], 2u);
            EXPECT_EQ(r[20], 11u);
            EXPECT_EQ(r[21], 60u);
            EXPECT_EQ(r[22], 60u);
            EXPECT_EQ(r[5], 172u);  // leaf_add: 2 + 150 without a loop, 20 from the loop
            EXPECT_EQ(r[6], 1u);
            EXPECT_EQ(r[7], 11u);
            // One from the other unit, one from code without a loop, 21 from
            // code with one; every call of the leaf.
            const std::size_t calls = with == With::hook_over_callee ? 23u : with == With::hook_over_leaf ? 172u : 0u;
            EXPECT_EQ(hooked_calls, (std::vector<std::size_t>{calls, calls}));
            if (with == With::observer && mode == ChainMode::chained) {
                // Observed, each callee's entry runs on in its caller's code,
                // one level deeper per call: a call that meets the depth
                // limit is made from the dispatcher, unobserved, and the
                // levels start over from there.
                EXPECT_GE(count_of(g_observed_pcs, twice), 20u);
                EXPECT_LE(count_of(g_observed_pcs, twice), 23u);
                EXPECT_GE(count_of(g_observed_pcs, leaf), 160u);
                EXPECT_LE(count_of(g_observed_pcs, leaf), 172u);
            }
        }
    }
    // With room for every level, the observer sees every call.
    apply_chain_mode(ChainMode::chained);
    setenv("KESTLE_CHAIN_DEPTH", "4096", 1);
    const GuestFixture& f = fixture("aot_part_calls");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    run_both_alike(translated, interpreted, image, [](GuestMachine&) {}, true);
    EXPECT_EQ(count_of(g_observed_pcs, translated.runtime().memory().load32(0x08804008)), 23u);
    EXPECT_EQ(count_of(g_observed_pcs, translated.runtime().memory().load32(0x08804010)), 172u);
    apply_chain_mode(ChainMode::chained);
}

// Host code over a leaf that calls through a table enter, doing its work.
void host_two(Runtime&, AllegrexContext& ctx) {
    g_hooked.push_back({ctx.pc, ctx.gpr[31]});
    ctx.gpr[2] = (ctx.gpr[4] << 3) - ctx.gpr[5] + 5;
    ctx.pc = ctx.gpr[31];
}

// Calls through a table into another unit at leaves' first words (which
// the callee's entry runs as one block), at a word inside a function, at a
// return's delay slot and at a leaf whose load takes the slow path give the
// interpreter's results: plain, with host code over one of the leaves
// (which sees every call) and with an observer of chained calls (which sees
// every call too).
TEST_F(UnitBehaviourTest, CallsThroughATableIntoFunctionStartsMatchTheInterpreter) {
    enum class With { nothing, hook_over_leaf, observer };
    for (const With with : {With::nothing, With::hook_over_leaf, With::observer}) {
        for (const ChainMode mode : {ChainMode::chained, ChainMode::no_chain, ChainMode::shallow}) {
            SCOPED_TRACE(std::string(chain_mode_name(mode)) + " with " + std::to_string(static_cast<int>(with)));
            apply_chain_mode(mode);
            const GuestFixture& f = fixture("aot_register_call_starts");
            const Elf32Image image = Elf32Image::from_file(f.elf);
            GuestMachine translated(image, f.units);
            GuestMachine interpreted(image, nullptr);
            const u32 f_two = translated.runtime().memory().load32(0x0880400C);
            const std::vector<std::size_t> hooked_calls = run_both_alike(
                translated, interpreted, image,
                [&](GuestMachine& m) {
                    if (with == With::hook_over_leaf) m.runtime().register_function(f_two, host_two, "zorvik_test_two");
                },
                with == With::observer);
            EXPECT_EQ(translated.ctx().gpr[3], 3100u);
            // Fifteen calls from the loop and the jump from unit 0.
            const std::size_t calls = with == With::hook_over_leaf ? 16u : 0u;
            EXPECT_EQ(hooked_calls, (std::vector<std::size_t>{calls, calls}));
            if (with == With::observer && mode == ChainMode::chained) {
                // Every call of the loop into the leaf (the jump is none).
                EXPECT_EQ(count_of(g_observed_pcs, f_two), 15u);
            }
        }
    }
    apply_chain_mode(ChainMode::chained);
}

}  // namespace
}  // namespace kestle::aot_test
