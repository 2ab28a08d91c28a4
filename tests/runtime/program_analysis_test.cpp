/*
 * Checks how analyze_program finds functions, blocks and calls in a small MIPS program, built once
 * for a fixed address and once as a relocatable module. AnalysisFixture loads the ELF at kBase and
 * maps its symbols to runtime addresses, so expectations are written as labels plus byte offsets,
 * which addresses() turns into sets. Patch functions edit the file's bytes before parsing, to try
 * other entry points and section flags. The last test overwrites guest memory after loading
 * instead, because the analysis takes instruction words from memory and the layout from the image.
 */
#include "runtime/program_analysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/guest_memory.h"

namespace kestle {
namespace {

constexpr u32 kBase = 0x08804000;

// memcpy is used because an offset into the file need not be aligned for a u32. The value takes
// the host's byte order, so ELF fields come out right on a little-endian host.
u32 get32(const std::vector<u8>& bytes, std::size_t at) {
    u32 value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void put32(std::vector<u8>& bytes, std::size_t at, u32 value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// A fixture program loaded as the runtime loads the game, with its symbol
// table at hand so that expectations name the labels of the source.
class AnalysisFixture {
public:
    // patch, when given, takes the file's bytes by value and returns the bytes to parse, so a test
    // can change a header field before anything reaches guest memory.
    explicit AnalysisFixture(const char* path, std::vector<u8> (*patch)(std::vector<u8>) = nullptr)
        : image_(load(path, patch)) {
        image_.load_and_relocate(*memory_, kBase);
        read_symbols();
    }

    const Elf32Image& image() const { return image_; }
    GuestMemory& memory() { return *memory_; }

    // An unknown label records a failure and yields 0 rather than stopping the test, so a misspelt
    // name is reported by name next to the address mismatch it causes.
    u32 at(const std::string& name, u32 offset = 0) const {
        const auto it = symbols_.find(name);
        if (it == symbols_.end()) {
            ADD_FAILURE() << "no symbol " << name;
            return 0;
        }
        return it->second + offset;
    }

    // The reference points into image_, so it must not outlive the fixture.
    const ElfSection& section(const std::string& name) const {
        for (const ElfSection& s : image_.sections()) {
            if (s.name == name) {
                return s;
            }
        }
        throw Error("no section " + name);
    }

    // limit caps the instructions visited in each function's walk, not in the whole program. The
    // default is far above the ten instructions of the fixture's longest function.
    ProgramAnalysis analyze(u64 limit = 100000) const {
        return analyze_program(image_, *memory_, kBase, limit);
    }

private:
    static Elf32Image load(const char* path, std::vector<u8> (*patch)(std::vector<u8>)) {
        Elf32Image image = Elf32Image::from_file(path);
        if (patch == nullptr) {
            return image;
        }
        return Elf32Image::from_bytes(patch(image.bytes()), path);
    }

    // Reads the 16-byte ELF32 symbol entries: name offset at byte 0, value at 4, section index at
    // 14. The symbol table's link field gives the section that holds its strings. If a name occurs
    // twice, the later entry wins.
    void read_symbols() {
        const std::vector<ElfSection>& sections = image_.sections();
        const std::vector<u8>& bytes = image_.bytes();
        for (const ElfSection& s : sections) {
            if (s.name != ".symtab") {
                continue;
            }
            const ElfSection& strings = sections.at(s.link);
            for (u32 at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
                const char* name =
                    reinterpret_cast<const char*>(bytes.data() + strings.offset + get32(bytes, at));
                const u16 index = static_cast<u16>(bytes[at + 14] | (bytes[at + 15] << 8));
                // Index 0 marks an undefined symbol, and indices from 0xFF00 are reserved, for
                // example for absolute symbols. Neither has a section to move with, and a reserved
                // index would make sections.at throw.
                if (index != 0 && index < 0xFF00) {
                    // Moves the symbol from the section's link address to its runtime address.
                    // With a section linked at 0 and running at 0x08804000, the value 0x40 becomes
                    // 0x08804040; a section that runs where it was linked leaves the value
                    // unchanged. If the subtraction wraps below zero, the addition wraps back.
                    symbols_[name] = image_.section_runtime_address(sections.at(index), kBase) -
                                     sections.at(index).addr + get32(bytes, at + 4);
                }
            }
        }
    }

    std::unique_ptr<GuestMemory> memory_ = std::make_unique<GuestMemory>(0x2000000);
    Elf32Image image_;
    std::map<std::string, u32> symbols_;
};

// A label plus a byte offset: {"looper", 8} is the third instruction of looper.
struct Place {
    const char* label;
    u32 offset = 0;
};

// What one function's walk should find. The lists become sets, so their order is free, but two
// places in blocks must not resolve to the same address, because block_count is compared with the
// length of the list.
struct FunctionExpectation {
    const char* entry;
    std::vector<Place> instructions;
    std::vector<Place> blocks;
    std::vector<Place> callees;
    std::vector<Place> indirect_calls;
    u64 unknown_instructions = 0;
};

// What the fixture's source defines; delay slots are never visited.
std::vector<FunctionExpectation> fixture_functions(bool prx) {
    // Code reached from several functions is listed under each of them, as shared_exit is, because
    // each walk keeps its own instructions and blocks.
    std::vector<FunctionExpectation> functions = {
        {"_start",
         {{"_start"}, {"_start", 4}, {"_start", 8}, {"start_build"}, {"start_build", 4},
          {"start_jalr"}, {"start_test"}, {"start_call_looper"}, {"start_tail"},
          {"start_tail", 4}},
         {{"_start"}, {"start_build"}, {"start_test"}, {"start_tail"}, {"start_call_looper"}},
         {{"leaf"}, {"looper"}, {"tail"}},
         {{"start_jalr"}}},
        {"leaf",
         {{"leaf"}, {"leaf_add"}, {"leaf_return"}},
         {{"leaf"}, {"leaf_add"}, {"leaf_return"}},
         {},
         {}},
        {"looper",
         {{"looper"}, {"looper", 4}, {"looper", 8}, {"looper", 12}, {"looper_loop"},
          {"looper_loop", 4}, {"looper_jalr"}, {"looper_after"}, {"looper_after", 4}},
         {{"looper"}, {"looper_loop"}, {"looper_jalr"}, {"looper_after"}},
         {},
         {{"looper_jalr"}}},
        {"tail",
         {{"tail"}, {"tail", 4}, {"tail_self"}, {"tail_jump"}, {"tail_more"}},
         {{"tail"}, {"tail_self"}, {"tail_jump"}, {"tail_more"}},
         {},
         {}},
        {"fallthrough_target", {{"fallthrough_target"}}, {{"fallthrough_target"}}, {}, {}},
        {"built_target",
         {{"built_target"}, {"built_add"}, {"shared_exit"}},
         {{"built_target"}, {"built_add"}, {"shared_exit"}},
         {},
         {}},
        {"shared_a",
         {{"shared_a"}, {"shared_a_pad"}, {"shared_exit"}},
         {{"shared_a"}, {"shared_a_pad"}, {"shared_exit"}},
         {},
         {}},
        {"shared_b",
         {{"shared_b"}, {"shared_b_pad"}, {"shared_exit"}},
         {{"shared_b"}, {"shared_b_pad"}, {"shared_exit"}},
         {},
         {}},
        {"data_target",
         {{"data_target"}, {"data_target", 4}, {"data_target", 8}, {"data_call_tail"},
          {"data_call_start"}, {"data_odd"}, {"data_odd", 4}, {"data_odd", 8},
          {"data_odd", 12}},
         {{"data_target"}, {"data_call_tail"}, {"data_call_start"}, {"data_odd"}},
         {{"fallthrough_target"}, {"tail"}, {"_start"}},
         {},
         2},
        {"frame_target",
         {{"frame_target"}, {"frame_target", 4}},
         {{"frame_target"}},
         {},
         {}},
        {"after_return_target", {{"after_return_target"}}, {{"after_return_target"}}, {}, {}},
    };
    // In the module, the pointer to mid_pointer_target makes it a function too. Its walk runs on
    // into tail_more, which is one of its instructions but not one of its blocks, although tail
    // lists the same address as a block: a block start belongs to the walk that found it.
    if (prx) {
        functions.push_back({"mid_pointer_target",
                             {{"mid_pointer_target"}, {"tail_more"}},
                             {{"mid_pointer_target"}},
                             {},
                             {}});
    }
    return functions;
}

std::set<u32> addresses(const AnalysisFixture& f, const std::vector<Place>& places) {
    std::set<u32> out;
    for (const Place& p : places) {
        out.insert(f.at(p.label, p.offset));
    }
    return out;
}

class ProgramAnalysisFixtureTest : public ::testing::TestWithParam<bool> {};

TEST_P(ProgramAnalysisFixtureTest, FindsTheFunctionsAndCallsTheSourceDefines) {
    const bool prx = GetParam();
    const AnalysisFixture f(prx ? FIXTURE_ANALYSIS_PRX : FIXTURE_ANALYSIS_FIXED);
    // The expectations below depend on prx, so this stops the test if a path leads to the wrong
    // kind of image.
    ASSERT_EQ(f.image().is_psp_prx(), prx);
    const ProgramAnalysis a = f.analyze();

    // Only the code section counts, not the read-only data in the same segment.
    ASSERT_EQ(a.executable_ranges.size(), 1u);
    // _start is the first word of .text, and the end of a range is exclusive.
    EXPECT_EQ(a.executable_ranges[0].begin, f.at("_start"));
    EXPECT_EQ(a.executable_ranges[0].end, f.at("_start") + f.section(".text").size);

    // Without relocations, a code pointer in read-only data needs a function's
    // look; a module's relocations name every pointer.
    const char* rodata_reason =
        prx ? "relocated_r_mips32_code_pointer" : "data_section_code_pointer";
    // Each start keeps a single reason, and the map is compared as a whole, so an extra or missing
    // start fails as well as a wrong reason. _start would qualify twice, as the ELF entry and as a
    // call target of data_target; being the entry takes precedence.
    std::map<u32, std::string> starts = {
        {f.at("_start"), "elf_entry"},
        {f.at("leaf"), "direct_jal_target"},
        {f.at("looper"), "direct_jal_target"},
        {f.at("tail"), "direct_jal_target"},
        {f.at("fallthrough_target"), "direct_jal_target"},
        {f.at("built_target"), "materialized_code_pointer"},
        {f.at("shared_a"), "relocated_data_code_pointer"},
        {f.at("shared_b"), "relocated_data_code_pointer"},
        {f.at("data_target"), "relocated_data_code_pointer"},
        {f.at("frame_target"), rodata_reason},
        {f.at("after_return_target"), rodata_reason},
    };
    if (prx) {
        starts[f.at("mid_pointer_target")] = rodata_reason;
    }
    EXPECT_EQ(a.function_starts, starts);

    std::map<u32, FunctionExpectation> expected;
    for (FunctionExpectation& e : fixture_functions(prx)) {
        // std::move is only a cast here: e.entry is read for the key before emplace moves the
        // contents of e into the map.
        expected.emplace(f.at(e.entry), std::move(e));
    }
    ASSERT_EQ(a.functions.size(), expected.size());
    std::set<u32> all_instructions;
    std::set<u32> all_blocks;
    auto it = expected.begin();
    for (const FunctionAnalysis& fn : a.functions) {
        // Pairs the two sequences by position, which needs a.functions in ascending order of
        // entry, the order of the map. The size check above keeps the iterator from running past
        // the end.
        const FunctionExpectation& e = it++->second;
        SCOPED_TRACE(e.entry);
        ASSERT_EQ(fn.entry, f.at(e.entry));
        EXPECT_EQ(fn.instructions, addresses(f, e.instructions));
        EXPECT_EQ(fn.blocks, addresses(f, e.blocks));
        EXPECT_EQ(fn.block_count, e.blocks.size());
        EXPECT_EQ(fn.callees, addresses(f, e.callees));
        EXPECT_EQ(fn.indirect_calls, addresses(f, e.indirect_calls));
        EXPECT_EQ(fn.unknown_instructions, e.unknown_instructions);
        EXPECT_FALSE(fn.truncated);
        all_instructions.merge(addresses(f, e.instructions));
        all_blocks.merge(addresses(f, e.blocks));
    }
    EXPECT_EQ(a.instructions, all_instructions);
    EXPECT_EQ(a.blocks, all_blocks);
    // shared_exit is a block of built_target, shared_a and shared_b.
    EXPECT_EQ(a.shared_blocks, 2u);
}

INSTANTIATE_TEST_SUITE_P(FixedAndRelocatable, ProgramAnalysisFixtureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // These strings become part of the test names, so gtest needs them to
                             // be unique and free of spaces and punctuation.
                             return info.param ? std::string("Prx") : std::string("Fixed");
                         });

TEST(ProgramAnalysisTest, StopsEachWalkAtTheInstructionLimit) {
    const AnalysisFixture f(FIXTURE_ANALYSIS_FIXED);

    // Finding the starts does not draw on the limit, so the 11 functions are still there. Each
    // walk records its entry as a block before it meets the limit, which leaves one block and no
    // instructions.
    const ProgramAnalysis none = f.analyze(0);
    ASSERT_EQ(none.functions.size(), 11u);
    for (const FunctionAnalysis& fn : none.functions) {
        EXPECT_TRUE(fn.truncated);
        EXPECT_TRUE(fn.instructions.empty());
        EXPECT_EQ(fn.blocks, std::set<u32>{fn.entry});
        EXPECT_EQ(fn.block_count, 1u);
    }
    EXPECT_TRUE(none.instructions.empty());

    const ProgramAnalysis three = f.analyze(3);
    // Holds pointers into three.functions, so three must stay alive and unchanged while the map is
    // in use.
    std::map<u32, const FunctionAnalysis*> by_entry;
    for (const FunctionAnalysis& fn : three.functions) {
        by_entry[fn.entry] = &fn;
    }
    const FunctionAnalysis& start = *by_entry.at(f.at("_start"));
    EXPECT_TRUE(start.truncated);
    EXPECT_EQ(start.instructions,
              (std::set<u32>{f.at("_start"), f.at("_start", 4), f.at("_start", 8)}));
    // start_build is recorded as a block as soon as the walk learns of it, although the limit is
    // used up before it is visited. The call to leaf is likewise known from the first three
    // instructions.
    EXPECT_EQ(start.blocks, (std::set<u32>{f.at("_start"), f.at("start_build")}));
    EXPECT_EQ(start.callees, std::set<u32>{f.at("leaf")});
    // leaf has three instructions, but its last block reaches the limit before
    // finding that its next address was visited already.
    EXPECT_TRUE(by_entry.at(f.at("leaf"))->truncated);
    EXPECT_EQ(by_entry.at(f.at("leaf"))->instructions.size(), 3u);
    // frame_target has two instructions, so its walk ends by itself below the limit of three.
    EXPECT_FALSE(by_entry.at(f.at("frame_target"))->truncated);

    // One more than leaf's three instructions leaves room for the step that finds the next address
    // already visited, so the same walk now ends untruncated.
    const ProgramAnalysis four = f.analyze(4);
    for (const FunctionAnalysis& fn : four.functions) {
        if (fn.entry == f.at("leaf")) {
            EXPECT_FALSE(fn.truncated);
        }
    }
}

std::vector<u8> entry_in_data(std::vector<u8> bytes) {
    // Byte 24 of an ELF32 header holds the entry point.
    put32(bytes, 24, 0x08804200);
    return bytes;
}

std::vector<u8> text_not_executable(std::vector<u8> bytes) {
    // In the ELF32 header, the section table's offset is at byte 32 and the size of its entries at
    // byte 46. In a section header the flags are at byte 8, and the flag with value 4 marks
    // executable code.
    const u32 shoff = get32(bytes, 32);
    const u16 shentsize = static_cast<u16>(bytes[46] | (bytes[47] << 8));
    // Parsed just to find .text by name; the edit goes to bytes. The index in sections() is used
    // as an index into the file's table, so sections() must keep the file's order, including the
    // null section at the front.
    const Elf32Image image = Elf32Image::from_bytes(bytes, "probe");
    for (std::size_t i = 0; i < image.sections().size(); ++i) {
        if (image.sections()[i].name == ".text") {
            const std::size_t flags = shoff + i * shentsize + 8;
            put32(bytes, flags, get32(bytes, flags) & ~4u);
        }
    }
    return bytes;
}

TEST(ProgramAnalysisTest, EntryOutsideTheCodeIsNoStart) {
    const AnalysisFixture f(FIXTURE_ANALYSIS_FIXED, entry_in_data);
    const ProgramAnalysis a = f.analyze();
    EXPECT_EQ(a.function_starts.count(0x08804200), 0u);
    // data_target still calls the first word.
    EXPECT_EQ(a.function_starts.at(f.at("_start")), "direct_jal_target");
}

TEST(ProgramAnalysisTest, TakesCodeRangesFromExecutableSegmentsWithoutACodeSection) {
    const AnalysisFixture f(FIXTURE_ANALYSIS_FIXED, text_not_executable);
    const ProgramAnalysis a = f.analyze();
    ASSERT_EQ(a.executable_ranges.size(), 1u);
    EXPECT_EQ(a.executable_ranges[0].begin, 0x08804000u);
    // Without a code section the range covers the segment's bytes in the file. The last check
    // shows that this is more than .text, so the test can tell the fallback from the section's own
    // range.
    EXPECT_EQ(a.executable_ranges[0].end, 0x08804000u + f.image().segments()[0].filesz);
    EXPECT_GT(f.image().segments()[0].filesz, f.section(".text").size);
}

TEST(ProgramAnalysisTest, ExecutableAddressesFollowTheNearestRangeBelow) {
    const std::vector<ExecutableRange> ranges = {
        {0x100, 0x200}, {0x180, 0x190}, {0x300, 0x304}};
    // Ranges are half open and sorted by begin, and an address must also be a multiple of 4: 0x102
    // fails for its low bits, 0x200 and 0x304 because they are ends. 0x17C is judged by the first
    // range and 0x184 by the second; 0x1FC is judged by the second too, and fails.
    const std::vector<std::pair<u32, bool>> cases = {
        {0x0FC, false}, {0x100, true},  {0x102, false}, {0x17C, true},  {0x184, true},
        {0x190, false},  // inside the first range, but the nearest range below ends first
        {0x1FC, false}, {0x200, false}, {0x300, true},  {0x304, false}, {0xFFFFFFFC, false},
    };
    for (auto [address, executable] : cases) {
        EXPECT_EQ(is_executable_address(ranges, address), executable) << std::hex << address;
    }
    EXPECT_FALSE(is_executable_address({}, 0x100));
}

// Instruction words for hand-written code.
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) {
    // The mask lets negative branch distances through: -21 becomes 0xFFEB instead of setting the
    // opcode and register bits.
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
u32 r_type(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    // Leaves the top six bits zero, the opcode under which funct selects the operation. ext and
    // ins put opcode 31 there instead.
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
u32 lui(u32 rt, u32 imm) { return i_type(15, 0, rt, imm); }
u32 addiu(u32 rt, u32 rs, u32 imm) { return i_type(9, rs, rt, imm); }
u32 ori(u32 rt, u32 rs, u32 imm) { return i_type(13, rs, rt, imm); }
u32 xori(u32 rt, u32 rs, u32 imm) { return i_type(14, rs, rt, imm); }
u32 lw(u32 rt, u32 base, u32 offset) { return i_type(35, base, rt, offset); }
// The distance counts from the word after the branch, so beq(0, 0, 1) skips the delay slot and
// nothing more.
u32 beq(u32 rs, u32 rt, s32 words) { return i_type(4, rs, rt, static_cast<u32>(words)); }
u32 addu(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 33); }
u32 subu(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 35); }
u32 sll(u32 rd, u32 rt, u32 sa) { return r_type(0, rt, rd, sa, 0); }
u32 srl(u32 rd, u32 rt, u32 sa) { return r_type(0, rt, rd, sa, 2); }
u32 sra(u32 rd, u32 rt, u32 sa) { return r_type(0, rt, rd, sa, 3); }
u32 jr(u32 rs) { return r_type(rs, 0, 0, 0, 8); }
u32 jalr(u32 rd, u32 rs) { return r_type(rs, 0, rd, 0, 9); }
u32 brk() { return 13; }
// ext encodes the field's size less one and ins the position of its top bit, both in the rd field:
// ext(t1, t0, 1, 31) stores 30 there and ins(t0, t1, 0, 16) stores 15.
u32 ext(u32 rt, u32 rs, u32 pos, u32 size) { return 31u << 26 | r_type(rs, rt, size - 1, pos, 0); }
u32 ins(u32 rt, u32 rs, u32 pos, u32 size) {
    return 31u << 26 | r_type(rs, rt, pos + size - 1, pos, 4);
}
constexpr u32 t0 = 8, t1 = 9, t2 = 10, t9 = 25, sp = 29, ra = 31, a0 = 4;

TEST(ProgramAnalysisTest, FollowsAddressesBuiltInRegisters) {
    struct Case {
        const char* name;
        std::vector<u32> code;  // placed at the start of the code range
        std::set<u32> starts;   // the materialised code pointers it yields
    };
    // Word 0 branches to 0 + 1 + 1 = 2 and word 30 to 30 + 1 - 21 = 10. The lui in word 2 is the
    // first instruction of its window, so word 25 is the 24th and word 26 the 25th. As runs from a
    // leader stop at word 10, just the lui's own window can join it to the addiu.
    std::vector<u32> window(32, 0);
    window[0] = beq(0, 0, 1);    // makes word 2 a block leader
    window[2] = lui(t0, 0x0880);
    window[30] = beq(0, 0, -21);  // makes word 10 a leader: the leader runs stop there
    std::vector<u32> window_in = window;
    window_in[25] = addiu(t1, t0, 0x4040);  // the 24th instruction of the lui's window
    std::vector<u32> window_out = window;
    window_out[26] = addiu(t1, t0, 0x4040);

    // A lui of 0x0880 gives 0x08800000, below the code range, so it is no start by itself. In the
    // shift cases, 0x02201014 << 2 and 0x22010140 >> 2 are both 0x08804050, and 0x11008080 >> 1 is
    // 0x08804040. subu expects two starts because the ori result it works on, 0x08804060, already
    // points into the code. In the jalr case the link address written to t0, 0x08804010, lies in
    // the code too but is not expected as a start.
    const std::vector<Case> cases = {
        {"lui then addiu", {lui(a0, 0x0880), addiu(a0, a0, 0x4040)}, {0x08804040}},
        {"into the link register", {lui(ra, 0x0880), addiu(ra, ra, 0x4040)}, {}},
        {"into register 0", {lui(0, 0x0880), addiu(0, 0, 0x4040)}, {}},
        {"ori", {lui(t0, 0x0880), ori(t0, t0, 0x4044)}, {0x08804044}},
        {"xori", {lui(t0, 0x0880), xori(t0, t0, 0x4048)}, {0x08804048}},
        {"addu", {lui(t0, 0x0880), addiu(t1, 0, 0x404C), addu(t2, t0, t1)}, {0x0880404C}},
        {"subu", {lui(t0, 0x0880), ori(t0, t0, 0x4060), addiu(t1, 0, 8), subu(t2, t0, t1)},
         {0x08804060, 0x08804058}},
        {"sll", {lui(t0, 0x0220), ori(t0, t0, 0x1014), sll(t1, t0, 2)}, {0x08804050}},
        {"srl", {lui(t0, 0x1100), ori(t0, t0, 0x8080), srl(t1, t0, 1)}, {0x08804040}},
        {"sra", {lui(t0, 0x2201), ori(t0, t0, 0x0140), sra(t1, t0, 2)}, {0x08804050}},
        {"ext", {lui(t0, 0x1100), ori(t0, t0, 0x8080), ext(t1, t0, 1, 31)}, {0x08804040}},
        {"ins", {lui(t0, 0x0880), addiu(t1, 0, 0x4044), ins(t0, t1, 0, 16)}, {0x08804044}},
        {"loaded operand", {lui(t0, 0x0880), lw(t0, sp, 0), addiu(t0, t0, 0x4040)}, {}},
        {"break forgets", {lui(t0, 0x0880), brk(), addiu(t1, t0, 0x4040)}, {}},
        {"jalr link", {lui(t9, 0x0880), ori(t9, t9, 0x4070), jalr(t0, t9)}, {0x08804070}},
        {"lui window end inside", window_in, {0x08804040}},
        {"lui window end outside", window_out, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the case overwrites guest memory.
        AnalysisFixture f(FIXTURE_ANALYSIS_FIXED);
        // Replace code and data so that only these words speak.
        f.memory().zero(0x08804000, 0x300);
        std::vector<u32> code = c.code;
        // The return and the nop in its delay slot end the code, so the walk does not run on into
        // the zeroed words.
        code.push_back(jr(ra));
        code.push_back(0);
        for (std::size_t i = 0; i < code.size(); ++i) {
            f.memory().store32(0x08804000 + static_cast<u32>(4 * i), code[i]);
        }
        std::set<u32> found;
        // The analysis result lives until the loop ends because function_starts is a data member
        // named directly on the temporary; before C++23, going through an accessor that returns a
        // reference would leave the loop with a dangling one. The reason is tested because the ELF
        // entry is still reported as a start.
        for (const auto& [address, reason] : f.analyze().function_starts) {
            if (reason == "materialized_code_pointer") {
                found.insert(address);
            }
        }
        EXPECT_EQ(found, c.starts);
    }
}

}  // namespace
}  // namespace kestle
