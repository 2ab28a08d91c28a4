#pragma once

#include "runtime/types.h"

namespace kestle {

// Hit counters for up to eight guest pcs chosen by KESTLE_COUNT_PC.
struct CountedPcs {
    u32 count = 0;
    u32 pcs[8] = {};
    u64 hits[8] = {};
    bool parsed = false;
};

namespace detail {
extern CountedPcs g_counted_pcs;
}

// Reads KESTLE_COUNT_PC once per process; a list with a valid pc makes
// chained calls observable so that they are counted too.
void parse_counted_pcs_once();

// Empty in normal runs: the scan costs one compare.
inline void count_dispatch_pc(u32 pc) {
    CountedPcs& counted = detail::g_counted_pcs;
    for (u32 i = 0; i < counted.count; ++i) {
        if (counted.pcs[i] == pc) {
            ++counted.hits[i];
            return;
        }
    }
}

void report_counted_pcs();

}  // namespace kestle
