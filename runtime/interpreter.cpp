#include "runtime/interpreter.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <unordered_map>

#include "runtime/env_switch.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

struct InterpreterConfig {
    bool loaded = false;
    bool fallback_enabled = true;
    bool verbose = false;
    u64 default_budget = 1024;
};

InterpreterConfig& config() {
    static InterpreterConfig c;
    if (!c.loaded) {
        c.loaded = true;
        c.fallback_enabled = std::getenv("KESTLE_NO_INTERPRETER") == nullptr;
        c.verbose = std::getenv("KESTLE_INTERPRETER_VERBOSE") != nullptr;
        if (const auto budget = env_unsigned("KESTLE_INTERPRETER_BUDGET"); budget && *budget != 0) {
            c.default_budget = *budget;
        }
    }
    return c;
}

struct Statistics {
    u64 instructions = 0;
    u64 entries = 0;
    u64 announced = 0;
    std::unordered_map<u32, u64> entry_map;
};

Statistics& statistics() {
    static Statistics s;
    return s;
}

}  // namespace

// Instruction execution is not in place yet: every call reports that it
// could not start, so the dispatcher stops at a pc without a function.
InterpreterExit interpret_allegrex(Runtime& runtime, AllegrexContext& ctx, u64 budget) {
    (void)runtime;
    (void)ctx;
    (void)budget;
    (void)config();
    return InterpreterExit::no_progress;
}

bool interpreter_fallback_enabled() { return config().fallback_enabled; }

void set_interpreter_fallback_enabled(bool enabled) { config().fallback_enabled = enabled; }

u64 interpreter_instruction_budget() { return config().default_budget; }

InterpreterStats interpreter_stats() {
    const Statistics& s = statistics();
    return {s.instructions, s.entries, s.entry_map.size()};
}

std::vector<std::pair<u32, u64>> interpreter_entry_profile() {
    const Statistics& s = statistics();
    std::vector<std::pair<u32, u64>> profile(s.entry_map.begin(), s.entry_map.end());
    std::sort(profile.begin(), profile.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return profile;
}

void report_interpreter_stats(u64 top) {
    const Statistics& s = statistics();
    if (s.instructions == 0) {
        return;
    }
    std::cerr << "[interpreter] instructions=" << s.instructions << " entries=" << s.entries
              << " unique_addresses=" << s.entry_map.size() << "\n";
    const auto profile = interpreter_entry_profile();
    const std::size_t rows = static_cast<std::size_t>(std::min<u64>(top, profile.size()));
    for (std::size_t i = 0; i < rows; ++i) {
        std::cerr << "[interpreter] " << hex32(profile[i].first)
                  << " instructions=" << profile[i].second << "\n";
    }
}

void reset_interpreter_stats() {
    Statistics& s = statistics();
    s.instructions = 0;
    s.entries = 0;
    s.announced = 0;
    s.entry_map.clear();
}

}  // namespace kestle
