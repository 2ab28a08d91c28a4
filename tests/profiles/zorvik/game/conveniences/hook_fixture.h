#pragma once

// What the game feature tests share: a guest machine with fake translated
// units at the hooked addresses, a data folder of their own, and guest calls.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "profiles/zorvik/settings/life_cycle.h"
#include "tests/support/temp_folder.h"
#include "runtime/runtime.h"

namespace zorvik::game::hook_testing {

// The data folder (settings.ini, loadouts.txt) of the test process; set
// before the settings record is first loaded.
inline const std::filesystem::path& test_data_folder() {
    // Removed at exit; the data folder is resolved once per process.
    static vosk::testing::TempFolder* folder = [] {
        auto* f = new vosk::testing::TempFolder("vosk-game-features");
        ::setenv("ZORVIK_DATA_DIR", f->path().c_str(), 1);
        std::atexit([] { delete folder; });
        return f;
    }();
    return folder->path();
}

inline void write_flag(const std::filesystem::path& file) { vosk::testing::write_test_file(file, "1"); }

inline settings::Settings& live_settings() {
    (void)test_data_folder();
    return settings::current();
}

// Counts the calls that reach "the game's own code" at any address.
inline int& unit_calls() {
    static int calls = 0;
    return calls;
}
inline void fake_unit(kestle::Runtime&, kestle::AllegrexContext& ctx) {
    ++unit_calls();
    ctx.set_gpr(2, 0x600D);
}

// Runs whatever is registered at `address` as a guest call from `ra`.
inline void call_at(kestle::Runtime& runtime, kestle::AllegrexContext& ctx, std::uint32_t address,
                    std::uint32_t ra) {
    ctx.pc = address;
    ctx.gpr[31] = ra;
    runtime.function_at(address)(runtime, ctx);
}

}  // namespace zorvik::game::hook_testing
