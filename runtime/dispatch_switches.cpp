/*
 * Gathers the environment switches into a plain struct, then chooses the dispatch loop from that
 * struct alone.
 */
#include "runtime/dispatch_switches.h"

#include "runtime/env_switch.h"

namespace kestle {

DispatchSwitches read_dispatch_switches() {
    DispatchSwitches s;
    s.strict_progress = env_is_set("KESTLE_STRICT_PC_PROGRESS");
    s.profile = env_is_set("KESTLE_PROFILE_DISPATCH");
    // Without a usable number both fall back to 0: no warm-up, and no limit on the window's
    // length.
    s.profile_start = env_unsigned("KESTLE_PROFILE_DISPATCH_START").value_or(0);
    s.profile_count = env_unsigned("KESTLE_PROFILE_DISPATCH_COUNT").value_or(0);
    s.trace_on_error = env_is_set("KESTLE_TRACE_ON_ERROR");
    // The upper bound makes the cast to u32 lossless.
    if (const auto pc = env_unsigned("KESTLE_TRACE_PC", 0xFFFFFFFFu)) {
        s.trace_pc = static_cast<u32>(*pc);
    }
    s.trace = env_is_set("KESTLE_TRACE");
    s.heap = env_is_set("KESTLE_HEAP_DIAG");
    s.request_alloc = env_is_set("KESTLE_REQUEST_ALLOC_DIAG");
    s.world_stream = env_is_set("KESTLE_WORLD_STREAM_DIAG");
    s.world_stream_stop_at_callback = env_is_set("KESTLE_WORLD_STREAM_STOP_AT_CALLBACK");
    // A guest address: anything that does not fit 32 bits keeps the default.
    if (const auto manager = env_unsigned("KESTLE_WORLD_STREAM_MANAGER", 0xFFFFFFFFu)) {
        s.world_stream_manager = static_cast<u32>(*manager);
    }
    s.file_object = env_is_set("KESTLE_FILE_OBJECT_DIAG");
    s.file_object_stop_on_null = env_is_set("KESTLE_FILE_OBJECT_STOP_ON_NULL");
    return s;
}

// strict_progress takes no part, as all three loops honour it themselves.
DispatchMode select_dispatch_mode(const DispatchSwitches& s) {
    const bool diagnostics = s.trace_on_error || s.world_stream || s.request_alloc ||
                             s.world_stream_stop_at_callback || s.heap || s.file_object ||
                             s.file_object_stop_on_null || s.trace || s.trace_pc.has_value();
    if (!s.profile && !diagnostics) {
        return DispatchMode::normal;
    }
    // Profiling with a start of 0, or together with a diagnostic switch, falls through to the
    // diagnostic loop, which profiles from the first dispatch and ignores start and count.
    if (s.profile && s.profile_start > 0 && !diagnostics) {
        return DispatchMode::profile_window;
    }
    return DispatchMode::diagnostic;
}

}  // namespace kestle
