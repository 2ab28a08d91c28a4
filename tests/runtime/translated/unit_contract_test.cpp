/*
 * Runs hand-written translated units directly and through the runtime's dispatcher, and checks
 * where control ends up. A wrapper takes only the runtime and the context and starts at ctx.pc,
 * while a unit's entry also takes a word index, counted from 1, that overrides pc when it names a
 * word. Leaving a unit means returning with pc at the next address, from which the dispatcher goes
 * on. The last tests check the helpers behind this scheme, which turn an address into such an
 * index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/translated/translated_unit.h"
#include "tests/runtime/translated/program_fixture.h"

namespace kestle {
namespace {

using UnitContractTest = ProgramTest;

const std::string kInvalidEntry = ": invalid internal function entry";

TEST_F(UnitContractTest, BadEntriesStopWithoutChangingTheContext) {
    struct Case {
        const char* what;
        UnitEntry entry;  // null: through the unit's wrapper
        RecompiledFunction wrapper;
        // One-based word number; with 0 the entry looks at pc instead.
        u16 index;
        u32 pc;
    };
    // The two index rows pass a pc that is valid in unit 0, so in the 4097 row only the index can
    // cause the stop. Unit 1 has 10 words, hence its first bad address is 0x08808000 + 10 * 4 =
    // 0x08808028.
    const Case cases[] = {
        {"unaligned pc", nullptr, recomp_unit_0000, 0, 0x08804002},
        {"pc just past unit 66's code", recomp_unit_0066_entry, nullptr, 0, 0x0890C1F0},
        {"index past unit 66's words", recomp_unit_0066_entry, nullptr, 125, 0x08804000},
        {"index past a full unit", recomp_unit_0000_entry, nullptr, 4097, 0x08804000},
        {"pc past a short unit's code", nullptr, recomp_unit_0001, 0, 0x08808028},
        {"pc below the unit", recomp_unit_0001_entry, nullptr, 0, 0x08804000},
        {"pc of another unit", nullptr, recomp_unit_0002, 0, 0x08808000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new runtime, or a stop left by the case before could satisfy the
        // checks below.
        make_runtime();
        ctx().pc = c.pc;
        // Distinct values, 0x1001 to 0x101F, make a lost or swapped register visible. The loop
        // skips register 0, which is fixed at zero on MIPS.
        for (u32 i = 1; i < 32; ++i) {
            ctx().gpr[i] = 0x1000 + i;
        }
        const AllegrexContext before = ctx();
        if (c.entry != nullptr) {
            GuestMemory::AotFastView view = runtime->memory().aot_fast_view();
            c.entry(*runtime, ctx(), c.index, view);
        } else {
            c.wrapper(*runtime, ctx());
        }
        EXPECT_TRUE(runtime->stopped());
        // The reason quotes ctx's pc even when the index is at fault: the 4097 row reports
        // 0x08804000.
        EXPECT_EQ(runtime->stop_reason(), "Unsupported Allegrex instruction 0x00000000 at " + hex32(c.pc) + kInvalidEntry);
        EXPECT_EQ(std::memcmp(&before, &ctx(), sizeof before), 0);
    }
}

// The dispatcher finds unit 0 by address range, so even an unaligned pc gets there. The unit, not
// the dispatcher, then words the stop, well before the limit of 10 dispatches.
TEST_F(UnitContractTest, DispatcherReachesAnInvalidWordThroughItsUnit) {
    runtime->run(0x08804002, 10);
    EXPECT_EQ(runtime->stop_reason(), "Unsupported Allegrex instruction 0x00000000 at 0x08804002" + kInvalidEntry);
    EXPECT_EQ(ctx().pc, 0x08804002u);
}

// Returning true tells the runtime that the hook has dealt with the instruction, so no stop
// follows.
bool resume_at_pc(Runtime&, AllegrexContext&, u32, u32) { return true; }

TEST_F(UnitContractTest, UnsupportedHookMayTakeABadEntryOver) {
    set_runtime_unsupported_hook(resume_at_pc);
    ctx().pc = 0x0890C1F0;
    recomp_unit_0066(*runtime, ctx());
    EXPECT_FALSE(runtime->stopped());
    EXPECT_EQ(ctx().pc, 0x0890C1F0u);
}

TEST_F(UnitContractTest, LastUnitGeometry) {
    GuestMemory::AotFastView view = runtime->memory().aot_fast_view();
    // Index 124 names the last word (a NOP): it runs and falls off the unit.
    ctx().pc = 0;
    // With pc at 0, outside the unit, only the index can select the word: 0x0890C000 + 123 * 4 =
    // 0x0890C1EC. Falling off then sets pc to the address after it.
    recomp_unit_0066_entry(*runtime, ctx(), 124, view);
    EXPECT_FALSE(runtime->stopped());
    EXPECT_EQ(ctx().pc, 0x0890C1F0u);
    EXPECT_EQ(kMainModuleEnd, 0x0890C1F0u);

    // Index 123 is the last stub's JR ra.
    ctx().gpr[31] = 0x08804100;
    // The target lies in unit 0, so the entry returns with pc there instead of jumping on itself.
    recomp_unit_0066_entry(*runtime, ctx(), 123, view);
    EXPECT_EQ(ctx().pc, 0x08804100u);

    // Falling off a full unit lands on the next unit's base.
    ctx().pc = 0x08804FF0;
    recomp_unit_0000(*runtime, ctx());
    EXPECT_EQ(ctx().pc, 0x08808000u);
    // pc is still 0x08808000 from the call above, outside unit 0. Index 50 wins over it and starts
    // at 0x08804000 + 49 * 4 = 0x088040C4.
    recomp_unit_0000_entry(*runtime, ctx(), 50, view);
    EXPECT_EQ(ctx().pc, 0x08808000u);
    ctx().pc = 0x0890BFFC;  // the second word of a stub, a NOP
    recomp_unit_0065(*runtime, ctx());
    EXPECT_EQ(ctx().pc, 0x0890C000u);
    EXPECT_FALSE(runtime->stopped());
}

// The rows probe both sides of each short unit's end, where registration by word and by range
// differ. The final count has one more function than the units hold because the fixture also
// registers kGuestExit.
TEST_F(UnitContractTest, EveryWordIsRegisteredUnderItsUnitName) {
    const RuntimeInspector inspector = inspect();
    EXPECT_EQ(inspector.unit_base(), 0x08804000u);
    EXPECT_EQ(inspector.unit_size(), 0x4000u);
    EXPECT_TRUE(inspector.units_enabled());
    struct Case {
        u32 address;
        const char* name;  // null: not registered
    };
    const Case cases[] = {
        {0x08804000, "recomp_unit_recomp_unit_0000"}, {0x08807FFC, "recomp_unit_recomp_unit_0000"},
        {0x08808024, "recomp_unit_recomp_unit_0001"}, {0x08808028, nullptr},
        {0x0880C000, "recomp_unit_recomp_unit_0002"}, {0x08908000, "recomp_unit_recomp_unit_0065"},
        {0x0890C1EC, "recomp_unit_recomp_unit_0066"}, {0x0890C1F0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.address));
        const auto name = inspector.entry_name(c.address);
        if (c.name == nullptr) {
            EXPECT_FALSE(name.has_value());
            EXPECT_FALSE(runtime->has_function(c.address));
        } else {
            ASSERT_TRUE(name.has_value());
            EXPECT_EQ(*name, c.name);
            // Words are registered with the wrapper, never the entry.
            EXPECT_NE(runtime->function_at(c.address), nullptr);
        }
    }
    EXPECT_EQ(runtime->function_at(0x08804000), recomp_unit_0000);
    EXPECT_EQ(runtime->function_at(0x0890C1EC), recomp_unit_0066);
    // A unit's whole range reaches its wrapper; the entry sorts out the words.
    EXPECT_EQ(inspector.unit_at(0x08808028), recomp_unit_0001);
    EXPECT_EQ(inspector.unit_entry(1), recomp_unit_0001_entry);
    // 4096 + 10 + 10 + 4096 + 124 words; the stubs replace words of their units.
    EXPECT_EQ(runtime->function_count(), 8336u + 1u);
}

TEST_F(UnitContractTest, RegisterJumpLimitHandsBackToTheDispatcher) {
    // Register 16 counts the rounds left and v0 the rounds done. After 2048 rounds 952 remain,
    // fewer than the limit, so one more dispatch of the loop is enough.
    ctx().gpr[16] = 3000;
    run_program(0x08804020);
    // Each round returns through JR ra: the 2048th ends the first call with
    // pc at its target, and a second dispatch finishes the loop.
    ASSERT_EQ(g_dispatches.size(), 3u);
    EXPECT_EQ(g_dispatches[0].pc, 0x08804020u);
    EXPECT_EQ(g_dispatches[1].pc, 0x08804028u);
    EXPECT_EQ(g_dispatches[1].v0, 2048u);
    EXPECT_EQ(g_dispatches[2].pc, kGuestExit);
    EXPECT_EQ(ctx().gpr[2], 3000u);
    EXPECT_EQ(ctx().gpr[16], 0u);
    EXPECT_EQ(ctx().gpr[31], 0x08804028u);
}

// 100000 rounds are far above the 2048 register jumps allowed in one call, so this passes only if
// branches within the unit don't count towards that limit.
TEST_F(UnitContractTest, BackwardBranchLoopStaysInOneCall) {
    ctx().gpr[17] = 100000;
    run_program(0x08804078);
    EXPECT_EQ(dispatch_pcs(), (std::vector<u32>{0x08804078, kGuestExit}));
    EXPECT_EQ(ctx().gpr[17], 0u);
}

TEST_F(UnitContractTest, RegisterJumpOutOfTheUnitSetsPc) {
    // addiu a0, a0, 1; jr ra: the jump leaves the unit, the entry returns.
    ctx().gpr[4] = 41;
    ctx().gpr[31] = 0x08808000;
    // One dispatch is allowed, so the run ends before unit 1, which is registered at the target,
    // can execute and alter the registers.
    runtime->run(0x08804000, 1);
    EXPECT_EQ(ctx().gpr[4], 42u);
    EXPECT_EQ(ctx().pc, 0x08808000u);
    EXPECT_EQ(runtime->stop_reason(), "Dispatch limit reached at 0x08808000");
}

TEST(TranslatedUnitHelpers, ReverseBits) {
    // In the second pair the last digit 8 (1000) becomes the first digit 1 (0001), and the 7
    // (0111) before it becomes E (1110).
    const std::pair<u32, u32> cases[] = {
        {0x00000001, 0x80000000}, {0x12345678, 0x1E6A2C48}, {0x00000000, 0x00000000},
        {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 0x00000001}, {0x0000FFFF, 0xFFFF0000},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(reverse_bits32(in), out) << hex32(in);
    }
    static_assert(reverse_bits32(0x00000001) == 0x80000000);
}

TEST(TranslatedUnitHelpers, DispatchTableAndEntryIndex) {
    constexpr auto table = unit_dispatch_table<124>();
    static_assert(table[0] == 1 && table[123] == 124);
    struct Case {
        u32 pc;
        u32 index;
    };
    // The index is (pc - base) / 4 + 1, so 0x0890C004 gives 2. Addresses that are unaligned or
    // outside the 124 words give 0, which no word uses.
    const Case cases[] = {
        {0x0890C000, 1}, {0x0890C1EC, 124}, {0x0890C1F0, 0}, {0x0890C002, 0}, {0x0890BFFC, 0}, {0x0890C004, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unit_entry_index_at(c.pc, 0x0890C000, 124 * 4, table.data()), c.index) << hex32(c.pc);
        // Translated code computes the element instead of reading it.
        EXPECT_EQ(unit_entry_index_at(c.pc, 0x0890C000, 124 * 4), c.index) << hex32(c.pc);
    }
    EXPECT_EQ(main_module_unit_base(66), 0x0890C000u);
    // Only the last unit is short, so the module ends 124 words after its base rather than a full
    // 0x4000 bytes.
    EXPECT_EQ(main_module_unit_base(kMainModuleUnits - 1) + 124 * 4, kMainModuleEnd);
}

}  // namespace
}  // namespace kestle
