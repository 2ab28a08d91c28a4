/*
 * Cuts a module's code into consecutive equal-sized units and finds the unit and slot a transfer
 * lands in; the lookup indexes the list by address, so it needs the list complete and in split
 * order.
 */
#include "tools/aotgen/unit_layout.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestle::aotgen {

std::vector<UnitSpan> split_into_units(const GuestModule& module) {
    std::vector<UnitSpan> units;
    for (u32 base = module.unit_origin; base < module.code_end; base += kUnitBytes) {
        UnitSpan unit;
        unit.index = static_cast<u32>(units.size());
        unit.base = base;
        // Summed in 64 bits so a unit near the top of the address space cannot wrap; 0x5000 bytes
        // of code give 4096, then 1024 words.
        unit.words = (std::min<u64>(u64{base} + kUnitBytes, module.code_end) - base) / 4;
        units.push_back(unit);
    }
    return units;
}

TransferTarget classify_target(const GuestModule& module, const std::vector<UnitSpan>& units, const UnitSpan& from,
                               u32 address) {
    TransferTarget target;
    target.address = address;
    if (module.kind == ModuleKind::executable && module.is_import_stub(address)) {
        target.kind = TargetKind::import_stub;
        return target;
    }
    if (!module.is_code_word(address)) {
        target.kind = TargetKind::outside;
        return target;
    }
    // An address 0x8010 past the origin is unit 2, slot 4.
    const UnitSpan& unit = units[(address - module.unit_origin) / kUnitBytes];
    target.kind = unit.index == from.index ? TargetKind::same_unit : TargetKind::other_unit;
    target.unit = unit.index;
    target.slot = unit.slot_of(address);
    return target;
}

std::string unit_number(u32 index) {
    char text[16];
    // Four digits is only the minimum width: 12345 prints all five.
    std::snprintf(text, sizeof text, "%04u", index);
    return text;
}

}  // namespace kestle::aotgen
