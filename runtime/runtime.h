#pragma once

#include <array>
#include <bit>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/cpu_context.h"
#include "runtime/guest_memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime_hooks.h"
#include "runtime/stop_request.h"
#include "runtime/thread_identity.h"
#include "runtime/types.h"

namespace kestle {

class Runtime;
struct DispatchSwitches;

// Host code for the guest code at the context's pc; returns with pc where
// execution is to continue.
using RecompiledFunction = void (*)(Runtime&, AllegrexContext&);
// The body of one translated unit; entry index 0 starts at the context's pc,
// any other value names an instruction slot.
using UnitEntry = void (*)(Runtime&, AllegrexContext&, u16 entry_index, GuestMemory::AotFastView&);
// A system-software handler bound per (module, NID).
using HleFunction = std::function<void(Runtime&, AllegrexContext&)>;

// Registers and runs translated code by guest address and calls the
// system-software handlers. One per process, owned by the program's entry.
class Runtime {
public:
    struct FunctionEntry {
        RecompiledFunction function = nullptr;
        std::string name;
    };

    // Lets module names be looked up by string view without building a string.
    struct TransparentStringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
        std::size_t operator()(const std::string& text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    static constexpr u32 kUnitSlots = 512;
    // log2 of the unit size of translated code (0x4000 guest bytes), which
    // the inline path of calls through a register takes as fixed.
    static constexpr u32 kRegisterCallUnitShift = 14;

    explicit Runtime(u32 ram_size);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    Runtime(Runtime&&) = delete;
    Runtime& operator=(Runtime&&) = delete;

    // ---- Registration and lookup ----------------------------------------

    void register_function(u32 address, RecompiledFunction function, std::string name);
    void register_generated_unit(u32 unit_index, u32 base_address, u32 unit_size,
                                 RecompiledFunction wrapper, UnitEntry entry);
    void unregister_functions(u32 begin, u32 end);
    bool has_function(u32 address) const { return lookup_function(address) != nullptr; }
    RecompiledFunction function_at(u32 address) const { return lookup_function(address); }
    u64 function_count() const { return functions_.size(); }
    // Changes whenever the set of registered functions may have changed;
    // unique across all runtimes of the process, so a cache of lookups taken
    // under one stamp is valid exactly while the stamp stays.
    u64 registration_stamp() const { return registration_stamp_; }

    AllegrexContext& cpu() { return cpu_; }
    const AllegrexContext& cpu() const { return cpu_; }
    GuestMemory& memory() { return memory_; }
    const GuestMemory& memory() const { return memory_; }
    NidRegistry& nids() { return nids_; }
    const NidRegistry& nids() const { return nids_; }

    void register_native_fast_path(u32 address, RecompiledFunction function);
    void invoke_native_fast_path(u32 address, AllegrexContext& ctx);
    // Runs the function registered at address once, outside the dispatch loop.
    bool invoke_isolated_aot(u32 address, AllegrexContext& ctx);

    // ---- Chained calls ------------------------------------------------------
    // Translated code calls translated code on the host stack. A false result
    // (depth limit, guest thread switch, no translated target) never loses
    // guest state: the caller returns at once and the dispatch loop goes on
    // from the context's pc.

    // A fixed call target in another unit: enters that unit's entry at the
    // target's slot (entry index = slot + 1) without any lookup.
    template <UnitEntry Entry, u32 Unit, u16 Index, u32 Address>
    bool invoke_chained_direct(AllegrexContext& ctx, GuestMemory::AotFastView* view);
    // Target = the context's pc, set by the caller.
    bool invoke_chained_call(AllegrexContext& ctx, GuestMemory::AotFastView* view);
    // invoke_chained_call as the main module's translated code makes it: its
    // common case (a target in a unit registered whole, nothing observing,
    // room on the host stack) inline, the rest through it.
    bool invoke_chained_register(AllegrexContext& ctx, GuestMemory::AotFastView& view);
    // Enters the unit at the context's pc, set by the caller.
    bool invoke_chained_unit(AllegrexContext& ctx, u32 unit_index, GuestMemory::AotFastView* view);
    // A call into another unit may run a copy of its callee (a few
    // straight-line words) in place exactly where invoke_chained_direct
    // would enter that unit at once: nothing observing, the unit registered
    // whole, room on the host stack.
    bool chained_copy_allowed(u32 unit_index) const {
        return !runtime_hooks().chain_observers && unit_index < kUnitSlots &&
               unit_chain_entries_[unit_index] != nullptr && chain_depth_ < max_chain_depth_;
    }
    // After the copy ran: what invoke_chained_direct does after its call,
    // when that is no more than counting the work (true); false, having done
    // nothing, when finish_chained_copy must do it with the context complete.
    bool chained_copy_quiet() {
        if (dispatch_counting_ || thread_switched_) return false;
        const u64 interval = runtime_hooks().starvation_active_interval;
        if (interval == 0) return true;
        if (work_since_boundary_ + 1 >= interval) return false;
        ++work_since_boundary_;
        return true;
    }
    [[gnu::noinline]] bool finish_chained_copy(AllegrexContext& ctx);
    // invoke_chained_direct with nothing inline: for code that runs once per
    // call, where the call site's size costs more than a call level, and for
    // a site whose common case runs a copy of the callee.
    template <UnitEntry Entry, u32 Unit, u16 Index, u32 Address>
    bool invoke_chained_direct_outlined(AllegrexContext& ctx, GuestMemory::AotFastView* view) {
        static_assert(Unit < kUnitSlots, "a chained call target lies in one of the 512 units");
        static_assert(Index != 0, "a direct call names its target's slot");
        return invoke_chained_direct_at(ctx, view, kDirectTarget<Entry, Unit, Index, Address>);
    }
    // What translated code hands its guest calls into other units: the
    // runtime, the context and the view it runs with, stored once where the
    // code starts, so that every call site passes one address, not three.
    struct ChainFrame {
        Runtime* runtime;
        AllegrexContext* ctx;
        GuestMemory::AotFastView* view;
    };
    // A guest call into another unit returning to `ret`, out of line as
    // invoke_chained_direct_outlined, with the frame's runtime, context and
    // view: ra = ret first (so a site whose delay slot neither sees ra nor
    // can stop leaves the link to it), then the call; true when the caller
    // goes on at ret (the call succeeded and pc is ret), so the site keeps
    // two constants, the call and one test.
    template <UnitEntry Entry, u32 Unit, u16 Index, u32 Address>
    static bool invoke_chained_direct_linked(const ChainFrame& frame, u32 ret) {
        static_assert(Unit < kUnitSlots, "a chained call target lies in one of the 512 units");
        static_assert(Index != 0, "a direct call names its target's slot");
        static_assert(Address >= 4u * (Index - 1u), "a target's slot lies at or above its unit's base");
        return invoke_chained_direct_linked_into<Entry, Unit, Address - 4u * (Index - 1u)>(frame, ret, Index);
    }
    // The body of invoke_chained_direct_linked, one per target unit (its
    // entry, number and guest base): the entry is called directly, so a
    // call costs no jump through a target's constant, whose load waits on
    // a line of data that every call site holds its own of, and whose
    // target (which unit) the processor predicts badly when calls of one
    // site after another go to different units.
    template <UnitEntry Entry, u32 Unit, u32 Base>
    [[gnu::noinline]] static bool invoke_chained_direct_linked_into(const ChainFrame& frame, u32 ret, u32 index);
    // Its rare cases, out of line so that the body needs no frame: the
    // target as a constant of the call, the same way as before.
    template <UnitEntry Entry, u32 Unit, u32 Base>
    [[gnu::cold]] [[gnu::noinline]] static bool invoke_chained_direct_linked_rare(const ChainFrame& frame, u32 ret,
                                                                                u32 index) {
        const DirectTarget target{Entry, Unit, static_cast<u16>(index), Base + 4u * (index - 1u)};
        return invoke_chained_direct_linked_at(frame, ret, target);
    }
    // True when translated code of the unit may follow a call to one of its
    // own words without chaining: the unit is registered whole (no host code
    // in it) and no observer watches chained calls.
    bool calls_stay_inside_unit(u32 unit_index) const {
        return unit_index < kUnitSlots && unit_wrappers_[unit_index] != nullptr && !runtime_hooks().chain_observers;
    }

    // ---- Dispatch loop ----------------------------------------------------

    void run(u32 entry_pc, u64 max_dispatches);
    // The last stop wins; running code checks stopped() after its calls.
    void stop(std::string reason);
    // A stop that is the guest program's own normal end (the game exiting),
    // not a failure; its reason is still reported. A later stop() replaces it.
    void end_normally(std::string reason);
    bool stopped() const { return stopped_; }
    // Stops with "stopped by signal N" when a signal asked for it; every
    // dispatch loop tests it before each dispatch.
    bool stop_if_signalled();
    const std::string& stop_reason() const { return stop_reason_; }
    // The last stop was end_normally (or carried no reason).
    bool ended_normally() const { return stopped_ && (normal_end_ || stop_reason_.empty()); }
    void unsupported(u32 pc, u32 word, const std::string& detail);
    void arithmetic_overflow(u32 pc, u32 word);

    // ---- System-software import calls -------------------------------------

    void register_hle(std::string module, u32 nid, HleFunction handler);
    void invoke_import(std::string_view module, u32 nid, AllegrexContext& ctx);
    // Each import stub owns a slot; once filled it is used without comparing
    // module or NID again.
    void invoke_import_cached(u32 slot, std::string_view module, u32 nid, AllegrexContext& ctx);
    std::vector<std::pair<std::string, u64>> hle_histogram() const;
    void report_hle_histogram(u64 limit) const;

    // ---- Game root and guest path translation -----------------------------

    void set_game_root(std::filesystem::path root);
    const std::filesystem::path& game_root() const { return game_root_; }
    std::filesystem::path translate_path(const std::string& guest_path) const;

private:
    // Lets the runtime's own tests look at the tables.
    friend struct RuntimeInspector;

    static constexpr u32 kAddressMask = 0x1FFFFFFF;
    // The direct tables cover whole MiB of guest space, one slot per word.
    static constexpr u32 kTableStepSlots = 0x40000;
    static constexpr u32 kTableAlign = 0x100000;

    RecompiledFunction lookup_function(u32 address) const {
        // A misaligned offset rotates its low bits to the top, past any
        // table's size (at most one slot per word of guest space).
        const u32 word = std::rotr((address & kAddressMask) - direct_base_, 2);
        if (word < direct_slots_) {
            return direct_functions_[word];
        }
        return lookup_function_in_map(address);
    }
    RecompiledFunction lookup_function_in_map(u32 address) const;
    const FunctionEntry* lookup_entry(u32 address) const;
    RecompiledFunction lookup_generated_unit(u32 address) const {
        const u32 m = address & kAddressMask;
        // Units once disabled keep unit_size_ at 0 for good, so that one test
        // covers both.
        if (unit_size_ == 0 || m < unit_base_) {
            return nullptr;
        }
        const u32 off = m - unit_base_;
        const u32 unit = unit_shift_ != 0 ? off >> unit_shift_ : off / unit_size_;
        return unit < kUnitSlots ? unit_wrappers_[unit] : nullptr;
    }

    // What a call through a register enters: a unit's wrapper, and its
    // entry when a view is handed down; no function when there is none.
    struct ChainedTarget {
        RecompiledFunction function = nullptr;
        UnitEntry entry = nullptr;
    };
    ChainedTarget find_chained_target(u32 pc, GuestMemory::AotFastView* view) const;
    // invoke_chained_call while hooks or counted pcs watch chained calls.
    bool invoke_chained_call_observed(AllegrexContext& ctx, GuestMemory::AotFastView* view);
    // invoke_chained_call for targets the unit table does not give.
    bool invoke_chained_call_looked_up(AllegrexContext& ctx, GuestMemory::AotFastView* view);
    // What follows an unobserved call through a register: counts, the
    // thread-switch test and the work accounting.
    bool finish_chained_call(AllegrexContext& ctx, u64 generation);
    // Keeps the depth right when an exception unwinds through a call.
    class ChainDepthRestore {
    public:
        ChainDepthRestore(u32& depth, u32 before) : depth_(depth), before_(before) { depth_ = before_ + 1; }
        ~ChainDepthRestore() { depth_ = before_; }
        ChainDepthRestore(const ChainDepthRestore&) = delete;
        ChainDepthRestore& operator=(const ChainDepthRestore&) = delete;

    private:
        u32& depth_;
        u32 before_;
    };
    // One constant per target, so the cold call passes one address.
    struct DirectTarget {
        UnitEntry entry;
        u32 unit;
        u16 index;
        u32 address;
    };
    template <UnitEntry Entry, u32 Unit, u16 Index, u32 Address>
    static constexpr DirectTarget kDirectTarget{Entry, Unit, Index, Address};
    // invoke_chained_direct's cases that are not inline: observers, a unit
    // not registered whole, the depth limit, no view.
    [[gnu::cold]] [[gnu::noinline]] bool invoke_chained_direct_rare(AllegrexContext& ctx, GuestMemory::AotFastView* view,
                                                                   const DirectTarget& target);
    // invoke_chained_direct out of line, its target in a constant.
    [[gnu::noinline]] bool invoke_chained_direct_at(AllegrexContext& ctx, GuestMemory::AotFastView* view,
                                                    const DirectTarget& target);
    // invoke_chained_direct_linked out of line: the link, the call and the
    // test of the return.
    [[gnu::noinline]] static bool invoke_chained_direct_linked_at(const ChainFrame& frame, u32 ret,
                                                                  const DirectTarget& target);
    // The body the two share, so neither costs a call level more.
    [[gnu::always_inline]] inline bool chained_direct_common(AllegrexContext& ctx, GuestMemory::AotFastView* view,
                                                             const DirectTarget& target);
    // After a direct chained call that was counted or saw a thread switch.
    [[gnu::cold]] [[gnu::noinline]] bool finish_chained_direct_rare(AllegrexContext& ctx, u32 depth);
    // The starvation boundary a direct chained call reached, run at the
    // call's depth.
    [[gnu::noinline]] bool chained_direct_boundary(AllegrexContext& ctx, u32 depth);
    // The common tail of the observed calls and invoke_chained_unit.
    bool run_chained(AllegrexContext& ctx, RecompiledFunction function, UnitEntry entry,
                     GuestMemory::AotFastView* view);

    // One loop per dispatch mode, chosen once per run: the developer modes
    // live in their own loops so that the normal one carries none of their work.
    void run_normal(u64 max_dispatches, const DispatchSwitches& switches);
    void run_diagnostic(u64 max_dispatches, const DispatchSwitches& switches);
    void run_profile_window(u64 max_dispatches, const DispatchSwitches& switches);
    // The loop's lookup for the developer modes: no unit slot first.
    RecompiledFunction lookup_dispatch_function(u32 pc);

    bool run_interpreter_fallback(AllegrexContext& ctx);
    bool account_dispatch_work(AllegrexContext& ctx, bool at_boundary);
    bool run_starvation_boundary(AllegrexContext& ctx);
    [[noreturn]] void throw_enriched(const std::exception& error, u32 dispatch_pc);

    static std::string hle_key(std::string_view module, u32 nid);
    HleFunction* find_hle(std::string_view module, u32 nid);
    [[gnu::cold]] void stop_missing_import(std::string_view module, u32 nid);

    using HleModule = std::unordered_map<u32, HleFunction>;

    GuestMemory memory_;
    NidRegistry nids_;
    AllegrexContext cpu_;
    std::unordered_map<u32, FunctionEntry> functions_;
    std::vector<RecompiledFunction> direct_functions_;
    std::vector<RecompiledFunction> chainable_functions_;
    std::array<RecompiledFunction, kUnitSlots> unit_wrappers_{};
    std::array<UnitEntry, kUnitSlots> unit_entries_{};
    // The entry of each unit registered whole (wrapper present, not
    // overridden) in a geometry found by a shift; null for every other.
    std::array<UnitEntry, kUnitSlots> unit_chain_entries_{};
    std::array<bool, kUnitSlots> unit_overridden_{};
    u32 unit_base_ = 0;
    u32 unit_size_ = 0;
    // log2 of unit_size_ when it is a power of two, else 0 (divide instead).
    u32 unit_shift_ = 0;
    bool units_enabled_ = true;
    u32 direct_base_ = 0;
    // direct_functions_.size(), kept beside it for the lookup of every dispatch.
    u32 direct_slots_ = 0;
    u64 registration_stamp_ = 0;
    u32 chain_depth_ = 0;
    u32 max_chain_depth_ = 48;
    // The depth from which invoke_chained_register leaves the call to
    // invoke_chained_call: max_chain_depth_, or 0 when chained calls are
    // counted or the units are not of kRegisterCallUnitShift, so that its
    // inline path tests neither and finds the unit by a fixed shift. Set
    // with the chain depth and again with the units' geometry.
    u32 register_chain_limit_ = 48;
    void update_register_chain_limit() {
        register_chain_limit_ = dispatch_counting_ || unit_shift_ != kRegisterCallUnitShift ? 0 : max_chain_depth_;
    }
    bool thread_switched_ = false;
    u64 work_since_boundary_ = 0;
    u64 chained_calls_ = 0;
    std::unordered_map<std::string, HleModule, TransparentStringHash, std::equal_to<>> hle_functions_;
    std::unordered_map<u32, RecompiledFunction> native_fast_paths_;
    std::vector<HleFunction*> import_cache_;
    std::filesystem::path game_root_;
    bool stopped_ = false;
    bool normal_end_ = false;
    std::string stop_reason_;
    bool hle_histogram_enabled_ = false;
    bool dispatch_counting_ = false;
    std::unordered_map<std::string, u64> hle_call_counts_;
};

template <UnitEntry Entry, u32 Unit, u16 Index, u32 Address>
inline bool Runtime::invoke_chained_direct(AllegrexContext& ctx, GuestMemory::AotFastView* view) {
    static_assert(Unit < kUnitSlots, "a chained call target lies in one of the 512 units");
    static_assert(Index != 0, "a direct call names its target's slot");

    // Only the common case is inline: a unit registered whole, nothing
    // observing, room on the host stack. Every call site (or each target's
    // instance) carries this code, so the rest lives out of line.
    const u32 depth = chain_depth_;
    if (runtime_hooks().chain_observers || unit_chain_entries_[Unit] == nullptr || depth >= max_chain_depth_ ||
        view == nullptr) [[unlikely]] {
        return invoke_chained_direct_rare(ctx, view, kDirectTarget<Entry, Unit, Index, Address>);
    }
    {
        // Kept in a register across the call: the callee leaves the depth as
        // it found it, so it is stored back rather than read again.
        ChainDepthRestore restore(chain_depth_, depth);
        Entry(*this, ctx, Index, *view);
    }
    if (dispatch_counting_ || thread_switched_) [[unlikely]] {
        return finish_chained_direct_rare(ctx, depth);
    }
    const u64 interval = runtime_hooks().starvation_active_interval;
    if (interval != 0) {
        if (++work_since_boundary_ >= interval) [[unlikely]] {
            return chained_direct_boundary(ctx, depth);
        }
    }
    return true;
}

template <UnitEntry Entry, u32 Unit, u32 Base>
bool Runtime::invoke_chained_direct_linked_into(const ChainFrame& frame, u32 ret, u32 index) {
    Runtime& rt = *frame.runtime;
    AllegrexContext& ctx = *frame.ctx;
    GuestMemory::AotFastView* const view = frame.view;
    ctx.gpr[31] = ret;
    // invoke_chained_direct's inline part, the same tests in the same order.
    const u32 depth = rt.chain_depth_;
    if (runtime_hooks().chain_observers || rt.unit_chain_entries_[Unit] == nullptr || depth >= rt.max_chain_depth_ ||
        view == nullptr) [[unlikely]] {
        return invoke_chained_direct_linked_rare<Entry, Unit, Base>(frame, ret, index);
    }
    {
        ChainDepthRestore restore(rt.chain_depth_, depth);
        Entry(rt, ctx, static_cast<u16>(index), *view);
    }
    if (rt.dispatch_counting_ || rt.thread_switched_) [[unlikely]] {
        return rt.finish_chained_direct_rare(ctx, depth) && ctx.pc == ret;
    }
    const u64 interval = runtime_hooks().starvation_active_interval;
    if (interval != 0 && ++rt.work_since_boundary_ >= interval) [[unlikely]] {
        return rt.chained_direct_boundary(ctx, depth) && ctx.pc == ret;
    }
    return ctx.pc == ret;
}

inline bool Runtime::invoke_chained_register(AllegrexContext& ctx, GuestMemory::AotFastView& view) {
    const u32 depth = chain_depth_;
    // A pc below the units wraps far past the last unit slot.
    const u32 unit = ((ctx.pc & kAddressMask) - unit_base_) >> kRegisterCallUnitShift;
    if (runtime_hooks().chain_observers || depth >= register_chain_limit_ || unit >= kUnitSlots ||
        unit_chain_entries_[unit] == nullptr) [[unlikely]] {
        return invoke_chained_call(ctx, &view);
    }
    const u64 generation = runtime_thread_switch_generation();
    {
        ChainDepthRestore restore(chain_depth_, depth);
        unit_chain_entries_[unit](*this, ctx, 0, view);
    }
    // Not counted here: a counting runtime never gets past the limit above.
    if (!runtime_thread_switch_generation_matches(generation)) [[unlikely]] {
        return finish_chained_call(ctx, generation);
    }
    const u64 interval = runtime_hooks().starvation_active_interval;
    if (interval != 0) {
        if (work_since_boundary_ + 1 >= interval) [[unlikely]] {
            return account_dispatch_work(ctx, true);
        }
        ++work_since_boundary_;
    }
    return true;
}

}  // namespace kestle
