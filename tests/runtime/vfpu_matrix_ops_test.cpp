/*
 * Runs matrix moves, constant fills and scalings on a CPU context and compares all sixteen
 * destination elements bit for bit, including those outside the addressed submatrix. Each table
 * case starts from a fresh context, lets its setup arm prefixes or place a scale factor, runs one
 * operation, then checks the storage and that the prefixes are neutral again. Where a prefix shows
 * in the expected values, it does so in the last column group only; earlier groups are computed
 * plain. A second test passes sizes and fill kinds out of range and expects an unchanged context.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>

#include "runtime/cpu_context.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using test::bits;
using test::from_bits;

constexpr std::uint32_t old_bits = 0x42C60000;  // 99.0, the destination's prior value

// Matrix 0 is the source (element k holds k + 1), matrix 1 the destination.
AllegrexContext matrix_context() {
    // Neutral prefixes are needed here because an all-zero source prefix is not neutral: it copies
    // lane 0 into every lane.
    AllegrexContext c = test::neutral_context();
    for (std::uint32_t i = 0; i < 16; ++i) c.set_vfpu_data_bits(i, bits(static_cast<float>(i + 1)));
    for (std::uint32_t i = 16; i < 32; ++i) c.set_vfpu_data_bits(i, old_bits);
    return c;
}

// The 4x4 storage of matrix 1 (column-major, as the registers hold it).
using Storage = std::array<float, 16>;
Storage destination(const AllegrexContext& c) {
    Storage s;
    // Matrix 1 starts at storage index 16, so column 2, row 1 is read from 16 + 2 * 4 + 1 = 25 and
    // lands in s[9].
    for (std::uint32_t i = 0; i < 16; ++i) s[i] = from_bits(c.vfpu_data_bits(16 + i));
    return s;
}

struct Case {
    const char* what;
    // Runs after the context is filled, so it can overwrite source elements as well as arm
    // prefixes.
    std::function<void(AllegrexContext&)> setup;
    std::function<void(AllegrexContext&)> run;
    // expected(storage index within matrix 1) for all 16 registers
    std::function<float(std::uint32_t col, std::uint32_t row)> expected;
};

TEST(VfpuMatrixOps, EdgeCases) {
    const float old = from_bits(old_bits);
    // Value of a source element by position: column 1, row 2 gives 1 * 4 + 2 + 1 = 7. The
    // transposed case swaps the two arguments.
    auto src = [](std::uint32_t col, std::uint32_t row) { return static_cast<float>(col * 4 + row + 1); };
    const Case cases[] = {
        {"vmmov 4x4 copies every element", [](AllegrexContext&) {},
         [](AllegrexContext& c) { c.execute_vfpu_vmmov(0x04, 0x00, 4); }, src},
        {"vmmov with S = 0 broadcasts lane 0 of the last group only",
         [](AllegrexContext& c) { c.vfpu_ctrl[0] = 0; },
         [](AllegrexContext& c) { c.execute_vfpu_vmmov(0x04, 0x00, 4); },
         [&](std::uint32_t col, std::uint32_t row) { return col == 3 ? src(3, 0) : src(col, row); }},
        {"vmmov of a transposed source",
         [](AllegrexContext&) {}, [](AllegrexContext& c) { c.execute_vfpu_vmmov(0x04, 0x20, 4); },
         [&](std::uint32_t col, std::uint32_t row) { return src(row, col); }},
        {"vmmov 2x2 masks and saturates the last group only",
         [](AllegrexContext& c) { c.vfpu_ctrl[2] = 0x100 | 0x0D; },  // lane 0 masked, saturation 1 everywhere
         [](AllegrexContext& c) { c.execute_vfpu_vmmov(0x04, 0x00, 2); },
         [&](std::uint32_t col, std::uint32_t row) {
             // Elements outside the 2x2 block must still hold 99, which catches a write that
             // ignores the size.
             if (col >= 2 || row >= 2) return old;
             if (col == 0) return src(0, row);   // not the last group: unprefixed
             // The last group is column 1, holding 5 and 6. Lane 0's mask bit keeps the old 99
             // instead of 5. Lane 1's saturation field is 3 (0x0D is binary 1101), a clamp to [-1,
             // 1], so 6 becomes 1.
             return row == 0 ? old : 1.0f;       // masked, then clamped 6 -> 1
         }},
        {"vmidt 3x3 touches only the addressed 3x3",
         [](AllegrexContext&) {}, [](AllegrexContext& c) { c.execute_vfpu_matrix_init(0x04, 3, 3); },
         [&](std::uint32_t col, std::uint32_t row) {
             if (col >= 3 || row >= 3) return old;
             return col == row ? 1.0f : 0.0f;
         }},
        {"vmidt 4x4 with S negate on lane 3 negates the last diagonal element",
         [](AllegrexContext& c) { c.vfpu_ctrl[0] = 0xE4 | (1u << 19); },
         [](AllegrexContext& c) { c.execute_vfpu_matrix_init(0x04, 4, 3); },
         [](std::uint32_t col, std::uint32_t row) { return col != row ? 0.0f : (col == 3 ? -1.0f : 1.0f); }},
        {"vmidt with S absolute bits: 1 -> 1/3, 0 -> 3 in the last group",
         [](AllegrexContext& c) { c.vfpu_ctrl[0] = 0xE4 | 0x300; },
         [](AllegrexContext& c) { c.execute_vfpu_matrix_init(0x04, 2, 3); },
         [&](std::uint32_t col, std::uint32_t row) {
             if (col >= 2 || row >= 2) return old;
             if (col == 0) return row == 0 ? 1.0f : 0.0f;
             // Column 1 of the identity is (0, 1). Its entries behave like prefix constants, for
             // which the absolute bit selects another value instead of clearing a sign: 0 turns
             // into 3 and 1 into 1/3.
             return row == 0 ? 3.0f : 1.0f / 3.0f;
         }},
        {"vmone 2x2 with mask bit 9 keeps the last group's lane 1",
         [](AllegrexContext& c) { c.vfpu_ctrl[2] = 0x200; },
         [](AllegrexContext& c) { c.execute_vfpu_matrix_init(0x04, 2, 7); },
         [&](std::uint32_t col, std::uint32_t row) {
             if (col >= 2 || row >= 2) return old;
             // Bit 9 masks lane 1, and only column 1 sees it: element (1, 1) stays 99 while row 1
             // of column 0 is written.
             return (col == 1 && row == 1) ? old : 1.0f;
         }},
        {"vmzero ignores saturation",
         [](AllegrexContext& c) { c.vfpu_ctrl[2] = 0xFF; },
         [](AllegrexContext& c) { c.execute_vfpu_matrix_init(0x04, 4, 6); },
         [](std::uint32_t, std::uint32_t) { return 0.0f; }},
        {"vmscl 4x4 by 2",
         [](AllegrexContext& c) { c.set_vfpu_scalar_bits(0x60, bits(2.0f)); },  // row 3 of matrix 0 column 0
         [](AllegrexContext& c) { c.execute_vfpu_vmscl(0x04, 0x00, 0x60, 4); },
         [&](std::uint32_t col, std::uint32_t row) {
             // The scale register is itself a source element, so setup has replaced the 4 in
             // column 0, row 3 by 2. That element ends as 2 * 2 = 4, the others as twice their
             // usual value.
             const float a = (col == 0 && row == 3) ? 2.0f : src(col, row);
             return a * 2.0f;
         }},
        {"vmscl with T negate on lane 0 scales only the last group's lane 0 by -2",
         [](AllegrexContext& c) {
             // Register 0x10 names matrix 4, whose storage begins at 4 * 16 = 64. It gets the same
             // values 1 to 16 as matrix 0.
             for (std::uint32_t i = 0; i < 16; ++i) c.set_vfpu_data_bits(64 + i, bits(static_cast<float>(i + 1)));
             c.set_vfpu_scalar_bits(0x28, bits(2.0f));  // matrix 2 column 0 row 1
             c.vfpu_ctrl[1] = 0xE4 | (1u << 16);
         },
         [](AllegrexContext& c) { c.execute_vfpu_vmscl(0x04, 0x10, 0x28, 4); },
         [](std::uint32_t col, std::uint32_t row) {
             const float a = static_cast<float>(col * 4 + row + 1);
             // The scale acts as a T operand, so its negate bit for lane 0 turns 13 * 2 into -26
             // in column 3; columns 0 to 2 use plain +2.
             return (col == 3 && row == 0) ? a * -2.0f : a * 2.0f;
         }},
        {"vmscl with D saturation 1 on lane 0 clamps one element",
         [](AllegrexContext& c) {
             c.set_vfpu_scalar_bits(0x48, bits(2.0f));  // matrix 2, row 2: outside the source
             c.vfpu_ctrl[2] = 1;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vmscl(0x04, 0x00, 0x48, 3); },
         [&](std::uint32_t col, std::uint32_t row) {
             if (col >= 3 || row >= 3) return old;
             // In a 3x3 the last group is column 2, whose lane 0 is 9 * 2 = 18 and clamps to 1.
             // Clamping before the scaling would give 2 instead.
             return (col == 2 && row == 0) ? 1.0f : src(col, row) * 2.0f;
         }},
        {"vmscl with S prefix on the last group",
         [](AllegrexContext& c) {
             c.set_vfpu_scalar_bits(0x08, bits(3.0f));
             c.vfpu_ctrl[0] = 0x55;  // every lane takes lane 1
         },
         [](AllegrexContext& c) { c.execute_vfpu_vmscl(0x04, 0x00, 0x08, 2); },
         [&](std::uint32_t col, std::uint32_t row) {
             if (col >= 2 || row >= 2) return old;
             // Column 1 holds (5, 6); with both lanes taking lane 1 it becomes (18, 18). Column 0
             // stays unprefixed and gives 3 and 6.
             return col == 1 ? src(1, 1) * 3.0f : src(col, row) * 3.0f;
         }},
    };
    for (const Case& k : cases) {
        AllegrexContext c = matrix_context();
        k.setup(c);
        k.run(c);
        const Storage got = destination(c);
        for (std::uint32_t col = 0; col < 4; ++col)
            for (std::uint32_t row = 0; row < 4; ++row)
                EXPECT_EQ(bits(got[col * 4 + row]), bits(k.expected(col, row)))
                    << k.what << " at column " << col << " row " << row;
        // Checked after the whole matrix is done: the prefixes must survive until the last group
        // has used them and be neutral afterwards.
        EXPECT_TRUE(test::prefixes_reset(c)) << k.what;
    }
}

TEST(VfpuMatrixOps, BadArgumentsDoNothing) {
    const std::function<void(AllegrexContext&)> ops[] = {
        [](AllegrexContext& c) { c.execute_vfpu_vmmov(4, 0, 0); },
        [](AllegrexContext& c) { c.execute_vfpu_vmmov(4, 0, 5); },
        [](AllegrexContext& c) { c.execute_vfpu_matrix_init(4, 4, 0); },
        [](AllegrexContext& c) { c.execute_vfpu_matrix_init(4, 4, 5); },
        [](AllegrexContext& c) { c.execute_vfpu_matrix_init(4, 0, 3); },
        [](AllegrexContext& c) { c.execute_vfpu_vmscl(4, 0, 1, 0); },
    };
    std::mt19937 rng(5);
    for (const auto& op : ops) {
        AllegrexContext c = test::random_context(rng);
        // The random context usually has other than neutral prefixes armed, so an unwanted reset
        // is likely to show in the comparison.
        const AllegrexContext before = c;
        op(c);
        // Compares the bytes of the whole object. A rejected call must therefore not consume the
        // prefixes either, unlike a valid one.
        EXPECT_TRUE(test::same_bits(before, c));
    }
}

}  // namespace
}  // namespace kestle
