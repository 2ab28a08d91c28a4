/*
 * Ties emulated functions to the numeric ids (NIDs) under which the game imports them. The
 * constructor copies the runtime's name table once, try_add looks each name up there and registers
 * the handler with the runtime, and add turns a failed lookup into an exception. The free
 * functions below move strings and 64-bit values through guest memory and print trace lines. The
 * logging helpers keep their state in function-local statics, so it lasts for the whole run.
 */
#include "profiles/zorvik/hle/kernel/hle_registrar.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "profiles/zorvik/hle/kernel/kernel.h"
#include "runtime/error.h"
#include "runtime/guest_memory.h"
#include "runtime/nid_registry.h"
#include "runtime/types.h"

namespace zorvik {

namespace {

using kestle::u32;
using kestle::u64;

constexpr u64 default_sync_lines = 4000;

// Decimal only; text that is no number gives 0.
u64 sync_line_budget() {
    const char* text = std::getenv("ZORVIK_TRACE_SYNC_LIMIT");
    if (text == nullptr) {
        return default_sync_lines;
    }
    u64 value = 0;
    if (*text == '\0') {
        return 0;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
        const u64 digit = static_cast<u64>(*c - '0');
        // Tests for overflow before multiplying. The largest value, 18446744073709551615, passes,
        // because 1844674407370955161 equals the bound for digit 5; with a last digit of 6 the
        // bound is one lower and the result is 0.
        if (value > (~u64{0} - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

HleRegistrar::HleRegistrar(kestle::Runtime& rt) : runtime(rt) {
    // all() sorts by module and NID, so of two records with one name the
    // higher NID wins.
    for (const kestle::NidSymbol& symbol : rt.nids().all()) {
        // Plain assignment is what lets a later record replace an earlier one; emplace would keep
        // the first.
        nid_by_name[{symbol.module, symbol.name}] = symbol.nid;
    }
}

bool HleRegistrar::try_add(std::string_view module, std::string_view name, kestle::HleFunction handler) {
    const auto it = nid_by_name.find(std::pair<std::string, std::string>(module, name));
    if (it == nid_by_name.end()) {
        dropped_names.push_back(std::string(module) + "::" + std::string(name));
        return false;
    }
    const u32 nid = it->second;
    runtime.register_hle(std::string(module), nid, std::move(handler));
    // A set, so binding the same function twice registers the handler again but counts once in
    // bound_count.
    bound_set.emplace(std::string(module), nid);
    return true;
}

void HleRegistrar::add(std::string_view module, std::string_view name, kestle::HleFunction handler) {
    // The failed name is recorded in dropped_names before the exception is thrown, as try_add does
    // that itself.
    if (!try_add(module, name, std::move(handler))) {
        throw kestle::Error("Unknown HLE function " + std::string(module) + "::" + std::string(name) +
                            " (missing from configs/nids.csv)");
    }
}

bool HleRegistrar::bound(const std::string& module, u32 nid) const { return bound_set.count({module, nid}) != 0; }

// Unlike read_guest_text, this does not ask whether a byte lies in guest memory before loading it,
// so the address must be known to be usable up to the zero or to max.
std::string read_cstring(const kestle::GuestMemory& memory, u32 address, u64 max) {
    std::string text;
    if (address == 0) {
        return text;
    }
    for (u64 i = 0; i < max; ++i) {
        const char c = static_cast<char>(memory.load8(address + static_cast<u32>(i)));
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

void write_cstring(kestle::GuestMemory& memory, u32 address, std::string_view text, u64 capacity) {
    if (address == 0 || capacity == 0) {
        return;
    }
    // One byte is held back for the zero: a 10-byte text with capacity 8 writes 7 bytes and the
    // zero at address + 7. Bytes after the zero are left as they were.
    const u64 n = std::min<u64>(text.size(), capacity - 1);
    for (u64 i = 0; i < n; ++i) {
        memory.store8(address + static_cast<u32>(i), static_cast<kestle::u8>(text[i]));
    }
    memory.store8(address + static_cast<u32>(n), 0);
}

void store64(kestle::GuestMemory& memory, u32 address, u64 value) {
    memory.store32(address, static_cast<u32>(value));
    memory.store32(address + 4, static_cast<u32>(value >> 32));
}

void log_once(const std::string& key, const std::string& message) {
    static std::set<std::string> seen;
    // The key alone decides: a second message under a known key is dropped even if its text
    // differs.
    if (seen.insert(key).second) {
        std::cerr << message << "\n";
    }
}

bool trace_sync() {
    static const bool on = std::getenv("ZORVIK_TRACE_SYNC") != nullptr;
    return on;
}

// Does not test trace_sync itself. The budget is read at the first call and shared by all callers;
// once it reaches 0, further lines are dropped silently.
void log_sync(const std::string& message) {
    static u64 budget = sync_line_budget();
    if (budget == 0) {
        return;
    }
    --budget;
    Kernel& k = kernel();
    const Thread* thread = k.find_thread(k.current_uid());
    std::cerr << "[sync] " << (thread != nullptr ? thread->name : std::string("interrupt")) << " " << message
              << "\n";
}

}  // namespace zorvik
