#pragma once

// UTF-16 texts of the on-screen keyboard in guest memory.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestle {
class GuestMemory;
}

namespace zorvik {

// Up to the first 0 unit or most units, as UTF-8; "" for address 0. A lone
// surrogate becomes three bytes of its own.
std::string read_guest_utf16(const kestle::GuestMemory& memory, std::uint32_t address, std::uint32_t most);

// The text as little-endian UTF-16 with a 0 unit, in at most capacity units:
// a code point that does not fit before the terminator ends the text. Writes
// nothing for address 0, capacity 0, or a range outside guest memory (then
// returns false).
bool write_guest_utf16(kestle::GuestMemory& memory, std::uint32_t address, std::string_view text,
                       std::uint32_t capacity);

}  // namespace zorvik
