#include "runtime/counted_pcs.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

// Restores the depth also when the callee throws.
// Every callee leaves the depth as it found it, so the depth before the call
// is stored back rather than read again.
class ChainDepthGuard {
public:
    ChainDepthGuard(u32& depth, u32 before) : depth_(depth), before_(before) { depth_ = before_ + 1; }
    ~ChainDepthGuard() { depth_ = before_; }
    ChainDepthGuard(const ChainDepthGuard&) = delete;
    ChainDepthGuard& operator=(const ChainDepthGuard&) = delete;

private:
    u32& depth_;
    u32 before_;
};

}  // namespace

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
        ChainDepthGuard guard(chain_depth_, depth);
        entry(*this, ctx, 0, *view);
    }
    return finish_chained_call(ctx, generation);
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
        ChainDepthGuard guard(chain_depth_, chain_depth_);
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
    ChainDepthGuard guard(chain_depth_, depth);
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
