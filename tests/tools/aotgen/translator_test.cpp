// The translator's pieces on modules built in memory: unit geometry and
// names, where fixed transfers land, the game's facts and the layout they
// need, overlay modules with their header and code hash, and the files a
// translation consists of.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "tools/aotgen/fnv1a.h"
#include "tools/aotgen/game_facts.h"
#include "tools/aotgen/guest_module.h"
#include "tools/aotgen/module_writer.h"
#include "tools/aotgen/unit_layout.h"
#include "tools/aotgen/unit_writer.h"

namespace kestle::aotgen {
namespace {

constexpr u32 kJrRa = 0x03E00008;

GuestModule executable_of(u32 words, u32 fill = 0) {
    GuestModule m;
    m.kind = ModuleKind::executable;
    m.source_name = "test.elf";
    m.unit_origin = 0x08804000;
    m.code_end = m.unit_origin + 4 * words;
    m.words.assign(words, fill);
    return m;
}

u32 jal(u32 target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFFu); }
u32 j(u32 target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFFu); }

TEST(UnitLayout, UnitsOf0x4000BytesFromTheOriginWithAShortLastOne) {
    const GuestModule m = executable_of(2 * 4096 + 124);
    const std::vector<UnitSpan> units = split_into_units(m);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[1].base, 0x08808000u);
    EXPECT_EQ(units[1].words, 4096u);
    EXPECT_EQ(units[2].base, 0x0880C000u);
    EXPECT_EQ(units[2].words, 124u);
    EXPECT_EQ(units[2].end(), 0x0880C1F0u);
    EXPECT_EQ(unit_number(7), "0007");
    EXPECT_EQ(unit_number(66), "0066");
}

TEST(UnitLayout, FixedTargetsAreSortedIntoTheirKinds) {
    GuestModule m = executable_of(2 * 4096 + 16);
    m.import_stubs = {0x0880C000};
    const std::vector<UnitSpan> units = split_into_units(m);
    struct Case {
        u32 address;
        TargetKind kind;
        u32 unit;
        u32 slot;
    };
    for (const Case& c : {Case{0x08804010, TargetKind::same_unit, 0, 4}, Case{0x0880800C, TargetKind::other_unit, 1, 3},
                          Case{0x0880C000, TargetKind::import_stub, 0, 0}, Case{0x0880C004, TargetKind::other_unit, 2, 1},
                          Case{0x0880C040, TargetKind::outside, 0, 0}, Case{0x09A5A5C0, TargetKind::outside, 0, 0},
                          Case{0x08800000, TargetKind::outside, 0, 0}}) {
        const TransferTarget t = classify_target(m, units, units[0], c.address);
        EXPECT_EQ(t.kind, c.kind) << std::hex << c.address;
        if (c.kind == TargetKind::same_unit || c.kind == TargetKind::other_unit) {
            EXPECT_EQ(t.unit, c.unit);
            EXPECT_EQ(t.slot, c.slot);
        }
    }
}

TEST(UnitNames, MainModuleAndOverlayLibraryForms) {
    GuestModule main = executable_of(4);
    const UnitNames a = unit_names(main, 66);
    EXPECT_EQ(a.wrapper, "recomp_unit_0066");
    EXPECT_EQ(a.entry, "recomp_unit_0066_entry");
    EXPECT_EQ(a.registration, "register_recomp_unit_66");
    EXPECT_EQ(a.registration_name, "recomp_unit_recomp_unit_0066");
    GuestModule overlay = main;
    overlay.kind = ModuleKind::overlay;
    overlay.library_name = "ardwick";
    EXPECT_EQ(unit_names(overlay, 0).registration_name, "recomp_unit_ardwick_unit_0000");
}

TEST(Translation, CrossUnitCallsNameTheTargetsEntryUnitIndexAndAddress) {
    GuestModule m = executable_of(4096 + 8);
    m.words[0] = jal(0x08808008);  // into unit 1, slot 2
    m.words[2] = j(0x08808000);
    m.words[4] = jal(0x08804100);  // same unit: a host jump
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    // Code without a loop makes the call out of line, to keep the site small:
    // the part's runtime, context and view go as one frame, made once.
    EXPECT_NE(text.find("if (!rt.invoke_chained_direct_linked<recomp_unit_0001_entry, 1, 3, 0x08808008u>(*chain_frame, "
                        "0x08804008u)) return 0u;"),
              std::string::npos);
    const std::string frame = "const kestle::Runtime::ChainFrame chain_frame_home{&rt, &ctx, &view};";
    const auto made = text.find(frame);
    ASSERT_NE(made, std::string::npos);
    EXPECT_EQ(text.find(frame, made + 1), std::string::npos);
    EXPECT_LT(made, text.find("switch (slot_index)", made));
    EXPECT_NE(
        text.find("(void)rt.invoke_chained_direct_outlined<recomp_unit_0001_entry, 1, 1, 0x08808000u>(ctx, &view);"),
        std::string::npos);
    EXPECT_NE(text.find("goto s64;"), std::string::npos);
    EXPECT_NE(text.find("rt.register_generated_unit(0, 0x08804000u, 0x4000u, recomp_unit_0000, recomp_unit_0000_entry);"),
              std::string::npos);

    TranslationSummary summary;
    const std::vector<GeneratedFile> files = translate_module(m, GameFacts{}, TranslationOptions{}, &summary);
    EXPECT_EQ(summary.units, 2u);
    EXPECT_EQ(summary.chained_instances, 2u);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "aot_shard_00.cpp");
    EXPECT_EQ(files[1].name, "aot_units.cpp");
    // Registered in unit order.
    const std::string& list = files[1].text;
    EXPECT_LT(list.find("register_recomp_unit_0,"), list.find("register_recomp_unit_1,"));
    EXPECT_EQ(generated_file_names(3), (std::vector<std::string>{"aot_shard_00.cpp", "aot_shard_01.cpp",
                                                                 "aot_shard_02.cpp", "aot_units.cpp"}));
}

TEST(Translation, ImportStubsAreLeftToTheDispatcher) {
    GuestModule m = executable_of(64);
    m.import_stubs = {0x08804080};
    m.words[0] = jal(0x08804080);
    m.words[1] = 0x24A50007;  // addiu a1, a1, 7 in the delay slot
    m.words[4] = j(0x08804080);
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    // ra, the delay slot, pc at the stub, back to the dispatcher: no chained
    // call. Code without a loop works on the context itself, so nothing is
    // left to write back.
    const auto link = text.find("r[31] = 0x08804008u;");
    const auto delay = text.find("r[5] = r[5] + 0x00000007u;", link);
    const auto stub = text.find("ctx.pc = 0x08804080u;", delay);
    ASSERT_NE(link, std::string::npos);
    ASSERT_NE(delay, std::string::npos);
    ASSERT_NE(stub, std::string::npos);
    EXPECT_TRUE(std::regex_search(text.substr(stub), std::regex("^ctx\\.pc = 0x08804080u;\\n *return 0u;")));
    EXPECT_EQ(text.find("invoke_chained"), std::string::npos);
}

// Code with a loop keeps guest registers in host copies: they are loaded
// once before the entry's switch (a function start loads its own first),
// only those read before they are written on some path from an entry, and
// a guest memory error writes back what was
// written before the access, and nothing when nothing was.
TEST(Translation, EntriesLoadOnlyLiveRegisters) {
    GuestModule m = executable_of(16);
    m.words[0] = 0x00851023;  // subu v0, a0, a1 (a sum would make the load one near a0)
    m.words[1] = 0x8C430004;  // lw v1, 4(v0)
    m.words[2] = 0x03E00008;  // jr ra
    m.words[3] = 0x00621021;  // addu v0, v1, v0 (delay slot)
    m.words[4] = 0x8C820000;  // lw v0, 0(a0)
    m.words[5] = 0x1440FFFE;  // bnez v0, back to the load: a loop
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    // A function start without a loop (slot 0) loads its own copies first;
    // the other entries, the start of the loop at slot 4 among them, load
    // what any of them needs.
    const auto starts = text.find("switch (slot_index) {");
    ASSERT_NE(starts, std::string::npos);
    EXPECT_NE(text.find("case 1: g4 = r[4]; g5 = r[5]; g31 = r[31]; goto s0;", starts), std::string::npos);
    const auto loads = text.find("g2 = r[2]; g3 = r[3]; g4 = r[4]; g31 = r[31];\n", starts);
    const auto cases = text.find("switch (slot_index) {", starts + 1);
    ASSERT_NE(loads, std::string::npos);
    EXPECT_LT(loads, cases);
    EXPECT_EQ(text.find("g6 = r[6]"), std::string::npos);
    for (const char* entry : {"case 2: goto s1;", "case 4: goto s3;", "case 5: goto s4;"}) {
        EXPECT_NE(text.find(entry, cases), std::string::npos) << entry;
    }
    EXPECT_EQ(text.find("case 1: goto s0;", cases), std::string::npos);
    // The write-back rides on the access's slow path; the part has no handler.
    EXPECT_NE(text.find("g3 = fast.aot_load32(g2 + 0x00000004u, [&]() __attribute__((always_inline)) { fast.write_back(r[2], g2); });"),
              std::string::npos);
    // Inside the loop too, where the copy written on the way round goes back.
    EXPECT_NE(text.find("g2 = fast.aot_load32(g4, [&]() __attribute__((always_inline)) { fast.write_back(r[2], g2); });"),
              std::string::npos);
    EXPECT_EQ(text.find("catch"), std::string::npos);
}

// Code without a loop runs once per entry: it reads and writes the context
// itself, so its entries load nothing and nothing is written back. Its
// accesses that go on with the next word leave their slow ways to one
// shared call, which finds the word and the next slot by the access's
// index among the part's accesses and resumes there through the switch. The copy of a delay slot inside its jump keeps a
// plain call of its own (its next word is the jump's target); the delay
// slot's own entry shares the call and falls through to the next word.
TEST(Translation, CodeWithoutLoopsWorksOnTheContext) {
    GuestModule m = executable_of(16);
    m.words[0] = 0x00851023;  // subu v0, a0, a1
    m.words[1] = 0x8C430004;  // lw v1, 4(v0)
    m.words[2] = 0xAC830008;  // sw v1, 8(a0)
    m.words[3] = 0x03E00008;  // jr ra
    m.words[4] = 0x8C82000C;  // lw v0, 12(a0) (delay slot)
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    EXPECT_NE(text.find("case 1: goto s0;"), std::string::npos);
    EXPECT_NE(text.find("r[2] = r[4] - r[5];"), std::string::npos);
    // The two tests share one long jump: the store's, which the load's near
    // jump reaches.
    EXPECT_NE(text.find("if (!({ fast.set_slow_slot<0u>(slow_slot); const u64 off = fast.aot_offset_at<2>(r, "
                        "0x00000004u); KESTLE_AOT_SLOW_UNLESS(off, fast.aot_load_bound(), slow_slot, \"jae "
                        ".Lkestle_slow_0000_0_2\", slow_access); r[3] = fast.aot_read_at<u32>(off); true; })) "
                        "goto slow_access;"),
              std::string::npos);
    EXPECT_NE(text.find("if (!({ fast.set_slow_slot<1u>(slow_slot); const u64 off = fast.aot_offset_at<4>(r, "
                        "0x00000008u); KESTLE_AOT_SLOW_UNLESS(off, fast.aot_store_bound(), slow_slot, "
                        "\".Lkestle_slow_0000_0_2:\\n\\tjae %l3\", slow_access); fast.aot_write_at<u32>(off, r[3]); "
                        "true; })) goto slow_access;"),
              std::string::npos);
    const auto shared = text.find("slow_access:");
    ASSERT_NE(shared, std::string::npos);
    EXPECT_NE(text.find("static constexpr u32 words[] = {0x8C430004u, 0xAC830008u, 0x8C82000Cu};", shared),
              std::string::npos);
    EXPECT_NE(text.find("static constexpr u16 next[] = {3, 4, 6};", shared), std::string::npos);
    EXPECT_NE(text.find("const u32 access = slow_slot & 0xFFu;", shared), std::string::npos);
    // The shared slow way is a jump to the unit's slow access, which goes
    // on at the next slot through the part's exit: the part keeps nothing
    // across a call, and a loop's slow accesses nest no calls.
    EXPECT_NE(text.find("return unit_0000_slow_access(rt, ctx, view, words[access] | u64{next[access]} << 32, jumps, "
                        "depth);",
                        shared),
              std::string::npos);
    const auto helper = text.find("u64 unit_0000_slow_access(kestle::Runtime& rt, kestle::AllegrexContext& ctx, "
                                  "kestle::GuestMemory::AotFastView& view, u64 access, u32 jumps, u32 depth) {");
    ASSERT_NE(helper, std::string::npos);
    EXPECT_NE(text.find("kestle::GuestMemory::AotPartView(view).aot_slow_access(ctx.gpr, static_cast<u32>(access));",
                        helper),
              std::string::npos);
    EXPECT_NE(text.find("const u32 slot_index = static_cast<u32>(access >> 32);\n    return unit_0000_leave(rt, ctx, "
                        "view, slot_index, jumps, depth);",
                        helper),
              std::string::npos);
    const auto delay = text.find("r[2] = fast.aot_load32(r[4] + 0x0000000Cu, plain);");
    ASSERT_NE(delay, std::string::npos);
    // Once in the part; the entry's function of the leaf at slot 0 has its own.
    const auto start = text.find("[[gnu::noinline]] u64 unit_0000_start_0(");
    ASSERT_NE(start, std::string::npos);
    ASSERT_LT(delay, start);
    const auto again = text.find("r[2] = fast.aot_load32(r[4] + 0x0000000Cu, plain);", delay + 1);
    EXPECT_GT(again, start);
    EXPECT_EQ(text.find("r[2] = fast.aot_load32(r[4] + 0x0000000Cu, plain);", again + 1), std::string::npos);
    const auto own = text.find("fast.set_slow_slot<2u>(slow_slot); const u64 off = fast.aot_offset_at<4>(r, 0x0000000Cu);");
    ASSERT_NE(own, std::string::npos);
    const auto next = text.find("s5:", own);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(text.substr(own, next - own).find("goto"), text.substr(own, next - own).find("goto slow_access;"));
    EXPECT_EQ(text.substr(own, next - own).find("leave_part"), std::string::npos);
    EXPECT_EQ(text.find("u32 g1 ="), std::string::npos);
    EXPECT_EQ(text.find("write_back"), std::string::npos);
}

// Code on the context leaves its part through one exit, whatever the way
// out (a register jump, falling off the unit's end): the runner's call is
// the exit's last act, the switch trusts its callers' slot and a register
// jump tests its own target; the part is compiled without hoisting.
TEST(Translation, PartsOnTheContextLeaveThroughOneExit) {
    GuestModule m = executable_of(16);
    m.words[0] = 0x00851023;  // subu v0, a0, a1
    m.words[1] = 0x03E00008;  // jr ra
    m.words[2] = 0x8C82000C;  // lw v0, 12(a0) (delay slot)
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    const auto part = text.find("KESTLE_AOT_NO_HOISTING [[gnu::noinline]] u64 unit_0000_part_0(");
    ASSERT_NE(part, std::string::npos);
    const auto end = text.find("\n}\n", part);
    ASSERT_NE(end, std::string::npos);
    const std::string body = text.substr(part, end - part);
    EXPECT_NE(body.find("default: __builtin_unreachable();"), std::string::npos);
    EXPECT_NE(body.find("if (slot_index - 1u < 16u) goto dispatch;"), std::string::npos);
    const auto exit = body.find("leave_part:");
    ASSERT_NE(exit, std::string::npos);
    EXPECT_EQ(body.find("leave_part:", exit + 1), std::string::npos);
    // The exit is one jump to the unit's leave, which runs on through the
    // runner for the entry's part and hands the slot back otherwise.
    EXPECT_NE(body.find("return unit_0000_leave(rt, ctx, view, slot_index, jumps, depth);", exit), std::string::npos);
    EXPECT_EQ(body.find("run_on"), std::string::npos);
    EXPECT_EQ(body.find("return 0u;"), std::string::npos);
    const auto leave = text.find("u64 unit_0000_leave(kestle::Runtime& rt, kestle::AllegrexContext& ctx, "
                                 "kestle::GuestMemory::AotFastView& view, u32 slot_index, u32 jumps, u32 depth) {");
    ASSERT_NE(leave, std::string::npos);
    EXPECT_NE(text.find("if (depth == 0u && slot_index != 0u) return unit_0000_run_on(rt, ctx, view, slot_index, "
                        "jumps);",
                        leave),
              std::string::npos);
    EXPECT_EQ(body.find("&depth"), std::string::npos);
}

// An access at a part's last word leaves its slow way to the part's shared
// call as well (its code runs on into the next part, where the call goes
// on); only the unit's last word, which falls off the code, makes its own.
TEST(Translation, AnAccessAtAPartsLastWordSharesTheSlowWay) {
    GuestModule m = executable_of(400, 0x8C820004);  // lw v0, 4(a0), every word
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    const auto second = text.find("u64 unit_0000_part_1(kestle::Runtime& rt, kestle::AllegrexContext& ctx, u32 "
                                  "slot_index, kestle::GuestMemory::AotFastView& view, u32 jumps_in, u32 depth_in) {");
    ASSERT_NE(second, std::string::npos);
    std::smatch first_case;
    const std::string after = text.substr(second);
    ASSERT_TRUE(std::regex_search(after, first_case, std::regex("case (\\d+): goto")));
    const u32 last = static_cast<u32>(std::stoul(first_case[1])) - 2;  // the first part's last slot
    const auto code = text.find("    s" + std::to_string(last) + ":\n");
    ASSERT_NE(code, std::string::npos);
    const std::string word = text.substr(code, text.find("\n    }\n", code) - code);
    EXPECT_NE(word.find("goto slow_access;"), std::string::npos) << word;
    EXPECT_EQ(word.find("plain"), std::string::npos) << word;
    const auto end = text.find("    s399:\n");
    ASSERT_NE(end, std::string::npos);
    const std::string unit_end = text.substr(end, text.find("\n    }\n", end) - end);
    EXPECT_NE(unit_end.find("r[2] = fast.aot_load32(r[4] + 0x00000004u, plain);"), std::string::npos) << unit_end;
}

// A branch in code on the context that tests the register the word before
// it wrote has no barrier of its own, so the compiler tests the value the
// word computed; where its delay slot is plain register work in the part,
// the branch reads its registers into locals and an entry at the delay slot
// joins the branch with values that make it not taken, so the delay slot's
// code is written once, in the branch.
TEST(Translation, BranchesTestTheWordBeforeAndTheirDelaySlotsJoinThem) {
    constexpr u32 kAndiT9 = 0x30990001;   // andi t9, a0, 1
    constexpr u32 kAndiT8 = 0x30980001;   // andi t8, a0, 1 (not the tested register)
    constexpr u32 kMoveT9 = 0x00A0C821;   // addu t9, a1, zero
    constexpr u32 kLoadT9 = 0x8CB90000;   // lw t9, 0(a1)
    struct Case {
        const char* name;
        u32 before, branch, delay;
        bool barrier;        // the branch's slot keeps its barrier
        const char* forced;  // the join's values, "" for no join
    };
    const Case cases[] = {
        {"bne", kAndiT9, 0x17200002, kMoveT9, false, "bv1_25 = kestle::aot_opaque<0x00000000u>();"},
        {"beq against r0", kAndiT9, 0x13200002, kMoveT9, false, "bv1_25 = kestle::aot_opaque<0xFFFFFFFFu>();"},
        {"beq of two registers", kAndiT9, 0x13240002, kMoveT9, false,
         "bv1_25 = kestle::aot_opaque<0x00000000u>();\n        bv1_4 = kestle::aot_opaque<0xFFFFFFFFu>();"},
        {"blez", kAndiT9, 0x1B200002, kMoveT9, false, "bv1_25 = kestle::aot_opaque<0x00000001u>();"},
        {"bgez", kAndiT9, 0x07210002, kMoveT9, false, "bv1_25 = kestle::aot_opaque<0xFFFFFFFFu>();"},
        {"a delay slot that loads", kAndiT9, 0x17200002, kLoadT9, false, ""},
        {"likely", kAndiT9, 0x57200002, kMoveT9, false, ""},
        {"linking", kAndiT9, 0x07300002, kMoveT9, false, ""},
        {"a register the word before keeps", kAndiT8, 0x17200002, kMoveT9, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestModule m = executable_of(16);
        m.words[0] = c.before;
        m.words[1] = c.branch;
        m.words[2] = c.delay;
        m.words[3] = 0x24420001;  // addiu v0, v0, 1
        m.words[4] = kJrRa;
        const std::vector<UnitSpan> units = split_into_units(m);
        const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
        const bool barrier = text.find("    s1:\n    asm volatile(\"\" ::: \"memory\");\n") != std::string::npos;
        EXPECT_EQ(barrier, c.barrier);
        const bool joined = *c.forced != '\0';
        EXPECT_EQ(text.find("goto b1;") != std::string::npos, joined);
        if (!joined) continue;
        const auto delay = text.find("    s2:\n");
        ASSERT_NE(delay, std::string::npos);
        const std::string entry = text.substr(delay, text.find("\n    }\n", delay) - delay);
        EXPECT_NE(entry.find(c.forced), std::string::npos) << entry;
        EXPECT_NE(text.find("    s1:\n    {\n        bv1_25 = r[25];\n"), std::string::npos);
        EXPECT_NE(text.find("    b1:\n"), std::string::npos);
        // The delay slot's code once: in the branch (a start function of
        // the leaf from slot 0 stops before the branch).
        const auto once = text.find("r[25] = r[5] + 0u;");
        ASSERT_NE(once, std::string::npos);
        EXPECT_EQ(text.find("r[25] = r[5] + 0u;", once + 1), std::string::npos);
    }
    // A function that calls itself: its part's slots get second copies, where
    // a join's label would be defined twice, so its branch is not joined.
    GuestModule m = executable_of(16);
    m.words[0] = 0x27BDFFF8;       // addiu sp, sp, -8
    m.words[1] = 0xAFBF0000;       // sw ra, 0(sp)
    m.words[2] = kAndiT9;
    m.words[3] = 0x17200003;       // bne t9, zero, +3
    m.words[4] = kMoveT9;
    m.words[5] = jal(0x08804000);  // the function itself
    m.words[6] = 0;
    m.words[7] = 0x8FBF0000;       // lw ra, 0(sp)
    m.words[8] = kJrRa;
    m.words[9] = 0x27BD0008;       // addiu sp, sp, 8
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    ASSERT_NE(text.find("KESTLE_AOT_NO_HOISTING"), std::string::npos);
    ASSERT_NE(text.find("    c3:\n"), std::string::npos);
    EXPECT_EQ(text.find("goto b3;"), std::string::npos);
    EXPECT_EQ(text.find("b3:"), std::string::npos);
}

// A function that calls itself makes a cycle in code on the context, whose
// words then have second copies: the shared slow jumps' labels, defined in
// one access's code, must not be defined twice (the assembler refuses).
TEST(Translation, SlowJumpLabelsAreDefinedOnceWhereCodeIsCopied) {
    GuestModule m = executable_of(16);
    m.words[0] = 0x27BDFFF8;        // addiu sp, sp, -8
    m.words[1] = 0xAFBF0000;        // sw ra, 0(sp)
    m.words[2] = 0x8FA40004;        // lw a0, 4(sp)
    m.words[3] = 0x10800002;        // beq a0, zero, +2
    m.words[4] = 0xAFA40004;        // sw a0, 4(sp) (delay slot)
    m.words[5] = jal(0x08804000);   // the function itself
    m.words[6] = 0;
    m.words[7] = 0x8FBF0000;        // lw ra, 0(sp)
    m.words[8] = kJrRa;
    m.words[9] = 0x27BD0008;        // addiu sp, sp, 8
    m.words[10] = 0x24020001;       // a leaf after it: addiu v0, zero, 1
    m.words[11] = kJrRa;
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    ASSERT_NE(text.find("KESTLE_AOT_NO_HOISTING"), std::string::npos);
    // Such a part is written twice: the labels of its slow jumps and the
    // functions of its leaves' starts are each defined once all the same.
    const std::regex label(R"(\.Lkestle_slow_\w+:|u64 unit_\w+_start_\d+\([^;{]*\{)");
    std::vector<std::string> defined;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), label); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::count(defined.begin(), defined.end(), it->str()), 0) << it->str();
        defined.push_back(it->str());
    }
    EXPECT_EQ(std::count_if(defined.begin(), defined.end(), [](const std::string& d) { return d.starts_with("u64"); }),
              1);
}

// The slow tests of long runs of accesses share long jumps: each access's
// jump is either the long one to the shared call or a near one to the jump
// of another access, whose label is defined once; from every access a few
// near jumps reach a long one, and runs across plain branches share them
// too. A label used but not defined, or defined twice, fails to assemble; a
// cycle of near jumps would hang the slow way.
TEST(Translation, SlowJumpsOfLongRunsReachTheSharedCallInAFewHops) {
    constexpr u32 kLw = 0x8C830004;    // lw v1, 4(a0)
    constexpr u32 kAddu = 0x00431021;  // addu v0, v0, v1
    constexpr u32 kSw = 0xAC830008;    // sw v1, 8(a0)
    constexpr u32 kBne = 0x14400002;   // bne v0, zero, +2
    struct Case {
        const char* name;
        u32 branch_every;  // 0: none
    };
    const Case cases[] = {{"straight", 0}, {"a branch every 12 words", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestModule m = executable_of(1024, kAddu);
        for (u32 s = 0; s + 2 < 1000; ++s) {
            if (c.branch_every != 0 && s % c.branch_every == c.branch_every - 1) {
                m.words[s] = kBne;
            } else if (s % 3 == 0) {
                m.words[s] = kLw;
            } else if (s % 3 == 1) {
                m.words[s] = kSw;
            }
        }
        m.words[1000] = kJrRa;
        const std::vector<UnitSpan> units = split_into_units(m);
        const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
        const std::regex jump(R"re(slow_slot, "(?:(\.Lkestle_slow_\w+):\\n\\t)?jae ([^"]+)", slow_access\))re");
        std::map<std::string, std::string> defined;  // label -> its jump's target
        std::vector<std::string> targets;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), jump); it != std::sregex_iterator(); ++it) {
            if ((*it)[1].matched) {
                EXPECT_TRUE(defined.emplace((*it)[1].str(), (*it)[2].str()).second) << (*it)[1].str();
            }
            targets.push_back((*it)[2].str());
        }
        ASSERT_GT(targets.size(), 500u);
        std::size_t long_jumps = 0;
        for (const std::string& first : targets) {
            std::string at = first;
            u32 hops = 0;
            while (at != "%l3" && hops <= 8) {
                const auto found = defined.find(at);
                ASSERT_NE(found, defined.end()) << at;
                at = found->second;
                ++hops;
            }
            EXPECT_LE(hops, 8u) << first;
            if (first == "%l3") ++long_jumps;
        }
        EXPECT_LE(long_jumps * 20, targets.size());
    }
}

// Where a unit with a loop is cut, and which parts keep host copies: a loop
// followed by straight code ends its part as early as the parts' size
// allows; a loop made mostly of calls out works on the context.
TEST(Translation, LoopsKeepCopiesInPartsOfTheirOwn) {
    constexpr u32 kAddu = 0x00431021;   // addu v0, v0, v1
    constexpr u32 kAddiu = 0x2508FFFF;  // addiu t0, t0, -1
    struct Case {
        const char* name;
        bool calls;
        const char* second_part_start;
        bool first_part_copies;
    };
    const Case cases[] = {
        {"loop then straight code", false, "case 129: goto s128;", true},
        {"loop of calls", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestModule m = executable_of(4096, kAddu);
        u32 at = 0;
        if (c.calls) {
            for (; at < 16; at += 2) {
                m.words[at] = jal(0x08804000 + 4 * 600);
                m.words[at + 1] = 0;
            }
        }
        m.words[at] = kAddiu;
        m.words[at + 1] = 0x1500FFFF - at - 1;  // bne t0, zero, back to the first word
        m.words[at + 2] = 0;
        m.words[620] = kJrRa;
        m.words[621] = 0;
        const std::vector<UnitSpan> units = split_into_units(m);
        const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
        // The definitions, after the declarations.
        const auto first = text.find("[[gnu::noinline]] u64 unit_0000_part_0(");
        const auto second = text.find("[[gnu::noinline]] u64 unit_0000_part_1(");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(second, std::string::npos);
        ASSERT_LT(first, second);
        const std::string part0 = text.substr(first, second - first);
        EXPECT_EQ(part0.find("u32 g31 = 0;") != std::string::npos, c.first_part_copies);
        if (c.second_part_start) {
            EXPECT_NE(text.find(c.second_part_start, second), std::string::npos);
        }
    }
}

// A leaf at a likely function start has a function of its own beside the
// part's code, on the context also where the part keeps copies (so that a
// call into a leaf beside a loop skips the part), which the unit entry
// finds by pc in its table of starts (calls through a register enter
// there); longer leaves and words that start no function have none.
TEST(Translation, EntriesByPcFindLeavesAtFunctionStartsInATable) {
    constexpr u32 kAddiuV0 = 0x24420001;  // addiu v0, v0, 1
    constexpr u32 kLoop = 0x1000FFFF;     // b . (a loop in the part)
    struct Case {
        const char* name;
        std::vector<u32> words;
        std::vector<u32> starts;
        bool block_in_part;  // the part's own block of the smallest leaves
    };
    const std::vector<Case> cases = {
        {"the unit's first word", {kAddiuV0, kJrRa, 0}, {0}, true},
        {"after a return", {kJrRa, 0, kAddiuV0, kAddiuV0, kJrRa, 0}, {0, 2}, true},
        {"longer, inside a function", {kAddiuV0, kAddiuV0, kAddiuV0, kAddiuV0, kJrRa, 0}, {0}, false},
        {"too long", {kAddiuV0, kAddiuV0, kAddiuV0, kAddiuV0, kAddiuV0, kJrRa, 0}, {}, false},
        {"in loop code", {kAddiuV0, kJrRa, 0, kLoop, 0}, {0}, false},
        {"in loop code, after a return", {kAddiuV0, kJrRa, 0, kAddiuV0, kJrRa, 0, kLoop, 0}, {0, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestModule m = executable_of(16);
        for (std::size_t i = 0; i < c.words.size(); ++i) m.words[i] = c.words[i];
        const std::vector<UnitSpan> units = split_into_units(m);
        const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
        const auto entry = text.find("void recomp_unit_0000_entry(");
        ASSERT_NE(entry, std::string::npos);
        for (u32 s = 0; s < 4; ++s) {
            const bool start = std::find(c.starts.begin(), c.starts.end(), s) != c.starts.end();
            EXPECT_EQ(text.find("u64 unit_0000_start_" + std::to_string(s) + "(") != std::string::npos, start) << s;
            // The entry's compare of the pc's offset and its call.
            const auto found = text.find("if (off == " + std::to_string(4 * s) + "u) {", entry);
            EXPECT_EQ(found != std::string::npos, start) << s;
            if (found == std::string::npos) continue;
            EXPECT_LT(text.find("(void)unit_0000_start_" + std::to_string(s) + "(rt, ctx, 0u, view);", found),
                      text.find("return;", found))
                << s;
        }
        EXPECT_EQ(text.find("const u32 off = ctx.pc - 0x08804000u;", entry) != std::string::npos, !c.starts.empty());
        EXPECT_EQ(text.find("// The leaf function from here, as one block.") != std::string::npos,
                  c.block_in_part);
    }
}

// Many starts: the entry finds each by a search of compares, a few at the
// end of each branch, never by a table; with more than a dozen a bit per
// word (set for the starts alone) comes first.
TEST(Translation, EntriesByPcSearchManyStartsByCompares) {
    for (const u32 leaves : {9u, 20u}) {
        SCOPED_TRACE(leaves);
        GuestModule m = executable_of(3 * leaves + 4);
        for (u32 i = 0; i < leaves; ++i) {
            m.words[3 * i] = 0x24420001 + i;  // addiu v0, v0, 1 + i
            m.words[3 * i + 1] = kJrRa;
            m.words[3 * i + 2] = 0;
        }
        const std::vector<UnitSpan> units = split_into_units(m);
        const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
        const auto entry = text.find("void recomp_unit_0000_entry(");
        ASSERT_NE(entry, std::string::npos);
        for (u32 i = 0; i < leaves; ++i) {
            SCOPED_TRACE(i);
            const auto found = text.find(format("if (off == %uu) {", 12 * i), entry);
            ASSERT_NE(found, std::string::npos);
            EXPECT_LT(text.find(format("(void)unit_0000_start_%u(rt, ctx, 0u, view);", 3 * i), found),
                      text.find("return;", found));
        }
        EXPECT_NE(text.find("if (off < ", entry), std::string::npos);
        EXPECT_EQ(text.find("[start]", entry), std::string::npos);
        const auto bits = text.find("constexpr u32 unit_0000_start_bits[");
        EXPECT_EQ(bits != std::string::npos, leaves > 12);
        if (bits == std::string::npos) continue;
        // Slots 0, 3, 6, ... 57: the words' bits, and the last start's offset.
        EXPECT_NE(text.find("[2] = {0x49249249u,0x02492492u,};", bits), std::string::npos);
        const auto guard =
            text.find("if (off <= 228u && ((unit_0000_start_bits[off >> 7] >> ((off >> 2) & 31u)) & 1u) != 0u) {", entry);
        ASSERT_NE(guard, std::string::npos);
        EXPECT_LT(guard, text.find("if (off == 0u) {", entry));
    }
}

// A call through a register from loop code into a leaf of its own part
// jumps to the leaf's code with the copies kept (counted); a call to any
// other word goes through the part's switch.
TEST(Translation, RegisterCallsFromLoopsJumpToTheLeavesOfTheirPart) {
    GuestModule m = executable_of(16);
    m.words[0] = 0x0320F809;  // jalr t9
    m.words[1] = 0;
    m.words[2] = 0x1000FFFD;  // b back to the call
    m.words[3] = 0;
    m.words[4] = 0x24420001;  // addiu v0, v0, 1 (after a branch: no function start)
    m.words[5] = kJrRa;
    m.words[6] = 0;
    m.words[7] = 0x24420002;  // addiu v0, v0, 2 (after a return)
    m.words[8] = kJrRa;
    m.words[9] = 0;
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    const auto own = text.find("if (call_target == 0x0880401Cu) {");
    ASSERT_NE(own, std::string::npos);
    EXPECT_NE(text.find("goto s7;", own), std::string::npos);
    EXPECT_EQ(text.find("if (call_target == 0x08804010u) {"), std::string::npos);
    EXPECT_NE(text.find("goto register_jump;", own), std::string::npos);
}

// The entry (and the runner) call a slot's part directly, found by
// compares of its index against the first slot of the parts after it,
// while a unit has at most eight parts; beyond, the table of parts.
TEST(Translation, EntriesFindTheirPartByComparesUpToEightParts) {
    constexpr u32 kAddu = 0x00431021;  // addu v0, v0, v1
    constexpr u32 kLw = 0x8F820000;    // lw v0, 0(gp)
    struct Case {
        const char* name;
        u32 words;
        u32 fill;
        bool compares;
        bool loop_call;  // a loop calling through a register at word 0
    };
    const std::vector<Case> cases = {
        {"two parts", 1500, kAddu, true, false},
        {"a loop's register call", 1500, kAddu, true, true},
        {"a full unit of plain words", 4096, kAddu, true, false},
        {"sixteen parts of accesses", 4096, kLw, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestModule m = executable_of(c.words, c.fill);
        if (c.loop_call) {
            m.words[0] = 0x0320F809;  // jalr t9
            m.words[1] = 0;
            m.words[2] = 0x1000FFFD;  // b back to the call
            m.words[3] = 0;
        }
        const std::vector<UnitSpan> units = split_into_units(m);
        const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
        // Each part's first slot, from the first case of its switch.
        std::vector<u32> firsts;
        for (std::size_t at = text.find("[[gnu::noinline]] u64 unit_0000_part_0("); at != std::string::npos;
             at = text.find(format("[[gnu::noinline]] u64 unit_0000_part_%zu(", firsts.size()), at)) {
            const auto first_case = text.find("case ", at);
            ASSERT_NE(first_case, std::string::npos);
            firsts.push_back(static_cast<u32>(std::stoul(text.substr(first_case + 5, 8))) - 1);
        }
        ASSERT_GE(firsts.size(), 2u);
        EXPECT_EQ(firsts.size() <= 8, c.compares) << firsts.size();
        const auto entry = text.find("GuestMemory::AotFastView& view) {", text.find("void recomp_unit_0000_entry("));
        ASSERT_NE(entry, std::string::npos);
        const std::string entry_body = text.substr(entry, text.find("\n}\n", entry) - entry);
        const auto search = text.find("]] u64 unit_0000_enter_part(");
        EXPECT_EQ(search != std::string::npos, c.compares);
        const std::string runner = text.substr(text.find("u64 unit_0000_run(kestle::Runtime& rt"));
        // The loop's call into any word of its unit finds the part alike.
        const std::string by_compares = "u64 back = unit_0000_enter_part(rt, ctx, callee, view, jumps, depth + 1u);";
        EXPECT_EQ(text.find(by_compares) != std::string::npos, c.loop_call && c.compares);
        if (!c.compares) {
            EXPECT_NE(entry_body.find("unit_0000_parts[kestle::unit_part_at(unit_0000_part_blocks, slot_index)]"),
                      std::string::npos);
            if (c.loop_call) {
                EXPECT_NE(text.find("u64 back = unit_0000_parts[kestle::unit_part_at(unit_0000_part_blocks, callee)]("),
                          std::string::npos);
            }
            continue;
        }
        EXPECT_NE(entry_body.find("unit_0000_enter_part(rt, ctx, slot_index, view, 0u, 0u)"), std::string::npos);
        EXPECT_EQ(entry_body.find("unit_0000_parts["), std::string::npos);
        EXPECT_EQ(runner.substr(0, runner.find("\n}\n")).find("unit_0000_parts["), std::string::npos);
        // One call of each part, one compare at each part's first slot but
        // the first's.
        const std::string body = text.substr(search, text.find("\n}\n", search) - search);
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string call = format("return unit_0000_part_%zu(rt, ctx, slot_index, view, jumps_in, depth_in);", i);
            const auto at = body.find(call);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(body.find(call, at + 1), std::string::npos);
            const std::string compare = format("if (slot_index <= %uu) {", firsts[i]);
            EXPECT_EQ(body.find(compare) != std::string::npos, i > 0);
        }
    }
}

// Registers that a loop never writes go back once where the loop is
// entered, but only into a loop that calls out: it writes its copies back at
// every turn. An inner loop without a call is entered at every turn of the
// outer one, and stores there would put work on its hot way.
TEST(Translation, OnlyLoopsThatCallOutGetStoresWhereTheyAreEntered) {
    for (const bool calls : {false, true}) {
        SCOPED_TRACE(calls ? "inner loop calls" : "inner loop without a call");
        GuestModule m = executable_of(256);
        const std::vector<u32> code = {
            0x25290001,                         // 100 outer: addiu t1, t1, 1
            0x24080004,                         // 101 addiu t0, zero, 4
            0x00431021,                         // 102 inner: addu v0, v0, v1
            calls ? 0x0320F809u : 0x00431021u,  // 103 jalr t9 / addu
            0x00000000,                         // 104
            0x2508FFFF,                         // 105 addiu t0, t0, -1
            0x1500FFFB,                         // 106 bne t0, zero, inner
            0x00000000,                         // 107
            0x254AFFFF,                         // 108 addiu t2, t2, -1
            0x1540FFF6,                         // 109 bne t2, zero, outer
            0x00000000,                         // 110
            0x03E00008,                         // 111 jr ra
            0x00000000,                         // 112
        };
        std::copy(code.begin(), code.end(), m.words.begin() + 100);
        const std::vector<UnitSpan> units = split_into_units(m);
        const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
        // The line before the inner loop's label: the way in from the outer
        // loop's code, where t1 and t2 (which only the outer loop writes)
        // would go back.
        const auto inner = text.find("\n    s102:\n");
        ASSERT_NE(inner, std::string::npos);
        const auto line = text.rfind('\n', inner - 1);
        const std::string before = text.substr(line + 1, inner - line - 1);
        EXPECT_EQ(before.find("r[9] = g9;") != std::string::npos, calls) << before;
        EXPECT_EQ(before.find("r[10] = g10;") != std::string::npos, calls) << before;
        // v0 and t0, which the inner loop writes, go back from inside it.
        EXPECT_EQ(before.find("r[2] = g2;"), std::string::npos) << before;
        EXPECT_EQ(before.find("r[8] = g8;"), std::string::npos) << before;
    }
}

// Parts of code on the context grow to many more words than parts that
// hold a loop, whose copies are entered at every word: those keep to 256.
TEST(Translation, PartsWithALoopStaySmallWherePartsWithoutOneGrow) {
    constexpr u32 kAddu = 0x00431021;   // addu v0, v0, v1
    constexpr u32 kAddiu = 0x2508FFFF;  // addiu t0, t0, -1
    GuestModule m = executable_of(4096, kAddu);
    for (const u32 head : {700u, 2600u}) {
        m.words[head + 20] = kAddiu;
        m.words[head + 21] = 0x1500FFFF - 21;  // bne t0, zero, back to head
        m.words[head + 22] = 0;
    }
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    const std::regex part(R"(\[\[gnu::noinline\]\] u64 unit_0000_part_\d+\()");
    std::vector<std::size_t> starts;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), part); it != std::sregex_iterator(); ++it) {
        starts.push_back(static_cast<std::size_t>(it->position()));
    }
    starts.push_back(text.size());
    u32 longest_without_loop = 0;
    u32 parts_with_loop = 0;
    const std::regex entry(R"(case (\d+): goto)");
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::string body = text.substr(starts[i], starts[i + 1] - starts[i]);
        u32 low = ~0u;
        u32 high = 0;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it) {
            const u32 k = static_cast<u32>(std::stoul((*it)[1].str()));
            low = std::min(low, k);
            high = std::max(high, k);
        }
        ASSERT_LE(low, high);
        const u32 words = high - low + 1;
        if (body.find("u32 g31 = 0;") != std::string::npos) {
            ++parts_with_loop;
            EXPECT_LE(words, 256u);
        } else {
            longest_without_loop = std::max(longest_without_loop, words);
        }
    }
    EXPECT_EQ(parts_with_loop, 2u);
    EXPECT_GT(longest_without_loop, 512u);
}

// A call into another unit from a loop runs a copy of a callee of a few
// straight-line words where the runtime allows it, and otherwise makes the
// call out of line; every other call is made out of line too: the inline
// form of the runtime's call is never emitted.
// Loop code copies a short straight-line callee at the call, in another
// unit or in this one; code on the context, which runs once per call,
// calls it instead: the runtime's call into another unit, the unit's
// helper into another part, a host jump into its own part.
TEST(Translation, CallsCopyOnlyShortStraightLineCalleesAndOnlyInLoops) {
    constexpr u32 kAddiuV0 = 0x24420001;  // addiu v0, v0, 1
    constexpr u32 kJrRa = 0x03E00008;
    constexpr u32 kBranch = 0x10000001;  // b +1
    struct Case {
        const char* name;
        std::vector<u32> callee;
        bool copied;
    };
    const std::vector<Case> cases = {
        {"leaf", {kAddiuV0, kJrRa, 0}, true},
        {"return only", {kJrRa, kAddiuV0}, true},
        {"a branch", {kBranch, 0, kAddiuV0, kJrRa, 0}, false},
        {"too long", {0, 0, 0, 0, 0, 0, 0, 0, 0, kJrRa, 0}, false},
        {"no return", {kAddiuV0, kAddiuV0}, false},
    };
    struct Target {
        const char* name;
        u32 address;
        std::size_t word;
        std::string copy;
        std::string call;  // on the context, or where the callee is not copied
    };
    const Target targets[] = {
        {"another unit", 0x08808000, 4096, "if (rt.chained_copy_allowed(1u)) {",
         "rt.invoke_chained_direct_linked<recomp_unit_0001_entry, 1, 1, 0x08808000u>(*chain_frame, 0x08804008u)"},
        {"another part", 0x08805000, 1024, "// A copy of the function at 0x08805000u.",
         "unit_0000_call_part(rt, ctx, view, 197633u, jumps, depth)"},
        {"this part", 0x08804040, 16, "// A copy of the function at 0x08804040u.", "goto s16;"},
    };
    for (const Target& t : targets) {
        for (const Case& c : cases) {
            for (const bool loop : {true, false}) {
                SCOPED_TRACE(std::string(t.name) + ", " + c.name + (loop ? " in a loop" : " once"));
                GuestModule m = executable_of(4096 + 16);
                m.words[0] = jal(t.address);
                if (loop) m.words[2] = 0x1000FFFD;  // b back to the call
                for (std::size_t i = 0; i < c.callee.size(); ++i) m.words[t.word + i] = c.callee[i];
                const std::vector<UnitSpan> units = split_into_units(m);
                const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
                const bool copied = loop && c.copied;
                EXPECT_EQ(text.find(t.copy) != std::string::npos, copied);
                EXPECT_EQ(text.find("// A copy of the function at") != std::string::npos, copied);
                if (t.word == 4096) {
                    // The runtime's call stays where the copy may not run.
                    EXPECT_NE(text.find(t.call), std::string::npos);
                    EXPECT_EQ(text.find("rt.invoke_chained_direct<"), std::string::npos);
                } else if (!loop) {
                    // A host jump may go to the callee's second copy: the
                    // code after the call runs into it.
                    const std::string second = std::regex_replace(t.call, std::regex("goto s"), "goto c");
                    EXPECT_TRUE(text.find(t.call) != std::string::npos || text.find(second) != std::string::npos);
                }
            }
        }
    }
}

// A call into another unit, or into another part of the unit through the
// unit's helper, leaves its link to that call where the delay slot can
// neither see ra nor stop, writes it at the site too where it can, and keeps
// the call whose return the site tests (another unit) or the call made at
// the site (another part) where the delay slot may write ra itself; the same
// from a loop (host copies). Code on the context goes on through a nop
// delay slot's own label.
TEST(Translation, CallsWriteTheLinkWhereTheDelaySlotNeedsIt) {
    constexpr u32 kBranch = 0x10000001;  // b +1
    constexpr u32 kJrRa = 0x03E00008;
    constexpr u32 kAddiuV0 = 0x24420001;
    enum class Link { call, site_and_call, site };
    struct Case {
        const char* name;
        u32 delay;
        Link link;
    };
    const Case cases[] = {
        {"nop", 0x00000000, Link::call},
        {"addiu a0, s0, 5", 0x26040005, Link::call},
        {"lw a1, 4(s6)", 0x8EC50004, Link::site_and_call},
        {"addiu a2, ra, 0", 0x27E60000, Link::site_and_call},
        {"addiu ra, s7, 0", 0x26FF0000, Link::site},
        {"sw ra, 8(s6)", 0xAEDF0008, Link::site},
    };
    // Into unit 1, or to slot 1024 of unit 0 (another part): the linked
    // call, and the form kept where the delay slot may write ra.
    struct Target {
        const char* name;
        u32 address;
        std::size_t word;
        std::string linked;
        std::string kept;
    };
    const Target targets[] = {
        {"another unit", 0x08808000, 4096,
         "rt.invoke_chained_direct_linked<recomp_unit_0001_entry, 1, 1, 0x08808000u>(*chain_frame, 0x08804008u)",
         "rt.invoke_chained_direct_outlined<recomp_unit_0001_entry, 1, 1, 0x08808000u>(ctx, &view) || ctx.pc != "
         "0x08804008u"},
        {"another part", 0x08805000, 1024, "unit_0000_call_part(rt, ctx, view, 197633u, jumps, depth)",
         "if (rt.calls_stay_inside_unit(0u)) {"},
    };
    for (const Target& t : targets) {
        for (const Case& c : cases) {
            for (const bool loop : {false, true}) {
                SCOPED_TRACE(std::string(t.name) + ", " + c.name + (loop ? " in a loop" : " once"));
                GuestModule m = executable_of(4096 + 16);
                m.words[0] = jal(t.address);
                m.words[1] = c.delay;
                if (loop) {
                    // Enough work beside the call that the loop keeps copies.
                    for (std::size_t i = 2; i < 5; ++i) m.words[i] = 0x26310001;  // addiu s1, s1, 1
                    m.words[5] = 0x1000FFFA;                                       // b back to the call
                }
                // A callee with a branch: called, never copied.
                const u32 callee[] = {kBranch, 0, kAddiuV0, kJrRa, 0};
                for (std::size_t i = 0; i < std::size(callee); ++i) m.words[t.word + i] = callee[i];
                const std::vector<UnitSpan> units = split_into_units(m);
                const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
                const auto call = text.find(c.link == Link::site ? t.kept : t.linked);
                ASSERT_NE(call, std::string::npos);
                EXPECT_EQ(text.find(c.link == Link::site ? t.linked : t.kept), std::string::npos);
                const std::string store = std::string(loop ? "g31" : "r[31]") + " = 0x08804008u;";
                const auto link = text.find(store);
                EXPECT_EQ(link != std::string::npos, c.link != Link::call);
                if (link != std::string::npos) {
                    EXPECT_LT(link, call);
                }
                if (c.link == Link::site) continue;
                // On the context a nop delay slot's label is the way on, so
                // the site, that label and the return lie end to end.
                const bool through_delay = c.delay == 0 && !loop;
                const auto on = text.find("goto s", call);
                ASSERT_NE(on, std::string::npos);
                EXPECT_EQ(text.substr(on, 9), through_delay ? "goto s1;\n" : "goto s2;\n");
            }
        }
    }
    // The helper writes the link from the return it is handed.
    GuestModule m = executable_of(4096 + 16);
    m.words[0] = jal(0x08805000);
    const u32 callee[] = {kBranch, 0, kAddiuV0, kJrRa, 0};
    for (std::size_t i = 0; i < std::size(callee); ++i) m.words[1024 + i] = callee[i];
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    EXPECT_NE(text.find("const u32 back = call >> 16;\n    ctx.gpr[31] = 0x08804000u + 4u * (back - 1u);"),
              std::string::npos);
}

TEST(Translation, OverlayCodeLeavesItsUnitOnlyThroughChainedCallsByPc) {
    GuestModule m = executable_of(4096 + 8);
    m.kind = ModuleKind::overlay;
    m.library_name = "ardwick";
    m.words[0] = jal(0x08808008);
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    EXPECT_EQ(text.find("invoke_chained_direct"), std::string::npos);
    EXPECT_EQ(text.find("register_generated_unit"), std::string::npos);
    EXPECT_NE(text.find("ctx.pc = 0x08808008u;"), std::string::npos);
    EXPECT_NE(text.find("if (!rt.invoke_chained_call(ctx, &view) || ctx.pc != 0x08804008u) return 0u;"),
              std::string::npos);
}

TEST(Translation, OptionsAreChecked) {
    const GuestModule m = executable_of(8);
    TranslationOptions bad_namespace;
    bad_namespace.cpp_namespace = "other::x";
    EXPECT_THROW(translate_module(m, GameFacts{}, bad_namespace), Error);
    TranslationOptions no_shards;
    no_shards.shards = 0;
    EXPECT_THROW(translate_module(m, GameFacts{}, no_shards), Error);
    EXPECT_TRUE(is_valid_namespace("kestle"));
    EXPECT_TRUE(is_valid_namespace("kestle::aot_fixture_a1"));
    EXPECT_FALSE(is_valid_namespace("kestle::"));
    EXPECT_FALSE(is_valid_namespace("kestle::1x"));
    EXPECT_FALSE(is_valid_namespace("kestle; int x"));
}

// ---- The game's facts ----------------------------------------------------------

GuestModule game_like() {
    GuestModule m = executable_of((kGameLayout.code_end - kGameLayout.base) / 4);
    for (u32 a = kGameLayout.stub_first; a <= kGameLayout.stub_last; a += 8) {
        m.words[(a - m.unit_origin) / 4] = kJrRa;
        m.import_stubs.push_back(a);
    }
    return m;
}

TEST(GameFacts, HookSitesApplyOnlyToTheGamesLayout) {
    const GuestModule game = game_like();
    EXPECT_EQ(game_facts_for(game).gather_hook_sites, (std::set<u32>{0x0884E158, 0x0884E730, 0x0886CFE8}));

    GuestModule other_end = game;
    other_end.code_end -= 4;
    other_end.words.pop_back();
    EXPECT_TRUE(game_facts_for(other_end).gather_hook_sites.empty());

    GuestModule other_stub_word = game;
    other_stub_word.words[(0x0890BC88 - other_stub_word.unit_origin) / 4] = 0;
    EXPECT_TRUE(game_facts_for(other_stub_word).gather_hook_sites.empty());

    GuestModule stub_elsewhere = game;
    stub_elsewhere.import_stubs.push_back(0x08900000);
    EXPECT_TRUE(game_facts_for(stub_elsewhere).gather_hook_sites.empty());

    GuestModule overlay = game;
    overlay.kind = ModuleKind::overlay;
    EXPECT_TRUE(game_facts_for(overlay).gather_hook_sites.empty());
}

TEST(GameFacts, TheLobbyOverlayHasItsOwnHookSites) {
    GuestModule lobby;
    lobby.kind = ModuleKind::overlay;
    lobby.module_name = "lobby_task";
    lobby.overlay_base = 0x09A5A580;
    lobby.code_size = 0xA2318;
    lobby.unit_origin = lobby.overlay_base + kOverlayHeaderSize;
    lobby.code_end = lobby.unit_origin + lobby.code_size;
    lobby.words.assign(lobby.code_size / 4, 0);
    EXPECT_EQ(game_facts_for(lobby).gather_hook_sites,
              (std::set<u32>{0x09A630C0, 0x09A9CBA4, 0x09AAA0F0, 0x09AAA0F8}));

    GuestModule other_name = lobby;
    other_name.module_name = "edit_task";
    GuestModule other_size = lobby;
    other_size.code_size -= 4;
    GuestModule other_base = lobby;
    other_base.overlay_base = 0x09C14280;
    GuestModule as_executable = lobby;
    as_executable.kind = ModuleKind::executable;
    for (const GuestModule* m : {&other_name, &other_size, &other_base, &as_executable}) {
        EXPECT_TRUE(game_facts_for(*m).gather_hook_sites.empty()) << m->module_name << " " << m->code_size;
    }
}

TEST(GameFacts, TheHookRunsBeforeTheSitesOwnCode) {
    const GuestModule game = game_like();
    const GameFacts facts = game_facts_for(game);
    const std::vector<UnitSpan> units = split_into_units(game);
    ASSERT_EQ(units.size(), 67u);
    EXPECT_EQ(units[66].words, 124u);
    const WrittenUnit unit18 = write_unit(game, units, units[18], facts);
    EXPECT_TRUE(unit18.uses_gather_hook);
    const std::string& text = unit18.code.text();
    for (const u32 site : {0x0884E158u, 0x0884E730u}) {
        const std::string label = "s" + std::to_string((site - units[18].base) / 4) + ":";
        const auto at = text.find(label);
        ASSERT_NE(at, std::string::npos);
        const auto hook = text.find("if (zorvik::follow_tesk_gather_hook(rt, ctx, view, " + hex_literal(site) + ")) return 0u;");
        EXPECT_GT(hook, at);
        EXPECT_LT(hook, text.find("s" + std::to_string((site - units[18].base) / 4 + 1) + ":"));
    }
    EXPECT_FALSE(write_unit(game, units, units[17], facts).uses_gather_hook);
    EXPECT_TRUE(write_unit(game, units, units[26], facts).uses_gather_hook);
}

TEST(Lowering, TrapsAndWordsNotCarriedOutUseThePartsTexts) {
    GuestModule m = executable_of(8);
    m.words[0] = 0x000001CD;  // break 7
    m.words[1] = 0x65800000;  // opcode 0x19, not decoded
    m.words[2] = 0xD0400000;  // opcode 0x34, not decoded
    m.words[3] = 0x012A5822;  // sub t3, t1, t2
    m.words[4] = 0x0000000C;  // syscall
    const std::vector<UnitSpan> units = split_into_units(m);
    const std::string text = write_unit(m, units, units[0], GameFacts{}).code.text();
    EXPECT_NE(text.find("rt.unsupported(0x08804000u, 0x000001CDu, \"guest break trap\");"), std::string::npos);
    EXPECT_NE(text.find("rt.unsupported(0x08804004u, 0x65800000u, \"vfpu1 not lowered yet\");"), std::string::npos);
    EXPECT_NE(text.find("rt.unsupported(0x08804008u, 0xD0400000u, \"vfpu4 not lowered yet\");"), std::string::npos);
    EXPECT_NE(text.find("if (!ctx.execute_signed_sub(11, 9, 10)) {"), std::string::npos);
    EXPECT_NE(text.find("rt.arithmetic_overflow(0x0880400Cu, 0x012A5822u);"), std::string::npos);
    EXPECT_NE(text.find("\"syscall not lowered yet\""), std::string::npos);
}

// ---- Overlay modules -----------------------------------------------------------

std::vector<u8> overlay_image(u32 base, u32 code_bytes, u32 data_bytes) {
    std::vector<u8> image(0x40 + code_bytes + data_bytes, 0);
    std::memcpy(image.data(), "MWo3", 4);
    auto put = [&](std::size_t at, u32 v) { std::memcpy(&image[at], &v, 4); };
    put(8, base);
    put(12, code_bytes);
    put(16, data_bytes);
    std::memcpy(&image[32], "cont_task", 9);
    for (u32 i = 0; i < code_bytes; i += 4) put(0x40 + i, 0x24420001 + i);  // addiu v0, v0, ...
    return image;
}

TEST(OverlayModule, HeaderGivesNameAndSizesAndTheHashCoversHeaderAndCode) {
    const std::vector<u8> image = overlay_image(0x09A5A580, 0x81C, 0x2A4);
    OverlayOptions options;
    options.base = 0x09A5A580;
    options.library_name = "ardwick";
    options.code_size = 0x81C;
    const GuestModule m = overlay_module_from_image(image, "cont_task.bin", options);
    EXPECT_EQ(m.module_name, "cont_task");
    EXPECT_EQ(m.image_size, 0x81Cu + 0x2A4u + 0x40u);
    EXPECT_EQ(m.unit_origin, 0x09A5A5C0u);
    EXPECT_EQ(m.code_end, 0x09A5ADDCu);
    EXPECT_EQ(m.words.size(), 519u);
    EXPECT_EQ(m.code_hash, fnv1a64(std::span<const u8>(image.data(), 0x40 + 0x81C)));
    EXPECT_NE(m.code_hash, fnv1a64(std::span<const u8>(image.data(), image.size())));
    const std::vector<UnitSpan> units = split_into_units(m);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].words, 519u);

    const std::vector<GeneratedFile> files = translate_module(m, GameFacts{}, {"kestle::overlay_ardwick", 1});
    const std::string& exports = files.back().text;
    EXPECT_NE(exports.find("constexpr char kModuleName[] = \"cont_task\";"), std::string::npos);
    EXPECT_NE(exports.find(format("0x%016llXull,", static_cast<unsigned long long>(m.code_hash))), std::string::npos);
    EXPECT_NE(exports.find("extern \"C\" [[gnu::visibility(\"default\")]] void zorvik_register_overlay("), std::string::npos);
}

TEST(OverlayModule, BadInputIsRefusedWithAReason) {
    const std::vector<u8> image = overlay_image(0x09A5A580, 0x100, 0);
    OverlayOptions options;
    options.base = 0x09A5A580;
    options.library_name = "ardwick";
    options.code_size = 0x100;
    EXPECT_NO_THROW(overlay_module_from_image(image, "x", options));

    OverlayOptions too_long = options;
    too_long.code_size = 0x104;
    EXPECT_THROW(overlay_module_from_image(image, "x", too_long), Error);
    OverlayOptions no_size = options;
    no_size.code_size.reset();
    EXPECT_THROW(overlay_module_from_image(image, "x", no_size), Error);
    for (const char* name : {"", "9lives", "a-b", "../x", "a b"}) {
        OverlayOptions bad_name = options;
        bad_name.library_name = name;
        EXPECT_THROW(overlay_module_from_image(image, "x", bad_name), Error) << name;
    }
    // Without the header's magic the name must be given.
    std::vector<u8> headerless = image;
    headerless[0] = 'X';
    EXPECT_THROW(overlay_module_from_image(headerless, "x", options), Error);
    OverlayOptions named = options;
    named.module_name = "edit_task";
    const GuestModule m = overlay_module_from_image(headerless, "x", named);
    EXPECT_EQ(m.module_name, "edit_task");
    EXPECT_EQ(m.image_size, headerless.size());
    OverlayOptions quoting = named;
    quoting.module_name = "a\"b";
    EXPECT_THROW(overlay_module_from_image(headerless, "x", quoting), Error);
    EXPECT_THROW(overlay_module_from_image(std::vector<u8>(0x20, 0), "x", options), Error);
}

TEST(Fnv1a, KnownValues) {
    EXPECT_EQ(fnv1a64({}), 0xcbf29ce484222325ull);
    const u8 a[] = {'a'};
    EXPECT_EQ(fnv1a64(a), 0xaf63dc4c8601ec8cull);
    const u8 foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(fnv1a64(foobar), 0x85944171f73967e8ull);
}

}  // namespace
}  // namespace kestle::aotgen
