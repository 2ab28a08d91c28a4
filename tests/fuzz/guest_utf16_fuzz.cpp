// The on-screen keyboard's texts cross between the game's UTF-16 buffers and
// UTF-8: any answer must fit the game's capacity with its terminator, and
// any guest units must read without harm.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profiles/zorvik/hle/utility/guest_utf16.h"
#include "runtime/guest_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestle::GuestMemory memory(32u * 1024 * 1024);
    constexpr std::uint32_t base = 0x08100000;
    constexpr std::uint32_t guard = 0x100;
    if (size < 1) return 0;
    const std::uint32_t capacity = data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    memory.zero(base, 2 * 64 + 2 * guard);
    for (std::uint32_t i = 0; i < guard; ++i) memory.store8(base + 2 * capacity + i, 0xA5);
    if (!zorvik::write_guest_utf16(memory, base, text, capacity)) std::abort();
    for (std::uint32_t i = 0; i < guard; ++i) {
        if (memory.load8(base + 2 * capacity + i) != 0xA5) std::abort();  // wrote past the capacity
    }
    if (capacity > 0) {
        bool terminated = false;
        for (std::uint32_t i = 0; i < capacity && !terminated; ++i) terminated = memory.load16(base + 2 * i) == 0;
        if (!terminated) std::abort();
    }

    // The same bytes as guest UTF-16 units, read back as UTF-8.
    const std::size_t units = std::min<std::size_t>(text.size() / 2, 512);
    for (std::size_t i = 0; i < units; ++i) {
        memory.store16(base + static_cast<std::uint32_t>(2 * i),
                       static_cast<std::uint16_t>(std::uint8_t(text[2 * i]) | std::uint8_t(text[2 * i + 1]) << 8));
    }
    const std::string read = zorvik::read_guest_utf16(memory, base, static_cast<std::uint32_t>(units));
    if (read.size() > 3 * units) std::abort();
    return 0;
}
