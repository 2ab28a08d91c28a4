#pragma once

// A runtime and an overlay folder of its own for each test case (every case
// runs in a process of its own, so the process-wide overlay state starts
// empty), the fixture libraries to fill the folder with, and guest code
// reached by dispatching the way the game's code is.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/overlays/overlay_libraries.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries_private.h"
#include "runtime/runtime.h"
#include "tests/profiles/zorvik/hle/overlays/fixtures/fixture_image.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {

namespace fs = std::filesystem;
using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using namespace overlay_fixture;

inline constexpr u32 ram_size = 32u * 1024 * 1024;
// Where guest calls made by the tests return to: a host function that stops the run.
inline constexpr u32 return_address = 0x08A00000;
inline constexpr u32 v0 = 2, v1 = 3, a0 = 4, t0 = 8, sp = 29, ra = 31;

// A fixture library built beside the test, by its target name.
inline fs::path fixture_library(const std::string& target) {
    return fs::path(FIXTURE_LIBRARY_DIR) / (target + ".so");
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline void stop_on_return(Runtime& rt, AllegrexContext&) { rt.stop("returned"); }

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.path();
        ::setenv("ZORVIK_OVERLAY_DIR", folder.c_str(), 1);
        ::unsetenv("ZORVIK_DUMP_OVERLAYS");
        runtime.register_function(return_address, &stop_on_return, "test_return");
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Copies a fixture library into the overlay folder under file_name.
    void add_library(const std::string& target, const std::string& file_name) {
        fs::copy_file(fixture_library(target), folder / file_name);
        accept_as(fs::path(file_name).stem().string(), fixture_library(target));
    }

    // Makes the loader accept the file name stem for the library at path, as
    // the table accepts the game's own libraries: the row is the record the
    // library gives of itself, or only the name for a file that has none.
    static void accept_as(const std::string& stem, const fs::path& path) {
        OverlayLibraryRow row{stem, "", 0, 0, 0};
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (const auto info = reinterpret_cast<OverlayInfoExport>(::dlsym(handle, "zorvik_overlay_info"))) {
                const OverlayInfo* record = info();
                row = {stem, record->module_name, record->guest_base, record->image_size, record->code_size};
            }
        }
        overlay_library_table().push_back(row);
    }

    // What the game does when it loads a module into slot 0.
    void place(const Image& bytes) { runtime.memory().copy_in(slot0, bytes); }

    // Dispatches from pc as a guest call that returns to return_address.
    void call(u32 pc) {
        runtime.cpu().gpr[ra] = return_address;
        runtime.run(pc, 1000);
    }

    vosk::testing::TempFolder temp;
    fs::path folder;
    Runtime runtime{ram_size};
};

}  // namespace zorvik::testing
