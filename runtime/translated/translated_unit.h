#pragma once

// What translated code includes: the runtime operations a unit may call and
// the small pieces every unit shares. A unit N provides three functions,
//   void recomp_unit_NNNN(Runtime&, AllegrexContext&)            the wrapper
//   void recomp_unit_NNNN_entry(Runtime&, AllegrexContext&,
//                               u16 entry_index, GuestMemory::AotFastView&)
//   void register_recomp_unit_N(Runtime&)                         its registration
// and no state of its own: the code works on local copies of the registers
// and writes them back to the context before it calls out or returns (and
// when a guest memory error unwinds through it), so the context is complete
// whenever anyone else can look at it.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "runtime/cpu_context.h"  // with the compile-time FPU and VFPU forms
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

// On a part of translated code without a guest loop: its only loops are its
// re-entries through its own switch, out of which the compiler would hoist
// the constants of many words into registers that every entry then pays for.
#if defined(__GNUC__) && !defined(__clang__)
#define KESTLE_AOT_NO_HOISTING [[gnu::optimize("no-tree-loop-im", "no-move-loop-invariants")]]
#else
#define KESTLE_AOT_NO_HOISTING
#endif

namespace kestle {

// Registers one translated unit and every word of it.
using UnitRegistration = void (*)(Runtime&);

// Value, which the compiler cannot see through (so it gives no way that
// sets it a copy of the code that tests it), in the fewest bytes: 0 and all
// ones in two and three, where a move of a constant is five.
template <u32 Value>
[[gnu::always_inline]] inline u32 aot_opaque() {
    u32 v;
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (Value == 0) {
        asm("xorl %k0, %k0" : "=r"(v) : : "cc");
        return v;
    } else if constexpr (Value == ~u32{0}) {
        asm("orl $-1, %k0" : "=r"(v) : : "cc");
        return v;
    }
#endif
    v = Value;
    asm("" : "+r"(v));
    return v;
}

// The main module's translated range: 67 units of 0x4000 guest bytes from the
// load base; the last unit holds only 124 words.
inline constexpr u32 kMainModuleBase = 0x08804000;
inline constexpr u32 kUnitSize = 0x4000;
inline constexpr u32 kUnitWords = kUnitSize / 4;
inline constexpr u32 kMainModuleUnits = 67;
inline constexpr u32 kMainModuleEnd = 0x0890C1F0;

constexpr u32 main_module_unit_base(u32 unit) { return kMainModuleBase + unit * kUnitSize; }

// One entry call follows fewer register jumps than this inside its unit; the
// last one hands the target back to the dispatcher, so a guest loop closed by
// JR cannot keep the host inside one call forever.
inline constexpr u32 kMaxRegisterJumps = 2048;

// The runtime treats every registration whose name starts with this as
// translated code (it may be chained into).
inline constexpr std::string_view kTranslatedNamePrefix = "recomp_unit_";

// Slot s of a unit enters at index s + 1; 0 would mean "start at pc".
template <std::size_t Words>
constexpr std::array<u16, Words> unit_dispatch_table() {
    static_assert(Words >= 1 && Words <= kUnitWords, "a unit holds 1 to 4096 words");
    std::array<u16, Words> table{};
    for (std::size_t s = 0; s < Words; ++s) {
        table[s] = static_cast<u16>(s + 1);
    }
    return table;
}

// The entry index for guest address `next`: its slot's table element, or 0
// when the address is not a code word of the unit (below its base, past its
// code or unaligned).
inline u32 unit_entry_index_at(u32 next, u32 base, u32 code_length, const u16* table) {
    const u32 off = next - base;
    if (off >= code_length || (off & 3) != 0) {
        return 0;
    }
    return table[off >> 2];
}

// The same for a table made by unit_dispatch_table (element s is s + 1),
// computed: a register jump then reads no memory to find its slot. The
// rotation moves an unaligned offset's low bits to the top, so one compare
// finds it as far out of range as an offset past the code.
inline u32 unit_entry_index_at(u32 next, u32 base, u32 code_length) {
    const u32 slot = std::rotr(next - base, 2);
    if (slot >= code_length / 4) {
        return 0;
    }
    return slot + 1;
}

// Which part of a unit holds slot k - 1 (k an entry index), from one value
// per block of 128 slots: for the part P at the block's first slot and the
// slot C at which the next part starts (the next block's first slot when
// none starts in this block), 256 * P + 256 - C. Parts of at least 128
// words start at most once per block, so s - C lies within a block's
// length of 0 and (value + s) / 256 is P + (s >= C): one add and one
// shift, and the whole table of a unit is one cache line where a byte per
// slot would be 64.
inline constexpr u32 kUnitPartBlockSlots = 128;
inline u32 unit_part_at(const s16* blocks, u32 entry_index) {
    const u32 s = entry_index - 1u;
    return (static_cast<u32>(blocks[s / kUnitPartBlockSlots]) + s) >> 8;
}

// A unit entered with a bad index, or at a pc that is none of its words,
// before any register jump. The context is left as it was.
[[gnu::cold]] void report_invalid_unit_entry(Runtime& runtime, AllegrexContext& ctx);

// Registers the unit with the runtime, then each of its first `words` words
// under `name` with the wrapper (never the entry), in address order.
void register_translated_unit(Runtime& runtime, u32 unit, u32 base, u32 unit_size, u32 words,
                              RecompiledFunction wrapper, UnitEntry entry, std::string_view name);

// BITREV: the 32 bits of x in reverse order.
constexpr u32 reverse_bits32(u32 x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}

}  // namespace kestle
