#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "runtime/cpu_context.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"
#include "runtime/types.h"

namespace kestle {

// Building blocks of the dispatch diagnostics' report lines. Every guest read
// is tested before it is made: a diagnostic never throws.

namespace reg {
constexpr u32 v0 = 2, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, t2 = 10, t3 = 11;
constexpr u32 s0 = 16, s1 = 17, s2 = 18, s3 = 19, gp = 28, sp = 29, ra = 31;
}  // namespace reg

struct NamedRegister {
    const char* name;
    u32 index;
};

// " v0=0x..." for each register, in the order given.
inline void append_registers(std::string& line, const AllegrexContext& ctx,
                             std::initializer_list<NamedRegister> registers) {
    for (const NamedRegister& r : registers) {
        line += ' ';
        line += r.name;
        line += '=';
        line += hex32(ctx.gpr[r.index]);
    }
}

// The range lies wholly in RAM or VRAM.
inline bool guest_valid(const GuestMemory& memory, u32 address, u64 length) {
    return memory.contains(address, length);
}

// 0 where the word is not mapped.
inline u32 guest_word(const GuestMemory& memory, u32 address) {
    return memory.contains(address, 4) ? memory.load32(address) : 0;
}

// The guest C string at address, cut at max characters or at the first
// unmapped byte.
inline std::string guest_text(const GuestMemory& memory, u32 address, std::size_t max) {
    std::string text;
    for (std::size_t i = 0; i < max; ++i) {
        const u32 at = address + static_cast<u32>(i);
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

// " key=\"text\"" for the string at address, nothing when address is unmapped.
inline void append_guest_string(std::string& line, const GuestMemory& memory, const char* key, u32 address,
                                std::size_t max) {
    if (!guest_valid(memory, address, 1)) {
        return;
    }
    line += ' ';
    line += key;
    line += "=\"";
    line += guest_text(memory, address, max);
    line += '"';
}

}  // namespace kestle
