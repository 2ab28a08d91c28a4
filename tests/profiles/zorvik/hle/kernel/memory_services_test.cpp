/*
 * Checks the guest memory calls by invoking them by library and function name and then looking at
 * three things: the returned value, guest RAM, and the kernel's own block table. Arguments go in
 * as raw guest words, so an error code comes back in the same u32 as a uid or an address and has
 * to be told apart by its value. The copy tests also follow VRAM transfers into the trace on
 * standard output and into the record that find_vram_copy searches. Bad guest pointers must come
 * back as error codes and leave the runtime running.
 */
#include "profiles/zorvik/hle/kernel/memory_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "profiles/zorvik/gpu/ge/vram_copies.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {
namespace {

constexpr const char* sysmem = "SysMemUserForUser";
constexpr u32 illegal_address = 0x800200D3;
constexpr u32 no_such_block = 0x800201B6;
constexpr u32 bad_block_type = 0x800200D8;
// A word past the end of guest RAM.
constexpr u32 unmapped = 0x0A000000;

// Splits at line ends without adding an empty last line: "a\nb\n" gives two entries, as does
// "a\nb". In the second case find returns npos, substr clamps the oversized length to the rest of
// the text, and the loop stops before start could be computed from npos.
std::vector<std::string> lines_of_output(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

class MemoryServicesTest : public HleCallTest {
protected:
    // The base set-up has to come first, because the registrar is built on the runtime it
    // prepares.
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        register_sysmem(registrar);
    }

    u32 word(u32 address) const { return runtime.memory().load32(address); }

    // Widens each byte to u32, so that the results compare directly with plain number lists and
    // print as numbers rather than characters when a check fails.
    std::vector<u32> bytes(u32 address, u32 count) const {
        std::vector<u32> out;
        for (u32 i = 0; i < count; ++i) {
            out.push_back(runtime.memory().load8(address + i));
        }
        return out;
    }

    void put_bytes(u32 address, std::initializer_list<u32> values) {
        for (const u32 v : values) {
            runtime.memory().store8(address++, static_cast<kestle::u8>(v));
        }
    }

    u32 dma(u32 dst, u32 src, u32 n) { return invoke("sceDmac", "sceDmacMemcpy", {dst, src, n}); }
};

TEST_F(MemoryServicesTest, BlocksAreAllocatedNamedAndFreed) {
    const u32 name = put_string(scratch, "a block name longer than thirty-two bytes");
    const u32 high = invoke(sysmem, "sceKernelAllocPartitionMemory", {2, name, 1, 0x1000, 0});
    // Uids begin at 256. Error codes have the top bit set, so they turn negative in the signed
    // cast and fail this check too.
    ASSERT_GE(static_cast<int>(high), 256);
    // The stored name is cut to 32 characters; the last one kept is the hyphen of "thirty-".
    EXPECT_EQ(k.find_block(static_cast<int>(high))->name, "a block name longer than thirty-");
    const u32 head = invoke(sysmem, "sceKernelGetBlockHeadAddr", {high});
    EXPECT_EQ(head, k.find_block(static_cast<int>(high))->address);
    EXPECT_EQ(invoke(sysmem, "sceKernelGetMemoryBlockAddr", {high, scratch + 0x100}), 0u);
    EXPECT_EQ(word(scratch + 0x100), head);
    // A null result pointer is accepted for a known block: the call still succeeds and simply has
    // nowhere to write.
    EXPECT_EQ(invoke(sysmem, "sceKernelGetMemoryBlockAddr", {high, 0}), 0u);

    // Type 2 places the block at the given address; the memory-block call
    // knows only low and high.
    const u32 fixed = invoke(sysmem, "sceKernelAllocPartitionMemory", {2, 0, 2, 0x100, 0x09000000});
    EXPECT_EQ(invoke(sysmem, "sceKernelGetBlockHeadAddr", {fixed}), 0x09000000u);
    EXPECT_EQ(invoke(sysmem, "sceKernelAllocMemoryBlock", {name, 2, 0x100, 0}), bad_block_type);
    EXPECT_EQ(invoke(sysmem, "sceKernelAllocPartitionMemory", {2, name, 5, 0x100, 0}), bad_block_type);
    // A size of zero gets its own error code, distinct from the one for a bad type.
    EXPECT_EQ(invoke(sysmem, "sceKernelAllocPartitionMemory", {2, name, 0, 0, 0}), 0x800200D2u);
    const u32 low = invoke(sysmem, "sceKernelAllocMemoryBlock", {put_string(scratch + 0x40, "low"), 0, 0x100, 0});
    EXPECT_EQ(k.find_block(static_cast<int>(low))->name, "low");

    EXPECT_EQ(invoke(sysmem, "sceKernelFreeMemoryBlock", {low}), 0u);
    // The block was already released through the other free call, so its uid no longer exists
    // here: both calls work on the same set of blocks.
    EXPECT_EQ(invoke(sysmem, "sceKernelFreePartitionMemory", {low}), no_such_block);
    EXPECT_EQ(invoke(sysmem, "sceKernelFreePartitionMemory", {high}), 0u);

    // An unknown uid: no address, and nothing written.
    runtime.memory().store32(scratch + 0x100, 0x5A5A5A5A);
    // This call returns an address, so failure shows as 0 and not as an error code; the next call
    // returns a status and can name the error.
    EXPECT_EQ(invoke(sysmem, "sceKernelGetBlockHeadAddr", {high}), 0u);
    EXPECT_EQ(invoke(sysmem, "sceKernelGetMemoryBlockAddr", {high, scratch + 0x100}), no_such_block);
    EXPECT_EQ(word(scratch + 0x100), 0x5A5A5A5Au);
}

TEST_F(MemoryServicesTest, MaxFreeMemSizeIsTheLargestFreeBlockNotTheSum) {
    const u32 all = invoke(sysmem, "sceKernelMaxFreeMemSize");
    EXPECT_EQ(all, k.free_memory()) << "one free range at start";
    EXPECT_GT(all, 0x01000000u);
    // A block in the middle splits the free memory in two; the answer is
    // the larger part, and a request of that size succeeds.
    const u32 middle = 0x09000000;
    const u32 block = invoke(sysmem, "sceKernelAllocPartitionMemory", {2, 0, 2, 0x100, middle});
    // Values from 0x80000000 up are error codes, so this asserts that a uid came back.
    ASSERT_LT(block, 0x80000000u);
    // The first free range still starts where the free memory did before the allocation, so its
    // distance to the fixed block is the size of the lower part. The upper part runs from the end
    // of the 0x100-byte block to the end of user memory.
    const u32 below = middle - inspect.free_ranges().front().start;
    const u32 above = Kernel::user_memory_end - (middle + 0x100);
    EXPECT_EQ(invoke(sysmem, "sceKernelMaxFreeMemSize"), std::max(below, above));
    // With two parts left, the sum must exceed the larger one; equality would mean that the call
    // reports the total.
    EXPECT_LT(invoke(sysmem, "sceKernelMaxFreeMemSize"), k.free_memory());
    const u32 largest = invoke(sysmem, "sceKernelAllocMemoryBlock", {0, 0, std::max(below, above), 0});
    EXPECT_LT(largest, 0x80000000u);
    EXPECT_EQ(invoke(sysmem, "sceKernelSetCompiledSdkVersion", {0x06060010}), 0u);
}

TEST_F(MemoryServicesTest, BadGuestPointersAreAnsweredNotFatal) {
    const u32 block = invoke(sysmem, "sceKernelAllocMemoryBlock", {0, 0, 0x100, 0});
    ASSERT_GE(static_cast<int>(block), 256);
    // A null name pointer is allowed and yields an empty name, unlike the unmapped name pointers
    // below, which are refused.
    EXPECT_EQ(k.find_block(static_cast<int>(block))->name, "");
    EXPECT_EQ(invoke(sysmem, "sceKernelGetMemoryBlockAddr", {block, unmapped}), illegal_address);
    // The word would begin two bytes before the end of RAM and finish past it, so checking its
    // first byte alone would not be enough.
    EXPECT_EQ(invoke(sysmem, "sceKernelGetMemoryBlockAddr", {block, unmapped - 2}), illegal_address);
    EXPECT_EQ(invoke(sysmem, "sceKernelAllocMemoryBlock", {unmapped, 0, 0x100, 0}), illegal_address);
    EXPECT_EQ(invoke(sysmem, "sceKernelAllocPartitionMemory", {2, 0x00000004, 1, 0x100, 0}), illegal_address);
    // The first pointer is good and the second is bad. Both must be checked before either store,
    // or scratch would already hold the area's address when the error is returned.
    EXPECT_EQ(invoke("sceSuspendForUser", "sceKernelVolatileMemLock", {0, scratch, unmapped}), illegal_address);
    EXPECT_EQ(word(scratch), 0u) << "nothing is written when either pointer is bad";
    EXPECT_FALSE(runtime.stopped());
}

TEST_F(MemoryServicesTest, TheVolatileAreaIsReportedWhereAsked) {
    // Both result pointers may be null, separately or together; the third call below leaves out
    // just the address and still gets the size.
    EXPECT_EQ(invoke("sceSuspendForUser", "sceKernelVolatileMemLock", {0, 0, 0}), 0u);
    EXPECT_EQ(invoke("sceSuspendForUser", "sceKernelVolatileMemLock", {0, scratch, scratch + 4}), 0u);
    EXPECT_EQ(word(scratch), 0x08400000u);
    EXPECT_EQ(word(scratch + 4), 0x00400000u);
    EXPECT_EQ(invoke("sceSuspendForUser", "sceKernelVolatileMemLock", {0, 0, scratch + 8}), 0u);
    EXPECT_EQ(word(scratch + 8), 0x00400000u);
    for (const char* name : {"sceKernelSetCompilerVersion", "sceKernelSetCompiledSdkVersion603_605"}) {
        // Puts a nonzero value in the result register beforehand, so that the 0 checked next
        // cannot be a leftover from an earlier call.
        runtime.cpu().gpr[v0] = 99;
        EXPECT_EQ(invoke(sysmem, name, {0x12345678}), 0u) << name;
    }
    runtime.cpu().gpr[v0] = 99;
    EXPECT_EQ(invoke("sceSuspendForUser", "sceKernelPowerTick", {0}), 0u);
    runtime.cpu().gpr[v0] = 99;
    EXPECT_EQ(invoke("sceSuspendForUser", "sceKernelVolatileMemUnlock", {0}), 0u);
}

TEST_F(MemoryServicesTest, GuestPrintfFormatsItsSubset) {
    const u32 ok = put_string(scratch + 0x200, "ok");
    const u32 long_text = scratch + 0x300;
    // 300 letters and a terminator, longer than the 256 characters that one %s may produce.
    for (u32 i = 0; i < 300; ++i) {
        runtime.memory().store8(long_text + i, 'a' + i % 26);
    }
    runtime.memory().store8(long_text + 300, 0);
    struct Case {
        std::string format;
        std::vector<u32> values;  // a1 on
        std::string expected;
    };
    const Case cases[] = {
        {"%08x|%d|%s|%%|%f", {255, 0xFFFFFFFF, ok, 7}, "0x000000FF|-1|ok|%|%f"},
        {"%u %i %X %p %#lx", {0xFFFFFFFF, 0x80000000, 0xab, 0x08804000, 1}, "4294967295 -2147483648 0x000000AB 0x08804000 0x00000001"},
        {"[%c%c]", {0x141, 0x42}, "[AB]"},
        {"%s|%s|%s", {0, unmapped, ok}, "||ok"},
        // Flags, width, precision and length are skipped, whatever they are.
        {"%-+ #0123456789.lhzd", {42}, "42"},
        {"ends in %", {}, "ends in %"},
        {"cut %08", {1}, "cut "},
        {"%q and %d", {1, 2}, "%q and 2"},
        {"%5%%d", {3}, "%3"},
        // Values beyond the seventh read 0.
        {"%d%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7}, "123456700"},
        {"plain\n", {}, "plain\n"},
    };
    for (const Case& c : cases) {
        // A new context for each case keeps the argument values of one case from reaching the
        // next.
        AllegrexContext ctx;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // Arguments are taken from consecutive registers starting at a1, since a0 holds the
            // format pointer in a real call. The digits case fills seven of them and then asks for
            // two more.
            ctx.gpr[a1 + i] = c.values[i];
        }
        EXPECT_EQ(format_guest_printf(runtime.memory(), ctx, c.format), c.expected) << c.format;
    }
    AllegrexContext ctx;
    ctx.gpr[a1] = long_text;
    EXPECT_EQ(format_guest_printf(runtime.memory(), ctx, "%s").size(), 256u);

    // Through the handler: on standard error, after its tag, with no line end added.
    put_string(scratch, "%08x|%d|%s|%%|%f");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(invoke(sysmem, "sceKernelPrintf", {scratch, 255, 0xFFFFFFFF, ok, 7}), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[guest] 0x000000FF|-1|ok|%|%f");
}

TEST_F(MemoryServicesTest, DmaCopiesAreMovesThatTolerateOverlap) {
    struct Case {
        u32 dst;
        u32 src;
        std::vector<u32> expected;  // the eight bytes from scratch after the copy
    };
    const Case cases[] = {
        {scratch + 1, scratch, {1, 1, 2, 3, 4, 6, 7, 8}},
        {scratch, scratch + 1, {2, 3, 4, 5, 5, 6, 7, 8}},
        {scratch + 4, scratch, {1, 2, 3, 4, 1, 2, 3, 4}},
        {scratch, scratch, {1, 2, 3, 4, 5, 6, 7, 8}},
        // An uncached alias of the overlapping destination is the same memory.
        {0x40000000 | (scratch + 1), scratch, {1, 1, 2, 3, 4, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        // Restores the pattern before each copy, because the previous case has changed it. With
        // dst one byte above src, a plain ascending byte loop would smear the first byte into 1 1
        // 1 1 1; the expected 1 1 2 3 4 needs move semantics.
        put_bytes(scratch, {1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(dma(c.dst, c.src, 4), 0u) << kestle::hex32(c.dst);
        EXPECT_EQ(bytes(scratch, 8), c.expected) << kestle::hex32(c.dst);
    }

    // VRAM to RAM and back.
    put_bytes(0x04000010, {9, 8, 7});
    EXPECT_EQ(dma(scratch, 0x04000010, 3), 0u);
    EXPECT_EQ(bytes(scratch, 3), (std::vector<u32>{9, 8, 7}));
    EXPECT_EQ(dma(0x04100000, scratch, 3), 0u);
    EXPECT_EQ(bytes(0x04100000, 3), (std::vector<u32>{9, 8, 7}));
}

TEST_F(MemoryServicesTest, ABadDmaRangeCopiesNothing) {
    put_bytes(scratch, {1, 2, 3, 4});
    put_bytes(unmapped - 2, {0xAA, 0xBB});
    // Two of the four destination bytes are still in RAM. The whole range is checked before
    // copying, so those two keep their values as well.
    EXPECT_EQ(dma(unmapped - 2, scratch, 4), illegal_address);
    EXPECT_EQ(bytes(unmapped - 2, 2), (std::vector<u32>{0xAA, 0xBB}));
    EXPECT_EQ(dma(scratch, unmapped - 2, 4), illegal_address);
    EXPECT_EQ(bytes(scratch, 4), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(dma(0, scratch, 4), illegal_address);
    // A length of zero succeeds even with null addresses, while the same null destination with
    // four bytes is an error.
    EXPECT_EQ(dma(0, 0, 0), 0u);
    EXPECT_FALSE(runtime.stopped());
}

TEST_F(MemoryServicesTest, TheFrameBufferTraceNamesVramCopies) {
    ::setenv("ZORVIK_TRACE_FB_TEXTURES", "", 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(dma(scratch, scratch + 0x100, 16), 0u);  // RAM only: not traced
    EXPECT_EQ(dma(0x44000000, scratch, 16), 0u);       // into VRAM: traced, not noted
    // These 399 copies out of VRAM and the one into it above make exactly 400 trace lines, the
    // most that are printed.
    for (u32 i = 1; i < 400; ++i) {
        dma(scratch + 0x10 * i, 0x04000000, 16);
    }
    const std::vector<std::string> lines = lines_of_output(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines[0], "[fbtex] sceDmacMemcpy 0x8b00000 -> 0x44000000 (16 bytes)");
    EXPECT_EQ(lines[1], "[fbtex] sceDmacMemcpy 0x4000000 -> 0x8b00010 (16 bytes)");

    // The 401st copy that touches VRAM prints nothing, and is still noted.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(dma(0x08C00000, 0x04000800, 16), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    u32 source = 0;
    u32 destination = 0;
    // The lookup address lies four bytes inside the copied range, yet the start of the copy and
    // its source come back, so the search is by range and not by exact address.
    ASSERT_TRUE(gpu::find_vram_copy(0x08C00004, source, destination));
    EXPECT_EQ(source, 0x04000800u);
    EXPECT_EQ(destination, 0x08C00000u);
}

}  // namespace
}  // namespace zorvik::testing
