#pragma once

// A small guest program translated by hand in the form of generated units:
// per unit a wrapper, an entry with its dispatch table and a registration of
// every word. The guest code of each slot is given in the comments.
//
// Unit 0 (0x08804000, 4096 words; words from slot 49 on are NOPs):
//   0  addiu a0, a0, 1          8  jal   f (slot 20)        20 f: addiu v0, v0, 1
//   1  jr    ra                 9  nop                      21    jr    ra
//   2  nop                      10 addiu s0, s0, -1         22    nop
//   3-7 nop                     11 bne   s0, zero, slot 8   23-29 nop
//                               12 nop
//                               13 j     kGuestExit
//                               14 nop
//                               15-19 nop
//   30 addiu s1, s1, -1         40 jal   0x0890B948 (stub)  45 jal   down1 (unit 1)
//   31 bne   s1, zero, slot 30  41 addiu a1, a1, 7          46 nop
//   32 nop                      42 addu  s2, v0, zero       47 j     kGuestExit
//   33 j     kGuestExit         43 j     kGuestExit         48 nop
//   34 nop                      44 nop
//   35-39 nop
//
// Units 1 and 2 (0x08808000 and 0x0880C000, 10 words each): `down`, which
// counts a0 down and calls the other unit's `down` while a0 is not zero:
//   0 addiu sp, sp, -8      5 jal   down of the other unit
//   1 sw    ra, 0(sp)       6 addiu v0, v0, 1
//   2 addiu a0, a0, -1      7 lw    ra, 0(sp)
//   3 beq   a0, zero, 7     8 jr    ra
//   4 nop                   9 addiu sp, sp, 8
//
// Units 65 and 66: the import stub area from 0x0890B8E0 on, one JR ra/NOP
// pair per stub; the words of unit 65 below it are NOPs.

#include <string_view>
#include <vector>

#include "runtime/translated/translated_unit.h"
#include "tests/runtime/runtime_internals.h"

namespace kestle {

// Where the test program ends: a host function that stops the run is
// registered there (outside every translated unit).
inline constexpr u32 kGuestExit = 0x08A00000;

// Results of the cross-unit calls of `down`, innermost first: whether the
// chained call succeeded, pc after it and the depth it was made at.
struct ChainedCallRecord {
    bool ok;
    u32 pc;
    u32 depth;
};
inline std::vector<ChainedCallRecord> g_down_calls;

void recomp_unit_0000(Runtime& rt, AllegrexContext& ctx);
void recomp_unit_0000_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView& view);
void recomp_unit_0001(Runtime& rt, AllegrexContext& ctx);
void recomp_unit_0001_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView& view);
void recomp_unit_0002(Runtime& rt, AllegrexContext& ctx);
void recomp_unit_0002_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView& view);
void recomp_unit_0065(Runtime& rt, AllegrexContext& ctx);
void recomp_unit_0065_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView& view);
void recomp_unit_0066(Runtime& rt, AllegrexContext& ctx);
void recomp_unit_0066_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView& view);

// ---- Unit 0 --------------------------------------------------------------

inline void recomp_unit_0000(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory::AotFastView view = rt.memory().aot_fast_view();
    recomp_unit_0000_entry(rt, ctx, 0, view);
}

inline void recomp_unit_0000_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index,
                                   GuestMemory::AotFastView& view) {
    constexpr u32 kBase = main_module_unit_base(0);
    constexpr u32 kWords = kUnitWords;
    constexpr u32 kLength = kWords * 4;
    static constexpr auto kTable = unit_dispatch_table<kWords>();
    u32* const r = ctx.gpr;

    u32 next = ctx.pc;
    u32 jumps = 0;
    u32 k = entry_index;
    for (;;) {
        if (k == 0) {
            k = unit_entry_index_at(next, kBase, kLength, kTable.data());
        }
        if (k - 1 >= kWords) {
            break;
        }
        if (k - 1 >= 49) {
            // Slots 49 to 4095 are NOPs: they run on to the unit's end.
            ctx.pc = kBase + kLength;
            return;
        }
        u32 target = 0;
        switch (k - 1) {
        case 0:
            r[4] = r[4] + 1;
            [[fallthrough]];
        case 1:
            target = r[31];
            // delay slot 2: nop
            goto register_jump;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        slot8:
            r[31] = kBase + 8 * 4 + 8;
            // delay slot 9: nop
            goto slot20;
        case 9:
        case 10:
            r[16] = r[16] - 1;
            [[fallthrough]];
        case 11: {
            const bool taken = r[16] != 0;
            // delay slot 12: nop
            if (taken) {
                goto slot8;
            }
            goto slot13;
        }
        case 12:
        case 13:
        slot13:
            // delay slot 14: nop
            ctx.pc = kGuestExit;
            (void)rt.invoke_chained_call(ctx, &view);
            return;
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        slot20:
            r[2] = r[2] + 1;
            [[fallthrough]];
        case 21:
            target = r[31];
            // delay slot 22: nop
            goto register_jump;
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        slot30:
            r[17] = r[17] - 1;
            [[fallthrough]];
        case 31: {
            const bool taken = r[17] != 0;
            // delay slot 32: nop
            if (taken) {
                goto slot30;
            }
            goto slot33;
        }
        case 32:
        case 33:
        slot33:
            ctx.pc = kGuestExit;
            (void)rt.invoke_chained_call(ctx, &view);
            return;
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 40:
            r[31] = kBase + 40 * 4 + 8;
            r[5] = r[5] + 7;  // delay slot 41
            ctx.pc = 0x0890B948;
            return;
        case 41:
            r[5] = r[5] + 7;
            [[fallthrough]];
        case 42:
            r[18] = r[2];
            [[fallthrough]];
        case 43:
            ctx.pc = kGuestExit;
            (void)rt.invoke_chained_call(ctx, &view);
            return;
        case 44:
        case 45:
            r[31] = kBase + 45 * 4 + 8;
            // delay slot 46: nop
            if (!rt.invoke_chained_direct<recomp_unit_0001_entry, 1, 1, main_module_unit_base(1)>(ctx, &view) ||
                ctx.pc != kBase + 45 * 4 + 8) {
                return;
            }
            goto slot47;
        case 46:
        case 47:
        slot47:
            ctx.pc = kGuestExit;
            (void)rt.invoke_chained_call(ctx, &view);
            return;
        case 48:
            ctx.pc = kBase + kLength;
            return;
        }
    register_jump:
        if (++jumps < kMaxRegisterJumps) {
            next = target;
            k = 0;
            continue;
        }
        ctx.pc = target;
        return;
    }
    if (jumps != 0) {
        ctx.pc = next;
        return;
    }
    report_invalid_unit_entry(rt, ctx);
}

inline void register_recomp_unit_0(Runtime& rt) {
    register_translated_unit(rt, 0, main_module_unit_base(0), kUnitSize, kUnitWords, recomp_unit_0000,
                             recomp_unit_0000_entry, "recomp_unit_recomp_unit_0000");
}

// ---- Units 1 and 2: `down` -------------------------------------------------

template <u32 Unit, UnitEntry OtherEntry, u32 OtherUnit>
void down_unit_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView& view) {
    constexpr u32 kBase = main_module_unit_base(Unit);
    constexpr u32 kWords = 10;
    constexpr u32 kLength = kWords * 4;
    static constexpr auto kTable = unit_dispatch_table<kWords>();
    u32* const r = ctx.gpr;

    u32 next = ctx.pc;
    u32 jumps = 0;
    u32 k = entry_index;
    for (;;) {
        if (k == 0) {
            k = unit_entry_index_at(next, kBase, kLength, kTable.data());
        }
        if (k - 1 >= kWords) {
            break;
        }
        u32 target = 0;
        switch (k - 1) {
        case 0:
            r[29] = r[29] - 8;
            [[fallthrough]];
        case 1:
            view.aot_store32(r[29], r[31]);
            [[fallthrough]];
        case 2:
            r[4] = r[4] - 1;
            [[fallthrough]];
        case 3: {
            const bool taken = r[4] == 0;
            // delay slot 4: nop
            if (taken) {
                goto slot7;
            }
            goto slot5;
        }
        case 4:
        case 5:
        slot5: {
            r[31] = kBase + 5 * 4 + 8;
            r[2] = r[2] + 1;  // delay slot 6
            const u32 depth = RuntimeInspector(rt).chain_depth();
            const bool ok =
                rt.invoke_chained_direct<OtherEntry, OtherUnit, 1, main_module_unit_base(OtherUnit)>(ctx, &view);
            g_down_calls.push_back({ok, ctx.pc, depth});
            if (!ok || ctx.pc != kBase + 5 * 4 + 8) {
                return;
            }
            goto slot7;
        }
        case 6:
            r[2] = r[2] + 1;
            [[fallthrough]];
        case 7:
        slot7:
            r[31] = view.aot_load32(r[29]);
            [[fallthrough]];
        case 8:
            target = r[31];
            r[29] = r[29] + 8;  // delay slot 9
            goto register_jump;
        case 9:
            r[29] = r[29] + 8;
            ctx.pc = kBase + kLength;
            return;
        }
    register_jump:
        if (++jumps < kMaxRegisterJumps) {
            next = target;
            k = 0;
            continue;
        }
        ctx.pc = target;
        return;
    }
    if (jumps != 0) {
        ctx.pc = next;
        return;
    }
    report_invalid_unit_entry(rt, ctx);
}

inline void recomp_unit_0001_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index,
                                   GuestMemory::AotFastView& view) {
    down_unit_entry<1, recomp_unit_0002_entry, 2>(rt, ctx, entry_index, view);
}
inline void recomp_unit_0001(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory::AotFastView view = rt.memory().aot_fast_view();
    recomp_unit_0001_entry(rt, ctx, 0, view);
}
inline void register_recomp_unit_1(Runtime& rt) {
    register_translated_unit(rt, 1, main_module_unit_base(1), kUnitSize, 10, recomp_unit_0001,
                             recomp_unit_0001_entry, "recomp_unit_recomp_unit_0001");
}

inline void recomp_unit_0002_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index,
                                   GuestMemory::AotFastView& view) {
    down_unit_entry<2, recomp_unit_0001_entry, 1>(rt, ctx, entry_index, view);
}
inline void recomp_unit_0002(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory::AotFastView view = rt.memory().aot_fast_view();
    recomp_unit_0002_entry(rt, ctx, 0, view);
}
inline void register_recomp_unit_2(Runtime& rt) {
    register_translated_unit(rt, 2, main_module_unit_base(2), kUnitSize, 10, recomp_unit_0002,
                             recomp_unit_0002_entry, "recomp_unit_recomp_unit_0002");
}

// ---- Units 65 and 66: the import stub area ---------------------------------

// Every stub is JR ra with a NOP in its delay slot; the code of all stub
// slots is the same, so the slot's parity picks it.
template <u32 Unit, u32 Words, u32 FirstStubSlot>
void stub_area_unit_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index, GuestMemory::AotFastView&) {
    constexpr u32 kBase = main_module_unit_base(Unit);
    constexpr u32 kLength = Words * 4;
    static constexpr auto kTable = unit_dispatch_table<Words>();

    u32 next = ctx.pc;
    u32 jumps = 0;
    u32 k = entry_index;
    for (;;) {
        if (k == 0) {
            k = unit_entry_index_at(next, kBase, kLength, kTable.data());
        }
        if (k - 1 >= Words) {
            break;
        }
        u32 slot = k - 1;
        if (slot < FirstStubSlot) {
            slot = FirstStubSlot;  // NOPs up to the first stub
        } else if ((slot - FirstStubSlot) % 2 == 1) {
            // A stub's NOP runs into the next stub's JR ra, or off the unit.
            if (slot == Words - 1) {
                ctx.pc = kBase + kLength;
                return;
            }
            ++slot;
        }
        const u32 target = ctx.gpr[31];  // jr ra; delay slot: nop
        if (++jumps < kMaxRegisterJumps) {
            next = target;
            k = 0;
            continue;
        }
        ctx.pc = target;
        return;
    }
    if (jumps != 0) {
        ctx.pc = next;
        return;
    }
    report_invalid_unit_entry(rt, ctx);
}

inline void recomp_unit_0065_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index,
                                   GuestMemory::AotFastView& view) {
    stub_area_unit_entry<65, kUnitWords, (0x0890B8E0 - main_module_unit_base(65)) / 4>(rt, ctx, entry_index, view);
}
inline void recomp_unit_0065(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory::AotFastView view = rt.memory().aot_fast_view();
    recomp_unit_0065_entry(rt, ctx, 0, view);
}
inline void register_recomp_unit_65(Runtime& rt) {
    register_translated_unit(rt, 65, main_module_unit_base(65), kUnitSize, kUnitWords, recomp_unit_0065,
                             recomp_unit_0065_entry, "recomp_unit_recomp_unit_0065");
}

inline void recomp_unit_0066_entry(Runtime& rt, AllegrexContext& ctx, u16 entry_index,
                                   GuestMemory::AotFastView& view) {
    stub_area_unit_entry<66, 124, 0>(rt, ctx, entry_index, view);
}
inline void recomp_unit_0066(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory::AotFastView view = rt.memory().aot_fast_view();
    recomp_unit_0066_entry(rt, ctx, 0, view);
}
inline void register_recomp_unit_66(Runtime& rt) {
    // The unit size is 0x4000 here too, although the unit's code is shorter.
    register_translated_unit(rt, 66, main_module_unit_base(66), kUnitSize, 124, recomp_unit_0066,
                             recomp_unit_0066_entry, "recomp_unit_recomp_unit_0066");
}

// The hand-written units, as the generated list would hold them.
inline constexpr UnitRegistration kHandUnits[] = {
    register_recomp_unit_0, register_recomp_unit_1, register_recomp_unit_2,
    register_recomp_unit_65, register_recomp_unit_66,
};

}  // namespace kestle
