// Joining a product with the sum that consumes it: only where nothing
// between the two can see the unchecked product, leave the code, or change
// a factor, and never across an entry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/aotgen/product_sums.h"

namespace kestle::aotgen {
namespace {

// Ends each line, the last included, with a newline. Input and expected output both go through
// here, so the comparisons below are exact down to indentation and the final newline.
std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The product lands in f0, which is also its first factor, so a pair built on this line always
// overwrites that factor and its joined form has true as the second template argument.
const std::string kMul = "    f0 = kestle::vfpu_detail::fpu_mul(f0, f2);";

struct PairCase {
    const char* name;
    // Starts right after the brace that closes the mul's block, so it has to open the block the
    // add sits in. Nothing closes that block again: the text ends at the add.
    std::vector<std::string> between;  // lines between the mul's block and the add
    std::string add;
    std::string joined;  // the add's line when joined, empty when left alone
};

TEST(ProductSums, JoinedOnlyWhereNothingCanSeeTheProduct) {
    // The joined call takes both factors, the other addend, the product's register and the sum's
    // register. It stands where the add stood, so the factors are read and f0 is written only
    // there. With f2 rewritten in between it would multiply the new f2, and a g4 copied from f0 in
    // between would get the value from before the product.
    const std::vector<PairCase> cases = {
        {"in a branch's delay slot", {"{", "    // bne", "    {", "        [[maybe_unused]] const bool taken = g8 != g2;"},
         "        f1 = kestle::vfpu_detail::add(f1, f0);",
         "        kestle::vfpu_detail::fpu_mul_add<false, true, true>(f0, f2, f1, f0, f1);"},
        {"product first, past integer and float moves", {"{", "    g3 = g3 + g7;", "    f4 = std::bit_cast<float>(g3);", "}", "{"},
         "    f6 = kestle::vfpu_detail::add(f0, f4);", "    kestle::vfpu_detail::fpu_mul_add<true, true, false>(f0, f2, f4, f0, f6);"},
        {"sum into a factor", {"{"}, "    f2 = kestle::vfpu_detail::add(f3, f0);",
         "    kestle::vfpu_detail::fpu_mul_add<false, true, false>(f0, f2, f3, f0, f2);"},
        {"an entry between", {"s12:", "{"}, "    f1 = kestle::vfpu_detail::add(f1, f0);", ""},
        {"a factor written between", {"{", "    f2 = std::bit_cast<float>(g3);", "}", "{"},
         "    f1 = kestle::vfpu_detail::add(f1, f0);", ""},
        {"the product read between", {"{", "    g4 = std::bit_cast<u32>(f0);", "}", "{"},
         "    f1 = kestle::vfpu_detail::add(f1, f0);", ""},
        {"a memory access between", {"{", "    g3 = fast.aot_load32(g2);", "}", "{"},
         "    f1 = kestle::vfpu_detail::add(f1, f0);", ""},
        {"the sum only on one way on", {"{", "    if (g3 != 0u) {"}, "        f1 = kestle::vfpu_detail::add(f1, f0);", ""},
        {"the block around the mul left", {"}", "{"}, "    f1 = kestle::vfpu_detail::add(f1, f0);", ""},
        {"the product added to itself", {"{"}, "    f1 = kestle::vfpu_detail::add(f0, f0);", ""},
        {"a sum of other registers first", {"{", "    f5 = kestle::vfpu_detail::add(f3, f4);", "}", "{"},
         "    f1 = kestle::vfpu_detail::add(f1, f0);", ""},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"{", "    // mul.s", kMul, "}"};
        lines.insert(lines.end(), c.between.begin(), c.between.end());
        lines.push_back(c.add);
        const std::string out = join_product_sums(text_of(lines));
        // An empty joined line demands that the whole text comes back unchanged, not merely that
        // no joined call appears.
        if (c.joined.empty()) {
            EXPECT_EQ(out, text_of(lines));
            continue;
        }
        // Only the mul's line goes. Its comment and braces stay as an empty block, and the lines
        // between keep their order.
        std::vector<std::string> expected = {"{", "    // mul.s", "}"};
        expected.insert(expected.end(), c.between.begin(), c.between.end());
        expected.push_back(c.joined);
        EXPECT_EQ(out, text_of(expected));
    }
}

TEST(ProductSums, ASumOfTwoProductsJoinsTheFirstAndKeepsTheSecondsOwnTest) {
    const std::string second = "    f5 = kestle::vfpu_detail::fpu_mul(f3, f4);";
    const std::string out =
        join_product_sums(text_of({"{", kMul, second, "    f6 = kestle::vfpu_detail::add(f0, f5);", "}"}));
    // The second product stays a separate call ahead of the joined one, because its result f5 is
    // the addend read there.
    EXPECT_EQ(out, text_of({"{", second, "    kestle::vfpu_detail::fpu_mul_add<true, true, false>(f0, f2, f5, f0, f6);", "}"}));
}

// The redo needs a copy of the first factor or the other addend only where
// the pair itself overwrites its register.
TEST(ProductSums, NamesWhichOperandsThePairOverwrites) {
    // The first flag says the product is the add's left operand, the second that the product or
    // sum overwrites the first factor, the third that the sum overwrites the other addend. In the
    // last row f4 is the second factor, so overwriting it leaves the second flag false, while the
    // sum going to f1 sets the third.
    const struct {
        const char *mul, *add, *joined;
    } cases[] = {
        {"f0 = kestle::vfpu_detail::fpu_mul(f3, f4);", "f6 = kestle::vfpu_detail::add(f1, f0);",
         "kestle::vfpu_detail::fpu_mul_add<false, false, false>(f3, f4, f1, f0, f6);"},
        {"f0 = kestle::vfpu_detail::fpu_mul(f3, f4);", "f3 = kestle::vfpu_detail::add(f0, f1);",
         "kestle::vfpu_detail::fpu_mul_add<true, true, false>(f3, f4, f1, f0, f3);"},
        {"f0 = kestle::vfpu_detail::fpu_mul(f3, f4);", "f1 = kestle::vfpu_detail::add(f1, f0);",
         "kestle::vfpu_detail::fpu_mul_add<false, false, true>(f3, f4, f1, f0, f1);"},
        {"f4 = kestle::vfpu_detail::fpu_mul(f3, f4);", "f1 = kestle::vfpu_detail::add(f4, f1);",
         "kestle::vfpu_detail::fpu_mul_add<true, false, true>(f3, f4, f1, f4, f1);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.add);
        EXPECT_EQ(join_product_sums(text_of({"{", c.mul, c.add, "}"})), text_of({"{", c.joined, "}"}));
    }
}

}  // namespace
}  // namespace kestle::aotgen
