/*
 * Ranks a copy of the per-pc counters and prints its first rows, with names supplied by the
 * caller's lookup.
 */
#include "runtime/dispatch_profile.h"

#include <algorithm>
#include <ostream>

#include "runtime/thread_identity.h"

namespace kestle {

std::vector<std::pair<u32, u64>> DispatchProfile::sorted() const {
    std::vector<std::pair<u32, u64>> pairs(counts_.begin(), counts_.end());
    // The pc breaks ties because the map's order is unspecified: 0x20 and 0x10 with 5 each and
    // 0x30 with 9 come out as 0x30, 0x10, 0x20.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return pairs;
}

void write_profile_rows(std::ostream& out, std::string_view prefix, const std::vector<std::pair<u32, u64>>& sorted,
                        std::size_t rows, const FunctionNameLookup& name_of) {
    const std::size_t n = std::min(rows, sorted.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string* name = name_of(sorted[i].first);
        out << prefix << hex32(sorted[i].first) << " count=" << sorted[i].second
            << " name=" << (name != nullptr ? *name : std::string("unknown")) << "\n";
    }
}

}  // namespace kestle
