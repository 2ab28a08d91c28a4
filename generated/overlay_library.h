#pragma once

// The interface between the program and an overlay library: the info
// record the library's zorvik_overlay_info export returns, and the types of
// its two exports. The record is read by the program from a separately
// built library, so its layout is fixed.

#include <cstddef>

#include "runtime/types.h"

namespace kestle {
class Runtime;
}

namespace zorvik {

inline constexpr kestle::u32 kOverlayInterfaceVersion = 1;

struct OverlayInfo {
    kestle::u32 version;
    // Where the game places the module; its 64-byte header starts here.
    kestle::u32 guest_base;
    kestle::u32 image_size;
    // Bytes of translated code after the header.
    kestle::u32 code_size;
    // 64-bit FNV-1a of the guest bytes [guest_base, guest_base + 0x40 + code_size).
    kestle::u64 code_hash;
    const char* module_name;
};

static_assert(sizeof(OverlayInfo) == 32);
static_assert(offsetof(OverlayInfo, guest_base) == 4);
static_assert(offsetof(OverlayInfo, image_size) == 8);
static_assert(offsetof(OverlayInfo, code_size) == 12);
static_assert(offsetof(OverlayInfo, code_hash) == 16);
static_assert(offsetof(OverlayInfo, module_name) == 24);

// extern "C" const OverlayInfo* zorvik_overlay_info();
using OverlayInfoExport = const OverlayInfo* (*)();
// extern "C" void zorvik_register_overlay(kestle::Runtime*);
using RegisterOverlayExport = void (*)(kestle::Runtime*);

}  // namespace zorvik
