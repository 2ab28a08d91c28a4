#pragma once

// What the game feature tests share: a guest machine with fake translated
// units at the hooked addresses, a data folder of their own, and guest calls.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/runtime.h"

namespace zorvik::game::hook_testing {

// The data folder (settings.ini, loadouts.txt) of the test process; set
// before the settings record is first loaded.
inline const std::filesystem::path& test_data_folder() {
    // Never destroyed, so the removal at exit can still read it.
    static const std::filesystem::path* folder = [] {
        auto* p = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("vosk-game-features-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*p);
        ::setenv("ZORVIK_DATA_DIR", p->c_str(), 1);
        return p;
    }();
    static const bool removal = [] {
        return std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        }) == 0;
    }();
    (void)removal;
    return *folder;
}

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
