// The developer modes of the dispatch loop: the diagnostic loop and the
// profile window. Both are chosen once per run; the normal loop
// (dispatch_loop.cpp) carries none of their work.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <string_view>

#include "runtime/counted_pcs.h"
#include "runtime/dispatch_profile.h"
#include "runtime/dispatch_switches.h"
#include "runtime/dispatch_trace.h"
#include "runtime/error.h"
#include "runtime/game_structure_diagnostics.h"
#include "runtime/interpreter.h"
#include "runtime/recent_dispatches.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

// Room for this many distinct pcs before the counter table has to rehash during a run.
constexpr std::size_t kProfileReserve = 4096;
constexpr std::size_t kProfileRows = 20;
constexpr std::size_t kProfileWindowRows = 30;

}  // namespace

// The lookup shared by the two developer loops. The hook is asked only after a miss, and its true
// answer is checked by looking again, so the result can still be null; callers then try the
// interpreter.
RecompiledFunction Runtime::lookup_dispatch_function(u32 pc) {
    RecompiledFunction f = lookup_function(pc);
    if (f == nullptr) {
        const MissingFunctionHook missing = runtime_hooks().missing_function;
        if (missing != nullptr && missing(*this, cpu_, pc)) {
            f = lookup_function(pc);
        }
    }
    return f;
}

// Follows the normal loop's course with tracing, recording and game checks around each call. It
// counts up in j, and a step that breaks out early is not counted.
void Runtime::run_diagnostic(u64 max_dispatches, const DispatchSwitches& switches) {
    std::ostream& out = std::cerr;
    const RuntimeHooks& hooks = runtime_hooks();
    const bool starvation = hooks.starvation != nullptr && hooks.starvation_interval != 0;
    const auto recent = std::make_unique<RecentDispatches>();
    DispatchProfile profile;
    if (switches.profile) {
        profile.reserve(kProfileReserve);
    }
    GameStructureDiagnostics game(switches, memory_);
    // The view points into the registered entry's own name, so it is copied only where a message
    // needs a string.
    auto name_at = [this](u32 pc) -> std::string_view {
        const FunctionEntry* entry = lookup_entry(pc);
        return entry != nullptr ? std::string_view(entry->name) : std::string_view("unknown");
    };

    u64 j = 0;
    while (j < max_dispatches && !stopped_) {
        if (stop_if_signalled()) break;
        const u32 pc = cpu_.pc;
        // Counted before the lookup, so pcs that end up in the interpreter appear in the profile
        // too.
        if (switches.profile) {
            profile.count(pc);
        }
        thread_switched_ = false;
        const RecompiledFunction f = lookup_dispatch_function(pc);

        if (f != nullptr) {
            set_runtime_dispatch_pc(pc);
            count_dispatch_pc(pc);
            const int uid_before = runtime_thread_uid();
            // Recorded before the call, so that a dispatch that throws is already in the list
            // written by the catch block.
            recent->record(cpu_, uid_before, runtime_thread_name());
            // A returned reason stops the run before the function is called; the registers stay as
            // they were at its entry.
            if (auto reason = game.before_call(out, cpu_, pc)) {
                stop(std::move(*reason));
                break;
            }
            if (switches.trace_pc.has_value() && *switches.trace_pc == pc) {
                write_trace_pc_line(out, memory_, cpu_, pc, name_at(pc), std::getenv("KESTLE_TRACE_MEM") != nullptr);
            }
            // Read at every dispatch, so a debugger can switch tracing on
            // in the middle of a run.
            if (std::getenv("KESTLE_TRACE") != nullptr) {
                write_trace_line(out, cpu_, pc, name_at(pc));
            }
            try {
                f(*this, cpu_);
            } catch (const Error& error) {
                // Has to be written first, since throw_enriched does not return.
                if (switches.trace_on_error) {
                    recent->write(out, "[recent-dispatches] oldest-to-newest count=");
                }
                throw_enriched(error, pc);
            }
            // Register zero always reads as 0 on this CPU, but generated code may have written to
            // its slot. It is cleared before after_call and the post hook look at the registers.
            cpu_.gpr[0] = 0;
            // Runs even if the function stopped the run, unlike the post hook below.
            game.after_call(out, cpu_, pc, uid_before);
            if (!stopped_ && hooks.post_dispatch != nullptr) {
                hooks.post_dispatch(*this, cpu_, pc, uid_before);
            }
        } else if (!run_interpreter_fallback(cpu_)) {
            stop("No recompiled function registered at " + hex32(pc));
            break;
        }

        if (starvation) {
            (void)account_dispatch_work(cpu_, true);
        }
        // The pc is compared only after the hooks and the starvation work. A stop recorded earlier
        // in the step is kept, as this one would overwrite its reason.
        if (switches.strict_progress && !stopped_ && cpu_.pc == pc) {
            if (switches.trace_on_error) {
                write_unchanged_pc_line(out, cpu_, pc, name_at(pc));
            }
            stop("Recompiled function returned without changing PC: " + std::string(name_at(pc)) + " at " +
                 hex32(pc));
        }
        ++j;
    }

    // Only the dispatch limit gets here with stopped_ still false, so the profile rows belong to
    // runs that used up their budget. The reports come before stop() and show the state at the
    // limit.
    if (!stopped_ && max_dispatches != 0) {
        if (switches.trace_on_error) {
            recent->write(out, "[recent-dispatches] dispatch-limit oldest-to-newest count=");
        }
        if (switches.profile) {
            out << "[profile] dispatch limit pc=" << hex32(cpu_.pc) << " unique=" << profile.unique() << "\n";
            write_profile_rows(out, "[profile] ", profile.sorted(), kProfileRows, [this](u32 pc) {
                const FunctionEntry* entry = lookup_entry(pc);
                return entry != nullptr ? &entry->name : nullptr;
            });
        }
        stop("Dispatch limit reached at " + hex32(cpu_.pc));
    }
    report_interpreter_stats(20);
}

// Runs the first profile_start dispatches uncounted, then counts pcs until the window or the
// budget ends. Both phases share one step, so counting is their only difference.
void Runtime::run_profile_window(u64 max_dispatches, const DispatchSwitches& switches) {
    const RuntimeHooks& hooks = runtime_hooks();
    const bool starvation = hooks.starvation != nullptr && hooks.starvation_interval != 0;
    const u64 start = switches.profile_start;
    const u64 count = switches.profile_count;
    u64 end = max_dispatches;
    // A count of 0 means "to the end of the budget". The subtraction shows that start + count
    // cannot wrap before the sum is formed. Start 1000 and count 500 end at 1500 under a budget of
    // 10000; under a budget of 1200 the end stays 1200.
    if (count > 0 && start <= std::numeric_limits<u64>::max() - count && start + count < max_dispatches) {
        end = start + count;
    }
    DispatchProfile profile;
    profile.reserve(kProfileReserve);

    // One dispatch without any counting. It reports failure through stop(), which the loops below
    // test before they go on.
    auto step = [&] {
        const u32 pc = cpu_.pc;
        thread_switched_ = false;
        const RecompiledFunction f = lookup_dispatch_function(pc);
        if (f != nullptr) {
            set_runtime_dispatch_pc(pc);
            count_dispatch_pc(pc);
            const int uid_before = runtime_thread_uid();
            if (hooks.pre_dispatch != nullptr) {
                hooks.pre_dispatch(*this, cpu_, pc, uid_before);
            }
            try {
                f(*this, cpu_);
            } catch (const Error& error) {
                throw_enriched(error, pc);
            }
            cpu_.gpr[0] = 0;
            if (!stopped_ && hooks.post_dispatch != nullptr) {
                hooks.post_dispatch(*this, cpu_, pc, uid_before);
            }
        } else if (!run_interpreter_fallback(cpu_)) {
            stop("No recompiled function registered at " + hex32(pc));
        }
        // Leaves out the starvation work and the progress check after a stop, so neither can
        // replace its reason.
        if (stopped_) {
            return;
        }
        if (starvation) {
            (void)account_dispatch_work(cpu_, true);
        }
        if (switches.strict_progress && !stopped_ && cpu_.pc == pc) {
            const FunctionEntry* entry = lookup_entry(pc);
            stop("Recompiled function returned without changing PC: " +
                 (entry != nullptr ? entry->name : std::string("unknown")) + " at " + hex32(pc));
        }
    };

    u64 steps = 0;
    // Keeps the warm-up within the budget: start 5000 with a budget of 3000 spends all 3000 steps
    // here and samples nothing.
    const u64 warm_up = std::min(start, max_dispatches);
    // stopped_ is tested before the signal, so a signal arriving late does not overwrite the
    // reason already recorded.
    while (steps < warm_up && !stopped_ && !stop_if_signalled()) {
        step();
        ++steps;
    }
    // steps carries on from the warm-up, which is why end is a total and not the length of the
    // window.
    while (steps < end && !stopped_ && !stop_if_signalled()) {
        // Must precede step(), which moves cpu_.pc on.
        profile.count(cpu_.pc);
        step();
        ++steps;
    }

    std::ostream& out = std::cerr;
    // A run that stopped during the warm-up has steps below start, where the unsigned difference
    // would wrap; it reports 0 instead. With start 1000 and 1500 steps, 500 were sampled.
    out << "[profile-window] start=" << start << " executed=" << steps
        << " sampled=" << (steps < start ? 0 : steps - start) << " pc=" << hex32(cpu_.pc)
        << " unique=" << profile.unique() << "\n";
    write_profile_rows(out, "[profile-window] ", profile.sorted(), kProfileWindowRows, [this](u32 pc) {
        const FunctionEntry* entry = lookup_entry(pc);
        return entry != nullptr ? &entry->name : nullptr;
    });
    report_interpreter_stats(20);
    // Completing the window is recorded as a stop as well, even with a budget of 0.
    if (!stopped_) {
        stop("Dispatch profile window complete at " + hex32(cpu_.pc));
    }
}

}  // namespace kestle
