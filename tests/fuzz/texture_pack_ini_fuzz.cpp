// Fuzzes the textures.ini readers: the pack's own reading of one file (strict
// and lenient), the [games] list, and the key text form on every line.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool lenient : {false, true}) {
        zorvik::gpu::TexturePack pack;
        std::istringstream in(text);
        std::string error;
        if (!pack.load_ini(in, "textures.ini", lenient, error) && error.empty()) __builtin_trap();
        for (const auto& [key, name] : pack.hashes) {
            // Every stored name stays inside the pack.
            if (!zorvik::gpu::texture_pack_name_inside(name)) __builtin_trap();
        }
    }
    std::istringstream games(text);
    (void)zorvik::gpu::read_texture_pack_games(games);

    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        zorvik::gpu::TexturePackKey key;
        int level = 0;
        if (zorvik::gpu::parse_texture_pack_key(line, key, level) && line.size() >= 24 && level == 0 &&
            line.substr(0, 24).find_first_not_of("0123456789abcdef") == std::string_view::npos) {
            // A lower-case 24-digit text reads back to itself.
            if (zorvik::gpu::format_texture_pack_key(key) != line.substr(0, 24)) __builtin_trap();
        }
        (void)zorvik::gpu::split_ini_list(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
