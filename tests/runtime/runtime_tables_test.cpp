/*
 * Registers stub functions, units and fast paths with a Runtime, then checks the outcome both
 * through its public lookups and through RuntimeInspector's view of the tables. The fixture builds
 * a new Runtime for each of its tests, so no registrations carry over. The call counters are
 * globals, which the one test that reads them resets first. The construction test builds its own
 * runtimes, because the environment has to be set before the constructor runs.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/error.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/runtime_internals.h"

namespace kestle {
namespace {

// 32 MiB. Half of this is a size the constructor refuses, as the last test checks.
constexpr u32 kRam = 0x2000000;

int g_calls_a = 0;
int g_calls_b = 0;
int g_calls_fast = 0;

// Copies pc into gpr[2] so that a test can see which address the caller had set when the call
// began.
void fn_a(Runtime&, AllegrexContext& ctx) {
    ++g_calls_a;
    ctx.gpr[0] = 0xDEAD;  // the caller must restore r0
    ctx.gpr[2] = ctx.pc;
}
void fn_b(Runtime&, AllegrexContext&) { ++g_calls_b; }
void fn_fast(Runtime&, AllegrexContext&) { ++g_calls_fast; }
// The wrappers and entries are compared by pointer only; having two of each shows which
// registration a lookup returns.
void wrapper_one(Runtime&, AllegrexContext&) {}
void wrapper_two(Runtime&, AllegrexContext&) {}
void entry_one(Runtime&, AllegrexContext&, u16, GuestMemory::AotFastView&) {}
void entry_two(Runtime&, AllegrexContext&, u16, GuestMemory::AotFastView&) {}

class RuntimeTablesTest : public ::testing::Test {
protected:
    // Must be declared before inspect, which binds to *runtime when the members are initialised in
    // order.
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(kRam);
    RuntimeInspector inspect{*runtime};
};

TEST_F(RuntimeTablesTest, DirectTablesGrowAroundRegistrations) {
    struct Step {
        u32 address;
        u32 base;
        std::size_t length;
    };
    // Lengths count 4-byte slots, and each row builds on the table the rows before it left. For
    // 0x08C00000 the offset from 0x08700000 is 0x500000, slot 0x140000, which rounds up to
    // 0x180000 slots. For 0x09FFFFFC the slot is 0x63FFFF, the last one of 0x640000.
    const Step steps[] = {
        {0x08804000, 0x08800000, 0x40000},   // first: aligned down to 1 MiB
        {0x08700000, 0x08700000, 0x80000},   // below the base: slots inserted at the front
        {0x08C00000, 0x08700000, 0x180000},  // beyond the end: grown in whole steps
        {0x888FFFFC, 0x08700000, 0x180000},  // an alias inside the range: no growth
        {0x09FFFFFC, 0x08700000, 0x640000},
    };
    u64 count = 0;
    for (const Step& s : steps) {
        runtime->register_function(s.address, fn_a, "recomp_unit_recomp_unit_0001");
        ++count;
        SCOPED_TRACE(hex32(s.address));
        EXPECT_EQ(inspect.direct_base(), s.base);
        EXPECT_EQ(inspect.direct_length(), s.length);
        EXPECT_TRUE(inspect.tables_consistent());
    }
    EXPECT_EQ(runtime->function_count(), count);
    for (const Step& s : steps) {
        // Looked up only after all the growth, so this also proves that inserting slots at the
        // front moved the earlier functions along with their addresses.
        EXPECT_EQ(runtime->function_at(s.address), fn_a) << hex32(s.address);
        // Flipping the top bit turns 0x08804000 into its alias 0x88804000, and 0x888FFFFC back
        // into 0x088FFFFC.
        EXPECT_EQ(runtime->function_at(s.address ^ 0x80000000), fn_a) << hex32(s.address);
    }
    EXPECT_FALSE(runtime->has_function(0x08804004));
}

TEST_F(RuntimeTablesTest, MapOnlyRegistrationsAndAliases) {
    runtime->register_function(0x88804000, fn_a, "kernel_alias");
    // The alias reaches the function through the table, but names only its own key.
    EXPECT_EQ(runtime->function_at(0x08804000), fn_a);
    EXPECT_EQ(runtime->function_at(0xA8804000), fn_a);
    EXPECT_EQ(inspect.entry_name(0x08804000), std::nullopt);
    EXPECT_EQ(inspect.entry_name(0x88804000), "kernel_alias");

    // Below RAM or unaligned: only the exact key finds it.
    runtime->register_function(0x00001000, fn_b, "low");
    runtime->register_function(0x08804002, fn_b, "odd");
    EXPECT_EQ(runtime->function_at(0x00001000), fn_b);
    EXPECT_EQ(runtime->function_at(0x08804002), fn_b);
    // Masking would give 0x00001000, but that function has no table slot, and the map knows only
    // the key it was registered under.
    EXPECT_EQ(runtime->function_at(0x80001000), nullptr);
    EXPECT_EQ(runtime->function_at(0x88804002), nullptr);
    // Still a single 1 MiB step: neither the low nor the odd address made the table grow.
    EXPECT_EQ(inspect.direct_length(), 0x40000u);

    // The same address twice keeps the later function and name.
    runtime->register_function(0x88804000, fn_b, "second");
    EXPECT_EQ(runtime->function_at(0x08804000), fn_b);
    EXPECT_EQ(inspect.entry_name(0x88804000), "second");
    // The keys are 0x88804000, 0x00001000 and 0x08804002; replacing the first did not count again.
    EXPECT_EQ(runtime->function_count(), 3u);
}

TEST_F(RuntimeTablesTest, NullFunctionIsRejectedAndChangesNothing) {
    try {
        runtime->register_function(0x08804000, nullptr, "recomp_unit_x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Attempted to register a null recompiled function");
    }
    // Both remain zero, so the null is refused before an entry is stored or the table grows.
    EXPECT_EQ(runtime->function_count(), 0u);
    EXPECT_EQ(inspect.direct_length(), 0u);
}

TEST_F(RuntimeTablesTest, OnlyTranslatedCodeIsChainable) {
    // The name must begin with "recomp_unit_", matching case and including the last underscore.
    // The bare prefix is enough.
    const std::pair<const char*, bool> cases[] = {
        {"recomp_unit_", true},        {"recomp_unit_recomp_unit_0042", true},
        {"recomp_unit", false},        {"Recomp_unit_x", false},
        {"ThreadManForUser::0x293B45B8", false}, {"", false},
    };
    u32 address = 0x08804000;
    for (const auto& [name, chainable] : cases) {
        runtime->register_function(address, fn_a, name);
        // The name decides only the chainable slot; function_at below finds the function in every
        // case.
        EXPECT_EQ(inspect.chainable_at(address) != nullptr, chainable) << '"' << name << '"';
        EXPECT_EQ(runtime->function_at(address), fn_a);
        address += 4;
    }
    // Re-registering translated code as a hook clears its chainable slot.
    runtime->register_function(0x08804000, fn_b, "game_hook");
    EXPECT_EQ(inspect.chainable_at(0x08804000), nullptr);
    EXPECT_TRUE(inspect.tables_consistent());
}

TEST_F(RuntimeTablesTest, UnitGeometryAndOverrides) {
    // The first accepted unit fixes the geometry: masked start 0x08808000 less 1 * 0x4000 puts
    // unit 0 at 0x08804000.
    runtime->register_generated_unit(1, 0x88808000, 0x4000, wrapper_one, entry_one);
    EXPECT_EQ(inspect.unit_base(), 0x08804000u);
    EXPECT_EQ(inspect.unit_size(), 0x4000u);
    EXPECT_EQ(inspect.unit_at(0x08804000), nullptr);  // unit 0 has no wrapper yet
    EXPECT_EQ(inspect.unit_at(0x08808000), wrapper_one);
    // Masks to 0x0880BFFF, which is 0x7FFF past the base, and 0x7FFF / 0x4000 is unit 1.
    EXPECT_EQ(inspect.unit_at(0x4880BFFF), wrapper_one);  // any address of the range
    EXPECT_EQ(inspect.unit_at(0x0880C000), nullptr);
    EXPECT_EQ(inspect.unit_at(0x08800000), nullptr);
    EXPECT_EQ(inspect.unit_at(0x08804000 + 512 * 0x4000), nullptr);

    // Ignored registrations leave everything as it was.
    runtime->register_generated_unit(512, 0x08804000 + 512 * 0x4000, 0x4000, wrapper_two, entry_two);
    // With this base unit 2 would start at 0x0880C000, so 0x08810000 does not fit it. Units still
    // stay enabled below, which shows that a zero size or a null wrapper drops the call before it
    // can count as a geometry conflict.
    runtime->register_generated_unit(2, 0x08810000, 0, wrapper_two, entry_two);
    runtime->register_generated_unit(2, 0x08810000, 0x4000, nullptr, entry_two);
    runtime->register_generated_unit(3, 0x00004000, 0x4000, wrapper_two, entry_two);
    EXPECT_EQ(inspect.unit_at(0x08810000), nullptr);
    EXPECT_TRUE(inspect.units_enabled());

    // A hook inside unit 3 overrides the whole unit, now and later.
    runtime->register_function(0x08810100, fn_b, "game_hook");
    // 0x08810100 is 0xC100 past the base, and 0xC100 / 0x4000 is 3. The mark is set although unit
    // 3 has no wrapper yet.
    EXPECT_TRUE(inspect.unit_overridden(3));
    runtime->register_generated_unit(3, 0x08810000, 0x4000, wrapper_two, entry_two);
    EXPECT_EQ(inspect.unit_at(0x08810000), nullptr);
    // The entry is stored even for an overridden unit; only the wrapper lookup is withheld.
    EXPECT_EQ(inspect.unit_entry(3), entry_two);
    runtime->register_function(0x08810200, fn_a, "recomp_unit_recomp_unit_0003");
    EXPECT_FALSE(inspect.unit_overridden(2));
    runtime->unregister_functions(0x08810000, 0x08814000);
    EXPECT_TRUE(inspect.unit_overridden(3));  // never undone

    // A conflicting geometry disables units for good.
    runtime->register_generated_unit(2, 0x08808000, 0x2000, wrapper_two, entry_two);
    // Unit 2 at 0x08808000 with size 0x2000 still gives base 0x08804000, so the size alone is the
    // conflict.
    EXPECT_FALSE(inspect.units_enabled());
    EXPECT_EQ(inspect.unit_at(0x08808000), nullptr);
    runtime->register_generated_unit(1, 0x08808000, 0x4000, wrapper_one, entry_one);
    EXPECT_EQ(inspect.unit_at(0x08808000), nullptr);
}

TEST_F(RuntimeTablesTest, UnregisterEmptiesSlotsInTheRange) {
    runtime->register_function(0x08804000, fn_a, "recomp_unit_a");
    runtime->register_function(0x08804004, fn_a, "recomp_unit_b");
    runtime->register_function(0x88804008, fn_a, "recomp_unit_c");
    runtime->register_function(0x08804006, fn_b, "odd");
    runtime->register_function(0x08805000, fn_b, "outside");

    runtime->unregister_functions(0x08804004, 0x08804004);  // empty range
    runtime->unregister_functions(0x08804010, 0x08804000);  // reversed range
    EXPECT_EQ(runtime->function_count(), 5u);

    // The end is exclusive: this removes keys 0x08804004 and 0x08804006 and leaves 0x08804000
    // alone.
    runtime->unregister_functions(0x08804004, 0x08804008);
    EXPECT_EQ(runtime->function_at(0x08804000), fn_a);
    EXPECT_EQ(runtime->function_at(0x08804004), nullptr);
    EXPECT_EQ(runtime->function_at(0x08804006), nullptr);
    // An unaligned key never owned a slot, so its word's neighbour keeps its function.
    EXPECT_EQ(runtime->function_at(0x88804008), fn_a);
    EXPECT_EQ(runtime->function_count(), 3u);

    // Keys are raw addresses: the range must hold the alias as registered.
    runtime->unregister_functions(0x08804008, 0x0880400C);
    EXPECT_EQ(runtime->function_at(0x08804008), fn_a);
    runtime->unregister_functions(0x88804008, 0x8880400C);
    EXPECT_EQ(runtime->function_at(0x08804008), nullptr);
    // Fails if a chainable slot outlived its direct slot, since translated code could then still
    // be reached after it was unregistered.
    EXPECT_TRUE(inspect.tables_consistent());
}

TEST_F(RuntimeTablesTest, AnUnregisteredWordInTheTablesIgnoresAliasesInTheMap) {
    runtime->register_function(0x88804004, fn_a, "recomp_unit_alias");
    runtime->register_function(0x08804004, fn_a, "recomp_unit_plain");
    // Both keys map to the same slot, so removing the plain one empties it for the alias as well,
    // though the alias keeps its map entry.
    runtime->unregister_functions(0x08804004, 0x08804008);
    EXPECT_EQ(inspect.entry_name(0x88804004), "recomp_unit_alias");
    EXPECT_EQ(runtime->function_at(0x08804004), nullptr);
    // For an aligned address inside the table the empty slot is the final answer; the map is not
    // asked, even for the exact key.
    EXPECT_EQ(runtime->function_at(0x88804004), nullptr);
}

TEST_F(RuntimeTablesTest, NativeFastPathsAndIsolatedCalls) {
    g_calls_a = g_calls_b = g_calls_fast = 0;
    AllegrexContext ctx;
    try {
        // An alias of the address passed below, so pc counts as being at the function and not
        // elsewhere.
        ctx.pc = 0x88900000;
        runtime->invoke_native_fast_path(0x08900000, ctx);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Missing AOT function for native fast path 0x08900000");
    }

    runtime->register_function(0x08900000, fn_a, "recomp_unit_f");
    runtime->invoke_native_fast_path(0x88900000, ctx);
    EXPECT_EQ(g_calls_a, 1);
    // fn_a left 0xDEAD here, so zero shows that the invoker restored the register.
    EXPECT_EQ(ctx.gpr[0], 0u);

    // Registered under the alias and invoked under the plain address; the fast function then runs
    // in place of fn_a.
    runtime->register_native_fast_path(0x88900000, fn_fast);
    runtime->invoke_native_fast_path(0x08900000, ctx);
    EXPECT_EQ(g_calls_fast, 1);
    EXPECT_EQ(g_calls_a, 1);
    // Null removes the fast path and the call falls back to fn_a, whereas register_function throws
    // on null.
    runtime->register_native_fast_path(0x08900000, nullptr);
    runtime->invoke_native_fast_path(0x08900000, ctx);
    EXPECT_EQ(g_calls_a, 2);

    // A pc elsewhere runs only translated code found in the chainable table.
    runtime->register_function(0x08900010, fn_b, "hook");
    ctx.pc = 0x08900010;
    runtime->invoke_native_fast_path(0x08900000, ctx);
    EXPECT_EQ(g_calls_b, 0);
    // Nothing is registered at 0x08910000, and the call returns without running anything or
    // throwing.
    ctx.pc = 0x08900000 + 0x10000;
    runtime->invoke_native_fast_path(0x08900010, ctx);
    EXPECT_EQ(g_calls_a, 2);

    AllegrexContext other;
    EXPECT_FALSE(runtime->invoke_isolated_aot(0x08A00000, other));
    // A failed lookup leaves the context's pc untouched.
    EXPECT_EQ(other.pc, 0u);
    EXPECT_TRUE(runtime->invoke_isolated_aot(0x88900000, other));
    EXPECT_EQ(other.gpr[2], 0x88900000u);  // pc set unmasked before the call
    EXPECT_EQ(other.gpr[0], 0u);
    EXPECT_EQ(g_calls_a, 3);
}

TEST(RuntimeConstruction, RejectsBadRamSizesAndReadsChainDepth) {
    EXPECT_THROW(Runtime(0x1000000), Error);
    // The base follows the prefix, so "010" is octal 8. The largest depth taken is 4096; empty
    // text, trailing characters or a larger number give the default of 48.
    const std::pair<const char*, u32> cases[] = {
        {"", 48}, {"7", 7}, {"0x10", 16}, {"010", 8}, {"4096", 4096}, {"4097", 48}, {"12x", 48},
    };
    for (const auto& [text, depth] : cases) {
        setenv("KESTLE_CHAIN_DEPTH", text, 1);
        Runtime runtime(kRam);
        EXPECT_EQ(RuntimeInspector(runtime).max_chain_depth(), depth) << text;
    }
    // Being set is enough, even to an empty string, and it wins over the depth of 7.
    setenv("KESTLE_NO_CHAIN", "", 1);
    setenv("KESTLE_CHAIN_DEPTH", "7", 1);
    Runtime runtime(kRam);
    EXPECT_EQ(RuntimeInspector(runtime).max_chain_depth(), 0u);
    // The environment belongs to the whole process, so a variable left set would change runtimes
    // built later.
    unsetenv("KESTLE_NO_CHAIN");
    unsetenv("KESTLE_CHAIN_DEPTH");
}

}  // namespace
}  // namespace kestle
