#pragma once

// How a module's code is cut into units of 0x4000 guest bytes, and where a
// fixed control transfer lands as seen from one unit.

#include <vector>

#include "runtime/types.h"
#include "tools/aotgen/guest_module.h"

namespace kestle::aotgen {

inline constexpr u32 kUnitBytes = 0x4000;
inline constexpr u32 kUnitWordCount = kUnitBytes / 4;

struct UnitSpan {
    u32 index = 0;
    u32 base = 0;
    u32 words = 0;  // translated words: 4096, or fewer in the last unit

    u32 end() const { return base + words * 4; }
    bool holds(u32 address) const { return address >= base && address < end() && (address & 3) == 0; }
    u32 slot_of(u32 address) const { return (address - base) / 4; }
};

std::vector<UnitSpan> split_into_units(const GuestModule& module);

enum class TargetKind {
    same_unit,    // a host jump inside the entry
    other_unit,   // another unit's code word
    import_stub,  // an import stub of the executable
    outside,      // anything else: overlay regions, data, other libraries
};

struct TransferTarget {
    TargetKind kind = TargetKind::outside;
    u32 address = 0;
    u32 unit = 0;  // same_unit and other_unit
    u32 slot = 0;
};

// Stubs come first: their words lie inside the executable's last units.
TransferTarget classify_target(const GuestModule& module, const std::vector<UnitSpan>& units, const UnitSpan& from,
                               u32 address);

// Four decimal digits with leading zeros.
std::string unit_number(u32 index);

}  // namespace kestle::aotgen
