/*
 * Reads the private state of one Runtime through a held reference, so tests can compare what the
 * public calls did with what the tables now contain. The reads are const; account_dispatch_work
 * instead runs the runtime's own accounting. Table addresses are masked and turned into word slots
 * as in chainable_at, while entry_name looks up the address exactly as given.
 */
#pragma once

#include <optional>
#include <string>

#include "runtime/runtime.h"

namespace kestle {

// Read access to the runtime's private tables for its tests.
struct RuntimeInspector {
    explicit RuntimeInspector(Runtime& r) : runtime(r) {}

    u32 direct_base() const { return runtime.direct_base_; }
    std::size_t direct_length() const { return runtime.direct_functions_.size(); }
    std::size_t chainable_length() const { return runtime.chainable_functions_.size(); }
    RecompiledFunction chainable_at(u32 address) const {
        // The mask drops the top three bits, so 0x88804000 and 0x08804000 share a slot: with base
        // 0x08800000, offset 0x4000 is slot 0x1000. An address below the base wraps to a huge
        // offset, which the size test turns into null.
        const u32 off = (address & 0x1FFFFFFF) - runtime.direct_base_;
        return (off >> 2) < runtime.chainable_functions_.size() ? runtime.chainable_functions_[off >> 2]
                                                                : nullptr;
    }
    // The name registered under exactly this address, if any.
    std::optional<std::string> entry_name(u32 address) const {
        const auto* entry = runtime.lookup_entry(address);
        return entry ? std::optional<std::string>(entry->name) : std::nullopt;
    }
    RecompiledFunction unit_at(u32 address) const { return runtime.lookup_generated_unit(address); }
    // The index goes straight to the subscript, so the caller must pass a valid unit.
    UnitEntry unit_entry(u32 index) const { return runtime.unit_entries_[index]; }
    bool unit_overridden(u32 index) const { return runtime.unit_overridden_[index]; }
    u32 unit_base() const { return runtime.unit_base_; }
    u32 unit_size() const { return runtime.unit_size_; }
    bool units_enabled() const { return runtime.units_enabled_; }
    u32 max_chain_depth() const { return runtime.max_chain_depth_; }
    u32 chain_depth() const { return runtime.chain_depth_; }
    u64 chained_calls() const { return runtime.chained_calls_; }
    std::size_t import_cache_size() const { return runtime.import_cache_.size(); }
    bool import_slot_filled(u32 slot) const {
        return slot < runtime.import_cache_.size() && runtime.import_cache_[slot] != nullptr;
    }
    u64 work_since_boundary() const { return runtime.work_since_boundary_; }
    bool account_dispatch_work(bool at_boundary) {
        return runtime.account_dispatch_work(runtime.cpu_, at_boundary);
    }
    bool thread_switched() const { return runtime.thread_switched_; }

    // Every non-null chainable slot equals its direct slot.
    bool tables_consistent() const {
        if (runtime.direct_functions_.size() != runtime.chainable_functions_.size()) {
            return false;
        }
        for (std::size_t i = 0; i < runtime.chainable_functions_.size(); ++i) {
            // A null chainable slot may sit beside a filled direct slot, as it does for hooks.
            if (runtime.chainable_functions_[i] != nullptr &&
                runtime.chainable_functions_[i] != runtime.direct_functions_[i]) {
                return false;
            }
        }
        // Slots stand for 4-byte words, so 0x40000 of them cover 1 MiB. An empty table passes too.
        return runtime.direct_functions_.size() % 0x40000 == 0;
    }

    // A reference, so the runtime must outlive the inspector.
    Runtime& runtime;
};

}  // namespace kestle
