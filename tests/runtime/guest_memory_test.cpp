/*
 * Pins down how a guest address reaches host bytes in GuestMemory: which addresses are mapped,
 * which are mirrors of others, and which error the rest raise. The checked operations such as
 * load32, store16 and copy_in are the yardstick; the aot_ ones, called on the memory itself, an
 * AotFastView or an AotPartView, must give the same value or the same message. The TEST_F cases
 * start from a fresh 32 MiB memory and compare through error_of and expect_same_access. Write
 * watching and VRAM read tracing are switched on by environment variables, so a test sets the
 * variable before it constructs the memory concerned.
 */
#include "runtime/guest_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/thread_identity.h"

namespace kestle {
namespace {

// 32 MiB, the smaller of the two sizes the constructor accepts. The last RAM byte is then
// 0x09FFFFFF and 0x0A000000 is already unmapped; the address tables below are written for this
// size.
constexpr u32 kSize = 0x2000000;
constexpr u32 kRamEnd = 0x08000000 + kSize;

// The message of the kestle::Error thrown by fn, or nothing.
std::optional<std::string> error_of(const std::function<void()>& fn) {
    // Only kestle::Error is caught. Another exception type passes through and GoogleTest fails the
    // test, so it can't be mistaken for the expected error.
    try {
        fn();
    } catch (const Error& e) {
        // The text is copied because the pointer from what() dies with the exception.
        return std::string(e.what());
    }
    return std::nullopt;
}

// The address is part of what a test checks. Halfword and word accesses name the first byte they
// can't reach, while copy_in, copy_out and zero name the start of the range.
std::string unmapped(u32 address) {
    return "Guest memory access outside PSP RAM/EDRAM at " + hex32(address);
}

// Both accesses give the same value, or the same error.
void expect_same_access(const std::function<u32()>& access, const std::function<u32()>& expected) {
    // An access that throws leaves its optional empty. Comparing both pairs therefore also catches
    // one side returning a value where the other throws, and two failures agree only if their
    // messages match.
    std::optional<u32> value, expected_value;
    const auto error = error_of([&] { value = access(); });
    const auto expected_error = error_of([&] { expected_value = expected(); });
    EXPECT_EQ(error, expected_error);
    EXPECT_EQ(value, expected_value);
}

// GoogleTest builds a new fixture object for each test, so stores made by one test can't be seen
// by the next.
class GuestMemoryTest : public ::testing::Test {
protected:
    std::unique_ptr<GuestMemory> memory = std::make_unique<GuestMemory>(kSize);
};

TEST(GuestMemoryConstruction, AcceptsOnly32Or64MiB) {
    EXPECT_EQ(GuestMemory(0x2000000).size(), 0x2000000u);
    EXPECT_EQ(GuestMemory(0x4000000).size(), 0x4000000u);
    // The size must match exactly: 0x2000001 is one byte above 32 MiB and is refused, not rounded
    // down.
    for (const u32 size : {0u, 0x1000000u, 0x2000001u, 0x8000000u}) {
        EXPECT_EQ(error_of([&] { GuestMemory m(size); }), "PSP RAM size must be 32 MiB or 64 MiB")
            << hex32(size);
    }
    GuestMemory m(kSize);
    EXPECT_EQ(m.vram_size(), 0x200000u);
    EXPECT_EQ(m.vram_bytes().size(), 0x200000u);
    EXPECT_EQ(m.bytes().size(), kSize);
}

TEST_F(GuestMemoryTest, MirrorsAndVramWindowReachTheSameBytes) {
    memory->store8(0x08000000, 0x5A);
    memory->store8(0x04000000, 0x11);
    memory->store8(0x041FFFFF, 0x22);
    memory->store8(0x09FFFFFF, 0x33);
    struct Case {
        u32 address;
        u8 expected;
    };
    // Two foldings are at work. The top three address bits are ignored, so 0xE9FFFFFF is
    // 0x09FFFFFF. Inside the 8 MiB window at 0x04000000 the offset is then taken modulo 2 MiB:
    // 0x843FFFFF becomes 0x043FFFFF, offset 0x3FFFFF, which is VRAM byte 0x1FFFFF and holds 0x22.
    const Case cases[] = {
        {0x08000000, 0x5A}, {0x48000000, 0x5A}, {0x88000000, 0x5A}, {0xA8000000, 0x5A},
        {0x04000000, 0x11}, {0x04200000, 0x11}, {0x04400000, 0x11}, {0x04600000, 0x11},
        {0x44000000, 0x11}, {0x041FFFFF, 0x22}, {0x047FFFFF, 0x22}, {0x843FFFFF, 0x22},
        {0x09FFFFFF, 0x33}, {0xE9FFFFFF, 0x33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory->load8(c.address), c.expected) << hex32(c.address);
    }
    EXPECT_EQ(memory->bytes()[0], 0x5A);
    EXPECT_EQ(memory->vram_bytes()[0x1FFFFF], 0x22);
}

TEST_F(GuestMemoryTest, UnmappedAddressesThrowAndChangeNothing) {
    // These sit just outside the mapped ranges, or in mirrors of unmapped space. 0x03FFFFFF and
    // 0x07FFFFFF are the telling ones: the second byte of a halfword there is mapped, yet the
    // access must fail on the first byte and leave the second alone.
    const u32 cases[] = {0x00000000, 0x00010000, 0x03FFFFFF, 0x04800000, 0x07FFFFFF,
                         kRamEnd,    0x1FFFFFFF, 0xFFFFFFFF, 0x44800000, 0xC0000000};
    // Full copies of the contents, compared at the end, so a store that throws after writing part
    // of its bytes is noticed wherever those bytes landed.
    const std::vector<u8> ram_before = memory->bytes();
    const std::vector<u8> vram_before = memory->vram_bytes();
    for (const u32 a : cases) {
        SCOPED_TRACE(hex32(a));
        EXPECT_EQ(error_of([&] { (void)memory->load8(a); }), unmapped(a));
        EXPECT_EQ(error_of([&] { (void)memory->load16(a); }), unmapped(a));
        EXPECT_EQ(error_of([&] { (void)memory->load32(a); }), unmapped(a));
        EXPECT_EQ(error_of([&] { memory->store8(a, 1); }), unmapped(a));
        EXPECT_EQ(error_of([&] { memory->store16(a, 1); }), unmapped(a));
        EXPECT_EQ(error_of([&] { memory->store32(a, 1); }), unmapped(a));
        // The word-left store works on the aligned word that holds the address, so the error names
        // that word: for 0x03FFFFFF it is 0x03FFFFFC.
        EXPECT_EQ(error_of([&] { memory->store_word_left(a, 1); }), unmapped(a & ~3u));
        EXPECT_EQ(error_of([&] { memory->zero(a, 1); }), unmapped(a));
        const u8 byte = 7;
        EXPECT_EQ(error_of([&] { memory->copy_in(a, {&byte, 1}); }), unmapped(a));
        EXPECT_EQ(error_of([&] { (void)memory->aot_load32(a); }), unmapped(a));
        EXPECT_EQ(error_of([&] { memory->aot_store32(a, 1); }), unmapped(a));
        // The two queries report an unmapped address through their result and don't throw, unlike
        // the accesses above.
        EXPECT_FALSE(memory->contains(a, 1));
        EXPECT_EQ(memory->raw_pointer(a, 1), nullptr);
    }
    EXPECT_EQ(memory->bytes(), ram_before);
    EXPECT_EQ(memory->vram_bytes(), vram_before);
}

TEST_F(GuestMemoryTest, MultiByteAccessesAtTheEdges) {
    // Puts A0 A1 in the last two VRAM bytes and B0 B1 in the first two. Guest memory is
    // little-endian, so the word read across the edge has B1 on top and A0 at the bottom.
    for (u8 i = 0; i < 2; ++i) {
        memory->store8(0x041FFFFE + i, static_cast<u8>(0xA0 + i));
        memory->store8(0x04000000 + i, static_cast<u8>(0xB0 + i));
    }
    // A word across the 2 MiB mirror edge wraps to the start of VRAM.
    EXPECT_EQ(memory->load32(0x041FFFFE), 0xB1B0A1A0u);
    EXPECT_EQ(memory->load16(0x041FFFFF), 0xB0A1u);
    // Across the end of the window the first unmapped byte is named.
    EXPECT_EQ(error_of([&] { (void)memory->load32(0x047FFFFE); }), unmapped(0x04800000));

    // A halfword store across the mirror edge lands its high byte at VRAM 0.
    memory->store16(0x043FFFFF, 0x1234);
    EXPECT_EQ(memory->vram_bytes()[0x1FFFFF], 0x34);
    EXPECT_EQ(memory->vram_bytes()[0], 0x12);

    // A word store over the end of RAM writes nothing at all.
    memory->store16(kRamEnd - 2, 0xBEEF);
    // The first two of the four bytes would fit. The halfword 0xBEEF placed there must survive,
    // which shows that the whole span is checked before the first byte is written.
    EXPECT_EQ(error_of([&] { memory->store32(kRamEnd - 2, 0x11223344); }), unmapped(kRamEnd));
    EXPECT_EQ(error_of([&] { memory->store16(kRamEnd - 1, 0x1122); }), unmapped(kRamEnd));
    EXPECT_EQ(memory->load16(kRamEnd - 2), 0xBEEF);
}

TEST_F(GuestMemoryTest, ContainsAndRawPointerRanges) {
    // contains asks whether each guest address of the range is mapped; raw_pointer also needs the
    // bytes to lie in one unbroken host block. A range over a VRAM mirror edge therefore satisfies
    // the first and gets a null pointer from the second.
    struct Case {
        u32 address;
        u64 length;
        bool contained;
        bool pointer;
    };
    // 0x04100000 plus 2 MiB crosses a mirror edge and has no pointer, while 0x04600000 plus 2 MiB
    // is exactly one mirror and has one. An empty range is accepted at the end of RAM but not at
    // the end of the VRAM window. The length ~0 would wrap a plain 64-bit sum of address and
    // length to 0x07FFFFFF, so the bound has to hold without that wrap.
    const Case cases[] = {
        {0x04000000, 0x800000, true, false}, {0x04000000, 0x800001, false, false},
        {0x04000000, 0x200000, true, true},  {0x04100000, 0x200000, true, false},
        {0x04600000, 0x200000, true, true},  {0x047FFFFF, 1, true, true},
        {0x04800000, 0, false, false},       {0x08000000, kSize, true, true},
        {0x08000000, kSize + 1ull, false, false}, {kRamEnd, 0, true, true},
        {kRamEnd, 1, false, false},          {0x88000010, 16, true, true},
        {0x08000000, ~u64{0}, false, false}, {0x07FFFFFF, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.address) + " +" + std::to_string(c.length));
        EXPECT_EQ(memory->contains(c.address, c.length), c.contained);
        EXPECT_EQ(memory->raw_pointer(c.address, c.length) != nullptr, c.pointer);
    }
    EXPECT_EQ(memory->raw_pointer(0x88000010, 4), memory->bytes().data() + 0x10);
    // Offset 0x300010 in the window, less one mirror of 0x200000, is VRAM offset 0x100010.
    EXPECT_EQ(memory->raw_pointer(0x04300010, 4), memory->vram_bytes().data() + 0x100010);
}

// Every access near each fast-path limit gives what the checked operation
// gives, value or error, in every mirror.
TEST_F(GuestMemoryTest, FastPathAgreesWithCheckedPathAtEveryLimit) {
    // The view is taken before RAM is filled, so the loads below also show that it reads the
    // memory's own bytes and not a snapshot.
    GuestMemory::AotFastView view = memory->aot_fast_view();
    std::vector<u8> pattern(kSize);
    for (u32 i = 0; i < kSize; ++i) {
        // 37 is odd, so any 256 bytes in a row differ from each other. A load that is off by a few
        // bytes gives a wrong value instead of passing by luck.
        pattern[i] = static_cast<u8>(i * 37 + 11);
    }
    memory->copy_in(0x08000000, pattern);

    std::vector<u32> offsets;
    // The last start that fits is kSize - 2 for a halfword and kSize - 4 for a word. Going back 6
    // bytes gives starts on both sides of each limit, and kSize + 1 lies wholly outside.
    for (u32 back = 0; back <= 6; ++back) {
        offsets.push_back(kSize - back);
    }
    offsets.push_back(kSize + 1);
    offsets.push_back(0);
    offsets.push_back(1);
    for (const u32 mirror : {0x00000000u, 0x40000000u, 0x80000000u, 0xA0000000u}) {
        for (const u32 off : offsets) {
            const u32 a = (0x08000000 + off) | mirror;
            SCOPED_TRACE(hex32(a));
            const auto same = expect_same_access;
            same([&] { return u32{view.aot_load8(a)}; }, [&] { return u32{memory->load8(a)}; });
            same([&] { return u32{view.aot_load16(a)}; }, [&] { return u32{memory->load16(a)}; });
            same([&] { return view.aot_load32(a); }, [&] { return memory->load32(a); });
            same([&] { return u32{memory->aot_load16(a)}; }, [&] { return u32{memory->load16(a)}; });
            // The register value passed in matters, because the bytes that the load does not
            // replace must come through unchanged.
            same([&] { return memory->aot_load_word_left(a, 0x12345678); },
                 [&] { return memory->load_word_left(a, 0x12345678); });
        }
    }

    // Stores: the same sequence through the view on one memory and through the
    // checked operations on another leaves both memories alike.
    GuestMemory checked(kSize);
    checked.copy_in(0x08000000, pattern);
    // The stores overlap, so both memories must receive them in the same order to end alike. The
    // added 1 and 2 move the limits within reach: with off = kSize - 6 the word store starts at
    // kSize - 4 and just fits, with kSize - 5 it fails.
    for (const u32 off : offsets) {
        const u32 a = 0x88000000 + off;
        SCOPED_TRACE(hex32(a));
        EXPECT_EQ(error_of([&] { view.aot_store8(a, 0xC1); }),
                  error_of([&] { checked.store8(a, 0xC1); }));
        EXPECT_EQ(error_of([&] { view.aot_store16(a + 1, 0xC2C3); }),
                  error_of([&] { checked.store16(a + 1, 0xC2C3); }));
        EXPECT_EQ(error_of([&] { view.aot_store32(a + 2, 0xC4C5C6C7); }),
                  error_of([&] { checked.store32(a + 2, 0xC4C5C6C7); }));
        EXPECT_EQ(error_of([&] { memory->aot_store_word_right(a, 0xD1D2D3D4); }),
                  error_of([&] { checked.store_word_right(a, 0xD1D2D3D4); }));
    }
    EXPECT_EQ(memory->bytes(), checked.bytes());
    // A translated halfword load of the last RAM byte takes the slow path and
    // names the byte after RAM.
    EXPECT_EQ(error_of([&] { (void)view.aot_load16(kRamEnd - 1); }), unmapped(kRamEnd));
}

// A translated part's view: every access gives what the checked operation
// gives, value or error, and its slow path (the only place its write-back
// runs) is taken exactly outside the RAM at 0x08000000, for every store
// when stores are watched.
TEST_F(GuestMemoryTest, PartViewAgreesWithCheckedPathAndTakesTheSlowPathOutsideRam) {
    std::vector<u8> pattern(kSize);
    for (u32 i = 0; i < kSize; ++i) {
        pattern[i] = static_cast<u8>(i * 29 + 3);
    }
    memory->copy_in(0x08000000, pattern);
    // Unlike the fast view, this one takes a callable with each access and runs it before or
    // during the slow path, which lets the test count how often that path is taken.
    const GuestMemory::AotPartView part(memory->aot_fast_view());
    GuestMemory checked(kSize);
    checked.copy_in(0x08000000, pattern);

    struct Case {
        u32 address;
        bool fast;
    };
    // One limit serves the accesses of different widths. At kRamEnd - 3 and kRamEnd - 1 even a
    // byte load, which would fit, must take the slow path. An odd address such as 0x08000001 stays
    // fast, while mirrors of RAM are slow although they are mapped.
    const Case cases[] = {
        {0x08000000, true},          {0x08000001, true},  {kRamEnd - 4, true},   {kRamEnd - 3, false},
        {kRamEnd - 1, false},        {kRamEnd, false},    {0x07FFFFFE, false},   {0x48000010, false},
        {0x88000010, false},         {0xC8001230, false}, {0x04000010, false},   {0x441FFFFE, false},
        {0x00000000, false},         {0xFFFFFFFC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.address));
        int slow = 0;
        const auto count = [&] { ++slow; };
        // The checked access does not touch the counter, so the difference belongs to the view
        // alone. It must be exactly 1 on the slow path, also when the access ends in an error.
        auto same = [&](const std::function<u32()>& fast, const std::function<u32()>& checked_access) {
            const int before = slow;
            expect_same_access(fast, checked_access);
            EXPECT_EQ(slow - before, c.fast ? 0 : 1);
        };
        const u32 a = c.address;
        same([&] { return u32{part.aot_load8(a, count)}; }, [&] { return u32{checked.load8(a)}; });
        same([&] { return u32{part.aot_load16(a, count)}; }, [&] { return u32{checked.load16(a)}; });
        same([&] { return part.aot_load32(a, count); }, [&] { return checked.load32(a); });
        // Floats are compared as bits, since a pattern that happens to be a NaN would not equal
        // itself.
        same([&] { return std::bit_cast<u32>(part.aot_load_float(a, count)); }, [&] { return checked.load32(a); });
        // A store has no result, so the wrapper returns a constant and only the errors are
        // compared here. The bytes written are checked by the whole-memory comparison after the
        // loop.
        same([&] { part.aot_store8(a, 0xB1, count); return 0u; }, [&] { checked.store8(a, 0xB1); return 0u; });
        same([&] { part.aot_store16(a, 0xB2B3, count); return 0u; }, [&] { checked.store16(a, 0xB2B3); return 0u; });
        same([&] { part.aot_store32(a, 0xB4B5B6B7, count); return 0u; },
             [&] { checked.store32(a, 0xB4B5B6B7); return 0u; });
        // 0x7FA00001 is a signalling NaN. Arithmetic or a conversion on the way could set its
        // quiet bit, so this shows that the store keeps the pattern intact.
        same([&] { part.aot_store_float(a, std::bit_cast<float>(0x7FA00001u), count); return 0u; },
             [&] { checked.store32(a, 0x7FA00001u); return 0u; });
    }
    EXPECT_EQ(memory->bytes(), checked.bytes());
    EXPECT_EQ(memory->vram_bytes(), checked.vram_bytes());

    // Watched stores all take the slow path; loads stay fast. The watched
    // word is never written.
    setenv("KESTLE_WATCH_WRITE", "0x0BFFFFF0", 1);
    GuestMemory watched(kSize);
    unsetenv("KESTLE_WATCH_WRITE");
    const GuestMemory::AotPartView watched_part(watched.aot_fast_view());
    int slow = 0;
    const auto count = [&] { ++slow; };
    watched_part.aot_store32(0x08000100, 0x01020304, count);
    watched_part.aot_store8(0x08000104, 0x05, count);
    // Both addresses are well inside RAM, so it is the watch and not the address that sent these
    // stores to the slow path.
    EXPECT_EQ(slow, 2);
    EXPECT_EQ(watched_part.aot_load32(0x08000100, count), 0x01020304u);
    EXPECT_EQ(watched_part.aot_load8(0x08000104, count), 0x05u);
    EXPECT_EQ(slow, 2);
}

// A near load reads what the load of the sum reads, value or error, and
// takes the slow path exactly where that load does: at the reach and the
// end of RAM, below RAM, in mirrors and VRAM, and where the sum wraps.
TEST_F(GuestMemoryTest, PartViewNearLoadsGiveTheLoadOfTheSum) {
    std::vector<u8> pattern(kSize);
    for (u32 i = 0; i < kSize; ++i) {
        pattern[i] = static_cast<u8>(i * 31 + 7);
    }
    memory->copy_in(0x08000000, pattern);
    const GuestMemory::AotPartView part(memory->aot_fast_view());
    constexpr u32 kReach = GuestMemory::AotPartView::kNearReach;
    struct Case {
        u32 base, rest;
    };
    // The split between base and rest must not matter, only their 32-bit sum. kRamEnd - kReach - 3
    // plus kReach - 1 is kRamEnd - 4, the last fast word; one higher is slow. 0x07FFFFF0 starts
    // below RAM, but adding 0x20 gives 0x08000010, which is fast. 0xFFFFFFF0 plus 0x08000010 wraps
    // to 0x08000000 and is fast too.
    const Case cases[] = {
        {0x08001000, 0x40},          {0x08000000, kReach - 4},     {0x08000000, kReach},
        {kRamEnd - kReach - 3, kReach - 1}, {kRamEnd - kReach - 2, kReach - 1}, {kRamEnd - kReach, kReach - 4},
        {kRamEnd - 8, 4},            {kRamEnd - 2, 0},             {0x07FFFFF0, 0x20},
        {0xFFFFFFF0, 0x08000010},    {0x08000000, 0xFFFFFFF0},     {0x48000010, 0x10},
        {0x04000000, 0x10},          {0x00000000, 0x8},
    };
    for (const Case& c : cases) {
        const u32 sum = c.base + c.rest;
        SCOPED_TRACE(hex32(c.base) + " + " + hex32(c.rest));
        int slow = 0;
        const auto count = [&] { ++slow; };
        const auto same = [&](const std::function<u32()>& near, const std::function<u32()>& of_sum) {
            const int before = slow;
            expect_same_access(near, of_sum);
            // One unsigned comparison covers both ends of RAM. A sum below RAM wraps to a huge
            // offset: 0x08000000 plus 0xFFFFFFF0 is 0x07FFFFF0, whose offset 0xFFFFFFF0 is far
            // above the limit.
            EXPECT_EQ(slow - before, sum - 0x08000000 <= kSize - 4 ? 0 : 1);
        };
        same([&] { return u32{part.aot_load8_near(c.base, c.rest, count)}; }, [&] { return u32{memory->load8(sum)}; });
        same([&] { return u32{part.aot_load16_near(c.base, c.rest, count)}; }, [&] { return u32{memory->load16(sum)}; });
        same([&] { return part.aot_load32_near(c.base, c.rest, count); }, [&] { return memory->load32(sum); });
        same([&] { return std::bit_cast<u32>(part.aot_load_float_near(c.base, c.rest, count)); },
             [&] { return memory->load32(sum); });
        // The callable may be left out; the value or error must be the same without it.
        expect_same_access([&] { return part.aot_load32_near(c.base, c.rest); }, [&] { return memory->load32(sum); });
    }
}

// The pass count of a counted loop's head, against counting the passes one
// by one, and the test of an access's span at the edges of RAM.
TEST_F(GuestMemoryTest, CountedLoopPassesAndTheirAccesses) {
    using View = GuestMemory::AotPartView;
    using Test = View::LoopTest;
    // compared is the value at the first test, and step is added before each later one. The test
    // asks whether the loop goes on.
    struct Case {
        u32 compared, bound, step;
        Test test;
        bool is_signed;
        // Counts the tests made, including the one that fails, so a loop that ends at once gives 1
        // and 0 stays free. It needs 64 bits: starting one past the bound with step 1 and
        // not_equal takes 2^32 - 1 steps plus the last test.
        u64 passes;  // 0: never ends by its count
    };
    // Below 10 from 0 by 3 tests 0, 3, 6, 9 and 12, which makes 5. For not_equal wrapping is
    // allowed: from 3 by 6, 0x55555555 steps add 0x1FFFFFFFE and land on 1 modulo 2^32. From
    // 0x08000002 by 4 the distance 14 is no multiple of 4, so the bound is never met. The ordered
    // tests give 0 when the value would wrap first, as 0x7FFFFFF0 by 8 does in signed form.
    const Case cases[] = {
        {0x08000001, 0x08000010, 1, Test::not_equal, false, 16},
        {0x08000010, 0x08000010, 4, Test::not_equal, false, 1},
        {0x08000004, 0x08000010, 4, Test::not_equal, false, 4},
        {0x08000002, 0x08000010, 4, Test::not_equal, false, 0},  // steps over the bound
        {0x08000010, 0x08000000, 0xFFFFFFFC, Test::not_equal, false, 5},
        {0x00000003, 0x00000001, 6, Test::not_equal, false, 0x55555555 + 1},  // only after wrapping
        {5, 10, 0, Test::not_equal, false, 0},
        {0, 10, 3, Test::below, false, 5},
        {10, 10, 3, Test::below, false, 1},
        {0xFFFFFFF0, 0xFFFFFFFF, 8, Test::below, false, 0},  // wraps before it gets there
        {0, 10, 0xFFFFFFFF, Test::below, false, 0},
        {0xFFFFFFFD, 5, 1, Test::below, true, 9},
        {0xFFFFFFFD, 5, 1, Test::below, false, 1},
        {0, 10, 2, Test::at_most, false, 7},
        {0, 0xFFFFFFFF, 1, Test::at_most, false, 0},
        {4, 0, 0xFFFFFFFF, Test::above, true, 5},
        {0, 0, 0xFFFFFFFF, Test::above, true, 1},
        {4, 0, 0xFFFFFFFF, Test::at_least, true, 6},
        {4, 0, 0xFFFFFFFF, Test::at_least, false, 0},
        {0x7FFFFFF0, 0x7FFFFFFF, 8, Test::at_most, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.compared) + " to " + hex32(c.bound) + " by " + hex32(c.step));
        EXPECT_EQ(View::further_passes(c.compared, c.bound, c.step, c.test, c.is_signed), c.passes);
    }

    const View part(memory->aot_fast_view());
    // The arguments are first address, step and number of accesses. kSize / 4 words in steps of 4
    // end with the word at kRamEnd - 4; one more would start at kRamEnd.
    EXPECT_TRUE(part.loads_stay_in_ram(0x08000000, 4, kSize / 4));
    EXPECT_FALSE(part.loads_stay_in_ram(0x08000000, 4, kSize / 4 + 1));
    // The step counts as signed: 0xFFFFFFFC walks down by 4 from the last word to 0x08000000, and
    // one more access would fall below RAM.
    EXPECT_TRUE(part.stores_stay_in_ram(kRamEnd - 4, 0xFFFFFFFC, kSize / 4));
    EXPECT_FALSE(part.stores_stay_in_ram(kRamEnd - 4, 0xFFFFFFFC, kSize / 4 + 1));
    // A single access is refused unless four bytes fit after its address, the same limit as in the
    // part view's own accesses.
    EXPECT_FALSE(part.loads_stay_in_ram(kRamEnd - 3, 0, 1));
    EXPECT_FALSE(part.loads_stay_in_ram(0x48000000, 4, 1));
    // 2^32 - 1 steps of 2^28 span almost 2^60 bytes, so the span has to be worked out in 64 bits;
    // cut to 32 it could look small.
    EXPECT_FALSE(part.loads_stay_in_ram(0x08000000, 0x10000000, 0x100000000));
    // Zero accesses is refused, so the 0 that further_passes gives for a loop without a usable
    // count can't pass for a span inside RAM.
    EXPECT_FALSE(part.loads_stay_in_ram(0x08000000, 4, 0));
    setenv("KESTLE_WATCH_WRITE", "0x0BFFFFF0", 1);
    GuestMemory watched(kSize);
    unsetenv("KESTLE_WATCH_WRITE");
    const View watched_part(watched.aot_fast_view());
    EXPECT_TRUE(watched_part.loads_stay_in_ram(0x08000000, 4, 16));
    // The span itself fits, as the loads show. Stores are refused because a watched store has to
    // go through the slow path to be seen.
    EXPECT_FALSE(watched_part.stores_stay_in_ram(0x08000000, 4, 16));
}

TEST_F(GuestMemoryTest, FastViewCopiesTheCurrentLimits) {
    GuestMemory::AotFastView view = memory->aot_fast_view();
    view.aot_store32(0x08000000 + kSize - 4, 0x01020304);
    EXPECT_EQ(memory->load32(kRamEnd - 4), 0x01020304u);
    // Written at one VRAM mirror and read back at two others, so the slow path must fold addresses
    // just as the checked operations do.
    view.aot_store16(0x04000010, 0xABCD);  // VRAM goes through the slow path
    EXPECT_EQ(memory->load16(0x04600010), 0xABCD);
    EXPECT_EQ(view.aot_load16(0x44200010), 0xABCD);
    view.aot_store32(0x041FFFFE, 0x44332211);  // mirror edge: checked path
    // The low bytes 11 and 22 fill the last two bytes of VRAM, then 33 and 44 continue at offsets
    // 0 and 1.
    EXPECT_EQ(memory->vram_bytes()[0x1FFFFE], 0x11);
    EXPECT_EQ(memory->vram_bytes()[1], 0x44);
}

TEST_F(GuestMemoryTest, UnalignedWordLeftAndRight) {
    struct Case {
        // k is the byte offset within the aligned word. lwl and lwr are the register after the
        // load, swl and swr the word in memory after the store.
        u32 k;
        u32 lwl, lwr, swl, swr;
    };
    // Memory holds the bytes 11 22 33 44 and the register AABBCCDD. With k = 1, the left load puts
    // bytes 0 and 1 on top, giving 2211CCDD, and the right load puts bytes 1 to 3 at the bottom,
    // giving AA443322. The stores mirror this: left writes AABB into the low half, right writes
    // BBCCDD above the byte 11. Left moves the whole word at k = 3, right at k = 0.
    const Case cases[] = {
        {0, 0x11BBCCDD, 0x44332211, 0x443322AA, 0xAABBCCDD},
        {1, 0x2211CCDD, 0xAA443322, 0x4433AABB, 0xBBCCDD11},
        {2, 0x332211DD, 0xAABB4433, 0x44AABBCC, 0xCCDD2211},
        {3, 0x44332211, 0xAABBCC44, 0xAABBCCDD, 0xDD332211},
    };
    constexpr u32 rt = 0xAABBCCDD;
    for (const u32 base : {0x08001000u, 0x04001000u, 0x88001000u}) {
        for (const Case& c : cases) {
            const u32 a = base + c.k;
            SCOPED_TRACE(hex32(a));
            // The four loads can share one fill because they don't change memory. Each store
            // merges into the old word, so the word is reset before the next one.
            memory->store32(base, 0x44332211);
            EXPECT_EQ(memory->load_word_left(a, rt), c.lwl);
            EXPECT_EQ(memory->aot_load_word_left(a, rt), c.lwl);
            EXPECT_EQ(memory->load_word_right(a, rt), c.lwr);
            EXPECT_EQ(memory->aot_load_word_right(a, rt), c.lwr);
            memory->store_word_left(a, rt);
            EXPECT_EQ(memory->load32(base), c.swl);
            memory->store32(base, 0x44332211);
            memory->aot_store_word_left(a, rt);
            EXPECT_EQ(memory->load32(base), c.swl);
            memory->store32(base, 0x44332211);
            memory->store_word_right(a, rt);
            EXPECT_EQ(memory->load32(base), c.swr);
            memory->store32(base, 0x44332211);
            memory->aot_store_word_right(a, rt);
            EXPECT_EQ(memory->load32(base), c.swr);
        }
    }
}

TEST_F(GuestMemoryTest, CopyAndZeroRanges) {
    const std::vector<u8> data = {1, 2, 3, 4, 5, 6};
    // Across the VRAM mirror edge the copy continues at VRAM offset 0.
    memory->copy_in(0x041FFFFD, data);
    EXPECT_EQ(memory->vram_bytes()[0x1FFFFD], 1);
    EXPECT_EQ(memory->vram_bytes()[0x1FFFFF], 3);
    EXPECT_EQ(memory->vram_bytes()[0], 4);
    EXPECT_EQ(memory->vram_bytes()[2], 6);
    std::vector<u8> out(6);
    // Offset 0x5FFFFD in the window folds to 0x1FFFFD, so the copy is read back over the same edge
    // through another mirror.
    memory->copy_out(0x445FFFFD, out);
    EXPECT_EQ(out, data);

    memory->zero(0x041FFFFE, 3);
    // Zeroing removed the 2, 3 and 4. The 1 just before the range remains as the second byte of
    // this word, and the 5 just after it remains as well.
    EXPECT_EQ(memory->load32(0x041FFFFC), 0x00000100u);
    EXPECT_EQ(memory->load8(0x04000001), 5);

    // A range running past the end of RAM copies nothing.
    memory->store8(kRamEnd - 2, 9);
    // The first two bytes would fit, but the range is refused as a whole and the error names its
    // start, unlike a word store, which names the first unmapped byte.
    EXPECT_EQ(error_of([&] { memory->copy_in(kRamEnd - 2, data); }), unmapped(kRamEnd - 2));
    EXPECT_EQ(error_of([&] { memory->zero(kRamEnd - 2, 3); }), unmapped(kRamEnd - 2));
    EXPECT_EQ(error_of([&] { memory->copy_out(kRamEnd - 2, out); }), unmapped(kRamEnd - 2));
    EXPECT_EQ(memory->load8(kRamEnd - 2), 9);
    memory->copy_in(kRamEnd, {});  // length 0 just after RAM is fine
}

TEST_F(GuestMemoryTest, CStrings) {
    const std::string text = "disc0:/PSP_GAME";
    memory->copy_in(0x08000100, {reinterpret_cast<const u8*>(text.data()), text.size() + 1});
    EXPECT_EQ(memory->read_c_string(0x88000100, 256), text);
    // The limit counts the terminating zero: the text has 15 characters, so 16 is enough and 15 is
    // reported as unterminated.
    EXPECT_EQ(memory->read_c_string(0x08000100, text.size() + 1), text);
    const std::string unterminated = "Unterminated guest string at " + hex32(0x08000100);
    EXPECT_EQ(error_of([&] { (void)memory->read_c_string(0x08000100, text.size()); }),
              unterminated);
    EXPECT_EQ(error_of([&] { (void)memory->read_c_string(0x08000100, 0); }), unterminated);
    memory->store8(kRamEnd - 1, 'x');
    // The string runs into the end of RAM before the limit of 8 is used up, so the error is the
    // one for an unmapped address, not the one for a missing terminator.
    EXPECT_EQ(error_of([&] { (void)memory->read_c_string(kRamEnd - 1, 8); }), unmapped(kRamEnd));
}

TEST_F(GuestMemoryTest, LzMatchRepeatsOverlappingPatterns) {
    auto reference = [&](GuestMemory& m, u32 dst, u32 src, u32 length) {
        // Copying forward one byte at a time defines the result: where the ranges overlap, bytes
        // just written are read again, so a distance of 3 repeats a three-byte pattern. A plain
        // block copy would not do this.
        for (u32 i = 0; i < length; ++i) {
            m.store8(dst + i, m.load8(src + i));
        }
    };
    GuestMemory expected(kSize);
    struct Case {
        u32 dst, src, length;
    };
    // The overlap must be recognised after folding mirrors: 0x88000505 and 0x08000500 are only 5
    // bytes apart. In the last case the source is the lower address, but its VRAM offset 0x40 lies
    // above the destination's 0x20.
    const Case cases[] = {
        {0x08000101, 0x08000100, 10},  {0x08000203, 0x08000200, 100}, {0x08000400, 0x08000300, 40},
        {0x88000505, 0x08000500, 17},  {0x04000105, 0x04000100, 33},  {0x08000010, 0x04000000, 8},
        {0x04200020, 0x04000040, 16},  // mirrored: the source offset lies above the destination
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.dst));
        for (u32 i = 0; i < 8; ++i) {
            memory->store8(c.src + i, static_cast<u8>(0x30 + i));
            expected.store8(c.src + i, static_cast<u8>(0x30 + i));
        }
        memory->aot_copy_lz_match(c.dst, c.src, c.length);
        reference(expected, c.dst, c.src, c.length);
        // Checks two bytes beyond the match too, so a copy in larger blocks that overshoots is
        // caught.
        for (u32 i = 0; i < c.length + 2; ++i) {
            EXPECT_EQ(memory->load8(c.dst + i), expected.load8(c.dst + i)) << i;
        }
    }
    EXPECT_EQ(memory->load8(0x0800010A), 0x30);  // ten copies of the byte before dst

    // With length 0 even equal addresses are accepted and nothing is copied.
    memory->aot_copy_lz_match(0x08000000, 0x08000000, 0);
    // Both addresses name the same byte, and the source is the higher address as given. The
    // message quotes the addresses with their mirror bits.
    EXPECT_EQ(error_of([&] { memory->aot_copy_lz_match(0x08000000, 0x88000000, 1); }),
              "Invalid forward LZ match from " + hex32(0x88000000) + " to " + hex32(0x08000000));
    EXPECT_EQ(error_of([&] { memory->aot_copy_lz_match(kRamEnd - 2, kRamEnd - 4, 4); }),
              unmapped(kRamEnd - 2));
}

// The write watch is process-wide and reads the environment once; each test
// case runs in its own process.
TEST(GuestMemoryWriteWatch, ArmedWatchReportsOverlappingWrites) {
    // Given as a mirror address, this watches RAM bytes 0x08000100 to 0x08000107, and a store
    // through a different mirror still counts as a hit.
    setenv("KESTLE_WATCH_WRITE", "0x88000100", 1);
    setenv("KESTLE_WATCH_WRITE_SIZE", "8", 1);
    GuestMemory memory(kSize);
    // The thread identity and dispatch address set here supply the uid, name and pc that begin
    // each report line.
    set_runtime_thread_identity(7, "main");
    set_runtime_dispatch_pc(0x08804000);

    ::testing::internal::CaptureStderr();
    memory.store32(0x08000104, 0xCAFE);
    memory.store32(0x08000104, 0xDEADBEEF);
    memory.store8(0x08000108, 1);  // just past the watched range
    memory.store8(0x080000FF, 1);  // just before it
    GuestMemory::AotFastView view = memory.aot_fast_view();
    view.aot_store16(0x48000100, 0xAB12);  // stores take the checked path while watched
    // Reported as a store32 to the aligned word, because the unaligned store merges its bytes and
    // writes the word back: 0xab12 with 1122 in its low half becomes 0x1122.
    memory.aot_store_word_left(0x08000101, 0x11223344);
    const u8 bytes[4] = {};
    // Starts before the watched range and reaches into it, so overlap is enough for a report. The
    // range operations print old and new as 0x0 whatever the bytes hold.
    memory.copy_in(0x080000FE, bytes);
    memory.zero(0x08000107, 1);
    // An empty range touches no byte and must produce no line.
    memory.zero(0x08000107, 0);
    const std::string prefix = "[watch-write] uid=7 name=main pc=0x08804000 ";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              prefix + "op=store32 address=0x08000104 size=4 old=0x0 new=0xcafe\n" + prefix +
                  "op=store32 address=0x08000104 size=4 old=0xcafe new=0xdeadbeef\n" +
                  prefix + "op=store16 address=0x48000100 size=2 old=0x0 new=0xab12\n" + prefix +
                  "op=store32 address=0x08000100 size=4 old=0xab12 new=0x1122\n" + prefix +
                  "op=copy_in address=0x080000FE size=4 old=0x0 new=0x0\n" + prefix +
                  "op=zero address=0x08000107 size=1 old=0x0 new=0x0\n");

    ::testing::internal::CaptureStderr();
    // Moves an armed watch at run time. The size 0 becomes 4 bytes, so 0x08000203 is the last
    // address reported.
    set_write_watch(0x08000200, 0);
    memory.store8(0x08000203, 5);
    memory.store8(0x08000204, 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[watch-write] now watching 0x8000200 for 4 bytes\n" + prefix +
                  "op=store8 address=0x08000203 size=1 old=0x0 new=0x5\n");
}

TEST(GuestMemoryWriteWatch, UnparsableAddressSlowsStoresButReportsNothing) {
    // The trailing G is no hexadecimal digit, so the watch is not armed, and the later
    // set_write_watch call is refused with a message. The stores themselves must still arrive.
    setenv("KESTLE_WATCH_WRITE", "0x0800010G", 1);
    GuestMemory memory(kSize);
    ::testing::internal::CaptureStderr();
    GuestMemory::AotFastView view = memory.aot_fast_view();
    view.aot_store32(0x08000100, 1);
    memory.store32(0x08000100, 2);
    set_write_watch(0x08000100, 4);
    memory.store32(0x08000100, 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[watch-write] not armed at start-up, so 0x8000100 cannot be watched; set "
              "KESTLE_WATCH_WRITE to any address to arm it\n");
    EXPECT_EQ(memory.load32(0x08000100), 3u);
}

TEST(GuestMemoryWriteWatch, ZeroSizeKeepsFourBytes) {
    setenv("KESTLE_WATCH_WRITE", "134217984", 1);  // 0x08000100 in decimal
    // A size of 0 falls back to four bytes, 0x08000100 to 0x08000103, so only the first of the two
    // stores is reported.
    setenv("KESTLE_WATCH_WRITE_SIZE", "0", 1);
    GuestMemory memory(kSize);
    ::testing::internal::CaptureStderr();
    memory.store8(0x08000103, 1);
    memory.store8(0x08000104, 1);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("address=0x08000103"), std::string::npos) << out;
    EXPECT_EQ(out.find("address=0x08000104"), std::string::npos) << out;
}

TEST(GuestMemoryWriteWatch, WithoutTheVariableNothingIsWatched) {
    // Clears a value that may have been inherited from the shell running the tests, which would
    // arm the watch.
    unsetenv("KESTLE_WATCH_WRITE");
    GuestMemory memory(kSize);
    ::testing::internal::CaptureStderr();
    memory.store32(0x08000000, 1);
    set_write_watch(0x08000000, 4);
    memory.store32(0x08000000, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[watch-write] not armed at start-up, so 0x8000000 cannot be watched; set "
              "KESTLE_WATCH_WRITE to any address to arm it\n");
}

TEST(GuestMemoryVramTrace, FirstTracedLoadOfABucketReportsAtOnce) {
    setenv("KESTLE_TRACE_VRAM_READS", "", 1);
    GuestMemory memory(kSize);
    GuestMemory::AotFastView view = memory.aot_fast_view();
    ::testing::internal::CaptureStdout();
    (void)view.aot_load32(0x04230000);  // bucket 3, seen through the second mirror
    (void)view.aot_load8(0x04030004);   // same bucket, within the second: counted only
    (void)memory.load32(0x04000000);    // checked loads are not traced
    // 0x04230000 folds to 0x04030000, and a bucket spans 0x10000 bytes. The line shows 1 load
    // because it is printed on the first one, before the second is counted.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[vram] guest reads 0x4030000-0x4040000: 1 loads\n");
}

}  // namespace
}  // namespace kestle
