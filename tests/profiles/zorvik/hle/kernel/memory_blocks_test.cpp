/*
 * Tests how the kernel hands out and takes back user memory in its placement types: 0 low, 1 high,
 * 2 at an address, 3 low aligned and 4 high aligned. Each test starts from one free range and
 * checks block addresses, error codes and the free list that remains. Sizes and addresses work in
 * 256-byte granules.
 */
#include <gtest/gtest.h>

#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

using MemoryBlocksTest = KernelTest;

std::vector<std::pair<u32, u32>> ranges(const KernelInspector& inspect) {
    std::vector<std::pair<u32, u32>> out;
    for (const Kernel::FreeRange& r : inspect.free_ranges()) {
        out.emplace_back(r.start, r.size);
    }
    return out;
}

// Gives 0 for a uid without a block, so a failed allocation shows up as a wrong address.
u32 address_of(Kernel& k, int uid) {
    const MemoryBlock* block = k.find_block(uid);
    return block != nullptr ? block->address : 0;
}

TEST_F(MemoryBlocksTest, UserMemoryStartsAtThePageAfterTheImage) {
    // The image ends at 0x08A01234, which rounds up to 0x08A02000. From there 0x015FE000 bytes
    // reach the end of RAM at 0x0A000000.
    EXPECT_EQ(ranges(inspect), (std::vector<std::pair<u32, u32>>{{0x08A02000, 0x015FE000}}));
    EXPECT_EQ(k.free_memory(), 0x015FE000u);
}

TEST_F(MemoryBlocksTest, HighAndLowPlacement) {
    const int first = k.allocate_block("high1", 1, 0x40000, 0);
    const int second = k.allocate_block("high2", 1, 0x40000, 0);
    // High blocks stack downwards: 0x0A000000 - 0x40000 is 0x09FC0000, and the second lies
    // directly below.
    EXPECT_EQ(address_of(k, first), 0x09FC0000u);
    EXPECT_EQ(address_of(k, second), 0x09F80000u);
    const int low = k.allocate_block("low", 0, 1, 0);
    EXPECT_EQ(address_of(k, low), 0x08A02000u);
    // Size 1 takes one 256-byte granule and records it.
    EXPECT_EQ(k.find_block(low)->size, 256u);
    EXPECT_EQ(k.find_block(low)->name, "low");
    EXPECT_EQ(k.free_memory(), 0x015FE000u - 0x80000 - 0x100);
    EXPECT_EQ(ranges(inspect), (std::vector<std::pair<u32, u32>>{{0x08A02100, 0x09F80000 - 0x08A02100}}));
}

TEST_F(MemoryBlocksTest, LowAlignedLeavesTheGapBelowFree) {
    ASSERT_GE(k.allocate_block("pad", 0, 0x100, 0), 0);  // free memory now starts at 0x08A02100
    const int aligned = k.allocate_block("aligned", 3, 0x2000, 0x1000);
    // 0x08A02100 rounds up to 0x08A03000. The 0xF00 bytes skipped stay free as a range of their
    // own, and the block ends at 0x08A05000.
    EXPECT_EQ(address_of(k, aligned), 0x08A03000u);
    const auto r = ranges(inspect);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::pair<u32, u32>{0x08A02100, 0xF00}));
    EXPECT_EQ(r[1].first, 0x08A05000u);

    // High aligned: the top end rounded down to the alignment.
    const int high = k.allocate_block("high", 4, 0x100, 0x10000);
    // 0x0A000000 - 0x100 is 0x09FFFF00, rounded down to 0x09FF0000.
    EXPECT_EQ(address_of(k, high), 0x09FF0000u);
}

TEST_F(MemoryBlocksTest, AlignmentMustBeAPowerOfTwoOnlyForAlignedTypes) {
    EXPECT_EQ(static_cast<u32>(k.allocate_block("bad", 3, 0x100, 0x300)), 0x800200D2u);
    EXPECT_EQ(static_cast<u32>(k.allocate_block("bad", 4, 0x100, 0x300)), 0x800200D2u);
    // Type 0 does not look at the last argument, so the same 0x300 is accepted.
    EXPECT_EQ(address_of(k, k.allocate_block("ignored", 0, 0x100, 0x300)), 0x08A02000u);
    // Alignment 0 and alignments below 256 mean 256.
    EXPECT_EQ(address_of(k, k.allocate_block("zero", 3, 0x100, 0)), 0x08A02100u);
    EXPECT_EQ(address_of(k, k.allocate_block("small", 3, 0x100, 16)), 0x08A02200u);
}

TEST_F(MemoryBlocksTest, AtAddressRoundsDownAndMustLieInsideAFreeRange) {
    const int at = k.allocate_block("at", 2, 0x100, 0x09000080);
    EXPECT_EQ(address_of(k, at), 0x09000000u);
    EXPECT_EQ(static_cast<u32>(k.allocate_block("taken", 2, 0x100, 0x09000000)), 0x80020190u);
    EXPECT_EQ(static_cast<u32>(k.allocate_block("below", 2, 0x100, 0x08800000)), 0x80020190u);
    // 0x09FFFF00 + 0x200 ends 0x100 bytes past the end of RAM.
    EXPECT_EQ(static_cast<u32>(k.allocate_block("past end", 2, 0x200, 0x09FFFF00)), 0x80020190u);
    // The one block that succeeded splits the free memory into a part below and a part above it.
    EXPECT_EQ(ranges(inspect).size(), 2u);
}

TEST_F(MemoryBlocksTest, RefusedRequestsChangeNothing) {
    const int uid_before = inspect.next_uid();
    EXPECT_EQ(static_cast<u32>(k.allocate_block("empty", 0, 0, 0)), 0x800200D2u);
    EXPECT_EQ(static_cast<u32>(k.allocate_block("type", 5, 0x100, 0)), 0x800200D8u);
    EXPECT_EQ(static_cast<u32>(k.allocate_block("huge", 0, 0x02000000, 0)), 0x80020190u);
    EXPECT_EQ(static_cast<u32>(k.free_block(12345)), 0x800201B6u);
    // A refused request must not use up a uid either.
    EXPECT_EQ(inspect.next_uid(), uid_before);
    EXPECT_EQ(k.free_memory(), 0x015FE000u);
}

// Sizes whose rounding or end address does not fit in 32 bits must not wrap
// into a small request that fits.
TEST_F(MemoryBlocksTest, RequestsOverflowing32BitsFailWithNoMemory) {
    struct Case {
        // x is the alignment for types 3 and 4 and the address for type 2; types 0 and 1 ignore
        // it.
        u32 type, size, x;
    };
    // In 32 bits, 0xFFFFFF01 rounded up to 256 becomes 0. In the last case 0x09FFFF00 + 0xF6000200
    // wraps to an end address of 0x100, which would seem to lie below the end of RAM.
    const Case cases[] = {
        {0, 0xFFFFFF01, 0}, {1, 0xFFFFFF01, 0}, {3, 0xFFFFFFFF, 0x1000}, {4, 0xFFFFFFF0, 0},
        {2, 0xFFFFFF01, 0x08A02000}, {2, 0x100, 0xFFFFFFF0}, {2, 0xF6000200, 0x0A000000 - 0x100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<u32>(k.allocate_block("wrap", c.type, c.size, c.x)), 0x80020190u)
            << "type " << c.type << " size " << kestle::hex32(c.size) << " x " << kestle::hex32(c.x);
    }
    EXPECT_EQ(k.free_memory(), 0x015FE000u);

    // A thread stack of that size fails the same way.
    EXPECT_EQ(static_cast<u32>(k.create_thread("t", 0x08900000, 32, 0xFFFFFF01, 0, 0)), 0x80020190u);
}

TEST_F(MemoryBlocksTest, FreeingAdjacentBlocksInEitherOrderMergesOneRange) {
    // The second round relies on the first having restored the single full range.
    for (bool reverse : {false, true}) {
        const int a = k.allocate_block("a", 0, 0x1000, 0);
        const int b = k.allocate_block("b", 0, 0x1000, 0);
        const int c = k.allocate_block("c", 0, 0x1000, 0);
        ASSERT_GE(c, 0);
        EXPECT_EQ(k.free_block(reverse ? b : a), 0);
        EXPECT_EQ(k.free_block(reverse ? a : b), 0);
        // Here a and b are already one range, and the other is the memory after c. Freeing c then
        // has to join with both neighbours at once.
        EXPECT_EQ(ranges(inspect).size(), 2u);
        EXPECT_EQ(k.free_block(c), 0);
        EXPECT_EQ(ranges(inspect), (std::vector<std::pair<u32, u32>>{{0x08A02000, 0x015FE000}})) << reverse;
        EXPECT_EQ(k.find_block(a), nullptr);
    }
}

}  // namespace
}  // namespace zorvik::testing
