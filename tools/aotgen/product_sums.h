#pragma once

// Joins a mul.s with the add.s that consumes its product into one step with
// a single NaN test (kestle::vfpu_detail::fpu_mul_add), as in a dot
// product's loop. A pass over a part's finished text: the pair is joined
// only where the add is reached from the mul alone, with nothing between
// them but integer register moves, blocks and a branch's condition, so no
// one can see the product before its test.

#include <string>

namespace kestle::aotgen {

// `body` with every such pair joined: the mul's line is dropped and the
// add's line carries out both. Labels left in `body` are entries (run it
// after the unused ones are dropped), and no pair is joined across one.
std::string join_product_sums(const std::string& body);

}  // namespace kestle::aotgen
