// Translated guest programs against the interpreter: every program of the
// interpreter's tests, the unit-form programs and thousands of random
// instruction sequences run both ways, with chained calls on, off and
// limited to depth 2, and must leave identical contexts and memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "aot_fixtures.h"
#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "tests/guest/programs/interp_workload.h"
#include "tools/aotgen/game_facts.h"
#include "tools/aotgen/guest_module.h"
#include "tools/aotgen/unit_layout.h"
#include "tools/aotgen/unit_writer.h"

namespace kestle::aot_test {
namespace {

struct RunParam {
    const GuestFixture* fixture;
    ChainMode mode;
};

std::vector<RunParam> runs_of(std::initializer_list<std::string> kinds) {
    std::vector<RunParam> out;
    for (const GuestFixture& f : kGuestFixtures) {
        for (const std::string& kind : kinds) {
            if (kind == f.kind) {
                for (const ChainMode mode : {ChainMode::chained, ChainMode::no_chain, ChainMode::shallow}) {
                    out.push_back({&f, mode});
                }
            }
        }
    }
    return out;
}

void PrintTo(const RunParam& p, std::ostream* out) { *out << p.fixture->name << " " << chain_mode_name(p.mode); }

std::string run_name(const ::testing::TestParamInfo<RunParam>& info) {
    return std::string(info.param.fixture->name) + "_" + chain_mode_name(info.param.mode);
}

// ---- The fixture programs ----------------------------------------------------

// The workload's parameter block; the other programs do not read it.
void set_program_inputs(GuestMemory& memory) {
    memory.store32(WL_PARAMS + 4 * WL_PARAM_CRC_BYTES, 4096);
    memory.store32(WL_PARAMS + 4 * WL_PARAM_MATRIX_ROUNDS, 3);
    memory.store32(WL_PARAMS + 4 * WL_PARAM_FIB, 15);
}

class ProgramTest : public ::testing::TestWithParam<RunParam> {};

TEST_P(ProgramTest, TranslatedMatchesInterpreter) {
    const RunParam& p = GetParam();
    apply_chain_mode(p.mode);
    const Elf32Image image = Elf32Image::from_file(p.fixture->elf);
    GuestMachine translated(image, p.fixture->units);
    GuestMachine interpreted(image, nullptr);
    for (GuestMachine* m : {&translated, &interpreted}) {
        set_program_inputs(m->runtime().memory());
        m->run(image.entry());
    }
    EXPECT_EQ(interpreted.runtime().stop_reason(), "guest exited");
    EXPECT_EQ(translated.runtime().stop_reason(), interpreted.runtime().stop_reason());
    EXPECT_TRUE(same_context(translated.ctx(), interpreted.ctx()));
    EXPECT_TRUE(same_ram(translated.runtime().memory(), interpreted.runtime().memory()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProgramTest, ::testing::ValuesIn(runs_of({"interpreter", "behaviour"})), run_name);

const GuestFixture& fixture_named(const std::string& name) {
    for (const GuestFixture& f : kGuestFixtures) {
        if (f.name == name) return f;
    }
    throw Error("no fixture " + name);
}

// ---- Entering at any word, inside loops too --------------------------------

class LoopEntriesTest : public ::testing::TestWithParam<ChainMode> {};

// Every word of a program of loops is an entry: in the middle of a loop
// body, at a delay slot inside a loop, at a loop's condition, inside a loop
// that calls a leaf. Entered there, translated code runs on from that word
// exactly as the interpreter does.
TEST_P(LoopEntriesTest, EveryWordIsAnEntryAsInTheInterpreter) {
    apply_chain_mode(GetParam());
    const GuestFixture& f = fixture_named("aot_loop_entries");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    const u32 begin = translated.runtime().memory().load32(image.entry() + 8);
    const u32 end = translated.runtime().memory().load32(image.entry() + 12);
    ASSERT_LT(begin, end);
    constexpr u32 kLoopScratch = 0x08B00000;
    const std::vector<u8> no_scratch(0x100, 0);
    for (u32 entry = begin; entry < end; entry += 4) {
        for (GuestMachine* m : {&translated, &interpreted}) {
            AllegrexContext& c = m->ctx();
            c = AllegrexContext{};
            c.eat_vfpu_prefixes();
            for (u32 i = 1; i < 32; ++i) c.gpr[i] = (i * 5 + entry / 4) % 7 + 1;
            c.gpr[10] = kLoopScratch + 0x40;  // t2
            c.gpr[16] = kLoopScratch;         // s0
            c.gpr[24] = 0x08800000;           // t8: the high half of the leaf's address, or the exit
            c.gpr[29] = 0x08BFFF00;
            c.gpr[31] = kGuestExit;
            c.fpr[0] = 0x3F800000;
            c.fpr[1] = 0x40000000;
            m->runtime().memory().copy_in(kLoopScratch, no_scratch);
            m->run(entry);
        }
        const std::string where = "entered at " + hex32(entry);
        ASSERT_EQ(interpreted.runtime().stop_reason(), "guest exited") << where;
        ASSERT_EQ(translated.runtime().stop_reason(), "guest exited") << where;
        ASSERT_TRUE(same_context(translated.ctx(), interpreted.ctx())) << where;
        ASSERT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(), kLoopScratch,
                                kLoopScratch + 0x100))
            << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LoopEntriesTest,
                         ::testing::Values(ChainMode::chained, ChainMode::no_chain, ChainMode::shallow),
                         [](const ::testing::TestParamInfo<ChainMode>& info) {
                             return std::string(chain_mode_name(info.param));
                         });

// ---- Every word of a unit of many parts ----------------------------------------

class PartBoundsTest : public ::testing::TestWithParam<ChainMode> {};

// A unit cut into many parts and a short one whose last part is short,
// entered at every word of their functions: the first and last words of
// each part, the words inside a function, the delay slots of its return.
// Each entry finds its part and runs on from that word as the interpreter
// does, to the return into the exit; once with the functions' words at gp
// in RAM and once in VRAM, where each access goes the slow way and on at
// the next word (at a part's last word too: a function of unit 1 is longer
// than a part and all accesses).
TEST_P(PartBoundsTest, EveryWordOfEveryPartIsAnEntryAsInTheInterpreter) {
    apply_chain_mode(GetParam());
    const GuestFixture& f = fixture_named("aot_part_bounds");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    GuestMemory& memory = translated.runtime().memory();
    const std::pair<u32, u32> ranges[] = {{memory.load32(0x08804008), memory.load32(0x0880400C)},
                                          {memory.load32(0x08804010), memory.load32(0x08804014)}};
    // The test means nothing unless the first range fills most of unit 0
    // and the second ends unit 1's code more than a part past its start.
    ASSERT_GE(ranges[0].second - ranges[0].first, 0x3F00u);
    ASSERT_GT(ranges[1].second - 0x08808000u, 4 * 256u);
    for (const u32 word : {0x09E00000u, GuestMemory::kVramBase + 0x100u}) {
        for (const auto& [begin, end] : ranges) {
            for (u32 entry = begin; entry < end; entry += 4) {
                for (GuestMachine* m : {&translated, &interpreted}) {
                    AllegrexContext& c = m->ctx();
                    c = AllegrexContext{};
                    c.eat_vfpu_prefixes();
                    for (u32 i = 1; i < 32; ++i) c.gpr[i] = i * 0x01000193u + entry;
                    c.gpr[28] = word;
                    c.gpr[29] = 0x09F00000;
                    c.gpr[31] = kGuestExit;
                    m->run(entry);
                }
                const std::string where = "entered at " + hex32(entry) + ", word at " + hex32(word);
                ASSERT_EQ(interpreted.runtime().stop_reason(), "guest exited") << where;
                ASSERT_EQ(translated.runtime().stop_reason(), "guest exited") << where;
                ASSERT_TRUE(same_context(translated.ctx(), interpreted.ctx())) << where;
                ASSERT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(), word,
                                        word + 0x800u))
                    << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PartBoundsTest,
                         ::testing::Values(ChainMode::chained, ChainMode::no_chain, ChainMode::shallow),
                         [](const ::testing::TestParamInfo<ChainMode>& info) {
                             return std::string(chain_mode_name(info.param));
                         });

// ---- Deep calls through a register, code loaded over code that ran ---------

const GuestFixture& calls_reload_fixture() { return fixture_named("aot_calls_reload"); }

class CallsAndReloadTest : public ::testing::TestWithParam<ChainMode> {};

// The main module translated (its overlay region interpreted, as an overlay
// without a library is) against the whole program interpreted: 3000 nested
// JALR calls inside one unit, 400 alternating between two units, and an
// overlay image run, another loaded over it and run, the first again. Both
// runs share the interpreter's decoded words, which must follow the images.
TEST_P(CallsAndReloadTest, TranslatedMatchesInterpreter) {
    apply_chain_mode(GetParam());
    const GuestFixture& f = calls_reload_fixture();
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    QuietStderr quiet;
    std::vector<u64> interpreted_instructions;
    for (GuestMachine* m : {&translated, &interpreted}) {
        const u64 before = interpreter_stats().instructions;
        m->runtime().run(image.entry(), kMaxDispatches);
        interpreted_instructions.push_back(interpreter_stats().instructions - before);
        EXPECT_EQ(m->runtime().stop_reason(), "guest exited");
    }
    const AllegrexContext& ctx = translated.ctx();
    EXPECT_EQ(ctx.gpr[16], 3000u);
    EXPECT_EQ(ctx.gpr[17], 120200u);
    EXPECT_EQ(ctx.gpr[18], 45u);
    EXPECT_NE(ctx.gpr[19], 45u);
    EXPECT_EQ(ctx.gpr[20], 28u);
    EXPECT_TRUE(same_context(translated.ctx(), interpreted.ctx()));
    EXPECT_TRUE(same_ram(translated.runtime().memory(), interpreted.runtime().memory()));
    // Only the overlay images ran in the interpreter of the translated run.
    EXPECT_GT(interpreted_instructions[0], 0u);
    EXPECT_LT(interpreted_instructions[0] * 20, interpreted_instructions[1]);
    // Later tests of the process make their runtimes uncounted.
    unsetenv("KESTLE_REPORT_DISPATCH_COUNT");
}

// Counted, calls through a register leave their inline path to the runtime's
// full call before they are made.
INSTANTIATE_TEST_SUITE_P(Modes, CallsAndReloadTest,
                         ::testing::Values(ChainMode::chained, ChainMode::no_chain, ChainMode::shallow,
                                           ChainMode::counted),
                         [](const ::testing::TestParamInfo<ChainMode>& info) {
                             return std::string(chain_mode_name(info.param));
                         });

// ---- Counted loops, their accesses anywhere ---------------------------------

// What a run from `entry` stopped for: the stop's reason, or the guest
// memory error it raised without the part that says where (translated code
// names the unit it stopped in).
std::string run_cause(GuestMachine& m, u32 entry) {
    try {
        m.run(entry);
    } catch (const Error& e) {
        const std::string what = e.what();
        return what.substr(0, what.find(" while executing"));
    }
    return m.runtime().stop_reason();
}

// Runs `entry` on both machines from a fresh context that `set` fills in,
// and expects the same stop, registers and RAM. A guest memory error leaves
// the pc where each way of running stopped; every register must still agree.
template <class SetRegisters>
void expect_same_run(GuestMachine& translated, GuestMachine& interpreted, u32 entry, SetRegisters&& set) {
    std::vector<std::string> causes;
    for (GuestMachine* m : {&translated, &interpreted}) {
        AllegrexContext& ctx = m->ctx();
        ctx = AllegrexContext{};
        ctx.eat_vfpu_prefixes();
        set(ctx.gpr);
        ctx.gpr[31] = kGuestExit;
        causes.push_back(run_cause(*m, entry));
    }
    const std::string& cause = causes[1];
    EXPECT_EQ(causes[0], cause);
    if (cause != "guest exited") translated.ctx().pc = interpreted.ctx().pc;
    EXPECT_TRUE(same_context(translated.ctx(), interpreted.ctx()));
    EXPECT_TRUE(same_ram(translated.runtime().memory(), interpreted.runtime().memory()));
}

// ---- Forward branches, entered at every word --------------------------------

class BranchFormsTest : public ::testing::TestWithParam<ChainMode> {};

// A run of forward branches over several parts, entered at every word: at
// each branch, at its delay slot (which runs that word and goes on after
// it, the branch not taken), at its target. Each branch tests a register
// that the word before wrote, most delay slots rewrite that register, some
// branches are likely ones, and accesses sit at the targets and in delay
// slots. Two sets of registers take the branches both ways; gp in RAM, in
// VRAM, where every access goes the slow way and on at the next word, and
// past RAM, where the first access raises a guest memory error.
TEST_P(BranchFormsTest, EveryWordIsAnEntryAsInTheInterpreter) {
    apply_chain_mode(GetParam());
    const GuestFixture& f = fixture_named("aot_branch_forms");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    const u32 begin = translated.runtime().memory().load32(0x08804008);
    const u32 end = translated.runtime().memory().load32(0x0880400C);
    // Several parts' worth of words.
    ASSERT_GT(end - begin, 4 * 2048u);
    const u32 past_ram = GuestMemory::kRamBase + kRamSize + 0x100u;
    for (const u32 word : {0x09E00000u, GuestMemory::kVramBase + 0x100u, past_ram}) {
        for (const u32 seed : {0x01000193u, 0x9E3779B9u}) {
            for (u32 entry = begin; entry < end; entry += 4) {
                std::vector<std::string> causes;
                for (GuestMachine* m : {&translated, &interpreted}) {
                    AllegrexContext& c = m->ctx();
                    c = AllegrexContext{};
                    c.eat_vfpu_prefixes();
                    for (u32 i = 1; i < 32; ++i) c.gpr[i] = i * seed + entry;
                    c.gpr[28] = word;
                    c.gpr[29] = 0x09F00000;
                    c.gpr[31] = kGuestExit;
                    if (word != past_ram) {
                        for (u32 a = word; a < word + 0x60u; a += 4) m->runtime().memory().store32(a, a * seed);
                    }
                    causes.push_back(run_cause(*m, entry));
                }
                const std::string where =
                    "entered at " + hex32(entry) + ", word at " + hex32(word) + ", seed " + hex32(seed);
                // Past RAM the first access raises a guest memory error,
                // with the registers written before it in the context.
                if (word != past_ram) {
                    ASSERT_EQ(causes[1], "guest exited") << where;
                }
                ASSERT_EQ(causes[0], causes[1]) << where;
                if (word == past_ram) translated.ctx().pc = interpreted.ctx().pc;
                ASSERT_TRUE(same_context(translated.ctx(), interpreted.ctx())) << where;
                if (word == past_ram) continue;
                ASSERT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(), word,
                                        word + 0x60u))
                    << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BranchFormsTest,
                         ::testing::Values(ChainMode::chained, ChainMode::no_chain, ChainMode::shallow),
                         [](const ::testing::TestParamInfo<ChainMode>& info) {
                             return std::string(chain_mode_name(info.param));
                         });

// Each loop of the program with bounds that keep its accesses in RAM, reach
// the last word of RAM, go one pass past it, start below it, pass through
// VRAM or a mirror, or wrap: translated code, which runs a copy without tests
// where the loop's head finds every access in RAM, stops where the
// interpreter stops, with the same registers and memory.
TEST(CountedLoopsTest, RunAsInTheInterpreterWhereverTheirAccessesGo) {
    apply_chain_mode(ChainMode::chained);
    const GuestFixture& f = fixture_named("aot_counted_loops");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    constexpr u32 kEnd = GuestMemory::kRamBase + kRamSize;
    struct Case {
        const char* name;
        u32 function;  // its slot in the program's table
        u32 a0, a1, a2, a3;
    };
    const Case cases[] = {
        {"bytes in RAM", 0, 0x08B00000, 0x08B00100, 0, 0},
        {"bytes to the end of RAM", 0, kEnd - 0x100, kEnd, 0, 0},
        {"bytes one past the end", 0, kEnd - 0x100, kEnd + 1, 0, 0},
        {"bytes from below RAM", 0, 0x07FFFFF0, 0x08000010, 0, 0},
        {"bytes in VRAM", 0, 0x04000000, 0x04000040, 0, 0},
        {"bytes wrapping", 0, kEnd - 0x10, kEnd - 0x100, 0, 0},
        {"words in RAM", 1, 0x08B00000, 0x08B01000, 64, 0},
        {"words to the last word", 1, 0x08B00000, kEnd - 0x10, 4, 0},
        {"words one store past", 1, 0x08B00000, kEnd - 0x10, 5, 0},
        {"no words", 1, 0x08B00000, 0x08B01000, 0, 0},
        {"words into a mirror", 1, 0x08B00000, 0x48B01000, 8, 0},
        {"halves in RAM", 2, 0x08B00000, 0x08B00100, 7, 0},
        {"halves one past the end", 2, kEnd - 0x100, kEnd, 7, 0},
        {"floats down in RAM", 3, 0x08B00100, 0, 0xFFFFFFFD, 0x3F800000},
        {"floats down below RAM", 3, 0x08000008, 0, 0xFFFFFFFD, 0x3F800000},
        {"floats once", 3, 0x08B00100, 0, 10, 0x3F800000},
        {"signed words in RAM", 4, 0x08B00008, 0x08B00100, 0, 0},
        {"signed words to the end", 4, kEnd - 0xF8, kEnd, 0, 0},
        {"signed words one past", 4, kEnd - 0xF8, kEnd + 8, 0, 0},
        {"signed words up to the top", 4, 0x7FFFFFF0, 0x7FFFFFFF, 0, 0},
        {"stepped words in RAM", 5, 0x08B00000, 0, 16, 0},
        {"stepped words to the last word", 5, kEnd - 0x48, 0, 16, 0},
        {"stepped words one past", 5, kEnd - 0x44, 0, 16, 0},
        {"a column in RAM", 6, 0x08B00000, 0x40, 16, 0},
        {"a column to the last word", 6, kEnd - 0x3C4, 0x40, 16, 0},
        {"a column one past", 6, kEnd - 0x3C0, 0x40, 16, 0},
        {"a column down below RAM", 6, 0x08000200, 0xFFFFFFC0, 16, 0},
        {"a column that stays", 6, kEnd - 4, 0, 16, 0},
    };
    QuietStderr quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 entry = translated.runtime().memory().load32(image.entry() + 8 + 4 * c.function);
        expect_same_run(translated, interpreted, entry, [&](u32* gpr) {
            gpr[4] = c.a0;
            gpr[5] = c.a1;
            gpr[6] = c.a2;
            gpr[7] = c.a3;
            gpr[29] = 0x08BFFF00;
        });
    }
}

// ---- Accesses of code without loops ------------------------------------------

// Code without loops works on the context and leaves every slow access to
// one shared call per part, which then goes on at the next word; most of
// them get there by a near jump to a nearby access's long one, forward or
// back, so every access of a run below may take another's jump. Its
// accesses of every width, with a base in RAM, at its last bytes, past
// them, below RAM, in VRAM and in the mirrors, and with every store taken
// the slow way (a write watch makes them so), and a leaf's entered at its
// start, where its code runs as one block: translated code stops where the
// interpreter stops, or goes on as it does, with the same registers and
// memory.
TEST(LoopFreeAccessesTest, RunAsInTheInterpreterWhereverTheyGo) {
    apply_chain_mode(ChainMode::chained);
    const GuestFixture& f = fixture_named("aot_loop_free_accesses");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    constexpr u32 kEnd = GuestMemory::kRamBase + kRamSize;
    struct Case {
        const char* name;
        u32 function;  // its slot in the program's table
        u32 a0, a1;
    };
    const Case cases[] = {
        {"in RAM", 0, 0x08B00010, 0x1234},
        {"up to the last word", 0, kEnd - 12, 0x80},
        {"halfwords in the last bytes, a byte past", 0, kEnd - 6, 0x7F},
        {"the last store past the end", 0, kEnd - 10, 0x11},
        {"a word past the end", 0, kEnd, 5},
        {"from just below RAM", 0, GuestMemory::kRamBase, 9},
        {"in VRAM", 0, GuestMemory::kVramBase + 0x40, 0xFF80},
        {"at the end of VRAM", 0, GuestMemory::kVramBase + GuestMemory::kVramSize - 12, 3},
        {"in the uncached mirror", 0, 0x48B00010, 0x8000},
        {"in the kernel mirror", 0, 0x88B00010, 0x7FFF},
        {"at address 0", 0, 0, 1},
        {"a branch taken in RAM", 1, 0x08B00010, 0},
        {"a branch not taken in RAM", 1, 0x08B00010, 1},
        {"a branch taken, its target past the end", 1, kEnd - 8, 0},
        {"a branch not taken, past the end", 1, kEnd - 4, 2},
        {"a branch in the mirror", 1, 0x48B00010, 1},
        {"the base rewritten, in RAM", 2, 0x08B00010, 0x40},
        {"the base rewritten, then moved past the end", 2, 0x08B00010, kEnd - 0x08B00014},
        {"the base rewritten, then moved to the last word", 2, 0x08B00010, kEnd - 4 - 0x08B00014},
        {"the base rewritten, then moved into VRAM", 2, 0x08B00010, GuestMemory::kVramBase - 0x08B00014},
        {"the base rewritten, then moved into the mirror", 2, 0x08B00010, 0x40000000},
        {"the base rewritten past the end", 2, kEnd - 4, 0},
        {"entered at the loads, in RAM", 3, 0x08B00010, 0},
        {"entered at the loads, the last word past the end", 3, kEnd - 8, 0},
        {"entered at the loads, in the mirror", 3, 0x88B00010, 0},
        {"entered at the loads, at address 0", 3, 0, 0},
        {"a leaf in RAM", 4, 0x08B00010, 0x4321},
        {"a leaf whose load is past the end", 4, kEnd - 4, 6},
        {"a leaf whose byte store is past the end", 4, kEnd - 8, 7},
        {"a leaf at address 0", 4, 0, 8},
        {"a leaf in VRAM", 4, GuestMemory::kVramBase + 0x80, 9},
        {"a fixed address after a store in RAM", 5, 0x08B00010, 0x10},
        {"a fixed address after a store past the end", 5, kEnd, 0x11},
    };
    QuietStderr quiet;
    for (const bool slow_stores : {false, true}) {
        // The watch is read where the memory is made; it watches a word no
        // case writes.
        if (slow_stores) setenv("KESTLE_WATCH_WRITE", "0x0BFFFFF0", 1);
        GuestMachine translated(image, f.units);
        GuestMachine interpreted(image, nullptr);
        if (slow_stores) unsetenv("KESTLE_WATCH_WRITE");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (slow_stores ? ", stores slow" : ""));
            const u32 entry = translated.runtime().memory().load32(image.entry() + 8 + 4 * c.function);
            expect_same_run(translated, interpreted, entry, [&](u32* gpr) {
                for (u32 i = 8; i < 26; ++i) gpr[i] = 0xA5A50000u + i;
                gpr[4] = c.a0;
                gpr[5] = c.a1;
                gpr[29] = 0x08BFFF00;
            });
            EXPECT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(),
                                    GuestMemory::kVramBase, GuestMemory::kVramBase + GuestMemory::kVramSize));
        }
    }
}

// ---- Parts as large as their accesses allow ---------------------------------

// The slow call of each part of code on the context finds an access's word
// and the slot to go on at by the access's index among the part's accesses.
// The program's unit 0 holds parts that end at the last access the index can
// name, parts of more words than that, and a function whose code is copied:
// this checks that the translation has them, from the code it writes.
TEST(PartAccessesTest, TheProgramHasPartsAtTheAccessLimitAndBeyondItsWords) {
    const GuestFixture& f = fixture_named("aot_part_accesses");
    const aotgen::GuestModule module = aotgen::read_executable(f.elf, aotgen::ExecutableOptions{});
    const std::vector<aotgen::UnitSpan> units = aotgen::split_into_units(module);
    const std::string text = aotgen::write_unit(module, units, units[0], aotgen::GameFacts{}).code.text();
    const std::regex table(R"(static constexpr u16 next\[\] = \{([0-9, ]*)\};)");
    std::size_t at_limit = 0;
    std::size_t longest = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), table); it != std::sregex_iterator(); ++it) {
        std::vector<u32> next;
        std::istringstream in(std::regex_replace((*it)[1].str(), std::regex(","), " "));
        for (u32 v; in >> v;) next.push_back(v);
        ASSERT_FALSE(next.empty());
        EXPECT_LE(next.size(), 256u);
        if (next.size() == 256) ++at_limit;
        longest = std::max<std::size_t>(longest, next.back() - next.front());
    }
    EXPECT_GE(at_limit, 2u);
    EXPECT_GT(longest, 512u);
    // The function that calls itself is entered at a copy of its words.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(case \d+: goto c\d+;)")));
}

// Entered at every word of its functions, with the bases in RAM (fast), in
// VRAM and in the mirror (every access slow), past the end of RAM (the first
// access faults) and with every store slow (a write watch), the program runs
// as in the interpreter: each slow access did its own word's access and went
// on at its own next word. The function that calls itself runs with its
// stack in RAM and in VRAM.
TEST(PartAccessesTest, EverySlowAccessOfALargePartGoesOnAsInTheInterpreter) {
    apply_chain_mode(ChainMode::chained);
    const GuestFixture& f = fixture_named("aot_part_accesses");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    constexpr u32 kEnd = GuestMemory::kRamBase + kRamSize;
    struct Case {
        const char* name;
        u32 loads, stores;  // a0, a1
        bool slow_stores;
    };
    const Case cases[] = {
        {"in RAM", 0x08B00000, 0x08B01000, false},
        {"in RAM, stores watched", 0x08B00000, 0x08B01000, true},
        {"in VRAM", GuestMemory::kVramBase + 0x100, GuestMemory::kVramBase + 0x1000, false},
        {"in the uncached mirror", 0x48B00000, 0x48B01000, false},
        {"loads past the end of RAM", kEnd - 4, 0x08B01000, false},
        {"stores past the end of RAM", 0x08B00000, kEnd - 2, false},
    };
    QuietStderr quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The watch is read where the memory is made; it watches a word no
        // case writes.
        if (c.slow_stores) setenv("KESTLE_WATCH_WRITE", "0x0BFFFFF0", 1);
        GuestMachine translated(image, f.units);
        GuestMachine interpreted(image, nullptr);
        if (c.slow_stores) unsetenv("KESTLE_WATCH_WRITE");
        GuestMemory& memory = translated.runtime().memory();
        const u32 begin = memory.load32(0x08804008);
        const u32 end = memory.load32(0x0880400C);
        const u32 recurse = memory.load32(0x08804010);
        const u32 recurse_end = memory.load32(0x08804014);
        ASSERT_GT(end - begin, 0x3000u);
        const u32 stored = c.stores & 0x1FFFFFFFu;
        const auto run_both = [&](u32 entry, u32 a0, u32 sp) {
            std::string causes[2];
            int i = 0;
            for (GuestMachine* m : {&translated, &interpreted}) {
                AllegrexContext& ctx = m->ctx();
                ctx = AllegrexContext{};
                ctx.eat_vfpu_prefixes();
                for (u32 r = 8; r < 26; ++r) ctx.gpr[r] = 0x5A5A0000u + r * 0x0101u + entry;
                ctx.gpr[4] = a0;
                ctx.gpr[5] = c.stores;
                ctx.gpr[29] = sp;
                ctx.gpr[31] = kGuestExit;
                causes[i++] = run_cause(*m, entry);
            }
            const std::string where = "entered at " + hex32(entry);
            ASSERT_EQ(causes[0], causes[1]) << where;
            if (causes[1] != "guest exited") translated.ctx().pc = interpreted.ctx().pc;
            ASSERT_TRUE(same_context(translated.ctx(), interpreted.ctx())) << where;
        };
        for (u32 entry = begin; entry < end; entry += 4) {
            // The function that calls itself, and the delay slot before it
            // that runs on into it, with a0 a base: far too deep.
            if (entry >= recurse - 4 && entry < recurse_end) continue;
            run_both(entry, c.loads, 0x09F00000);
            if (HasFatalFailure()) return;
            if (stored < GuestMemory::kRamBase || stored >= kEnd - 0x100) continue;
            ASSERT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(), stored,
                                    stored + 0x100))
                << "entered at " << hex32(entry);
        }
        for (const u32 sp : {0x09F00000u, GuestMemory::kVramBase + 0x10000u}) {
            for (const u32 depth : {0u, 1u, 5u}) {
                run_both(recurse, depth, sp);
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(),
                                GuestMemory::kVramBase, GuestMemory::kVramBase + 0x20000));
        EXPECT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(), 0x09EFFF00,
                                0x09F00000));
    }
}

// Calls by JAL into another unit and into another part whose delay slot
// loads past RAM, from code on the context and from a loop: the guest
// memory error finds the link written, as in the interpreter.
TEST(LinkedCallsTest, AGuestMemoryErrorInTheDelaySlotFindsTheLinkWritten) {
    apply_chain_mode(ChainMode::chained);
    const GuestFixture& f = fixture_named("aot_linked_calls");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    GuestMachine translated(image, f.units);
    GuestMachine interpreted(image, nullptr);
    constexpr u32 kEnd = GuestMemory::kRamBase + kRamSize;
    struct Case {
        const char* name;
        u32 function;  // its slot in the program's table
        u32 a0;
    };
    const Case cases[] = {
        {"in RAM", 2, 0x08B00010},
        {"the first load past the end", 2, kEnd},
        {"the second load past the end", 2, kEnd - 4},
        {"a loop in RAM", 3, 0x08B00010},
        {"a loop, its first load past the end", 3, kEnd},
        {"a loop, its last load past the end", 3, kEnd - 8},
    };
    QuietStderr quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 entry = translated.runtime().memory().load32(image.entry() + 8 + 4 * c.function);
        expect_same_run(translated, interpreted, entry, [&](u32* gpr) {
            for (u32 i = 8; i < 26; ++i) gpr[i] = 0xA5A50000u + i;
            gpr[4] = c.a0;
            gpr[29] = 0x08BFFF00;
        });
    }
}

// ---- Registers written back where a loop is entered --------------------------

// Loops whose calls go through a table, entered after code that changed
// registers the loops never write. Run from the start with the base of loop
// a's load in RAM, past RAM at the 25th turn and past RAM at once; then
// entered at every word of the loops with a fresh context: the callees, a
// guest memory error, every exit of the loops and the end of an entry call
// after 2048 register jumps find the context as the interpreter leaves it.
// Each chain mode makes the loops' calls go another way.
TEST(LoopEntryStoresTest, EveryExitOfTheLoopsFindsTheContextAsTheInterpreter) {
    const GuestFixture& f = fixture_named("aot_loop_entry_stores");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    constexpr u32 kBase = 0x08B80000;
    QuietStderr quiet;
    for (const ChainMode mode : {ChainMode::chained, ChainMode::no_chain, ChainMode::shallow, ChainMode::counted}) {
        SCOPED_TRACE(chain_mode_name(mode));
        apply_chain_mode(mode);
        GuestMachine translated(image, f.units);
        GuestMachine interpreted(image, nullptr);
        struct Case {
            const char* name;
            u32 base;  // the word at kBase: loop a's base of loads, 0 for the default
            u32 s0;    // where the run stopped: loop c's end, or the turn of the error
        };
        const Case cases[] = {
            {"in RAM", 0, 4},
            {"past RAM at the 25th turn", 0x0A100000, 16},
            {"past RAM at once", 0x0A300000, 40},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (GuestMachine* m : {&translated, &interpreted}) m->runtime().memory().store32(kBase, c.base);
            expect_same_run(translated, interpreted, image.entry(), [](u32*) {});
            EXPECT_EQ(interpreted.ctx().gpr[16], c.s0);
        }
        for (GuestMachine* m : {&translated, &interpreted}) m->runtime().memory().store32(kBase, 0);
        GuestMemory& memory = translated.runtime().memory();
        const u32 begin = memory.load32(0x08804008);
        const u32 end = memory.load32(0x0880400C);
        const u32 table = memory.load32(0x08804014);
        const u32 after_c = memory.load32(0x08804018);
        const u32 far_a = memory.load32(0x08804010);
        ASSERT_LT(begin, end);
        // Entered between the halves of an address made by LUI and ADDIU,
        // the register holds the high half.
        auto high_half = [](u32 address) { return (address + 0x8000) & 0xFFFF0000u; };
        for (u32 entry = begin; entry < end; entry += 4) {
            SCOPED_TRACE("entered at " + hex32(entry));
            const u32 word = memory.load32(entry);
            expect_same_run(translated, interpreted, entry, [&](u32* r) {
                for (u32 i = 1; i < 32; ++i) r[i] = i * 3 + entry / 4 % 5;
                r[8] = 0;                 // t0: the first element of the table
                r[16] = 6;                // s0: turns left
                r[19] = table;            // s3
                r[25] = far_a;            // t9: the callee
                r[20] = 0x08900000;       // s4
                r[24] = after_c;          // t8
                r[29] = 0x09F00000;       // sp
                if (word >> 16 == 0x2673) r[19] = high_half(table);
                if (word >> 16 == 0x2718) r[24] = high_half(after_c);
            });
        }
    }
    apply_chain_mode(ChainMode::chained);
}

// A host function over a callee of loop a sees, at every call, the
// registers that code before the loop set and the loop never writes.
std::vector<std::array<u32, 5>> g_entry_store_calls;
RecompiledFunction g_far_a_code = nullptr;
void hooked_far_a(Runtime& rt, AllegrexContext& ctx) {
    const u32* r = ctx.gpr;
    g_entry_store_calls.push_back({r[4], r[17], r[18], r[6], r[7]});
    g_far_a_code(rt, ctx);
}

TEST(LoopEntryStoresTest, AHookOnTheCalleeSeesTheRegistersSetBeforeTheLoop) {
    const GuestFixture& f = fixture_named("aot_loop_entry_stores");
    const Elf32Image image = Elf32Image::from_file(f.elf);
    for (const ChainMode mode : {ChainMode::chained, ChainMode::no_chain, ChainMode::shallow}) {
        SCOPED_TRACE(chain_mode_name(mode));
        apply_chain_mode(mode);
        GuestMachine translated(image, f.units);
        GuestMachine interpreted(image, nullptr);
        const u32 far_a = translated.runtime().memory().load32(0x08804010);
        g_far_a_code = translated.runtime().function_at(far_a);
        ASSERT_NE(g_far_a_code, nullptr);
        translated.runtime().register_function(far_a, hooked_far_a, "zorvik_test_far_a");
        g_entry_store_calls.clear();
        for (GuestMachine* m : {&translated, &interpreted}) m->run(image.entry());
        EXPECT_EQ(translated.runtime().stop_reason(), "guest exited");
        EXPECT_TRUE(same_context(translated.ctx(), interpreted.ctx()));
        EXPECT_TRUE(same_ram(translated.runtime().memory(), interpreted.runtime().memory()));
        // Loop a calls far_a at s0 = 40, 36, ..., 16; s2 counts far_c's calls
        // (at s0 = 38, 34, ...) before each.
        ASSERT_EQ(g_entry_store_calls.size(), 7u);
        for (u32 i = 0; i < 7; ++i) {
            const std::array<u32, 5> expected{40 - 4 * i, 0x1111, 0x2222 + i, 5, 0x77};
            EXPECT_EQ(g_entry_store_calls[i], expected) << "call " << i;
        }
    }
    apply_chain_mode(ChainMode::chained);
}

// ---- Random instruction sequences --------------------------------------------

constexpr u32 kCaseTable = 0x08A80000;
constexpr u32 kScratch = 0x08B00000;
constexpr u32 kScratchSize = 0x8100;
constexpr u32 kStackLow = 0x08BF0000;
constexpr u32 kStackTop = 0x08C00000;

// Values that sit on the edges of integer and float arithmetic.
constexpr u32 kAwkwardWords[] = {0x00000000, 0x00000001, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x0000FFFF,
                                 0xFFFF0000, 0x00008000, 0x12345678, 0x0000001F, 0x00000020, 0xFFFFFFFE};
constexpr u32 kAwkwardFloats[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x3FC00000, 0x40200000, 0xC0200000,
    0x40600000, 0x501502F9, 0xD01502F9, 0x4F32D05E, 0x4F000000, 0xCF000000, 0x7F800000, 0xFF800000,
    0x7FC00000, 0x7F800001, 0xFFC00001, 0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x3EAAAAAB, 0x40490FDB,
    0x477FE000, 0x477FF000, 0x33000000, 0xC2F60000, 0x3F7FFFFF, 0x4B000001};

class StateMaker {
public:
    explicit StateMaker(u32 seed) : rng_(seed) {}

    u32 word() { return static_cast<u32>(rng_()); }
    u32 gpr_value() {
        const u32 pick = word() % 4;
        if (pick == 0) return kAwkwardWords[word() % std::size(kAwkwardWords)];
        if (pick == 1) return word() % 64 - 32;
        return word();
    }
    u32 float_value() {
        if (word() % 3 == 0) return word();
        return kAwkwardFloats[word() % std::size(kAwkwardFloats)];
    }

    AllegrexContext context() {
        AllegrexContext c;
        for (u32 i = 1; i < 32; ++i) c.gpr[i] = gpr_value();
        c.gpr[23] = kScratch;
        c.gpr[29] = kStackTop;
        c.gpr[31] = kGuestExit;
        c.gpr[25] = 0;
        c.gpr[26] = 0;
        c.gpr[27] = 0;
        c.hi = word();
        c.lo = word();
        for (u32& f : c.fpr) f = float_value();
        c.fcr31 = (word() & 3u) | ((word() & 1u) << 23);
        for (u32 i = 0; i < 128; ++i) c.set_vfpu_data_bits(i, float_value());
        for (u32& v : c.vfpu_ctrl) v = word();
        c.vfpu_ctrl[3] &= 0x3Fu;
        if (word() % 3 != 0) {
            c.eat_vfpu_prefixes();
        } else {
            c.vfpu_ctrl[0] &= 0xFFFFFu;
            c.vfpu_ctrl[1] &= 0xFFFFFu;
            c.vfpu_ctrl[2] &= 0xFFFu;
        }
        return c;
    }

    std::vector<u8> scratch() {
        std::vector<u8> bytes(kScratchSize);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const u32 v = word() % 2 == 0 ? float_value() : word();
            std::memcpy(&bytes[i], &v, 4);
        }
        return bytes;
    }

private:
    std::mt19937 rng_;
};

class RandomProgramTest : public ::testing::TestWithParam<RunParam> {};

TEST_P(RandomProgramTest, EveryCaseMatchesInterpreter) {
    const RunParam& p = GetParam();
    apply_chain_mode(p.mode);
    const Elf32Image image = Elf32Image::from_file(p.fixture->elf);
    GuestMachine translated(image, p.fixture->units);
    GuestMachine interpreted(image, nullptr);
    GuestMemory& table = translated.runtime().memory();
    ASSERT_EQ(table.load32(kCaseTable), 0x524F5441u);
    const u32 cases = table.load32(kCaseTable + 4);
    ASSERT_GT(cases, 100u);

    QuietStderr quiet;
    StateMaker make(0xA07 + cases);
    const std::vector<u8> no_stack(kStackTop - kStackLow, 0);
    for (u32 c = 0; c < cases; ++c) {
        const u32 entry = table.load32(kCaseTable + 8 + 4 * c);
        const AllegrexContext start = make.context();
        const std::vector<u8> scratch = make.scratch();
        for (GuestMachine* m : {&translated, &interpreted}) {
            m->runtime().memory().copy_in(kScratch, scratch);
            m->runtime().memory().copy_in(kStackLow, no_stack);
            m->ctx() = start;
            m->run(entry);
        }
        const std::string where = "case " + std::to_string(c) + " at " + hex32(entry);
        ASSERT_EQ(interpreted.runtime().stop_reason(), "guest exited") << where;
        ASSERT_EQ(translated.runtime().stop_reason(), "guest exited") << where;
        ASSERT_TRUE(same_context(translated.ctx(), interpreted.ctx())) << where;
        ASSERT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(), kScratch,
                                kScratch + kScratchSize))
            << where;
        ASSERT_TRUE(same_memory(translated.runtime().memory(), interpreted.runtime().memory(), kStackLow, kStackTop))
            << where;
    }
    EXPECT_TRUE(same_ram(translated.runtime().memory(), interpreted.runtime().memory()));
}

INSTANTIATE_TEST_SUITE_P(Random, RandomProgramTest, ::testing::ValuesIn(runs_of({"random"})), run_name);

}  // namespace
}  // namespace kestle::aot_test
