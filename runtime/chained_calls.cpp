#include "runtime/counted_pcs.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"

namespace kestle {

bool Runtime::invoke_chained_direct_rare(AllegrexContext& ctx, GuestMemory::AotFastView* view,
                                         const DirectTarget& target) {
    const RuntimeHooks& hooks = runtime_hooks();
    const u32 unit = target.unit;
    const u32 address = target.address;
    // The order of the cases matters.
    if (hooks.chain_observers || unit_chain_entries_[unit] == nullptr) {
        // Observers (hooks, counted pcs) must see every call, so it goes the
        // looked-up way.
        if (hooks.chain_observers || !units_enabled_) {
            ctx.pc = address;
            return invoke_chained_unit(ctx, unit, view);
        }
        // Host code sits somewhere in the target unit; the word itself may be one.
        if (unit_overridden_[unit]) {
            ctx.pc = address;
            return invoke_chained_call(ctx, view);
        }
    }
    const u32 depth = chain_depth_;
    if (depth >= max_chain_depth_) {
        ctx.pc = address;
        return false;
    }
    {
        ChainDepthRestore restore(chain_depth_, depth);
        if (view != nullptr) {
            target.entry(*this, ctx, target.index, *view);
        } else {
            GuestMemory::AotFastView own_view = memory_.aot_fast_view();
            target.entry(*this, ctx, target.index, own_view);
        }
    }
    if (dispatch_counting_ || thread_switched_) {
        return finish_chained_direct_rare(ctx, depth);
    }
    const u64 interval = hooks.starvation_active_interval;
    if (interval != 0 && ++work_since_boundary_ >= interval) {
        return chained_direct_boundary(ctx, depth);
    }
    return true;
}

inline bool Runtime::chained_direct_common(AllegrexContext& ctx, GuestMemory::AotFastView* view,
                                           const DirectTarget& target) {
    // invoke_chained_direct's inline part, the same tests in the same order.
    const u32 depth = chain_depth_;
    if (runtime_hooks().chain_observers || unit_chain_entries_[target.unit] == nullptr ||
        depth >= max_chain_depth_ || view == nullptr) [[unlikely]] {
        return invoke_chained_direct_rare(ctx, view, target);
    }
    {
        ChainDepthRestore restore(chain_depth_, depth);
        target.entry(*this, ctx, target.index, *view);
    }
    if (dispatch_counting_ || thread_switched_) [[unlikely]] {
        return finish_chained_direct_rare(ctx, depth);
    }
    const u64 interval = runtime_hooks().starvation_active_interval;
    if (interval != 0 && ++work_since_boundary_ >= interval) [[unlikely]] {
        return chained_direct_boundary(ctx, depth);
    }
    return true;
}

bool Runtime::invoke_chained_direct_at(AllegrexContext& ctx, GuestMemory::AotFastView* view,
                                       const DirectTarget& target) {
    return chained_direct_common(ctx, view, target);
}

bool Runtime::invoke_chained_direct_linked_at(const ChainFrame& frame, u32 ret, const DirectTarget& target) {
    AllegrexContext& ctx = *frame.ctx;
    ctx.gpr[31] = ret;
    return frame.runtime->chained_direct_common(ctx, frame.view, target) && ctx.pc == ret;
}

bool Runtime::finish_chained_direct_rare(AllegrexContext& ctx, u32 depth) {
    if (dispatch_counting_) {
        ++chained_calls_;
    }
    const u64 interval = runtime_hooks().starvation_active_interval;
    if (thread_switched_) {
        if (interval != 0) {
            ++work_since_boundary_;
        }
        return false;
    }
    if (interval != 0 && ++work_since_boundary_ >= interval) {
        return chained_direct_boundary(ctx, depth);
    }
    return true;
}

bool Runtime::finish_chained_copy(AllegrexContext& ctx) {
    // The callee ran at the caller's depth, which is the depth the direct
    // call had before it.
    const u32 depth = chain_depth_;
    if (dispatch_counting_ || thread_switched_) {
        return finish_chained_direct_rare(ctx, depth);
    }
    const u64 interval = runtime_hooks().starvation_active_interval;
    if (interval != 0 && ++work_since_boundary_ >= interval) {
        return chained_direct_boundary(ctx, depth);
    }
    return true;
}

bool Runtime::chained_direct_boundary(AllegrexContext& ctx, u32 depth) {
    // Runs as if still inside the call.
    ChainDepthRestore restore(chain_depth_, depth);
    return run_starvation_boundary(ctx);
}

bool Runtime::invoke_chained_call(AllegrexContext& ctx, GuestMemory::AotFastView* view) {
    // Counted pcs and chained-call hooks both set the observers flag, so
    // without it there is nothing to count and no hook to call: the call
    // through a register then costs the lookup and the call alone.
    if (runtime_hooks().chain_observers) [[unlikely]] {
        return invoke_chained_call_observed(ctx, view);
    }
    const u32 depth = chain_depth_;
    if (depth >= max_chain_depth_) [[unlikely]] {
        return false;
    }
    // A pc below the units wraps far past the last unit slot.
    const u32 unit = ((ctx.pc & kAddressMask) - unit_base_) >> unit_shift_;
    const UnitEntry entry = unit < kUnitSlots ? unit_chain_entries_[unit] : nullptr;
    if (entry == nullptr || view == nullptr) [[unlikely]] {
        return invoke_chained_call_looked_up(ctx, view);
    }
    const u64 generation = runtime_thread_switch_generation();
    {
        ChainDepthRestore guard(chain_depth_, depth);
        entry(*this, ctx, 0, *view);
    }
    if (dispatch_counting_ || !runtime_thread_switch_generation_matches(generation)) [[unlikely]] {
        return finish_chained_call(ctx, generation);
    }
    // account_dispatch_work's common case, without the call.
    const u64 interval = runtime_hooks().starvation_active_interval;
    if (interval == 0) {
        return true;
    }
    if (work_since_boundary_ + 1 < interval) {
        ++work_since_boundary_;
        return true;
    }
    return account_dispatch_work(ctx, true);
}

bool Runtime::finish_chained_call(AllegrexContext& ctx, u64 generation) {
    if (dispatch_counting_) [[unlikely]] {
        ++chained_calls_;
    }
    if (!runtime_thread_switch_generation_matches(generation)) [[unlikely]] {
        if (runtime_hooks().starvation_active_interval != 0) {
            ++work_since_boundary_;
        }
        return false;
    }
    if (runtime_hooks().starvation_active_interval == 0) {
        return true;
    }
    return account_dispatch_work(ctx, true);
}

// Targets the unit table does not give: the direct table's translated words,
// or a unit entered without a view (through its wrapper).
bool Runtime::invoke_chained_call_looked_up(AllegrexContext& ctx, GuestMemory::AotFastView* view) {
    const ChainedTarget target = find_chained_target(ctx.pc, view);
    if (target.function == nullptr) {
        return false;
    }
    const u64 generation = runtime_thread_switch_generation();
    {
        ChainDepthRestore guard(chain_depth_, chain_depth_);
        if (target.entry != nullptr) {
            target.entry(*this, ctx, 0, *view);
        } else {
            target.function(*this, ctx);
        }
    }
    return finish_chained_call(ctx, generation);
}

Runtime::ChainedTarget Runtime::find_chained_target(u32 pc, GuestMemory::AotFastView* view) const {
    const u32 m = pc & kAddressMask;
    // Units once disabled keep unit_size_ at 0, and an overridden unit has
    // no wrapper, so a wrapper found is a whole unit's.
    if (unit_size_ != 0 && m >= unit_base_) {
        const u32 off = m - unit_base_;
        const u32 unit = unit_shift_ != 0 ? off >> unit_shift_ : off / unit_size_;
        if (unit < kUnitSlots && unit_wrappers_[unit] != nullptr) {
            return {unit_wrappers_[unit], view != nullptr ? unit_entries_[unit] : nullptr};
        }
    }
    // Only translated code is chained into: host code (import stubs,
    // hooks) must run from the dispatch loop.
    const u32 off = m - direct_base_;
    if ((off & 3) != 0 || (off >> 2) >= chainable_functions_.size()) {
        return {};
    }
    return {chainable_functions_[off >> 2], nullptr};
}

bool Runtime::invoke_chained_call_observed(AllegrexContext& ctx, GuestMemory::AotFastView* view) {
    count_dispatch_pc(ctx.pc);
    if (chain_depth_ >= max_chain_depth_) {
        return false;
    }
    const ChainedTarget target = find_chained_target(ctx.pc, view);
    if (target.function == nullptr) {
        return false;
    }
    return run_chained(ctx, target.function, target.entry, view);
}

bool Runtime::invoke_chained_unit(AllegrexContext& ctx, u32 unit_index, GuestMemory::AotFastView* view) {
    count_dispatch_pc(ctx.pc);
    if (chain_depth_ >= max_chain_depth_ || unit_index >= kUnitSlots || !units_enabled_) {
        return false;
    }
    const RecompiledFunction function = unit_wrappers_[unit_index];
    if (function == nullptr) {
        return false;
    }
    const UnitEntry entry = view != nullptr ? unit_entries_[unit_index] : nullptr;
    return run_chained(ctx, function, entry, view);
}

bool Runtime::run_chained(AllegrexContext& ctx, RecompiledFunction function, UnitEntry entry,
                          GuestMemory::AotFastView* view) {
    const RuntimeHooks& hooks = runtime_hooks();
    const u64 generation = runtime_thread_switch_generation();
    const u32 pc = ctx.pc;
    const u32 depth = chain_depth_;
    if (hooks.pre_chained_call != nullptr) {
        hooks.pre_chained_call(*this, ctx, pc, depth);
    }
    ChainDepthRestore guard(chain_depth_, depth);
    if (entry != nullptr && view != nullptr) {
        entry(*this, ctx, 0, *view);
    } else {
        function(*this, ctx);
    }
    if (hooks.post_chained_call != nullptr) {
        hooks.post_chained_call(*this, ctx, pc, depth);
    }
    if (dispatch_counting_) {
        ++chained_calls_;
    }
    // Any guest thread switch inside the callee (a blocking wait, a sleep)
    // means the live context now belongs to another thread.
    if (!runtime_thread_switch_generation_matches(generation)) {
        if (hooks.starvation_active_interval != 0) {
            ++work_since_boundary_;
        }
        return false;
    }
    return account_dispatch_work(ctx, true);
}

}  // namespace kestle
