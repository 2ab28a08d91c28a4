/*
 * Connects guest calls to imported functions with host handlers, found by module name and NID. A
 * call searches the nested map every time, or goes through import_cache_, which remembers the
 * handler per slot; it then runs the handler and, unless the runtime has stopped, the post_import
 * hook. Without a handler the runtime is stopped and neither runs. While the histogram is enabled,
 * calls are counted under a "module:nid" key, which the report splits again to print names.
 */
#include <algorithm>
#include <iostream>
#include <optional>

#include "runtime/env_switch.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"

namespace kestle {

// import_cache_ holds raw pointers into these maps, so erasing an entry, or using a container that
// moves its elements, would leave them dangling.
void Runtime::register_hle(std::string module, u32 nid, HleFunction handler) {
    // Assigning into the existing node keeps cached pointers valid: a slot
    // that already holds this pair reaches the new handler.
    hle_functions_[std::move(module)][nid] = std::move(handler);
}

std::string Runtime::hle_key(std::string_view module, u32 nid) {
    std::string key;
    // Room for the colon and ten characters of hex32 text; a longer text would only cost another
    // allocation.
    key.reserve(module.size() + 11);
    key += module;
    key += ':';
    key += hex32(nid);
    return key;
}

HleFunction* Runtime::find_hle(std::string_view module, u32 nid) {
    const auto found_module = hle_functions_.find(module);
    if (found_module == hle_functions_.end()) {
        return nullptr;
    }
    const auto found = found_module->second.find(nid);
    return found == found_module->second.end() ? nullptr : &found->second;
}

void Runtime::stop_missing_import(std::string_view module, u32 nid) {
    const std::string module_name(module);
    const auto name = nids_.resolve(module_name, nid);
    stop("Missing HLE import " + module_name + "::" + (name ? *name : hex32(nid)));
}

void Runtime::invoke_import(std::string_view module, u32 nid, AllegrexContext& ctx) {
    if (hle_histogram_enabled_) {
        ++hle_call_counts_[hle_key(module, nid)];
    }
    HleFunction* handler = find_hle(module, nid);
    if (handler == nullptr) {
        stop_missing_import(module, nid);
        return;
    }
    (*handler)(*this, ctx);
    if (!stopped_ && runtime_hooks().post_import != nullptr) {
        runtime_hooks().post_import(*this, ctx);
    }
}

// A filled slot is used without looking at module or nid, so a slot has to come with the same pair
// on every call. A missing handler is not cached, so one registered later is found on the next
// call.
void Runtime::invoke_import_cached(u32 slot, std::string_view module, u32 nid, AllegrexContext& ctx) {
    if (hle_histogram_enabled_) {
        // Counted before the lookup, so missing imports show up too.
        ++hle_call_counts_[hle_key(module, nid)];
    }
    HleFunction* handler = slot < import_cache_.size() ? import_cache_[slot] : nullptr;
    if (handler == nullptr) [[unlikely]] {
        handler = find_hle(module, nid);
        if (handler == nullptr) {
            stop_missing_import(module, nid);
            return;
        }
        if (slot >= import_cache_.size()) {
            // With an empty cache, slot 5 grows it to six entries, 0 to 4 null. Widening before
            // the + 1 keeps slot 0xFFFFFFFF from wrapping to size 0.
            import_cache_.resize(std::size_t{slot} + 1, nullptr);
        }
        import_cache_[slot] = handler;
    }
    (*handler)(*this, ctx);
    if (!stopped_ && runtime_hooks().post_import != nullptr) {
        runtime_hooks().post_import(*this, ctx);
    }
}

std::vector<std::pair<std::string, u64>> Runtime::hle_histogram() const {
    std::vector<std::pair<std::string, u64>> entries(hle_call_counts_.begin(), hle_call_counts_.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Equal counts fall back to the key, which is unique, so the order does not depend on the
        // container's.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return entries;
}

void Runtime::report_hle_histogram(u64 limit) const {
    if (!hle_histogram_enabled_) {
        return;
    }
    const auto entries = hle_histogram();
    u64 calls = 0;
    for (const auto& entry : entries) {
        calls += entry.second;
    }
    std::cerr << "[hle-histogram] unique=" << entries.size() << " calls=" << calls << "\n";
    // The limit cuts only the rows; the totals above cover every entry, and a limit of 0 prints
    // just that summary.
    const std::size_t rows = static_cast<std::size_t>(std::min<u64>(limit, entries.size()));
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string& key = entries[i].first;
        const std::size_t colon = key.find(':');
        std::optional<std::string> name;
        if (colon != std::string::npos) {
            std::string_view nid_text = std::string_view(key).substr(colon + 1);
            if (nid_text.starts_with("0x") || nid_text.starts_with("0X")) {
                nid_text.remove_prefix(2);
            }
            // The key always holds hex32 of the NID, so base 16 after the prefix.
            if (const auto nid = parse_unsigned("0x" + std::string(nid_text), 0xFFFFFFFFu)) {
                name = nids_.resolve(key.substr(0, colon), static_cast<u32>(*nid));
            }
        }
        std::cerr << "[hle-histogram] " << key << " count=" << entries[i].second
                  << " name=" << (name ? *name : std::string("unknown")) << "\n";
    }
}

}  // namespace kestle
