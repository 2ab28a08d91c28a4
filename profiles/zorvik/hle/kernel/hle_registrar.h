#pragma once

// Binds the emulated system-software functions to the game's imports by
// module and function name, through the runtime's NID registry; and the
// small helpers every handler uses.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/cpu_context.h"
#include "runtime/runtime.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik {

class HleRegistrar {
public:
    // Learns the NID of every function the runtime's registry knows.
    explicit HleRegistrar(kestle::Runtime& runtime);

    // Binds, or throws kestle::Error for a name the registry lacks.
    void add(std::string_view module, std::string_view name, kestle::HleFunction handler);
    // Binds and returns true, or returns false and drops the handler.
    bool try_add(std::string_view module, std::string_view name, kestle::HleFunction handler);
    bool bound(const std::string& module, std::uint32_t nid) const;
    // Distinct (module, NID) pairs bound through this registrar.
    std::size_t bound_count() const { return bound_set.size(); }
    // "module::name" of every handler try_add dropped for want of a NID
    // record, in the order they came.
    const std::vector<std::string>& dropped() const { return dropped_names; }

private:
    kestle::Runtime& runtime;
    std::map<std::pair<std::string, std::string>, std::uint32_t, std::less<>> nid_by_name;
    std::set<std::pair<std::string, std::uint32_t>> bound_set;
    std::vector<std::string> dropped_names;
};

// Argument i (0 to 7) of a system-software call: register 4 + i.
inline std::uint32_t arg(const kestle::AllegrexContext& ctx, std::uint32_t index) { return ctx.gpr[4 + index]; }
// Register 4 + index as the low word, 5 + index as the high word.
inline std::uint64_t arg64(const kestle::AllegrexContext& ctx, std::uint32_t index) {
    return std::uint64_t{ctx.gpr[4 + index]} | (std::uint64_t{ctx.gpr[5 + index]} << 32);
}

// Bytes up to the first zero, at most max; address 0 gives "".
std::string read_cstring(const kestle::GuestMemory& memory, std::uint32_t address, std::uint64_t max);
// At most capacity - 1 bytes and a zero; nothing for address or capacity 0.
void write_cstring(kestle::GuestMemory& memory, std::uint32_t address, std::string_view text,
                   std::uint64_t capacity);
// Low word at address, high word at address + 4.
void store64(kestle::GuestMemory& memory, std::uint32_t address, std::uint64_t value);

// Prints message and a newline to the error stream the first time key is seen.
void log_once(const std::string& key, const std::string& message);

// ZORVIK_TRACE_SYNC is set (read once).
bool trace_sync();
// One "[sync] " line naming the current guest thread, within the line budget
// of ZORVIK_TRACE_SYNC_LIMIT (default 4000).
void log_sync(const std::string& message);

}  // namespace zorvik
