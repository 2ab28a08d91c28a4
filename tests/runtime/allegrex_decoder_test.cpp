/*
 * Checks the Allegrex instruction decoder from three sides: a table of words with their expected
 * operation number and mnemonic, a disassembly listing read from a fixture file, and a large run
 * of pseudo-random words. The tests call decode_allegrex and compare the returned fields, apart
 * from one loop that sets op by hand to query the control-flow predicates. The table is shared: it
 * gives exact expectations for single words, and it also supplies the operation and mnemonic pairs
 * that the random run accepts. Operations appear in it as plain numbers, so renumbering the enum
 * means updating the table and the numeric ranges in the tests.
 */
#include "runtime/allegrex_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestle {
namespace {

// One expected decoding. The operation is kept as a raw number rather than an AllegrexOp, so the
// table pins the numeric values of the enum as well as the choice of operation.
struct Expected {
    std::uint32_t word;
    std::uint32_t op;
    // Several mnemonics can share one operation: 0x60000000 and 0x60800000 both decode to 134, but
    // as vadd and vsub. Comparing op alone would not tell them apart.
    const char* mnemonic;
};

// Hand-assembled words for every operation and every mnemonic the decoder
// picks, including the undecoded groups.
const Expected expected_words[] = {
    {0x00000000, 0, "nop"},
    {0x27BDFFF0, 1, "addiu"}, {0x2882FFFB, 2, "slti"}, {0x2C820005, 3, "sltiu"}, {0x308200FF, 4, "andi"},
    {0x34820001, 5, "ori"}, {0x38820001, 6, "xori"}, {0x3C020880, 7, "lui"},
    {0x00851020, 8, "add"}, {0x00851021, 9, "addu"}, {0x00851022, 10, "sub"}, {0x00851023, 11, "subu"},
    {0x00851024, 12, "and"}, {0x00851025, 13, "or"}, {0x00851026, 14, "xor"}, {0x00851027, 15, "nor"},
    {0x0085102A, 16, "slt"}, {0x0085102B, 17, "sltu"}, {0x0085102C, 18, "max"}, {0x0085102D, 19, "min"},
    {0x0085100A, 20, "movz"}, {0x0085100B, 21, "movn"},
    {0x00041080, 22, "sll"}, {0x00000040, 22, "sll"}, {0x00041082, 23, "srl"}, {0x00441082, 23, "srl"},
    {0x00041083, 24, "sra"}, {0x00241082, 25, "rotr"}, {0x00A41004, 26, "sllv"}, {0x00A41006, 27, "srlv"},
    {0x00A41086, 27, "srlv"}, {0x00A41007, 28, "srav"}, {0x00A41046, 29, "rotrv"},
    {0x00801016, 30, "clz"}, {0x00801017, 31, "clo"},
    {0x7C622100, 32, "ext"}, {0x7C624104, 33, "ins"}, {0x7C031420, 34, "seb"}, {0x7C031418, 34, "seb"},
    {0x7C031620, 35, "seh"}, {0x7C031520, 36, "bitrev"}, {0x7C0310A0, 37, "wsbh"}, {0x7C0310E0, 38, "wsbw"},
    {0x7C031098, 37, "wsbh"},
    {0x0000000F, 39, "sync"},
    {0x8FBF0010, 40, "lw"}, {0x88820003, 41, "lwl"}, {0x98820000, 42, "lwr"}, {0xAFBF0010, 43, "sw"},
    {0xA8820003, 44, "swl"}, {0xB8820000, 45, "swr"}, {0x84820002, 46, "lh"}, {0x94820002, 47, "lhu"},
    {0xA4820002, 48, "sh"}, {0x80820001, 49, "lb"}, {0x90820001, 50, "lbu"}, {0xA0820001, 51, "sb"},
    {0xC4800004, 52, "lwc1"}, {0xE4800004, 53, "swc1"}, {0xBC940000, 54, "cache"},
    {0x10850004, 55, "beq"}, {0x14850004, 56, "bne"}, {0x50850004, 57, "beql"}, {0x54850004, 58, "bnel"},
    {0x18800004, 59, "blez"}, {0x1C800004, 60, "bgtz"}, {0x58800004, 61, "blezl"}, {0x5C800004, 62, "bgtzl"},
    {0x04800004, 63, "bltz"}, {0x04810004, 64, "bgez"}, {0x04820004, 65, "bltzl"}, {0x04830004, 66, "bgezl"},
    {0x04900004, 67, "bltzal"}, {0x04910004, 68, "bgezal"}, {0x04920004, 69, "bltzall"}, {0x04930004, 70, "bgezall"},
    {0x08201000, 71, "j"}, {0x0C201000, 72, "jal"}, {0x03E00008, 73, "jr"}, {0x0320F809, 74, "jalr"},
    {0x00001010, 75, "mfhi"}, {0x00001012, 76, "mflo"}, {0x00800011, 77, "mthi"}, {0x00800013, 78, "mtlo"},
    {0x00850018, 79, "mult"}, {0x00850019, 80, "multu"}, {0x0085001A, 81, "div"}, {0x0085001B, 82, "divu"},
    {0x0085001C, 83, "madd"}, {0x0085001D, 84, "maddu"}, {0x0085002E, 85, "msub"}, {0x0085002F, 86, "msubu"},
    {0x44020000, 87, "mfc1"}, {0x44820000, 88, "mtc1"}, {0x4442F800, 89, "cfc1"}, {0x44C2F800, 90, "ctc1"},
    {0x46020000, 91, "add.s"}, {0x46020001, 92, "sub.s"}, {0x46020002, 93, "mul.s"}, {0x46020003, 94, "div.s"},
    {0x46000004, 95, "sqrt.s"}, {0x46000005, 96, "abs.s"}, {0x46000006, 97, "mov.s"}, {0x46000007, 98, "neg.s"},
    {0x4600000C, 99, "round.w.s"}, {0x4600000D, 100, "trunc.w.s"}, {0x4600000E, 101, "ceil.w.s"},
    {0x4600000F, 102, "floor.w.s"}, {0x46000024, 103, "cvt.w.s"}, {0x46800020, 104, "cvt.s.w"},
    {0x46020030, 105, "c.f.s"}, {0x46020032, 105, "c.eq.s"}, {0x4602003C, 105, "c.lt.s"}, {0x4602003F, 105, "c.ngt.s"},
    {0x45000004, 106, "bc1f"}, {0x45010004, 107, "bc1t"}, {0x45020004, 108, "bc1fl"}, {0x45030004, 109, "bc1tl"},
    {0x45070004, 109, "bc1tl"},
    {0x49000004, 110, "bvf"}, {0x49010004, 111, "bvt"}, {0x49020004, 112, "bvfl"}, {0x49030004, 113, "bvtl"},
    {0x49170004, 113, "bvtl"},
    {0x48620005, 114, "mfv"}, {0x48E20005, 115, "mtv"},
    {0xDC0000E4, 116, "vpfxs"}, {0xDC8000E4, 116, "vpfxs"}, {0xDD0000E4, 116, "vpfxt"}, {0xDD8000E4, 116, "vpfxt"},
    {0xDE000000, 116, "vpfxd"}, {0xDE800000, 116, "vpfxd"},
    {0xDF010001, 117, "viim.s"}, {0xDF813C00, 118, "vfim.s"},
    {0xD0330000, 119, "vh2f"}, {0xD0320080, 120, "vf2h"},
    {0xD2000000, 121, "vf2in"}, {0xD2200000, 121, "vf2iz"}, {0xD2400000, 121, "vf2iu"}, {0xD2600000, 121, "vf2id"},
    {0xD2800000, 122, "vi2f"},
    {0xD0380000, 123, "vuc2i"}, {0xD0390000, 123, "vc2i"}, {0xD03A0000, 123, "vus2i"}, {0xD03B0000, 123, "vs2i"},
    {0xF3830000, 124, "vmidt"}, {0xF3800000, 125, "vmmov"}, {0xF3860000, 126, "vmzero"}, {0xF3870000, 126, "vmone"},
    {0xD0030000, 127, "vidt"}, {0xD0680000, 128, "vcst"}, {0xD07F0000, 128, "vcst"}, {0xD0440000, 129, "vocp"},
    {0xD0460000, 130, "vfad"}, {0xD0470000, 130, "vavg"},
    {0xF3A00000, 131, "vrot"}, {0xF0800000, 132, "vtfm"}, {0xF1E08080, 132, "vtfm"},
    {0xD0060000, 133, "vzero"}, {0xD0070000, 133, "vone"},
    {0x60000000, 134, "vadd"}, {0x60800000, 134, "vsub"}, {0x63800000, 134, "vdiv"}, {0x64000000, 134, "vmul"},
    {0x65000000, 135, "vscl"}, {0x64800000, 136, "vdot"}, {0x66000000, 137, "vhdp"}, {0x6C000000, 138, "vcmp"},
    {0x6D000000, 139, "vmin"}, {0x6D800000, 139, "vmax"},
    {0x6E800000, 140, "vscmp"}, {0x6F000000, 140, "vsge"}, {0x6F800000, 140, "vslt"},
    {0xD2A00000, 141, "vcmovt"}, {0xD2A80000, 141, "vcmovf"},
    {0xD0000000, 142, "vmov"}, {0xD0010000, 142, "vabs"}, {0xD0020000, 142, "vneg"}, {0xD0040000, 142, "vsat0"},
    {0xD0050000, 142, "vsat1"}, {0xD0100000, 142, "vrcp"}, {0xD0110000, 142, "vrsq"}, {0xD0120000, 142, "vsin"},
    {0xD0130000, 142, "vcos"}, {0xD0140000, 142, "vexp2"}, {0xD0150000, 142, "vlog2"}, {0xD0160000, 142, "vsqrt"},
    {0xD0170000, 142, "vasin"}, {0xD0180000, 142, "vnrcp"}, {0xD01A0000, 142, "vnsin"}, {0xD01C0000, 142, "vrexp2"},
    {0xF0000000, 143, "vmmul"}, {0xF0608080, 143, "vmmul"}, {0xF2000000, 144, "vmscl"}, {0xF2600000, 144, "vmscl"},
    {0xF2808000, 145, "vcrsp"}, {0xF2E08080, 145, "vqmul"}, {0xF2800000, 145, "vcrsp/vqmul"},
    {0xF2800080, 145, "vcrsp/vqmul"},
    {0xC8000000, 146, "lv.s"}, {0xE8000000, 147, "sv.s"}, {0xD8000000, 148, "lv.q"}, {0xF8000000, 149, "sv.q"},
    {0xD04A0000, 150, "vsgn"}, {0xD0450000, 151, "vsocp"},
    {0x0000000C, 152, "syscall"}, {0x0008960C, 152, "syscall"}, {0x0000000D, 153, "break"},
    {0xFFFF040D, 154, "vflush"}, {0xFFFF0000, 154, "vflush"}, {0xFC000000, 154, "vflush"},
    // VFPU words not decoded.
    {0x48000000, 155, "cop2/vfpu"}, {0x48400000, 155, "cop2/vfpu"}, {0x61000000, 155, "vfpu0"},
    {0x65800000, 155, "vfpu1"}, {0x67800000, 155, "vfpu1"}, {0x6C800000, 155, "vfpu3"}, {0x6E000000, 155, "vfpu3"},
    {0xD0080000, 155, "vfpu4"}, {0xD0300000, 155, "vfpu4"}, {0xD0480000, 155, "vfpu4"}, {0xD0800000, 155, "vfpu4"},
    {0xD2C00000, 155, "vfpu4"}, {0xD4000000, 155, "vfpu"}, {0xF4000000, 155, "vfpu"},
    {0xF3810000, 155, "vfpu-matrix1"}, {0xF38F0000, 155, "vfpu-matrix1"}, {0xF3000000, 155, "vfpu6"},
    {0xF3C00000, 155, "vfpu6"},
    // Words outside the decoded set.
    {0x20820001, 156, "unknown"}, {0x40026000, 156, "unknown"}, {0xC0820000, 156, "unknown"},
    {0xE0820000, 156, "unknown"}, {0x00000001, 156, "special?"}, {0x00850034, 156, "special?"},
    {0x04840000, 156, "regimm?"}, {0x46000008, 156, "cop1.s?"}, {0x44220000, 156, "cop1?"},
    {0x46800000, 156, "cop1?"}, {0x46200000, 156, "cop1?"}, {0x7C000001, 156, "special3?"},
    {0x7C000020, 156, "allegrex0?"}, {0x7C031018, 156, "allegrex0?"},
};

// Runs the table through the decoder, using EXPECT so that one wrong row does not hide the others.
// The failing word is printed in hex, as it is written in the table.
TEST(AllegrexDecoder, HandWrittenWords) {
    std::set<std::uint32_t> ops_seen;
    for (const Expected& e : expected_words) {
        const DecodedInstruction d = decode_allegrex(e.word);
        EXPECT_EQ(static_cast<std::uint32_t>(d.op), e.op) << std::hex << e.word << " " << e.mnemonic;
        EXPECT_EQ(d.mnemonic, e.mnemonic) << std::hex << e.word;
        // The set holds expected numbers, not decoded ones, so the size check below measures the
        // coverage of the table itself. Repeated operations, such as the two sll rows with 22,
        // count once.
        ops_seen.insert(e.op);
    }
    // An operation added to the enum and counted in allegrex_op_count fails here until the table
    // has a row for it.
    EXPECT_EQ(ops_seen.size(), allegrex_op_count) << "every operation has a hand-written word";
}

TEST(AllegrexDecoder, UndecodedPrimaryOpcodes) {
    for (std::uint32_t opcode : {8u, 16u, 19u, 26u, 28u, 29u, 30u, 39u, 44u, 45u, 48u, 51u, 56u, 59u}) {
        // The primary opcode sits in the top six bits. The constant fills the rest with rs 5, rt 5
        // and immediate 0x1234, so opcode 8 gives the word 0x20A51234.
        const DecodedInstruction d = decode_allegrex((opcode << 26) | 0x00A51234);
        EXPECT_EQ(d.op, AllegrexOp::unknown) << opcode;
        EXPECT_EQ(d.mnemonic, "unknown") << opcode;
    }
}

// The raw fields must be filled in even for a word that decodes to unknown, such as 0x20820001,
// and even where the operation gives those bits another meaning.
TEST(AllegrexDecoder, FieldsComeFromTheWordWhateverTheOperation) {
    for (std::uint32_t word : {0x8FBF0010u, 0x0C201234u, 0xFFFFFFFFu, 0x20820001u, 0xD0330000u}) {
        const DecodedInstruction d = decode_allegrex(word);
        EXPECT_EQ(d.word, word);
        EXPECT_EQ(d.rs, (word >> 21) & 31);
        EXPECT_EQ(d.rt, (word >> 16) & 31);
        EXPECT_EQ(d.rd, (word >> 11) & 31);
        EXPECT_EQ(d.sa, (word >> 6) & 31);
        EXPECT_EQ(d.imm, word & 0xFFFF);
        // The jump target is the bare 26-bit field, neither shifted nor joined with a pc:
        // 0x0C201234 gives 0x00201234.
        EXPECT_EQ(d.target, word & 0x03FFFFFF);
    }
    // A worked example with literal results, independent of the shifts used above: 0x8FBF0010 is
    // lw with base register 29, destination register 31 and offset 0x10.
    DecodedInstruction d = decode_allegrex(0x8FBF0010);
    EXPECT_EQ(d.rs, 29u);
    EXPECT_EQ(d.rt, 31u);
    EXPECT_EQ(d.imm, 0x10);
    // The mnemonic has to stay readable in the object that was moved to. The source is not read
    // again after the move.
    DecodedInstruction moved = std::move(d);
    EXPECT_EQ(moved.mnemonic, "lw");
}

TEST(AllegrexDecoder, DelaySlotsAndControlFlow) {
    for (std::uint32_t v = 0; v < allegrex_op_count; ++v) {
        // Only op is set here and no word is decoded, so both predicates must give their answer
        // from op alone.
        DecodedInstruction d;
        d.op = static_cast<AllegrexOp>(v);
        // By the table's numbering, 55 to 74 runs from beq to jalr, and 106 to 113 from bc1f to
        // bvtl. Inserting an operation before or inside these ranges shifts the bounds.
        const bool delay = (v >= 55 && v <= 74) || (v >= 106 && v <= 113);
        EXPECT_EQ(d.has_delay_slot(), delay) << v;
        // Operation 152, syscall, is the one case where the two predicates differ: it counts as
        // control flow but has no delay slot. Operation 153, break, is neither.
        EXPECT_EQ(d.is_control_flow(), delay || v == 152) << v;
    }
    EXPECT_TRUE(decode_allegrex(0x0000000C).is_control_flow());
    EXPECT_FALSE(decode_allegrex(0x0000000C).has_delay_slot());
    EXPECT_FALSE(decode_allegrex(0x0000000D).is_control_flow());
    EXPECT_FALSE(decode_allegrex(0x0000000D).has_delay_slot());
    EXPECT_TRUE(decode_allegrex(0x49030004).has_delay_slot());   // bvtl
    EXPECT_TRUE(decode_allegrex(0x0320F809).has_delay_slot());   // jalr
    EXPECT_FALSE(decode_allegrex(0x48620005).has_delay_slot());  // mfv
}

// Mnemonics the toolchain spells differently for the same encoding.
std::string toolchain_name(const std::string& name) {
    static const std::map<std::string, std::string> synonyms = {
        {"ror", "rotr"}, {"rorv", "rotrv"}, {"negu", "subu"}};
    const auto it = synonyms.find(name);
    // A name without a synonym passes through unchanged, so lw stays lw while negu becomes subu,
    // which is the same encoding with rs as register zero.
    return it == synonyms.end() ? name : it->second;
}

TEST(AllegrexDecoder, Mips32MnemonicsMatchTheToolchainDisassembler) {
    std::ifstream in(FIXTURE_DECODER_DISASSEMBLY);
    // Stops the test if the fixture cannot be opened. Going on would read no lines and report only
    // the later coverage failures.
    ASSERT_TRUE(in) << FIXTURE_DECODER_DISASSEMBLY;
    // Matches an address, a colon, exactly eight lowercase hex digits and then the mnemonic. A
    // line such as "4: 8fbf0010 lw ra,16(sp)" yields 8fbf0010 and lw; lines of another shape, such
    // as headings and labels, are skipped.
    const std::regex line_re(R"(^\s*[0-9a-f]+:\s+([0-9a-f]{8})\s+(\S+))");
    std::string line;
    std::set<AllegrexOp> ops_seen;
    int compared = 0;
    while (std::getline(in, line)) {
        // The match refers into the current line's text, so its groups must be used before the
        // next getline overwrites that string.
        std::smatch m;
        if (!std::regex_search(line, m, line_re)) continue;
        const auto word = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        const DecodedInstruction d = decode_allegrex(word);
        // The disassembler shows the all-zero word as its canonical sll.
        const std::string expected = word == 0 ? "nop" : toolchain_name(m[2].str());
        EXPECT_EQ(d.mnemonic, expected) << line;
        ops_seen.insert(d.op);
        ++compared;
    }
    // Guards against a listing whose format no longer fits the pattern, where the loop would
    // compare little or nothing and still pass.
    EXPECT_GE(compared, 150);
    // The fixture covers every operation the Allegrex shares with MIPS32.
    const std::set<AllegrexOp> allegrex_only = {
        AllegrexOp::max,  AllegrexOp::min,   AllegrexOp::clz,  AllegrexOp::clo,   AllegrexOp::bitrev,
        AllegrexOp::wsbw, AllegrexOp::madd,  AllegrexOp::maddu, AllegrexOp::msub, AllegrexOp::msubu};
    // The bound includes break_ but leaves out the later numbers: vflush and the two undecoded
    // results. With the VFPU block from bvf to vsocp skipped, syscall and break are still checked
    // after it.
    for (std::uint32_t v = 0; v <= static_cast<std::uint32_t>(AllegrexOp::break_); ++v) {
        const auto op = static_cast<AllegrexOp>(v);
        if (v >= static_cast<std::uint32_t>(AllegrexOp::bvf) && v <= static_cast<std::uint32_t>(AllegrexOp::vsocp))
            continue;  // VFPU
        if (allegrex_only.count(op)) continue;
        EXPECT_TRUE(ops_seen.count(op)) << "operation " << v << " missing from the fixture";
    }
}

TEST(AllegrexDecoder, RandomWordsDecodeToKnownOperations) {
    // Every (operation, mnemonic) pair the decoder can produce.
    std::set<std::pair<std::uint32_t, std::string>> known;
    // Rows that repeat a pair, such as 0x00041080 and 0x00000040 for sll, collapse into one entry.
    for (const Expected& e : expected_words) known.emplace(e.op, e.mnemonic);
    // The table holds four of the sixteen floating-point compare conditions: c.f.s, c.eq.s, c.lt.s
    // and c.ngt.s. These twelve complete the set, all under operation 105.
    static const char* const compare_names[] = {"c.un.s",  "c.ueq.s", "c.olt.s", "c.ult.s", "c.ole.s", "c.ule.s",
                                                "c.sf.s",  "c.ngle.s", "c.seq.s", "c.ngl.s", "c.nge.s", "c.le.s"};
    for (const char* name : compare_names) known.emplace(105, name);
    std::vector<std::set<std::string>> names_of(allegrex_op_count);
    for (const auto& [op, name] : known) names_of[op].insert(name);

    // The fixed seed makes the sequence the same on each run, so a failing word can be reproduced.
    std::mt19937 rng(0xA11E6);
    std::vector<std::uint32_t> counts(allegrex_op_count, 0);
    constexpr int words = 3'000'000;
    for (int i = 0; i < words; ++i) {
        std::uint32_t word = static_cast<std::uint32_t>(rng());
        // For odd i, rs is ANDed with a random value from 0 to 3 while the other bits stay as
        // drawn. An rs of 29 with a draw of 3 becomes 1. This favours the groups that select their
        // operation through low rs values, such as mfc1 with rs 0.
        if (i & 1) word &= 0xFC1FFFFFu | (static_cast<std::uint32_t>(rng() % 4) << 21);  // small rs fields too
        const DecodedInstruction d = decode_allegrex(word);
        const auto op = static_cast<std::uint32_t>(d.op);
        // This must come before the indexing below, since op is used as an index into names_of and
        // counts. ASSERT leaves the test at the first bad word, which also avoids a flood of
        // messages from three million iterations.
        ASSERT_LT(op, allegrex_op_count) << std::hex << word;
        ASSERT_TRUE(names_of[op].count(d.mnemonic)) << std::hex << word << " " << op << " " << d.mnemonic;
        ASSERT_EQ(d.word, word);
        ++counts[op];
    }
    // Random words reach most of the table, the undecoded groups included.
    int reached = 0;
    // Each comparison adds 0 or 1, so the sum is the number of operations hit at least once.
    for (std::uint32_t c : counts) reached += c > 0;
    // The bound is below the 157 operations in the table because some have very few encodings. The
    // all-zero word for nop, for instance, is unlikely to turn up in three million draws.
    EXPECT_GT(reached, 140);
    EXPECT_GT(counts[static_cast<std::uint32_t>(AllegrexOp::unknown)], 0u);
    EXPECT_GT(counts[static_cast<std::uint32_t>(AllegrexOp::vfpu_undecoded)], 0u);
}

}  // namespace
}  // namespace kestle
