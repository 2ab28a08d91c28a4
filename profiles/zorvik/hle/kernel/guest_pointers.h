#pragma once

// Checks for the guest pointers that system services write or read through.
// A pointer is the game's data: one that is 0 or leads outside guest memory
// is answered with an error code, never with the end of the run.

#include <cstdint>
#include <string>

#include "runtime/guest_memory.h"

namespace zorvik {

// The kernel's answer to an address it cannot use.
inline constexpr std::uint32_t error_illegal_address = 0x800200D3;

// True when [address, address + length) is guest memory; address 0 never is.
inline bool guest_range_ok(const kestle::GuestMemory& memory, std::uint32_t address, std::uint64_t length) {
    return address != 0 && memory.contains(address, length == 0 ? 1 : length);
}

// The bytes up to the first zero, at most max; the text ends early at the
// first byte outside guest memory, and address 0 gives "".
inline std::string read_guest_text(const kestle::GuestMemory& memory, std::uint32_t address, std::uint64_t max) {
    std::string text;
    if (address == 0) {
        return text;
    }
    for (std::uint64_t i = 0; i < max; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        if (!memory.contains(at, 1)) {
            break;
        }
        const char c = static_cast<char>(memory.load8(at));
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

}  // namespace zorvik
