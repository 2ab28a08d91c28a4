/*
 * Runs guest code by looking up the function for cpu_.pc, calling it and repeating until a stop is
 * recorded or the dispatch budget is used up. run() resets the run's state and picks one of three
 * loops, of which the normal one is here. A pc without a function goes to the missing-function
 * hook and then to the interpreter. Stopping is cooperative: stop() only sets a flag and a reason,
 * which the loops test between dispatches. Starvation accounting may change the current guest
 * thread, which thread_switched_ reports.
 */
#include <algorithm>
#include <iostream>
#include <type_traits>

#include "runtime/counted_pcs.h"
#include "runtime/dispatch_switches.h"
#include "runtime/env_switch.h"
#include "runtime/error.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/stop_request.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

// Indexed by register number, in step with gpr: entry 29 is "sp" and entry 31 is "ra".
constexpr const char* kRegisterNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

}  // namespace

// Polled between dispatches, so a signal becomes an ordinary stop with its own reason at a point
// where no dispatched function is running.
bool Runtime::stop_if_signalled() {
    const int signal = requested_stop_signal();
    if (signal == 0) [[likely]] return false;
    stop(stop_by_signal_reason(signal));
    return true;
}

// Does not unwind: the caller carries on until it returns to its loop. A second call replaces the
// reason of the first.
void Runtime::stop(std::string reason) {
    stopped_ = true;
    normal_end_ = false;
    stop_reason_ = std::move(reason);
}

void Runtime::end_normally(std::string reason) {
    stop(std::move(reason));
    // Must follow stop(), which clears this flag.
    normal_end_ = true;
}

void Runtime::unsupported(u32 pc, u32 word, const std::string& detail) {
    // The hook may take the instruction over by returning true. The pc is then set back to that
    // instruction, whatever the hook left in it, and the run goes on; without a hook, or when it
    // returns false, the run stops.
    if (const UnsupportedHook hook = runtime_hooks().unsupported; hook != nullptr && hook(*this, cpu_, pc, word)) {
        cpu_.pc = pc;
        return;
    }
    stop("Unsupported Allegrex instruction " + hex32(word) + " at " + hex32(pc) + ": " + detail);
}

void Runtime::arithmetic_overflow(u32 pc, u32 word) {
    stop("Allegrex arithmetic overflow for " + hex32(word) + " at " + hex32(pc));
}

// Called from the loops' catch blocks and always leaves by throwing. The name belongs to the
// function dispatched at dispatch_pc, while guest_pc is where cpu_.pc stood when the error was
// thrown, so the two can differ. The text is complete before the throw because the original error
// is replaced by a new one.
void Runtime::throw_enriched(const std::exception& error, u32 dispatch_pc) {
    const FunctionEntry* entry = lookup_entry(dispatch_pc);
    const AllegrexContext& c = cpu_;
    std::string text = error.what();
    text += " while executing ";
    text += entry != nullptr ? entry->name : std::string("unknown");
    text += " dispatch=" + hex32(dispatch_pc) + " guest_pc=" + hex32(c.pc);
    text += " (a0=" + hex32(c.gpr[4]) + ", a1=" + hex32(c.gpr[5]) + ", a2=" + hex32(c.gpr[6]) +
            ", a3=" + hex32(c.gpr[7]) + ", sp=" + hex32(c.gpr[29]) + ", ra=" + hex32(c.gpr[31]) + ")";
    text += "\n  gpr:";
    for (u32 i = 0; i < 32; ++i) {
        // Starts a new row at registers 0, 8, 16 and 24.
        if (i % 8 == 0) {
            text += "\n   ";
        }
        text += " ";
        text += kRegisterNames[i];
        text += '=';
        text += hex32(c.gpr[i]);
    }
    text += "\n  (r2/r4-r7/r29/r31 may be stale: hot-register cache not flushed on unwind)";
    throw Error(text);
}

void Runtime::run(u32 entry_pc, u64 max_dispatches) {
    // Cleared here so that a stop from an earlier run does not end this one before its first
    // dispatch.
    stopped_ = false;
    normal_end_ = false;
    stop_reason_.clear();
    cpu_.pc = entry_pc;

    // Must come before the loops, since run_normal chooses its copy of the loop from the number of
    // counted pcs.
    parse_counted_pcs_once();
    const DispatchSwitches switches = read_dispatch_switches();
    switch (select_dispatch_mode(switches)) {
    case DispatchMode::normal:
        run_normal(max_dispatches, switches);
        break;
    case DispatchMode::diagnostic:
        run_diagnostic(max_dispatches, switches);
        break;
    case DispatchMode::profile_window:
        run_profile_window(max_dispatches, switches);
        break;
    }
}

// Executes at most max_dispatches steps. The switches and intervals are read before the loop so
// that a plain run pays for none of them per dispatch.
void Runtime::run_normal(u64 max_dispatches, const DispatchSwitches& switches) {
    const bool strict_progress = switches.strict_progress;
    const bool report_count = env_is_set("KESTLE_REPORT_DISPATCH_COUNT");
    const u64 progress_every = env_unsigned("KESTLE_PROGRESS_EVERY").value_or(0);
    // The next count that reports. With an interval of 100 the mark moves from 100 to 200 once
    // dispatch 100 is reported; an interval of 0 turns the report off.
    u64 progress_mark = progress_every;

    // Read once: hooks installed during the run apply where a step reads them
    // afresh (missing-function, pre- and post-dispatch).
    const RuntimeHooks& hooks = runtime_hooks();
    const HeartbeatHook heartbeat = hooks.heartbeat;
    // Folds "no hook" into "interval 0", so the loop needs one test and never calls a null
    // heartbeat.
    const u64 heartbeat_interval = heartbeat != nullptr ? hooks.heartbeat_interval : 0;
    u64 heartbeat_mark = heartbeat_interval;
    const bool starvation = hooks.starvation != nullptr && hooks.starvation_interval != 0;
    // The per-dispatch work that is off in a plain run, tested once.
    const bool extras = progress_every > 0 || heartbeat_interval > 0 || starvation || strict_progress;
    // The counted pcs are read once per process, before the first run.
    const bool counting = detail::g_counted_pcs.count != 0;

    // Counted down: one test per dispatch; the count done is max - left.
    u64 left = max_dispatches;
    // A plain run (no counted pcs, none of the extras) runs a copy of the
    // loop without their tests, which also keeps the count done out of it.
    const auto dispatch_all = [&](auto plain) {
        while (left != 0 && !stopped_) {
            if (stop_if_signalled()) [[unlikely]] break;
            // Kept because the call changes cpu_.pc; the hooks, the error text and the progress
            // check all need the pc that was dispatched.
            const u32 pc = cpu_.pc;
            thread_switched_ = false;
            const int uid_before = runtime_thread_uid();

            // Tries the generated unit first, then the general lookup, then the hook. The hook
            // returning true only earns a second lookup, which may still give null and lead to the
            // interpreter.
            RecompiledFunction f = lookup_generated_unit(pc);
            if (f == nullptr) {
                f = lookup_function(pc);
                if (f == nullptr && hooks.missing_function != nullptr &&
                    hooks.missing_function(*this, cpu_, pc)) {
                    f = lookup_function(pc);
                }
            }

            if (f != nullptr) {
                set_runtime_dispatch_pc(pc);
                // Decided by the argument's type, not by its value, so the test is absent from the
                // plain copy.
                if constexpr (!decltype(plain)::value) {
                    if (counting) [[unlikely]] {
                        count_dispatch_pc(pc);
                    }
                }
                // The hooks are read afresh: one set during a dispatch is seen
                // at once (a post hook set by the function just called runs).
                if (hooks.dispatch_observed && hooks.pre_dispatch != nullptr) [[unlikely]] {
                    hooks.pre_dispatch(*this, cpu_, pc, uid_before);
                }
                try {
                    f(*this, cpu_);
                } catch (const Error& error) {
                    throw_enriched(error, pc);
                }
                if (hooks.dispatch_observed) [[unlikely]] {
                    // A function that stopped the run gets no post hook.
                    if (!stopped_ && hooks.post_dispatch != nullptr) {
                        hooks.post_dispatch(*this, cpu_, pc, uid_before);
                    }
                }
            } else if (!run_interpreter_fallback(cpu_)) {
                // Reached when the interpreter is off or made no progress. The break skips the
                // decrement of left, so this attempt is not in the reported count.
                stop("No recompiled function registered at " + hex32(pc));
                break;
            }

            if constexpr (!decltype(plain)::value) {
                if (extras) [[unlikely]] {
                    // left is lowered only at the end of the step, hence the + 1: with a budget of
                    // 1000 the first step gives 1000 - 1000 + 1 = 1.
                    const u64 done = max_dispatches - left + 1;
                    if (progress_every > 0 && done >= progress_mark) {
                        std::cerr << "[progress] dispatch=" << done << " pc=" << hex32(cpu_.pc) << "\n";
                        progress_mark += progress_every;
                    }
                    if (heartbeat_interval > 0 && done >= heartbeat_mark) {
                        heartbeat(done, cpu_.pc);
                        heartbeat_mark += heartbeat_interval;
                    }
                    // The result can be dropped here: it tells guest callers to unwind to the
                    // dispatch loop, and this is the loop. The next step reads cpu_.pc afresh.
                    if (starvation) {
                        (void)account_dispatch_work(cpu_, true);
                    }
                    // Runs after the hooks and the starvation work, so a pc they changed counts as
                    // progress.
                    if (strict_progress && !stopped_ && cpu_.pc == pc) {
                        const FunctionEntry* entry = lookup_entry(pc);
                        stop("Recompiled function returned without changing PC: " +
                             (entry != nullptr ? entry->name : std::string("unknown")) + " at " + hex32(pc));
                    }
                }
            }
            --left;
        }
    };
    // Counted pcs alone are enough to need the full copy. The count report is not, as it is worked
    // out from left afterwards.
    if (counting || extras) {
        dispatch_all(std::false_type{});
    } else {
        dispatch_all(std::true_type{});
    }
    // Finished dispatches only: a budget of 100 with 40 left gives 60.
    const u64 j = max_dispatches - left;

    if (report_count) {
        std::cerr << "[dispatch-count] executed=" << j << " chained=" << chained_calls_
                  << " total=" << (j + chained_calls_) << " pc=" << hex32(cpu_.pc) << "\n";
    }
    report_interpreter_stats(20);
    // Without a recorded stop the loop can only have ended because left reached 0. A budget of 0
    // dispatches nothing and records no stop.
    if (!stopped_ && max_dispatches != 0) {
        stop("Dispatch limit reached at " + hex32(cpu_.pc));
    }
}

// Returns false only when the interpreter is disabled or reports no progress; the loops then stop
// the run.
bool Runtime::run_interpreter_fallback(AllegrexContext& ctx) {
    if (!interpreter_fallback_enabled()) {
        return false;
    }
    // Reaching compiled code, using up the budget and stopping all count as
    // progress; the loop simply dispatches again.
    return interpret_allegrex(*this, ctx, 0) != InterpreterExit::no_progress;
}

// Adds one unit of work and runs the starvation hook once a full interval has built up, but only
// at a boundary; elsewhere the work just accumulates. With an interval of 100 and 250 units
// stored, the next boundary makes 251, runs the hook and keeps 151, so the following boundary runs
// it again. False means that the guest thread changed and the caller must return at once.
bool Runtime::account_dispatch_work(AllegrexContext& ctx, bool at_boundary) {
    const RuntimeHooks& hooks = runtime_hooks();
    const u64 interval = hooks.starvation_active_interval;
    if (interval == 0) {
        return true;
    }
    ++work_since_boundary_;
    if (!at_boundary || work_since_boundary_ < interval) {
        return true;
    }
    if (hooks.starvation == nullptr || hooks.starvation_interval == 0) {
        return true;
    }
    // Taken before the hook, because the comparison after it is the only sign of a thread switch.
    const RuntimeExecutionContextToken before = capture_runtime_execution_context();
    work_since_boundary_ -= std::min(interval, work_since_boundary_);
    hooks.starvation(*this, ctx);
    if (!runtime_execution_context_matches(before)) {
        // The guest thread whose code got here is no longer current: its
        // callers must unwind to the dispatch loop at once.
        thread_switched_ = true;
        return false;
    }
    return true;
}

// Runs the hook without waiting for a full interval and without adding a unit of work. The result
// means the same as in account_dispatch_work.
bool Runtime::run_starvation_boundary(AllegrexContext& ctx) {
    const RuntimeHooks& hooks = runtime_hooks();
    const u64 interval = hooks.starvation_active_interval;
    if (hooks.starvation == nullptr || interval == 0) {
        return true;
    }
    // The stored work may be below the interval here, and the minimum keeps the unsigned counter
    // from wrapping: 30 units with an interval of 100 leave 0.
    work_since_boundary_ -= std::min(interval, work_since_boundary_);
    const RuntimeExecutionContextToken before = capture_runtime_execution_context();
    hooks.starvation(*this, ctx);
    if (!runtime_execution_context_matches(before)) {
        thread_switched_ = true;
        return false;
    }
    return true;
}

}  // namespace kestle
