#pragma once

#include <utility>
#include <vector>

#include "runtime/types.h"

namespace kestle {

class Runtime;
struct AllegrexContext;

enum class InterpreterExit : u32 {
    reached_compiled_code = 0,
    budget_exhausted = 1,
    stopped = 2,
    no_progress = 3,
};

struct InterpreterStats {
    u64 instructions = 0;
    u64 entries = 0;
    u64 unique_addresses = 0;
};

// Runs guest code from ctx.pc one instruction at a time; budget 0 means the
// default budget.
InterpreterExit interpret_allegrex(Runtime& runtime, AllegrexContext& ctx, u64 budget);

bool interpreter_fallback_enabled();
void set_interpreter_fallback_enabled(bool enabled);
u64 interpreter_instruction_budget();
InterpreterStats interpreter_stats();
std::vector<std::pair<u32, u64>> interpreter_entry_profile();
// The report every run prints at its end; programs that run guest code
// thousands of times (benchmarks) turn it off.
void set_interpreter_reports(bool on);
void report_interpreter_stats(u64 top);
void reset_interpreter_stats();

}  // namespace kestle
