/*
 * Maps guest addresses to host functions and calls them through the fast-path and isolated entry
 * points. functions_ holds each registration, while aligned RAM addresses are mirrored into two
 * flat tables, one for lookups and one limited to translated code. Whole units sit in tables of
 * their own, and host code registered inside a known unit takes that unit out of them. The flat
 * tables, direct_base_ and direct_slots_ must change together, and adding or removing functions
 * draws a fresh stamp.
 */
#include "runtime/runtime.h"

#include <bit>
#include <cstdlib>

#include "runtime/env_switch.h"
#include "runtime/error.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

constexpr std::string_view kTranslatedPrefix = "recomp_unit_";
constexpr u32 kDefaultChainDepth = 48;
constexpr u32 kMaxChainDepth = 4096;

bool is_translated_code(const std::string& name) { return name.starts_with(kTranslatedPrefix); }

u64 next_registration_stamp() {
    static u64 counter = 0;
    return ++counter;
}

}  // namespace

Runtime::Runtime(u32 ram_size)
    : memory_(ram_size), registration_stamp_(next_registration_stamp()), import_cache_(256, nullptr) {
    hle_histogram_enabled_ = env_is_set("KESTLE_HLE_HISTOGRAM");
    dispatch_counting_ = env_is_set("KESTLE_REPORT_DISPATCH_COUNT") ||
                         env_is_set("KESTLE_PROFILE_DISPATCH") || env_is_set("KESTLE_COUNT_PC");
    max_chain_depth_ = kDefaultChainDepth;
    // A depth above 4096 is ignored and leaves 48 in place, while 0 is accepted and turns chaining
    // off.
    if (const auto depth = env_unsigned("KESTLE_CHAIN_DEPTH", 0xFFFFFFFFu);
        depth && *depth <= kMaxChainDepth) {
        max_chain_depth_ = static_cast<u32>(*depth);
    }
    if (env_is_set("KESTLE_NO_CHAIN")) {
        max_chain_depth_ = 0;
    }
    // Derived from the counting switch and the depth, so it must follow both; with no unit known
    // yet the limit comes out as 0.
    update_register_chain_limit();
}

Runtime::~Runtime() = default;

void Runtime::register_function(u32 address, RecompiledFunction function, std::string name) {
    if (function == nullptr) {
        throw Error("Attempted to register a null recompiled function");
    }
    registration_stamp_ = next_registration_stamp();
    // The key keeps the top three address bits that the slot index drops, so 0x08804000 and
    // 0x48804000 are two map entries sharing one slot.
    FunctionEntry& entry = functions_[address];
    entry.function = function;
    entry.name = std::move(name);

    // Only aligned words of RAM get direct slots; anything else lives in the
    // map alone.
    const u32 m = address & kAddressMask;
    if ((m & 3) != 0 || m < GuestMemory::kRamBase) {
        return;
    }
    if (direct_functions_.empty()) {
        direct_base_ = m & ~(kTableAlign - 1);
        direct_functions_.assign(kTableStepSlots, nullptr);
        chainable_functions_.assign(kTableStepSlots, nullptr);
    } else if (m < direct_base_) {
        // Moving the base down by 1 MiB puts 0x40000 null slots in front, so functions already
        // stored keep matching their addresses.
        const u32 new_base = m & ~(kTableAlign - 1);
        const std::size_t extra = (direct_base_ - new_base) / 4;
        direct_functions_.insert(direct_functions_.begin(), extra, nullptr);
        chainable_functions_.insert(chainable_functions_.begin(), extra, nullptr);
        direct_base_ = new_base;
    }
    const std::size_t slot = (m - direct_base_) / 4;
    if (slot >= direct_functions_.size()) {
        // Rounds up to whole MiB: slot 0x40005 gives a length of 0x80000.
        const std::size_t length = (slot & ~std::size_t{kTableStepSlots - 1}) + kTableStepSlots;
        direct_functions_.resize(length, nullptr);
        chainable_functions_.resize(length, nullptr);
    }
    // lookup_function() checks its index against this copy, so it must be refreshed after any
    // growth above.
    direct_slots_ = static_cast<u32>(direct_functions_.size());
    direct_functions_[slot] = function;
    if (is_translated_code(entry.name)) {
        chainable_functions_[slot] = function;
        return;
    }
    chainable_functions_[slot] = nullptr;
    // Host code inside a unit (an import stub, a game hook) means the unit can
    // no longer be entered as a whole; its other words keep their slots.
    if (unit_size_ != 0 && m >= unit_base_) {
        const u32 unit = (m - unit_base_) / unit_size_;
        if (unit < kUnitSlots) {
            // The flag outlasts the cleared entries and keeps a later register_generated_unit()
            // from putting the unit back.
            unit_overridden_[unit] = true;
            unit_wrappers_[unit] = nullptr;
            unit_chain_entries_[unit] = nullptr;
        }
    }
}

void Runtime::register_generated_unit(u32 unit_index, u32 base_address, u32 unit_size,
                                      RecompiledFunction wrapper, UnitEntry entry) {
    const u32 base = base_address & kAddressMask;
    // The 64-bit product cannot overflow, and the test keeps the subtraction below from wrapping.
    if (wrapper == nullptr || unit_size == 0 || !units_enabled_ || unit_index >= kUnitSlots ||
        u64{base} < u64{unit_index} * unit_size) {
        return;
    }
    // Unit 3 of size 0x4000 at 0x0880C000 puts unit 0 at 0x08800000; later units must agree on
    // that value.
    const u32 unit0 = base - unit_index * unit_size;
    if (unit_size_ == 0) {
        unit_base_ = unit0;
        unit_size_ = unit_size;
        unit_shift_ = std::has_single_bit(unit_size) ? static_cast<u32>(std::countr_zero(unit_size)) : 0;
        // Size 0x4000 gives shift 14, which opens the inline register path unless dispatches are
        // counted; other sizes leave its limit at 0.
        update_register_chain_limit();
    } else if (unit0 != unit_base_ || unit_size != unit_size_) {
        // Inconsistent geometry: give up on units for good and run through the
        // direct tables alone.
        unit_wrappers_.fill(nullptr);
        unit_chain_entries_.fill(nullptr);
        unit_overridden_.fill(false);
        unit_base_ = 0;
        unit_size_ = 0;
        unit_shift_ = 0;
        // Makes later registrations return at the top, so unit_size_ stays 0.
        units_enabled_ = false;
        update_register_chain_limit();
        return;
    }
    if (!unit_overridden_[unit_index]) {
        unit_wrappers_[unit_index] = wrapper;
        // The calls' fast paths find the unit by a shift alone.
        unit_chain_entries_[unit_index] = unit_shift_ != 0 ? entry : nullptr;
    }
    unit_entries_[unit_index] = entry;
}

void Runtime::unregister_functions(u32 begin, u32 end) {
    registration_stamp_ = next_registration_stamp();
    for (auto it = functions_.begin(); it != functions_.end();) {
        const u32 k = it->first;
        // The range is tested on the unmasked key, with end excluded.
        if (k < begin || k >= end) {
            ++it;
            continue;
        }
        const u32 m = k & kAddressMask;
        // Only aligned keys ever owned a slot; an unaligned key must not clear
        // the slot of the word it lies in.
        if ((m & 3) == 0 && m >= direct_base_) {
            const std::size_t slot = (m - direct_base_) / 4;
            if (slot < direct_functions_.size()) {
                direct_functions_[slot] = nullptr;
                chainable_functions_[slot] = nullptr;
            }
        }
        it = functions_.erase(it);
    }
}

// Reached for addresses outside the direct table or not word-aligned; a null slot inside the table
// is already the final answer.
RecompiledFunction Runtime::lookup_function_in_map(u32 address) const {
    const auto it = functions_.find(address);
    return it == functions_.end() ? nullptr : it->second.function;
}

const Runtime::FunctionEntry* Runtime::lookup_entry(u32 address) const {
    const auto it = functions_.find(address);
    return it == functions_.end() ? nullptr : &it->second;
}

void Runtime::register_native_fast_path(u32 address, RecompiledFunction function) {
    const u32 m = address & kAddressMask;
    if (function != nullptr) {
        native_fast_paths_[m] = function;
    } else {
        native_fast_paths_.erase(m);
    }
}

void Runtime::invoke_native_fast_path(u32 address, AllegrexContext& ctx) {
    const u32 m = address & kAddressMask;
    RecompiledFunction f = nullptr;
    if ((ctx.pc & kAddressMask) == m) {
        if (const auto it = native_fast_paths_.find(m); it != native_fast_paths_.end()) {
            it->second(*this, ctx);
            // Register 0 reads as zero on MIPS, so whatever the host function left there is
            // discarded.
            ctx.gpr[0] = 0;
            return;
        }
        f = lookup_function(m);
        if (f == nullptr) {
            throw Error("Missing AOT function for native fast path " + hex32(m));
        }
    } else {
        // A pc below the base wraps to a huge offset and fails the size test, so nothing runs.
        const u32 off = (ctx.pc & kAddressMask) - direct_base_;
        if ((off & 3) != 0 || (off >> 2) >= chainable_functions_.size()) {
            return;
        }
        f = chainable_functions_[off >> 2];
        if (f == nullptr) {
            return;
        }
    }
    f(*this, ctx);
    ctx.gpr[0] = 0;
}

bool Runtime::invoke_isolated_aot(u32 address, AllegrexContext& ctx) {
    RecompiledFunction f = lookup_function(address);
    if (f == nullptr) {
        return false;
    }
    // Set only after the lookup succeeds, so a false result leaves the context untouched.
    ctx.pc = address;
    f(*this, ctx);
    ctx.gpr[0] = 0;
    return true;
}

}  // namespace kestle
