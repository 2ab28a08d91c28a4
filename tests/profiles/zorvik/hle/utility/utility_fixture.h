/*
 * Binds the utility functions to a runtime whose storage lies in a temporary folder, then lets
 * tests act as the game would: write words and strings into guest memory, invoke a function by its
 * short name and read the results back. The helpers share the runtime inherited from the base
 * fixture, so they work only after SetUp has run.
 */
#pragma once

// The utility module bound on a kernel with the game's NIDs, a fresh memory
// stick and data folder per test, and helpers that lay out guest blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/utility/utility_module.h"
#include "profiles/zorvik/install/data_directory.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {

class UtilityTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        // The override comes before the registration, so that nothing bound there can pick up the
        // real data folder.
        install::set_data_directory_override(data.path());
        HleRegistrar registrar(runtime);
        register_utility(registrar, stick());
    }

    std::filesystem::path stick() const { return data.path() / "ms0"; }

    // Takes the name without its prefix: "OskUpdate" invokes sceUtilityOskUpdate with a0_value as
    // its one argument.
    u32 call(std::string_view function, u32 a0_value = 0) {
        return invoke("sceUtility", "sceUtility" + std::string(function), {a0_value});
    }

    u32 word(u32 address) { return runtime.memory().load32(address); }
    void set_word(u32 address, u32 value) { runtime.memory().store32(address, value); }
    std::string text(u32 address, u32 most = 1024) { return runtime.memory().read_c_string(address, most); }
    void put_bytes(u32 address, const std::vector<std::uint8_t>& bytes) { runtime.memory().copy_in(address, bytes); }
    std::vector<std::uint8_t> bytes(u32 address, u32 size) {
        std::vector<std::uint8_t> out(size);
        runtime.memory().copy_out(address, out);
        return out;
    }
    void fill(u32 address, u32 size, std::uint8_t value) {
        for (u32 i = 0; i < size; ++i) runtime.memory().store8(address + i, value);
    }

    // As a member the folder exists before SetUp asks for its path.
    vosk::testing::TempFolder data{"vosk-dialogs"};
};

// Yields 3, 16, 29 and so on, wrapping at 256. As 13 is odd, the values repeat only after 256
// bytes, so shifted data is noticed.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 3) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 13);
    return out;
}

}  // namespace zorvik::testing
