#pragma once

// The synthetic "cont_task" module (fixtures/cont_task.S) and the library
// the overlay template made of it: its bytes, the addresses the tests reach,
// and a runtime with the module placed as the game's loader places it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generated/overlay_library.h"
#include "runtime/runtime.h"

namespace overlays_testing {

using kestle::u32;
using kestle::u64;
using kestle::u8;

inline constexpr u32 base = 0x09A5A580;
inline constexpr u32 code_start = base + 0x40;
inline constexpr u32 code_words = 519;
inline constexpr u32 last_word = code_start + (code_words - 1) * 4;  // 0x09A5ADD8
inline constexpr u32 code_end = code_start + code_words * 4;         // 0x09A5ADDC
inline constexpr u32 spin = code_start + 0x6C;
inline constexpr u32 counter = code_end;
inline constexpr u32 guest_exit = 0x08800000;
inline constexpr u32 t0 = 8, v0 = 2, ra = 31;

inline std::vector<u8> module_image() {
    std::ifstream in(CONT_TASK_IMAGE, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void stop_at_exit(kestle::Runtime& rt, kestle::AllegrexContext&) { rt.stop("guest exited"); }

// The module in guest memory and the main module's exit it calls at the end.
inline void place_module(kestle::Runtime& rt, const std::vector<u8>& image) {
    rt.memory().copy_in(base, image);
    rt.register_function(guest_exit, &stop_at_exit, "guest_exit");
}

// The library, loaded once per test process as the program loads it.
struct Library {
    zorvik::OverlayInfoExport info = nullptr;
    zorvik::RegisterOverlayExport register_overlay = nullptr;
};

inline Library load_library() {
    Library library;
    void* handle = ::dlopen(ARDWICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    if (handle != nullptr) {
        library.info = reinterpret_cast<zorvik::OverlayInfoExport>(::dlsym(handle, "zorvik_overlay_info"));
        library.register_overlay =
            reinterpret_cast<zorvik::RegisterOverlayExport>(::dlsym(handle, "zorvik_register_overlay"));
    }
    return library;
}

}  // namespace overlays_testing
