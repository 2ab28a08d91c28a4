/*
 * Formats numbers for trace lines, thins out repeated messages and keeps each environment switch
 * in a function-local static after its first use.
 */
#include "profiles/zorvik/gpu/ge/ge_trace.h"

#include <charconv>

#include "runtime/env_switch.h"

namespace zorvik::gpu::trace {

std::string hex(kestle::u64 value) {
    // Sixteen digits hold the largest 64-bit value, so to_chars has room for every input.
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, result.ptr);
}

bool log_this_time(kestle::u64& occurrences) { return occurrences++ % 300 == 0; }

bool material() {
    static const bool on = kestle::env_is_set("ZORVIK_TRACE_MATERIAL");
    return on;
}

bool lighting() {
    static const bool on = kestle::env_is_set("ZORVIK_TRACE_LIGHTING");
    return on;
}

bool fb_textures() {
    static const bool on = kestle::env_is_set("ZORVIK_TRACE_FB_TEXTURES");
    return on;
}

}  // namespace zorvik::gpu::trace
