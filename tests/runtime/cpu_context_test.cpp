/*
 * Fixes the basic behaviour of AllegrexContext with hand-worked values: its memory layout,
 * register access, trapping arithmetic and the mapping of VFPU register numbers to storage. Each
 * test builds its own context, changes it through the accessors and then checks the raw fields or
 * bit patterns. The numbering test underlies the later ones, as vector and matrix transfers are
 * judged by the storage indexes it establishes. Values are compared as bits throughout, so NaN
 * payloads and the sign of zero count.
 */
#include "runtime/cpu_context.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using test::bits;
using test::from_bits;

TEST(CpuContext, ConstructionZeroesEveryFieldIncludingThePrefixes) {
    AllegrexContext c;
    unsigned char raw[sizeof c];
    // Looks at the object's raw bytes, so a field added later is covered without being named here.
    std::memcpy(raw, &c, sizeof c);
    for (unsigned char b : raw) ASSERT_EQ(b, 0);
    // Zero is not the neutral source prefix; the context does not arm it.
    EXPECT_EQ(c.vfpu_ctrl[0], 0u);
    c.eat_vfpu_prefixes();
    EXPECT_TRUE(test::prefixes_reset(c));
}

TEST(CpuContext, LayoutIsTheSharedRecord) {
    // The offsets fit together: 128 VFPU words from 272 end at 272 + 512 = 784, and 16 control
    // words bring the total to 784 + 64 = 848.
    EXPECT_EQ(sizeof(AllegrexContext), 848u);
    EXPECT_EQ(offsetof(AllegrexContext, hi), 128u);
    EXPECT_EQ(offsetof(AllegrexContext, pc), 136u);
    EXPECT_EQ(offsetof(AllegrexContext, fcr31), 268u);
    EXPECT_EQ(offsetof(AllegrexContext, vfpu), 272u);
    EXPECT_EQ(offsetof(AllegrexContext, vfpu_ctrl), 784u);
}

TEST(CpuContext, RegisterAccessorsIgnoreR0AndOutOfRangeIndexes) {
    AllegrexContext c;
    c.set_gpr(0, 123);
    // Index 32 is the first one out of range. The write must be dropped, neither wrapped to
    // another register nor stored past the array.
    c.set_gpr(32, 5);
    c.set_gpr(31, 0xDEADBEEF);
    EXPECT_EQ(c.gpr[0], 0u);
    EXPECT_EQ(c.gpr[31], 0xDEADBEEFu);
    c.set_fpr_bits(31, 0x7FC00001);
    c.set_fpr_bits(32, 1);
    EXPECT_EQ(c.fpr_bits(31), 0x7FC00001u);
    EXPECT_EQ(c.fpr_bits(32), 0u);
    // Nothing else was touched.
    AllegrexContext expected;
    // Only the two valid writes are repeated on a new context, this time directly to the fields,
    // so any stray write would make the two differ.
    expected.gpr[31] = 0xDEADBEEF;
    expected.fpr[31] = 0x7FC00001;
    EXPECT_TRUE(test::same_bits(expected, c));
}

TEST(CpuContext, TrappingAddAndSubtract) {
    struct Case {
        bool is_add;
        std::uint32_t rd, a, b;
        bool ok;
        std::uint32_t result;
    };
    // Results are read as signed words. 0x7FFFFFFF + 0xFFFFFFFF is the maximum plus -1 and fits,
    // while 0 - 0x80000000 would be 2^31 and does not. For the failing cases the result column is
    // unused.
    const Case cases[] = {
        {true, 3, 0x7FFFFFFF, 1, false, 0},
        {true, 3, 0x7FFFFFFF, 0xFFFFFFFF, true, 0x7FFFFFFE},
        {true, 3, 0x80000000, 0xFFFFFFFF, false, 0},
        {true, 3, 0x80000000, 0x7FFFFFFF, true, 0xFFFFFFFF},
        {true, 0, 0x7FFFFFFF, 1, false, 0},  // r0 still checks for overflow
        {true, 0, 5, 6, true, 0},            // ...and is never written
        {false, 3, 0x80000000, 1, false, 0},
        {false, 3, 0x7FFFFFFF, 0xFFFFFFFF, false, 0},
        {false, 3, 0, 0x80000000, false, 0},
        {false, 3, 0xFFFFFFFF, 0x7FFFFFFF, true, 0x80000000},
        {false, 0, 0x80000000, 1, false, 0},
    };
    for (const Case& k : cases) {
        AllegrexContext c;
        // A marker in the destination: after an overflow it must still be there, which shows that
        // the result is not written when the operation reports failure.
        c.gpr[3] = 0xAAAAAAAA;
        c.gpr[8] = k.a;
        c.gpr[9] = k.b;
        const bool ok = k.is_add ? c.execute_signed_add(k.rd, 8, 9) : c.execute_signed_sub(k.rd, 8, 9);
        EXPECT_EQ(ok, k.ok) << k.is_add << " " << std::hex << k.a << " " << k.b;
        EXPECT_EQ(c.gpr[0], 0u);
        if (k.rd == 3) {
            EXPECT_EQ(c.gpr[3], k.ok ? k.result : 0xAAAAAAAAu) << std::hex << k.a << " " << k.b;
        }
    }
    // Source register numbers are taken modulo 32.
    AllegrexContext c;
    c.gpr[1] = 2;
    c.gpr[2] = 3;
    // 33 and 34 wrap to registers 1 and 2, so the sum is 2 + 3 = 5.
    EXPECT_TRUE(c.execute_signed_add(4, 33, 34));
    EXPECT_EQ(c.gpr[4], 5u);
}

TEST(CpuContext, VfpuRegisterNumbering) {
    EXPECT_EQ(AllegrexContext::vfpu_scalar_index(0x7F), 127u);
    EXPECT_EQ(AllegrexContext::vfpu_scalar_index(0x20), 1u);
    EXPECT_EQ(AllegrexContext::vfpu_scalar_index(0x05), 20u);  // matrix 1, column 1

    struct Case {
        std::uint32_t r, n;
        std::uint32_t lanes[4];
    };
    // Storage runs by column: index = matrix * 16 + column * 4 + row. For 0x65 as a pair, bits 2
    // to 4 give matrix 1, bit 5 selects a row, the low bits make it row 1 and bit 6 starts at
    // column 2: 16 + 8 + 1 = 25, then 29.
    const Case cases[] = {
        {0x40, 4, {2, 3, 0, 1}},       // column quad starting at row 2, wrapping
        {0x60, 4, {8, 12, 0, 4}},      // row quad
        {0x00, 4, {0, 1, 2, 3}},
        {0x41, 3, {5, 6, 7}},          // column triple at offset 1
        {0x61, 3, {5, 9, 13}},         // row triple
        {0x01, 3, {4, 5, 6}},
        {0x45, 2, {22, 23}},           // pair, offset 2 in matrix 1 column 1
        {0x25, 2, {17, 21}},           // transposed pair
        {0x65, 2, {25, 29}},
        {0x7F, 1, {127}},
        {0xFF, 1, {127}},              // singles use the low 7 bits
        {0x7F, 4, {123, 127, 115, 119}},   // row quad of matrix 7, row 3, offset 2
    };
    // Only the first n lanes are compared; the unlisted ones are zero in the table and mean
    // nothing.
    for (const Case& k : cases)
        for (std::uint32_t i = 0; i < k.n; ++i)
            EXPECT_EQ(AllegrexContext::vfpu_vector_lane_index(k.r, k.n, i), k.lanes[i])
                << std::hex << k.r << " n" << k.n << " lane " << i;

    // Every vector of every size stays within its matrix and visits distinct
    // registers.
    for (std::uint32_t r = 0; r < 128; ++r)
        for (std::uint32_t n = 1; n <= 4; ++n) {
            std::set<std::uint32_t> seen;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t idx = AllegrexContext::vfpu_vector_lane_index(r, n, i);
                // Dividing by 16 gives the matrix of a lane. For r = 0x45, 0x45 >> 2 is 17, and 17
                // & 7 is 1, which matches index 22 / 16.
                EXPECT_EQ(idx / 16, (r >> 2) & 7u);
                seen.insert(idx);
            }
            // A set drops repeats, so a size of n means that no register was visited twice.
            EXPECT_EQ(seen.size(), n);
        }
}

TEST(CpuContext, ScalarAccessReachesControlRegisters) {
    AllegrexContext c;
    // Numbers from 128 up name control registers: 128 + i is vfpu_ctrl[i], so 143 is the last
    // valid one. 144 reads as zero and ignores writes.
    c.vfpu_ctrl[0] = 0x12345;
    c.vfpu_ctrl[15] = 0xCAFE;
    EXPECT_EQ(c.vfpu_scalar_bits(128), 0x12345u);
    EXPECT_EQ(c.vfpu_scalar_bits(143), 0xCAFEu);
    EXPECT_EQ(c.vfpu_scalar_bits(144), 0u);
    const AllegrexContext before = c;
    c.set_vfpu_scalar_bits(144, 0xFFFFFFFF);
    EXPECT_TRUE(test::same_bits(before, c));
    c.set_vfpu_scalar_bits(131, 0x3F);
    EXPECT_EQ(c.vfpu_ctrl[3], 0x3Fu);
    c.set_vfpu_scalar_bits(0x20, 0x7F812345);  // signalling NaN survives
    EXPECT_EQ(c.vfpu_data_bits(1), 0x7F812345u);
    EXPECT_EQ(c.vfpu_scalar_bits(0x20), 0x7F812345u);
}

TEST(CpuContext, VectorCopiesAreBitExact) {
    AllegrexContext c;
    // A signalling NaN, -0, a negative NaN with a payload and the smallest denormal: values that
    // float arithmetic or a flush to zero could change.
    const std::uint32_t patterns[4] = {0x7F800001, 0x80000000, 0xFFBADBAD, 0x00000001};
    float in[4];
    for (int i = 0; i < 4; ++i) in[i] = from_bits(patterns[i]);
    // 0x66 as a quad is row 2 of matrix 1, starting at column 2 and wrapping, so the lanes go to
    // indexes 26, 30, 18 and 22. The round trip thus covers both transposing and wrapping.
    c.write_vfpu_vector(in, 0x66, 4);
    float out[4] = {};
    c.read_vfpu_vector(out, 0x66, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(out[i]), patterns[i]);
    // Lanes at and above n are left alone on reads and writes.
    float partial[4] = {from_bits(1), from_bits(2), from_bits(3), from_bits(4)};
    c.read_vfpu_vector(partial, 0x66, 2);
    EXPECT_EQ(bits(partial[2]), 3u);
    EXPECT_EQ(bits(partial[3]), 4u);
}

TEST(CpuContext, MatrixReadsTransposeAndLeaveTheRestOfTheBuffer) {
    AllegrexContext c;
    // Every register holds its own index plus 0x1000, so a wrong value tells where it was read
    // from.
    for (std::uint32_t i = 0; i < 16; ++i) c.set_vfpu_data_bits(i, 0x1000 + i);
    float plain[16], transposed[16];
    c.read_vfpu_matrix(plain, 0x00, 4);
    c.read_vfpu_matrix(transposed, 0x20, 4);
    for (std::uint32_t i = 0; i < 4; ++i)
        for (std::uint32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(bits(plain[i * 4 + j]), 0x1000 + i * 4 + j);  // group i is column i
            // Bit 5 of the register number swaps rows and columns: plain[6] (column 1, row 2) must
            // equal transposed[9].
            EXPECT_EQ(bits(plain[i * 4 + j]), bits(transposed[j * 4 + i]));
        }

    float buf[16];
    // A marker pattern shows which places a smaller read leaves alone. The 3x3 read keeps a stride
    // of four floats, so buf[3], buf[7], buf[11] and the last four stay marked.
    for (auto& f : buf) f = from_bits(0xEEEEEEEE);
    c.read_vfpu_matrix(buf, 0x00, 3);
    for (std::uint32_t i = 0; i < 4; ++i)
        for (std::uint32_t j = 0; j < 4; ++j)
            EXPECT_EQ(bits(buf[i * 4 + j]), (i < 3 && j < 3) ? 0x1000 + i * 4 + j : 0xEEEEEEEEu);

    // A 3x3 at offset 1 (bit 6) of matrix 2 starting at column 1.
    AllegrexContext w;
    float ones[16];
    for (auto& f : ones) f = 1.0f;
    w.write_vfpu_matrix(ones, 0x49, 3);
    for (std::uint32_t idx = 0; idx < 128; ++idx) {
        // Undoes the storage formula. Index 42 gives matrix 2, column 2, row 2 and lies inside the
        // block; 36 gives column 1, row 0 and must stay zero.
        const std::uint32_t m = idx / 16, col = (idx / 4) & 3, row = idx & 3;
        const bool inside = m == 2 && col >= 1 && row >= 1;
        EXPECT_EQ(w.vfpu_data_bits(idx), inside ? 0x3F800000u : 0u) << idx;
    }
    // Size 1 names the scalar, rows included.
    AllegrexContext s;
    // As a single, 0x65 uses bits 5 and 6 for the row: matrix 1, column 1, row 3, index 16 + 4 + 3
    // = 23. Read as a matrix of size 1 it must name the same place.
    s.set_vfpu_data_bits(AllegrexContext::vfpu_scalar_index(0x65), 0x42);
    float one[16] = {};
    s.read_vfpu_matrix(one, 0x65, 1);
    EXPECT_EQ(bits(one[0]), 0x42u);
}

}  // namespace
}  // namespace kestle
