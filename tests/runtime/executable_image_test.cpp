/*
 * Builds small PSP ELF images in memory, feeds them to Elf32Image and checks the parsed tables,
 * the guest memory after loading, and the exact text of the errors thrown. TestElf turns lists of
 * segments and sections into file bytes and remembers where its header tables landed, so a test
 * can patch one field of an otherwise valid file before parsing. RelocationFixture and
 * ImportFixture add a 32 MiB guest memory for the steps that write to or read from RAM. The last
 * tests go through from_file instead, with two prebuilt fixture files and with files made in a
 * temporary folder.
 */
#include "runtime/executable_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/guest_memory.h"
#include "tests/support/temp_folder.h"

namespace kestle {
namespace {

using ::testing::ElementsAre;

// The load base most tests pass in. A relocatable image adds it to its addresses, while a
// fixed-address image must ignore it.
constexpr u32 kBase = 0x08804000;

// Stores the low byte first, as the ELF and the guest memory are little-endian. The bytes must
// already exist: operator[] neither grows the vector nor checks the index.
void put16(std::vector<u8>& b, std::size_t at, u16 v) {
    b[at] = static_cast<u8>(v);
    b[at + 1] = static_cast<u8>(v >> 8);
}

// Same contract as put16: at + 4 must not pass the end of the vector. The value 0x08804000 is
// stored as 00 40 80 08.
void put32(std::vector<u8>& b, std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}

// Turns 32-bit values into little-endian file bytes, four for each value, so instruction words and
// relocation entries can be written as plain numbers.
std::vector<u8> words(std::initializer_list<u32> values) {
    std::vector<u8> out(values.size() * 4);
    std::size_t at = 0;
    for (const u32 v : values) {
        put32(out, at, v);
        at += 4;
    }
    return out;
}

// Lays out a small ELF32: header, program headers, segment bytes, section
// bytes, the section-name table and the section headers. Offsets of the
// headers are recorded so tests can corrupt single fields afterwards.
struct TestElf {
    struct Segment {
        // Leaving memsz out makes the segment exactly as large in memory as in the file. A larger
        // memsz adds a tail that has no file bytes and must be cleared on loading.
        Segment(u32 type, u32 vaddr, std::vector<u8> data, u32 memsz = 0)
            : type(type), vaddr(vaddr), data(std::move(data)), memsz(memsz) {}
        u32 type;
        u32 vaddr;
        std::vector<u8> data;
        u32 memsz;  // 0: the size of data
    };
    struct Section {
        // A section with data gets its offset and size from build(). One without data keeps the
        // offset and size given here, which is how a test describes NOBITS sections or headers
        // that point at bytes the file does not have.
        Section(std::string name, u32 type, u32 addr = 0, std::vector<u8> data = {}, u32 size = 0, u32 offset = 0)
            : name(std::move(name)), type(type), addr(addr), data(std::move(data)), size(size), offset(offset) {}
        std::string name;
        u32 type;
        u32 addr;
        std::vector<u8> data;
        u32 size;    // used when data is empty
        u32 offset;  // used when data is empty
    };

    // The relocatable type is the default, so segment addresses count from the load base. Tests
    // that need a fixed-address image set this to 2.
    u16 type = Elf32Image::kPrxType;
    u32 entry = 0;
    std::vector<Segment> segments;
    std::vector<Section> sections;

    // Both offsets are zero until build() has run, so a test has to build first and patch the
    // returned bytes afterwards.
    std::size_t phoff = 0;
    std::size_t shoff = 0;

    // Packs each pair into the 8-byte entry of a PSP relocation section: the site's offset within
    // its segment, then the info word that info() composes.
    static Section relocations(std::string name, std::initializer_list<std::pair<u32, u32>> entries) {
        Section s{std::move(name), Elf32Image::kPspRelocationSection};
        for (const auto& [offset, info] : entries) {
            const std::vector<u8> w = words({offset, info});
            s.data.insert(s.data.end(), w.begin(), w.end());
        }
        return s;
    }

    // Appends the parts in file order and fills in each header once the offsets it needs are
    // known. The name table's own section is added last, so a parsed image has one more section
    // than the test listed, and the listed sections start at index 0.
    std::vector<u8> build() {
        std::vector<u8> out(52, 0);
        // The literal is split because a hex escape takes every hex digit that follows; written in
        // one piece, the E of ELF would become part of the escape.
        std::memcpy(out.data(), "\x7F" "ELF", 4);
        // Class 1 is 32-bit, data encoding 1 is little-endian, and the third byte is the ELF
        // version.
        out[4] = 1;
        out[5] = 1;
        out[6] = 1;
        put16(out, 16, type);
        put16(out, 18, 8);
        put32(out, 24, entry);
        phoff = out.size();
        // The program headers are reserved as zeros before any segment bytes are appended, so
        // their place is fixed while the offsets they need are still being collected. Fields not
        // written later, such as flags and alignment, stay zero.
        out.resize(out.size() + 32 * segments.size());
        std::vector<u32> segment_offsets;
        for (const Segment& s : segments) {
            segment_offsets.push_back(static_cast<u32>(out.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            const std::size_t at = phoff + 32 * i;
            put32(out, at, s.type);
            put32(out, at + 4, segment_offsets[i]);
            put32(out, at + 8, s.vaddr);
            put32(out, at + 12, s.vaddr);
            put32(out, at + 16, static_cast<u32>(s.data.size()));
            // Zero stands for the file size here, so a segment that has data cannot be given a
            // memsz of zero this way; a test would have to patch the built bytes.
            put32(out, at + 20, s.memsz != 0 ? s.memsz : static_cast<u32>(s.data.size()));
        }
        std::vector<u32> offsets;
        for (const Section& s : sections) {
            // An empty section contributes no bytes and keeps the offset it was given, even one
            // far past the end of the file.
            offsets.push_back(s.data.empty() ? s.offset : static_cast<u32>(out.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
        // The table starts with a NUL so that offset 0 is the empty name; the first real name
        // therefore starts at offset 1.
        std::string names(1, '\0');
        std::vector<u32> name_at;
        for (const Section& s : sections) {
            name_at.push_back(static_cast<u32>(names.size()));
            names += s.name;
            names.push_back('\0');
        }
        // One extra entry for the name table itself, which names itself ".shstrtab". It keeps
        // name_at as long as the section header table, so the loop below can index both with i.
        name_at.push_back(static_cast<u32>(names.size()));
        names += ".shstrtab";
        names.push_back('\0');
        const u32 names_offset = static_cast<u32>(out.size());
        out.insert(out.end(), names.begin(), names.end());
        shoff = out.size();
        const std::size_t count = sections.size() + 1;
        out.resize(out.size() + 40 * count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = shoff + 40 * i;
            put32(out, at, name_at[i]);
            if (i < sections.size()) {
                const Section& s = sections[i];
                put32(out, at + 4, s.type);
                put32(out, at + 12, s.addr);
                put32(out, at + 16, offsets[i]);
                put32(out, at + 20, s.data.empty() ? s.size : static_cast<u32>(s.data.size()));
            } else {
                put32(out, at + 4, 3);
                put32(out, at + 16, names_offset);
                put32(out, at + 20, static_cast<u32>(names.size()));
            }
        }
        // The table offsets go in last because shoff is known only after everything before it has
        // been laid out. Without segments the program header offset is zero, to go with a count of
        // zero.
        put32(out, 28, segments.empty() ? 0 : static_cast<u32>(phoff));
        put32(out, 32, static_cast<u32>(shoff));
        put16(out, 42, 32);
        put16(out, 44, static_cast<u16>(segments.size()));
        put16(out, 46, 40);
        put16(out, 48, static_cast<u16>(count));
        // The index of the name table's section, which is always the last header.
        put16(out, 50, static_cast<u16>(count - 1));
        return out;
    }
};

// Returns the message of a thrown Error, or a marker text when nothing was thrown, so a missing
// error shows up as an ordinary string mismatch. Exceptions of other types are not caught and
// reach the test framework.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

// The source name given here is the one that appears in expected messages such as "Not an ELF
// file: test.elf".
Elf32Image parse(std::vector<u8> bytes) { return Elf32Image::from_bytes(std::move(bytes), "test.elf"); }

// Starts from one valid file and breaks a single thing in each case. The base has no sections of
// its own, so section header 0, at shoff, is the name table.
TEST(ExecutableImageTest, RefusesMalformedHeadersWithTheirMessages) {
    TestElf base;
    base.segments.push_back({1, 0, words({1, 2, 3, 4})});
    const std::vector<u8> good = base.build();
    const std::size_t phoff = base.phoff;
    const std::size_t shoff = base.shoff;

    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> change;
        std::string message;
    };
    const std::string truncated = "Truncated ELF structure in test.elf";
    // The short inputs fix the order of the checks: four bytes of ~PSP or six of PBP must be
    // recognised before the 52-byte header is required. The offsets near 4 GiB check that the
    // range test does not wrap: 0xFFFFFFF0 + 32 is 0x10 in 32-bit arithmetic and would look like
    // it fits.
    const std::vector<Case> cases = {
        {"~PSP", [](auto& b) { std::memcpy(b.data(), "~PSP", 4); },
         "Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump."},
        {"~PSP alone", [](auto& b) { b.assign({'~', 'P', 'S', 'P'}); },
         "Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump."},
        {"PBP", [](auto& b) { b.assign({0, 'P', 'B', 'P', 0, 0}); },
         "PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN."},
        {"3 bytes", [](auto& b) { b.assign({0x7F, 'E', 'L'}); }, truncated},
        {"51 bytes", [](auto& b) { b.resize(51); }, truncated},
        {"no magic", [](auto& b) { b[1] = 'X'; }, "Not an ELF file: test.elf"},
        {"64-bit class", [](auto& b) { b[4] = 2; }, "Kestle requires ELF32 little-endian input"},
        {"big-endian", [](auto& b) { b[5] = 2; }, "Kestle requires ELF32 little-endian input"},
        {"machine", [](auto& b) { put16(b, 18, 3); }, "ELF machine is not MIPS/Allegrex"},
        {"phentsize 31", [](auto& b) { put16(b, 42, 31); }, "Invalid ELF program header size"},
        {"shentsize 39", [](auto& b) { put16(b, 46, 39); }, "Invalid ELF section header size"},
        {"program headers past the end", [](auto& b) { put32(b, 28, static_cast<u32>(b.size() - 16)); },
         truncated},
        {"program header offset near 4 GiB", [](auto& b) { put32(b, 28, 0xFFFFFFF0); }, truncated},
        {"segment bytes past the end", [phoff](auto& b) { put32(b, phoff + 16, 0xFFFFFFFF); }, truncated},
        {"segment offset past the end", [phoff](auto& b) { put32(b, phoff + 4, 0xFFFFFFF0); }, truncated},
        {"section headers past the end", [](auto& b) { put16(b, 48, 40); }, truncated},
        {"section bytes past the end", [shoff](auto& b) { put32(b, shoff + 20, 0x7FFFFFFF); }, truncated},
        // The name table is always read, even when it claims to be NOBITS.
        {"name table past the end",
         [shoff](auto& b) {
             // Type 8 is NOBITS. An ordinary section of this type may have any offset, so this
             // case fails only because the section also serves as the name table.
             put32(b, shoff + 4, 8);
             put32(b, shoff + 16, 0xFFFFFF00);
         },
         truncated},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so the damage from one case cannot carry over to the
        // next.
        std::vector<u8> bytes = good;
        c.change(bytes);
        EXPECT_EQ(error_of([&] { parse(bytes); }), c.message) << c.what;
    }
}

TEST(ExecutableImageTest, ParsesHeadersSectionsAndNames) {
    TestElf elf;
    elf.entry = 0x40;
    elf.segments.push_back({1, 0, words({1, 2, 3, 4}), 0x100});
    // A processor-specific type that is not loadable must still be listed, because relocations
    // refer to segments by their index in the full table.
    elf.segments.push_back({0x70000000, 0x200, words({9})});
    elf.sections.push_back({".text", 1, 0, words({5, 6})});
    // NOBITS may point anywhere: it has no bytes in the file.
    elf.sections.push_back({".bss", 8, 0x10, {}, 0x1000, 0xFFFFFF00});
    std::vector<u8> bytes = elf.build();
    const Elf32Image image = parse(bytes);

    EXPECT_TRUE(image.is_psp_prx());
    EXPECT_EQ(image.type(), 0xFFA0);
    EXPECT_EQ(image.entry(), 0x40u);
    EXPECT_EQ(image.runtime_entry(kBase), kBase + 0x40);
    EXPECT_EQ(image.source_name(), "test.elf");
    EXPECT_EQ(image.bytes(), bytes);
    ASSERT_EQ(image.segments().size(), 2u);
    EXPECT_EQ(image.segments()[0].memsz, 0x100u);
    EXPECT_EQ(image.segments()[1].type, 0x70000000u);
    EXPECT_EQ(image.segment_runtime_address(1, kBase), kBase + 0x200);
    // Two segments make 0 and 1 the valid indexes, so 2 is the first one refused.
    EXPECT_EQ(error_of([&] { image.segment_runtime_address(2, kBase); }),
              "PSP segment index outside program header table");
    ASSERT_EQ(image.sections().size(), 3u);
    EXPECT_EQ(image.sections()[0].name, ".text");
    EXPECT_EQ(image.sections()[1].name, ".bss");
    EXPECT_EQ(image.sections()[1].size, 0x1000u);
    EXPECT_EQ(image.sections()[2].name, ".shstrtab");
    EXPECT_EQ(image.section_runtime_address(image.sections()[1], kBase), kBase + 0x10);

    // An sh_name at or past the table's end, or one whose text runs off the
    // end without a NUL, names nothing.
    const std::size_t names_offset = image.sections()[2].offset;
    const std::size_t names_size = image.sections()[2].size;
    // Section 0's name offset becomes the size of the table, the first offset outside it.
    put32(bytes, elf.shoff, static_cast<u32>(names_size));
    // Overwrites the NUL that ends ".shstrtab", the last string in the table. The names before it
    // keep their own terminators, which is why ".bss" is still found.
    bytes[names_offset + names_size - 1] = 'x';
    const Elf32Image unnamed = parse(bytes);
    EXPECT_EQ(unnamed.sections()[0].name, "");
    EXPECT_EQ(unnamed.sections()[1].name, ".bss");
    EXPECT_EQ(unnamed.sections()[2].name, "");

    // e_shstrndx outside the table: no name table at all.
    put16(bytes, 50, 3);
    EXPECT_EQ(parse(bytes).sections()[1].name, "");
}

// With an entry size of zero every index lands on the first header. The counts still hold, so the
// second segment repeats vaddr 0x100 instead of showing its own 0x200, and the second section
// repeats ".a" with its 4 bytes.
TEST(ExecutableImageTest, ZeroEntrySizeReadsEveryHeaderFromTheTableStart) {
    TestElf elf;
    elf.segments.push_back({1, 0x100, words({1})});
    elf.segments.push_back({1, 0x200, words({2})});
    elf.sections.push_back({".a", 1, 0, words({1})});
    std::vector<u8> bytes = elf.build();
    put16(bytes, 42, 0);
    put16(bytes, 46, 0);
    const Elf32Image image = parse(bytes);
    ASSERT_EQ(image.segments().size(), 2u);
    EXPECT_EQ(image.segments()[1].vaddr, 0x100u);
    ASSERT_EQ(image.sections().size(), 2u);
    EXPECT_EQ(image.sections()[1].offset, image.sections()[0].offset);
    EXPECT_EQ(image.sections()[1].size, 4u);
}

// Memory is sized in two steps, 32 MiB and 64 MiB, counted from 0x08000000. The cases sit on the
// edges: a load end of exactly 0x0A000000 still fits 32 MiB and one byte more needs 64 MiB, while
// an end of 0x0C000000 is the last that fits at all.
TEST(ExecutableImageTest, RequiredRamSizeFollowsTheLargestLoadEnd) {
    struct Case {
        u16 type;
        u32 vaddr;
        u32 memsz;
        u32 expected;  // 0: does not fit
    };
    const Case cases[] = {
        {0xFFA0, 0, 0x100, 0x2000000},
        {0xFFA0, 0x0A000000 - kBase - 0x100, 0x100, 0x2000000},
        {0xFFA0, 0x0A000000 - kBase - 0x100, 0x101, 0x4000000},
        {2, 0x08800000, 0x3800000, 0x4000000},
        {2, 0x08800000, 0x3800001, 0},
        // Kernel-segment mirror: masked before the end is taken.
        {2, 0x88800000, 0x1000, 0x2000000},
        // 64-bit end: a huge memsz cannot wrap round into range.
        {2, 0x08800000, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        TestElf elf;
        elf.type = c.type;
        // The segment has only four bytes in the file, so it is memsz, not the file size, that
        // decides the result.
        elf.segments.push_back({1, c.vaddr, words({0}), c.memsz});
        const Elf32Image image = parse(elf.build());
        if (c.expected != 0) {
            EXPECT_EQ(image.required_ram_size(kBase), c.expected) << std::hex << c.vaddr << " " << c.memsz;
        } else {
            EXPECT_EQ(error_of([&] { image.required_ram_size(kBase); }),
                      "ELF load image does not fit in 64 MiB PSP RAM")
                << std::hex << c.vaddr << " " << c.memsz;
        }
    }
    // With no segments to measure, the answer is the smaller size and not an error, although
    // load_into refuses such an image.
    TestElf none;
    EXPECT_EQ(parse(none.build()).required_ram_size(kBase), 0x2000000u);
}

// Fills the target ranges with 0xEE first, so a cleared byte can be told apart from one the loader
// never touched.
TEST(ExecutableImageTest, LoadsSegmentsAndClearsTheirBss) {
    GuestMemory memory(0x2000000);
    std::vector<u8> garbage(0x40, 0xEE);
    memory.copy_in(kBase, garbage);
    memory.copy_in(0x08900000, garbage);

    TestElf prx;
    prx.segments.push_back({1, 0, words({0x11111111, 0x22222222}), 0x20});
    prx.segments.push_back({2, 0x30, words({0x33333333})});  // not PT_LOAD: not loaded
    parse(prx.build()).load_into(memory, kBase);
    EXPECT_EQ(memory.load32(kBase), 0x11111111u);
    EXPECT_EQ(memory.load32(kBase + 4), 0x22222222u);
    // File bytes cover offsets 0 to 7 and memsz ends at 0x20, so exactly the words from 8 to 0x1C
    // have to be zeroed.
    for (u32 at = 8; at < 0x20; at += 4) EXPECT_EQ(memory.load32(kBase + at), 0u) << at;
    EXPECT_EQ(memory.load32(kBase + 0x30), 0xEEEEEEEEu);

    // Moved by the base, this one would land on the garbage at 0x08A00000.
    memory.copy_in(0x08A00000, garbage);
    TestElf fixed;
    fixed.type = 2;
    fixed.segments.push_back({1, 0x08900000, words({0x44444444}), 8});
    // The base is deliberately not kBase: added to 0x08900000 it would give 0x08A00000, where the
    // garbage has to survive.
    parse(fixed.build()).load_into(memory, 0x00100000);
    EXPECT_EQ(memory.load32(0x08900000), 0x44444444u);
    EXPECT_EQ(memory.load32(0x08900004), 0u);
    EXPECT_EQ(memory.load32(0x08A00000), 0xEEEEEEEEu);
}

TEST(ExecutableImageTest, LoadErrors) {
    GuestMemory memory(0x2000000);
    TestElf none;
    EXPECT_EQ(error_of([&] { parse(none.build()).load_into(memory, kBase); }), "ELF contains no PT_LOAD segment");
    TestElf notes;
    notes.segments.push_back({4, 0, words({1})});
    EXPECT_EQ(error_of([&] { parse(notes.build()).load_into(memory, kBase); }), "ELF contains no PT_LOAD segment");

    TestElf small;
    small.segments.push_back({1, 0, words({1, 2})});
    std::vector<u8> bytes = small.build();
    // Offset 20 in the program header is memsz. It becomes 4 while the file size stays 8.
    put32(bytes, small.phoff + 20, 4);
    EXPECT_EQ(error_of([&] { parse(bytes).load_into(memory, kBase); }), "ELF PT_LOAD memsz is smaller than filesz");

    TestElf outside;
    outside.type = 2;
    // The first word fits just below 0x0A000000, the end of this 32 MiB memory, and the second
    // lies beyond it. The error names the address where the copy starts, not the first bad byte.
    outside.segments.push_back({1, 0x09FFFFFC, words({1, 2})});
    EXPECT_EQ(error_of([&] { parse(outside.build()).load_into(memory, kBase); }),
              "Guest memory access outside PSP RAM/EDRAM at 0x09FFFFFC");
}

// Segment 1 sits at 0x4000, so with the usual load base its base address is
// 0x08808000; relocation sites are in segment 0.
struct RelocationFixture {
    TestElf elf;
    GuestMemory memory{0x2000000};

    // Segment 0 spans 0x100 bytes in memory whatever the size of the code, so sites beyond the
    // given words still fall inside the loaded segment.
    explicit RelocationFixture(std::vector<u8> code) {
        elf.segments.push_back({1, 0, std::move(code), 0x100});
        elf.segments.push_back({1, 0x4000, words({0}), 0x10});
    }
    // Adds the section to the image, then builds, parses, loads and relocates in one go. The
    // section stays in elf, so a second call on the same fixture would apply the earlier
    // relocations as well; use a new fixture for each run.
    RelocationStats run(TestElf::Section relocations) {
        elf.sections.push_back(std::move(relocations));
        return parse(elf.build()).load_and_relocate(memory, kBase);
    }
    u32 word(u32 offset) const { return memory.load32(kBase + offset); }
};

// Packs a relocation's info word, one byte for each part: info(5, 0, 1) is 0x00010005, and a top
// of 7 gives 0x07000000 more. Nothing is masked, so each argument has to stay below 0x100 or it
// spills into its neighbour.
constexpr u32 info(u32 type, u32 offset_segment, u32 address_segment, u32 top = 0) {
    return type | (offset_segment << 8) | (address_segment << 16) | (top << 24);
}

// Two HI16 entries share the one LO16 after them. The low half adds up to 0x08808000 + 0x100 =
// 0x08808100, and since addiu sign-extends 0x8100 to a negative number, the upper half must be
// 0x0881 and not 0x0880: 0x08810000 - 0x7F00 = 0x08808100.
TEST(ExecutableImageTest, Hi16PairsWithTheNextMatchingLo16) {
    RelocationFixture f(words({0x3C040000, 0x3C050000, 0x24840100}));
    const RelocationStats stats = f.run(TestElf::relocations(
        ".rel.text", {{0, info(5, 0, 1)}, {4, info(5, 0, 1)}, {8, info(6, 0, 1)}}));
    EXPECT_EQ(f.word(0), 0x3C040881u);
    EXPECT_EQ(f.word(4), 0x3C050881u);
    EXPECT_EQ(f.word(8), 0x24848100u);
    EXPECT_EQ(stats.total, 3u);
    EXPECT_EQ(stats.hi16, 2u);
    EXPECT_EQ(stats.lo16, 1u);
    EXPECT_EQ(stats.skipped, 0u);
}

// An unpaired HI16 leaves its instruction as it was and counts as skipped, not as hi16. The LO16
// entries need no partner: 0x0100 and 0x0200 each gain 0x8000, the low half of segment 1's base.
TEST(ExecutableImageTest, Hi16WithoutAMatchingLaterLo16IsSkipped) {
    // A LO16 before the HI16, one with another top byte, and a HI16 that is
    // the last entry: none of the HI16 entries finds a partner.
    RelocationFixture f(words({0x24840100, 0x3C040000, 0x24850200, 0x3C060000}));
    const RelocationStats stats = f.run(TestElf::relocations(
        ".rel.text",
        {{0, info(6, 0, 1)}, {4, info(5, 0, 1)}, {8, info(6, 0, 1, 7)}, {12, info(5, 0, 1)}}));
    EXPECT_EQ(f.word(4), 0x3C040000u);
    EXPECT_EQ(f.word(12), 0x3C060000u);
    EXPECT_EQ(f.word(0), 0x24848100u);
    EXPECT_EQ(f.word(8), 0x24858200u);
    EXPECT_EQ(stats.total, 4u);
    EXPECT_EQ(stats.hi16, 0u);
    EXPECT_EQ(stats.lo16, 2u);
    EXPECT_EQ(stats.skipped, 2u);
}

TEST(ExecutableImageTest, AppliesWordAndJumpRelocationsAndCountsTheRest) {
    RelocationFixture f(words({0x00000010, 0x0C000004, 0x0FFFFFFF, 0, 0x12345678, 0xAAAAAAAA, 0xBBBBBBBB,
                               0x01020304, 0x05060708, 0, 0}));
    const RelocationStats stats = f.run(TestElf::relocations(
        ".rel.text", {
                         {0, info(2, 0, 0)},           // word: + base
                         {4, info(4, 0, 0)},           // jump: the target moves by base >> 2
                         {8, info(4, 0, 1)},           // jump: the low 26 bits wrap, the opcode stays
                         {16, info(3, 0, 0)},          // unsupported type
                         {16, info(15, 0, 0)},         // unsupported type
                         {20, info(0x12, 0, 1)},       // bits 4..7 ignored: a word
                         {24, info(2, 9, 0)},          // offset segment outside: skipped
                         {24, info(2, 0, 9)},          // address segment outside: skipped
                         {29, info(2, 0, 0)},          // unaligned word: applied
                         {33, info(6, 0, 0)},          // unaligned LO16: skipped
                         {0x02000000, info(2, 0, 0)},  // site beyond RAM: skipped
                     }));
    EXPECT_EQ(f.word(0), kBase + 0x10);
    EXPECT_EQ(f.word(4), 0x0C000004u + (kBase >> 2));
    // Worked through: 0x03FFFFFF + 0x02202000 is 0x06201FFF, which keeps its low 26 bits as
    // 0x02201FFF. With the opcode the word is 0x0E201FFF.
    EXPECT_EQ(f.word(8), 0x0C000000u | ((0x03FFFFFFu + (0x08808000u >> 2)) & 0x03FFFFFF));
    EXPECT_EQ(f.word(16), 0x12345678u);
    EXPECT_EQ(f.word(20), 0xAAAAAAAAu + 0x08808000u);
    EXPECT_EQ(f.word(24), 0xBBBBBBBBu);
    // Bytes 29..32 as stored are 03 02 01 08; the store reaches into word 32.
    EXPECT_EQ(f.memory.load32(kBase + 29), 0x08010203u + kBase);
    // The sum at offset 29 is 0x10814203. Its top byte, 0x10, lands in the lowest byte of the word
    // at 32, which becomes 0x05060710.
    EXPECT_EQ(f.word(32), 0x05060700u | ((0x08010203u + kBase) >> 24));
    // Each entry ends up in exactly one counter: 3 words, 2 jumps, 2 unsupported and 4 skipped
    // make 11.
    EXPECT_EQ(stats.total, 11u);
    EXPECT_EQ(stats.word32, 3u);
    EXPECT_EQ(stats.jump26, 2u);
    EXPECT_EQ(stats.unsupported, 2u);
    EXPECT_EQ(stats.skipped, 4u);
}

// If the second entry read back what the first had written, the base would be added twice and the
// word would be 0x11008100. Instead both write the same result, and both are counted.
TEST(ExecutableImageTest, EverySiteIsReadBeforeAnyIsWritten) {
    // Two word relocations of one site both start from the stored value.
    RelocationFixture f(words({0x100}));
    const RelocationStats stats = f.run(TestElf::relocations(".rel.text", {{0, info(2, 0, 0)}, {0, info(2, 0, 0)}}));
    EXPECT_EQ(f.word(0), kBase + 0x100);
    EXPECT_EQ(stats.word32, 2u);
}

TEST(ExecutableImageTest, RelocationSectionErrorsAndImagesWithoutRelocations) {
    RelocationFixture malformed(words({0}));
    // Entries are 8 bytes, so 12 bytes hold one and a half. The section is refused with an error
    // that names it.
    TestElf::Section twelve{".rel.odd", Elf32Image::kPspRelocationSection, 0, std::vector<u8>(12, 0)};
    EXPECT_EQ(error_of([&] { malformed.run(twelve); }), "Malformed PSP relocation section .rel.odd");

    // A fixed-address image is never relocated, even with a PSP relocation section.
    TestElf fixed;
    fixed.type = 2;
    fixed.segments.push_back({1, 0x08900000, words({0x100})});
    fixed.sections.push_back(TestElf::relocations(".rel.text", {{0, info(2, 0, 0)}}));
    GuestMemory memory(0x2000000);
    const Elf32Image image = parse(fixed.build());
    const RelocationStats none = image.load_and_relocate(memory, kBase);
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(memory.load32(0x08900000), 0x100u);
    EXPECT_TRUE(image.relocation_sites(kBase).empty());

    TestElf bare;
    bare.segments.push_back({1, 0, words({0x100})});
    const RelocationStats zero = parse(bare.build()).load_and_relocate(memory, kBase);
    // The counters are unsigned, so a sum of zero stands for each of them being zero.
    EXPECT_EQ(zero.total + zero.word32 + zero.jump26 + zero.hi16 + zero.lo16 + zero.unsupported + zero.skipped, 0u);
}

// Only segments 0 and 1 exist, so the two entries that name segment 2, one as offset segment and
// one as address segment, are dropped. The rest keep file order across both sections, and the type
// is cut to its low four bits: 0x2A is reported as 0xA.
TEST(ExecutableImageTest, RelocationSitesKeepEntriesWithBothSegmentsKnown) {
    TestElf elf;
    elf.segments.push_back({1, 0, words({0, 0})});
    elf.segments.push_back({1, 0x4000, words({0})});
    elf.sections.push_back(TestElf::relocations(
        ".rel.a", {{4, info(5, 0, 1)}, {0x10, info(0x2A, 1, 0)}, {0, info(2, 2, 0)}, {0, info(2, 0, 2)}}));
    // Sites need no guest memory: one far outside RAM is still listed.
    elf.sections.push_back(TestElf::relocations(".rel.b", {{0x7FFFFFF0, info(6, 1, 1)}}));
    const std::vector<PspRelocationSite> sites = parse(elf.build()).relocation_sites(kBase);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].address, kBase + 4);
    EXPECT_EQ(sites[0].type, 5u);
    EXPECT_EQ(sites[0].offset_segment, 0u);
    EXPECT_EQ(sites[0].address_segment, 1u);
    EXPECT_EQ(sites[1].address, kBase + 0x4010);
    EXPECT_EQ(sites[1].type, 0xAu);
    EXPECT_EQ(sites[2].address, kBase + 0x4000 + 0x7FFFFFF0);
}

// Only bytes stored in the file count. At 0x106 just two of the four bytes are left, 0x108 is
// inside memsz but past the file data, and 0xFC lies before the segment.
TEST(ExecutableImageTest, ReadsUnrelocatedWordsFromTheFile) {
    TestElf elf;
    elf.segments.push_back({4, 0x100, words({0xDEAD})});  // not PT_LOAD: never read
    elf.segments.push_back({1, 0x100, words({0x11, 0x22}), 0x100});
    const Elf32Image image = parse(elf.build());
    EXPECT_EQ(image.read_word_at_vaddr(0x104), 0x22u);
    EXPECT_EQ(error_of([&] { image.read_word_at_vaddr(0x106); }), "No file-backed instruction at 0x00000106");
    EXPECT_EQ(error_of([&] { image.read_word_at_vaddr(0x108); }), "No file-backed instruction at 0x00000108");
    EXPECT_EQ(error_of([&] { image.read_word_at_vaddr(0xFC); }), "No file-backed instruction at 0x000000FC");
}

// A module info record and an import table written straight into guest RAM.
struct ImportFixture {
    GuestMemory memory{0x2000000};
    PspModuleInfo info;

    // An empty table: start and end are equal until entry() moves the end.
    ImportFixture() {
        info.imports_start = 0x08900000;
        info.imports_end = 0x08900000;
    }
    // Writes one import record at the current end of the table and moves the end past it.
    // words_long is the record length in 32-bit words, so 5 is the 20-byte record written here.
    // The step is at least 20 bytes, so a shorter length cannot make the next record overwrite
    // this one.
    void entry(u32 name, u8 words_long, u16 count, u32 nids, u32 stubs) {
        const u32 at = info.imports_end;
        memory.store32(at, name);
        memory.store8(at + 8, words_long);
        memory.store16(at + 10, count);
        memory.store32(at + 12, nids);
        memory.store32(at + 16, stubs);
        info.imports_end += std::max<u32>(20, words_long * 4u);
    }
    // The image: one loadable segment of image_bytes.
    std::vector<PspImport> scan(u32 image_bytes = 0) const {
        TestElf elf;
        if (image_bytes != 0) elf.segments.push_back({1, 0, std::vector<u8>(image_bytes)});
        return parse(elf.build()).scan_imports(memory, info);
    }
};

TEST(ExecutableImageTest, ImportTableErrors) {
    ImportFixture empty;
    EXPECT_TRUE(empty.scan().empty());

    ImportFixture outside;
    // Only 16 bytes lie between this start and the end of RAM, less than one 20-byte record.
    outside.info.imports_start = 0x09FFFFF0;
    outside.info.imports_end = 0x0A000000;
    EXPECT_EQ(error_of([&] { outside.scan(); }), "Invalid PSP import stub table at 0x09FFFFF0");

    ImportFixture too_long;
    too_long.entry(0x08A00000, 5, 0, 0x08A00100, 0x08A00200);
    // Raises the record's length to 6 words, 24 bytes, after entry() has moved the end by only 20,
    // so the record claims to reach past the table. Passing 6 to entry() would have moved the end
    // as well.
    too_long.memory.store8(0x08900008, 6);
    EXPECT_EQ(error_of([&] { too_long.scan(); }), "Corrupt PSP import table length at 0x08900000");

    ImportFixture nids;
    // Two NIDs take 8 bytes, and only 4 are left below 0x0A000000.
    nids.entry(0x08A00000, 5, 2, 0x09FFFFFC, 0x08A00200);
    EXPECT_EQ(error_of([&] { nids.scan(); }), "PSP import NID table outside RAM");

    ImportFixture stubs;
    // A stub is two instructions, 8 bytes. The first fits exactly below the end of RAM, and the
    // second does not.
    stubs.entry(0x08A00000, 5, 2, 0x08A00100, 0x09FFFFF8);
    EXPECT_EQ(error_of([&] { stubs.scan(); }), "PSP import stub table outside RAM");

    // Entries that share one NID table may not list more functions than the
    // image has room for stubs: 0x100 bytes hold 32.
    ImportFixture shared;
    // Four records of 8 functions reach the limit of 0x100 / 8 = 32 exactly and are accepted. The
    // fifth record, with a single function, goes one over.
    for (int i = 0; i < 4; ++i) shared.entry(0x08A00000, 5, 8, 0x08A00100, 0x08A00200);
    EXPECT_EQ(shared.scan(0x100).size(), 32u);
    shared.entry(0x08A00000, 5, 1, 0x08A00100, 0x08A00200);
    EXPECT_EQ(error_of([&] { shared.scan(0x100); }), "PSP import table larger than the image");
}

TEST(ExecutableImageTest, ModuleInfoNeedsAWholeRecordInMemory) {
    GuestMemory memory(0x2000000);
    // Makes an image whose section header describes a record at addr without storing any bytes for
    // it, so what find_module_info reads comes from the guest memory the test filled.
    const auto with_section = [](const char* name, u32 addr, u32 size) {
        TestElf elf;
        elf.segments.push_back({1, 0, words({0})});
        elf.sections.push_back({name, 1, addr, {}, size, 0});
        return parse(elf.build());
    };
    EXPECT_FALSE(with_section(".rodata.other", 0, 52).find_module_info(memory, kBase));
    EXPECT_FALSE(with_section(".sceModuleInfo", 0, 51).find_module_info(memory, kBase));
    // The address works out as 0x08804000 + 0x017FBFD0 = 0x09FFFFD0. A 52-byte record from there
    // ends at 0x0A000004, four bytes past RAM, and the result is empty, not an error.
    EXPECT_FALSE(with_section(".sceModuleInfo", 0x017FBFD0, 52).find_module_info(memory, kBase));

    // A name of all 28 bytes has no NUL and ends with the field.
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";
    memory.copy_in(kBase + 0x104, std::span(reinterpret_cast<const u8*>(name.data()), name.size()));
    // The byte right after the name field. A reader that looked for a NUL beyond the 28 bytes
    // would return a name ending in this x.
    memory.store8(kBase + 0x104 + 28, 'x');
    const auto info = with_section(".sceModuleInfo", 0x100, 52).find_module_info(memory, kBase);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, name);
    EXPECT_EQ(info->address, kBase + 0x100);
}

// The assembled relocatable module (tests/runtime/fixtures/prx_module.S).
class PrxModuleTest : public ::testing::Test {
protected:
    // Parsed again for each test, together with a memory of its own, so no test sees words
    // relocated by another.
    Elf32Image image = Elf32Image::from_file(FIXTURE_PRX_MODULE);
    GuestMemory memory{0x2000000};
};

TEST_F(PrxModuleTest, LoadsAndRelocatesEveryKind) {
    ASSERT_TRUE(image.is_psp_prx());
    EXPECT_EQ(image.source_name(), FIXTURE_PRX_MODULE);
    EXPECT_EQ(image.required_ram_size(kBase), 0x2000000u);
    EXPECT_EQ(image.runtime_entry(kBase), kBase);
    // Read before relocation, for comparison afterwards: relocating must change guest memory only,
    // not the bytes held by the image.
    const u32 lui0 = image.read_word_at_vaddr(0);
    const RelocationStats stats = image.load_and_relocate(memory, kBase);
    EXPECT_EQ(stats.hi16, 2u);
    EXPECT_EQ(stats.lo16, 1u);
    EXPECT_EQ(stats.jump26, 2u);
    EXPECT_EQ(stats.word32, 16u);
    EXPECT_EQ(stats.skipped + stats.unsupported, 0u);
    EXPECT_EQ(stats.total, 21u);
    // Holds only because nothing in this module was skipped for an unknown segment; the site list
    // leaves such entries out, while total counts them.
    EXPECT_EQ(image.relocation_sites(kBase).size(), stats.total);
    // The file keeps the unrelocated word.
    EXPECT_EQ(image.read_word_at_vaddr(0), lui0);

    // word_table in the data segment holds helper and far_word.
    const u32 data = image.segment_runtime_address(1, kBase);
    const u32 helper = memory.load32(data);
    const u32 far_word = memory.load32(data + 4);
    EXPECT_GE(helper, kBase);
    EXPECT_GT(far_word, data);
    // Guards the fixture itself. With a low half below 0x8000 the addiu would add a positive
    // number, and the checks below would pass even if the upper half were never rounded up.
    ASSERT_GE(far_word & 0xFFFF, 0x8000u) << "fixture no longer needs the HI16 borrow";

    // lui a0 / lui a1 / addiu a0: both upper halves pair with one LO16.
    const u32 lui_a0 = memory.load32(kBase);
    const u32 lui_a1 = memory.load32(kBase + 4);
    const u32 addiu = memory.load32(kBase + 8);
    // Sign-extends the immediate as the CPU does, then returns to unsigned so that the addition
    // wraps: 0x8100 becomes 0xFFFF8100, and 0x08810000 plus that is 0x08808100.
    const u32 low = static_cast<u32>(static_cast<s32>(static_cast<s16>(addiu & 0xFFFF)));
    EXPECT_EQ(((lui_a0 & 0xFFFF) << 16) + low, far_word);
    EXPECT_EQ(((lui_a1 & 0xFFFF) << 16) + low, far_word);

    const u32 jal = memory.load32(kBase + 12);
    EXPECT_EQ(jal >> 26, 3u);
    // A jump replaces only the low 28 bits of the address. The top four come from the delay slot,
    // which is at kBase + 16 because the jal is at kBase + 12.
    EXPECT_EQ(((kBase + 16) & 0xF0000000) | ((jal & 0x03FFFFFF) << 2), helper);
}

TEST_F(PrxModuleTest, ReadsModuleInfoAndImports) {
    // Has to come first, because the module info and the import table are read from guest memory,
    // and their pointers are valid addresses only after relocation.
    image.load_and_relocate(memory, kBase);
    const std::optional<PspModuleInfo> info = image.find_module_info(memory, kBase);
    ASSERT_TRUE(info);
    const auto section = std::find_if(image.sections().begin(), image.sections().end(),
                                      [](const ElfSection& s) { return s.name == ".rodata.sceModuleInfo"; });
    ASSERT_NE(section, image.sections().end());
    EXPECT_EQ(info->address, image.section_runtime_address(*section, kBase));
    EXPECT_EQ(info->attributes, 0x1007);
    EXPECT_THAT(info->version, ElementsAre(3, 1));
    EXPECT_EQ(info->name, "VoskRelocFixture");
    EXPECT_EQ(info->gp, image.segment_runtime_address(1, kBase) + 8);
    EXPECT_EQ(info->exports_end - info->exports_start, 16u);
    EXPECT_EQ(info->imports_end - info->imports_start, 64u);

    const std::vector<PspImport> imports = image.scan_imports(memory, *info);
    ASSERT_EQ(imports.size(), 6u);
    // The other stubs are expected relative to the first one, 8 bytes apart, so the test does not
    // depend on where the linker put them.
    const u32 stubs = imports[0].stub;
    struct Expected {
        const char* module;
        u32 nid;
        u32 stub;
    };
    const Expected expected[] = {
        {"FixtureIo", 0x1A2B3C4D, stubs},        {"FixtureIo", 0x0BADF00D, stubs + 8},
        {"FixtureKernel", 0xCAFEBABE, stubs + 16}, {"FixtureUtility", 0x00000001, stubs + 24},
        {"FixtureUtility", 0x80000000, stubs + 32}, {"FixtureUtility", 0xFFFFFFFF, stubs + 40},
    };
    for (std::size_t i = 0; i < imports.size(); ++i) {
        EXPECT_EQ(imports[i].module, expected[i].module) << i;
        EXPECT_EQ(imports[i].nid, expected[i].nid) << i;
        EXPECT_EQ(imports[i].stub, expected[i].stub) << i;
        // Checks that each reported address really points at the start of a stub in loaded memory.
        EXPECT_EQ(memory.load32(imports[i].stub), 0x03E00008u) << "jr ra at stub " << i;
    }
}

TEST(ExecutableImageFileTest, FixedAddressExecutableIgnoresTheBase) {
    const Elf32Image image = Elf32Image::from_file(FIXTURE_SMOKE_ELF);
    EXPECT_FALSE(image.is_psp_prx());
    GuestMemory memory(0x2000000);
    // A base far from the linked address, so that adding it by mistake would move both the entry
    // and the loaded words.
    const RelocationStats stats = image.load_and_relocate(memory, 0x01000000);
    EXPECT_EQ(stats.total, 0u);
    EXPECT_EQ(image.runtime_entry(0x01000000), 0x08804000u);
    EXPECT_EQ(memory.load32(0x08804000), image.read_word_at_vaddr(0x08804000));
    // Without this, the comparison above would also hold if both sides were zero and nothing had
    // been loaded.
    EXPECT_NE(memory.load32(0x08804000), 0u);
}

TEST(ExecutableImageFileTest, FileErrorsNameThePath) {
    const vosk::testing::TempFolder temp;
    const std::filesystem::path folder = temp.path();
    const std::filesystem::path missing = folder / "missing.elf";
    EXPECT_EQ(error_of([&] { Elf32Image::from_file(missing); }), "Cannot open PSP executable: " + missing.string());
    const std::filesystem::path empty = folder / "empty.elf";
    // Opening the stream for output creates the file, and closing it at once leaves it with no
    // bytes.
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_EQ(error_of([&] { Elf32Image::from_file(empty); }), "PSP executable is empty: " + empty.string());
    const std::filesystem::path dir = folder / "dir.elf";
    std::filesystem::create_directories(dir);
    // Whether a directory can be opened as a stream depends on the platform. Where it can, the
    // read fails instead, so either message is accepted.
    EXPECT_THAT(error_of([&] { Elf32Image::from_file(dir); }),
                ::testing::AnyOf("Failed reading PSP executable: " + dir.string(),
                                 "Cannot open PSP executable: " + dir.string()));
    const std::filesystem::path packed = folder / "packed.elf";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed
    // before from_file reads it. At 18 bytes the file is also shorter than an ELF header, yet the
    // ~PSP message must win.
    std::ofstream(packed, std::ios::binary) << "~PSP and then some";
    EXPECT_EQ(error_of([&] { Elf32Image::from_file(packed); }),
              "Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump.");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestle
