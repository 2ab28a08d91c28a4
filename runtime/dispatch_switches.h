#pragma once

#include <optional>

#include "runtime/types.h"

namespace kestle {

// The dispatch loop's environment switches, read at the start of each run.
struct DispatchSwitches {
    bool strict_progress = false;
    bool profile = false;
    u64 profile_start = 0;
    u64 profile_count = 0;
    bool trace_on_error = false;
    std::optional<u32> trace_pc;
    // Only as seen at the start of the run; the diagnostic loop reads
    // KESTLE_TRACE again at every dispatch.
    bool trace = false;
    bool heap = false;
    bool request_alloc = false;
    bool world_stream = false;
    bool world_stream_stop_at_callback = false;
    u32 world_stream_manager = 0x08E91200;
    bool file_object = false;
    bool file_object_stop_on_null = false;
};

enum class DispatchMode {
    normal,
    diagnostic,
    profile_window,
};

DispatchSwitches read_dispatch_switches();

// Normal unless a diagnostic switch is set; the profile window only when
// profiling with a start and nothing else asks for the diagnostic loop.
DispatchMode select_dispatch_mode(const DispatchSwitches& switches);

}  // namespace kestle
