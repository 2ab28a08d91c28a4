#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/types.h"

namespace kestle {

// Dispatches per pc for the profile reports of one run.
class DispatchProfile {
public:
    void reserve(std::size_t pcs) { counts_.reserve(pcs); }
    void count(u32 pc) { ++counts_[pc]; }
    std::size_t unique() const { return counts_.size(); }
    // Highest count first; equal counts by pc, so reports are repeatable.
    std::vector<std::pair<u32, u64>> sorted() const;

private:
    std::unordered_map<u32, u64> counts_;
};

// The name registered at exactly that pc, or null.
using FunctionNameLookup = std::function<const std::string*(u32 pc)>;

// One line per pair for the first `rows` pairs: prefix, the pc, its count and
// its name ("unknown" without one).
void write_profile_rows(std::ostream& out, std::string_view prefix, const std::vector<std::pair<u32, u64>>& sorted,
                        std::size_t rows, const FunctionNameLookup& name_of);

}  // namespace kestle
