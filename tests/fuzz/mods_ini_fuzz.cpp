// The INI reader and the mods.ini choices it feeds, from arbitrary text; the
// choices must survive a write and a read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profiles/zorvik/mods/ini_file.h"
#include "profiles/zorvik/mods/mod_folder_format.h"
#include "profiles/zorvik/mods/mod_library.h"

using namespace zorvik::mods;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const IniFile ini = IniFile::parse(text);
    for (const std::string& name : ini.sections()) {
        for (const auto& [key, value] : ini.entries(name)) {
            if (!ini.find(name, key)) std::abort();
        }
    }
    static const vrel::ModFolderFormat format;
    ModLibrary library(format);
    library.load_choices(ini);
    for (const auto& [id, choice] : library.choices()) {
        if (unescape_mod_id(escape_mod_id(id)) != id) std::abort();
    }
    return 0;
}
