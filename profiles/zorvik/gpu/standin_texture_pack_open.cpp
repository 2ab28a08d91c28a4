// Stand-in until the real one lands.
#include <filesystem>

#include "profiles/zorvik/gpu/texture_pack.h"

namespace zorvik::gpu {

// Turns a filesystem error thrown by parse into a null pack with the reason in error. Exceptions
// of other types still reach the caller.
std::unique_ptr<TexturePack> TexturePack::open(const std::filesystem::path& folder, const std::string& game_id,
                                               std::string& error) {
    try {
        return parse(folder, game_id, error);
    } catch (const std::filesystem::filesystem_error& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace zorvik::gpu
