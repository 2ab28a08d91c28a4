/*
 * Checks a list that remembers which VRAM range was copied where, filled by note_vram_copy and
 * searched by find_vram_copy with an address inside a destination. A find reports the two base
 * addresses of the copy, without the offset of the address asked for. The tests pin what pushes a
 * copy out: 64 newer ones, or a new copy to the same destination.
 */
#include "profiles/zorvik/gpu/ge/vram_copies.h"

#include <gtest/gtest.h>

namespace zorvik::gpu {
namespace {

// The copy list is process-wide; each test runs in a process of its own.

TEST(VramCopies, KeepsTheNewest64) {
    for (u32 i = 0; i < 65; ++i) {
        note_vram_copy(0x08100000 + i * 0x1000, 0x04000000 + i * 0x1000, 0x1000);
    }
    u32 source = 0;
    u32 destination = 0;
    EXPECT_FALSE(find_vram_copy(0x08100000, source, destination)) << "the oldest was dropped";
    for (u32 i = 1; i < 65; ++i) {
        ASSERT_TRUE(find_vram_copy(0x08100000 + i * 0x1000 + 0x10, source, destination)) << i;
        EXPECT_EQ(source, 0x04000000 + i * 0x1000);
        EXPECT_EQ(destination, 0x08100000 + i * 0x1000);
    }
}

TEST(VramCopies, ACopyToAListedDestinationReplacesIt) {
    note_vram_copy(0x08100000, 0x04000000, 0x100);
    // The uncached mirror of the same destination, from a cached VRAM mirror.
    note_vram_copy(0x48100000, 0x44010000, 0x80);
    u32 source = 0;
    u32 destination = 0;
    ASSERT_TRUE(find_vram_copy(0x08100010, source, destination));
    EXPECT_EQ(source, 0x04010000u);
    EXPECT_EQ(destination, 0x08100000u);
    // 0x90 lies past the new size of 0x80 but inside the old 0x100, so a hit would mean the first
    // copy is still listed.
    EXPECT_FALSE(find_vram_copy(0x08100090, source, destination)) << "the older, longer copy is gone";

    // Replacing frees a place: 63 more distinct copies keep the replaced one.
    for (u32 i = 1; i < 64; ++i) {
        note_vram_copy(0x08200000 + i * 0x100, 0x04000000, 0x100);
    }
    EXPECT_TRUE(find_vram_copy(0x88100000, source, destination));
    // The replaced copy and the 63 others fill the 64 places, so this one drops the replaced copy,
    // by now the oldest.
    note_vram_copy(0x08300000, 0x04000000, 0x100);
    EXPECT_FALSE(find_vram_copy(0x08100000, source, destination));
}

TEST(VramCopies, FindTakesTheNewestCoveringCopy) {
    note_vram_copy(0x08100000, 0x04000000, 0x1000);
    note_vram_copy(0x08100800, 0x04100000, 0x1000);
    u32 source = 0;
    u32 destination = 0;
    ASSERT_TRUE(find_vram_copy(0x08100900, source, destination));
    EXPECT_EQ(source, 0x04100000u);
    ASSERT_TRUE(find_vram_copy(0x08100400, source, destination));
    EXPECT_EQ(source, 0x04000000u);
    // The second copy covers 0x08100800 to 0x081017FF, so this is its last byte.
    EXPECT_TRUE(find_vram_copy(0x08101000 + 0x7FF, source, destination));
    EXPECT_FALSE(find_vram_copy(0x08101800, source, destination)) << "destination + size";
    EXPECT_FALSE(find_vram_copy(0x080FFFFF, source, destination));
    note_vram_copy(0x08400000, 0x04000000, 0);
    EXPECT_FALSE(find_vram_copy(0x08400000, source, destination)) << "an empty copy covers nothing";
}

}  // namespace
}  // namespace zorvik::gpu
