#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kestle {

// A guest program written as the dispatches it makes: step i's registers are
// set up as it is entered, its action runs inside the dispatched function, and
// the function then moves pc to step i + 1. After the last step the run stops
// with "script done".
struct ScriptStep {
    u32 pc;
    const char* name;
    std::function<void(AllegrexContext&)> setup = nullptr;
    std::function<void(Runtime&, AllegrexContext&)> action = nullptr;
};

inline std::vector<ScriptStep> g_script;
inline std::size_t g_script_at = 0;

inline void scripted_function(Runtime& runtime, AllegrexContext& ctx) {
    if (const auto& action = g_script[g_script_at].action) {
        action(runtime, ctx);
    }
    ++g_script_at;
    if (g_script_at >= g_script.size()) {
        runtime.stop("script done");
        return;
    }
    if (const auto& setup = g_script[g_script_at].setup) {
        setup(ctx);
    }
    ctx.pc = g_script[g_script_at].pc;
}

// Registers every step's pc and prepares the first step; returns the entry pc.
inline u32 load_script(Runtime& runtime, std::vector<ScriptStep> steps) {
    g_script = std::move(steps);
    g_script_at = 0;
    for (const ScriptStep& step : g_script) {
        runtime.register_function(step.pc, scripted_function, step.name);
    }
    if (const auto& setup = g_script[0].setup) {
        setup(runtime.cpu());
    }
    return g_script[0].pc;
}

// Every general register r except r0 holds 0x100 + r.
inline void numbered_registers(AllegrexContext& ctx) {
    for (u32 i = 1; i < 32; ++i) {
        ctx.gpr[i] = 0x100 + i;
    }
}

// The diagnostic and profile switches, cleared around every test.
inline constexpr const char* kDispatchSwitchNames[] = {
    "KESTLE_PROFILE_DISPATCH", "KESTLE_PROFILE_DISPATCH_START", "KESTLE_PROFILE_DISPATCH_COUNT",
    "KESTLE_TRACE_ON_ERROR", "KESTLE_TRACE_PC", "KESTLE_TRACE_MEM", "KESTLE_TRACE", "KESTLE_HEAP_DIAG",
    "KESTLE_REQUEST_ALLOC_DIAG", "KESTLE_WORLD_STREAM_DIAG", "KESTLE_WORLD_STREAM_STOP_AT_CALLBACK",
    "KESTLE_WORLD_STREAM_MANAGER", "KESTLE_FILE_OBJECT_DIAG", "KESTLE_FILE_OBJECT_STOP_ON_NULL",
    "KESTLE_STRICT_PC_PROGRESS", "KESTLE_REPORT_DISPATCH_COUNT", "KESTLE_PROGRESS_EVERY", "KESTLE_COUNT_PC",
};

inline void clear_dispatch_switches() {
    for (const char* name : kDispatchSwitchNames) {
        unsetenv(name);
    }
}

// The lines of a report without the interpreter's own.
inline std::string without_interpreter_lines(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (!line.starts_with("[interpreter] ")) {
            kept += line;
        }
        at = end;
    }
    return kept;
}

}  // namespace kestle
