// A mod folder whose mod.ini is arbitrary text: reading it never throws and
// never names a file outside the folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "profiles/zorvik/mods/mod_folder_format.h"
#include "tests/fuzz/fuzz_input.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = [] {
        const fs::path p = vosk::fuzz::scratch_folder() / "mod";
        fs::create_directories(p / "sub");
        std::ofstream(p / "a.bin") << "a";
        std::ofstream(p / "sub" / "B.bin") << "b";
        return p;
    }();
    {
        std::ofstream ini(folder / "mod.ini", std::ios::binary | std::ios::trunc);
        ini.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto mod = zorvik::mods::vrel::ModFolderFormat(0x4000).read(folder);
    if (mod) {
        for (const auto& change : mod->changes) {
            if (change.file.string().rfind(folder.string(), 0) != 0) std::abort();
        }
    }
    return 0;
}
