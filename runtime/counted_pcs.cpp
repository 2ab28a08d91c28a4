/*
 * Fills the process-wide table scanned by count_dispatch_pc from a comma-separated environment
 * list, and prints its hit counts to stderr.
 */
#include "runtime/counted_pcs.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "runtime/env_switch.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace detail {
CountedPcs g_counted_pcs;
}

void parse_counted_pcs_once() {
    CountedPcs& counted = detail::g_counted_pcs;
    if (counted.parsed) {
        return;
    }
    counted.parsed = true;
    const char* value = std::getenv("KESTLE_COUNT_PC");
    if (value == nullptr) {
        return;
    }
    std::string_view list(value);
    // Eight is the size of pcs, so later entries are ignored; a piece that does not parse takes no
    // slot.
    while (!list.empty() && counted.count < 8) {
        const std::size_t comma = list.find(',');
        const std::string_view piece = list.substr(0, comma);
        if (const auto pc = parse_unsigned(piece, 0xFFFFFFFFu)) {
            counted.pcs[counted.count++] = static_cast<u32>(*pc);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    // The usual chained-call path skips count_dispatch_pc unless observers are set; an empty table
    // leaves it that way.
    if (counted.count > 0) {
        set_runtime_chain_observers();
    }
}

void report_counted_pcs() {
    const CountedPcs& counted = detail::g_counted_pcs;
    // A pc listed twice fills two slots, but counting stops at the first match, so the second
    // shows zero hits.
    for (u32 i = 0; i < counted.count; ++i) {
        std::cerr << "[count-pc] pc=" << hex32(counted.pcs[i]) << " hits=" << counted.hits[i] << "\n";
    }
}

}  // namespace kestle
