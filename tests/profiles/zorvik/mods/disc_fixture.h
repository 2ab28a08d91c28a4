#pragma once

// A disc image holding PSP_GAME/USRDIR/DATA.BIN, made with xorriso in the
// test's own folder, and the process's data folder for the mods layer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/iso_image.h"
#include "tests/support/temp_folder.h"

namespace vosk::testing {

inline std::unique_ptr<zorvik::IsoImage> make_disc(const TempFolder& root, const std::vector<std::uint8_t>& data_bin) {
    const std::filesystem::path tree = root / "disc";
    std::filesystem::create_directories(tree / "PSP_GAME" / "USRDIR");
    write_test_file(tree / "PSP_GAME" / "USRDIR" / "DATA.BIN", std::string(data_bin.begin(), data_bin.end()));
    write_test_file(tree / "PSP_GAME" / "PARAM.SFO", "sfo");
    const std::filesystem::path iso = root / "disc.iso";
    const std::string command = "xorriso -as mkisofs -quiet -iso-level 2 -V VOSK_TEST -o '" + iso.string() + "' '" +
                                tree.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("xorriso failed");
    return std::make_unique<zorvik::IsoImage>(iso);
}

// The data folder is fixed for the process once asked for; every test of
// the process shares this one and clears what it leaves there.
inline const std::filesystem::path& process_data_folder() {
    static TempFolder folder("vosk-mods-data");
    static const bool set = [] {
        setenv("ZORVIK_DATA_DIR", folder.path().c_str(), 1);
        return true;
    }();
    (void)set;
    return folder.path();
}

}  // namespace vosk::testing
