/*
 * Opens a texture pack folder and maps names to files inside it. `parse` reads textures.ini, then
 * the file its [games] section names for this game, then adds images in the folder named by their
 * hash, and fails when no entry results. `resolve` looks a name up in an index of the folder tree
 * built on first use, while `image_path` joins the name to the folder directly; both answer with
 * an empty path when they have no file inside the pack to offer. `inspect` runs the same `parse`
 * to summarize a pack.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"

#include <algorithm>
#include <sstream>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"

namespace zorvik::gpu {
namespace fs = std::filesystem;
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "<24 hex digits>", or that with '_' and one or two more characters.
bool is_hash_name(const std::string& stem) {
    // The size test comes first, so `stem[24]` and the range below stay within the string.
    if (stem.size() != 24 && !((stem.size() == 26 || stem.size() == 27) && stem[24] == '_')) return false;
    return std::all_of(stem.begin(), stem.begin() + 24, is_hex);
}

// Values of this game's [games] entry that name nothing more to read.
bool names_no_file(const std::string& value) {
    return value.empty() || value == "true" || value == "textures.ini";
}

// The [games] pass: records every id and reads the file named for `game_id`.
bool read_games(TexturePack& pack, const fs::path& ini, const std::string& game_id, std::string& error) {
    const auto text = read_texture_pack_ini(ini, error);
    if (!text) return false;
    std::istringstream in(*text);
    bool ok = true;
    for_each_texture_pack_game(in, [&](const std::string& key, const std::string& value) {
        pack.games.push_back(key);
        // Ids of other games are only recorded; the file is read for an exact match.
        if (key != game_id || names_no_file(value)) return true;
        std::string name = value;
        // Done before the checks, so that "..\x.ini" is judged as "../x.ini".
        std::replace(name.begin(), name.end(), '\\', '/');
        const fs::path file = pack.folder / fs::path(name);
        if (!texture_pack_name_inside(name) || !texture_pack_contains(pack.folder, file)) {
            error = "textures.ini: [games] names a file outside the pack: " + value;
            ok = false;
        } else {
            ok = pack.load_ini(file, true, error);
        }
        return ok;
    });
    return ok;
}

}  // namespace

// Both paths are resolved through links and ".." first, and the target need not exist. Comparing
// path components keeps siblings out: for folder /packs/a, /packs/ab/x.png becomes "../ab/x.png"
// and is refused, though its text starts with the folder's. The folder itself gives "." and counts
// as inside.
bool texture_pack_contains(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec || base.empty()) return false;
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec || target.empty()) return false;
    const fs::path relative = target.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

std::unique_ptr<TexturePack> TexturePack::parse(const fs::path& folder, const std::string& game_id,
                                                std::string& error) {
    auto pack = std::make_unique<TexturePack>();
    pack->folder = folder;
    std::error_code ec;
    // The overload with `ec` does not throw: a folder whose status cannot be read is reported like
    // a missing one.
    if (!fs::is_directory(folder, ec)) {
        error = "no texture pack folder at " + texture_pack_path_text(folder);
        return nullptr;
    }
    const fs::path ini = folder / "textures.ini";
    const bool has_ini = fs::exists(ini, ec);
    // A zip matters only without a textures.ini; beside one it is ignored.
    if (!has_ini && fs::exists(folder / "textures.zip", ec)) {
        error = "zipped packs (textures.zip) are not supported; unpack it into " + texture_pack_path_text(folder);
        return nullptr;
    }
    if (has_ini) {
        if (!pack->load_ini(ini, false, error)) return nullptr;
        if (!read_games(*pack, ini, game_id, error)) return nullptr;
    }
    // Runs after the ini files, so a key they have already entered keeps its name.
    pack->scan_hash_named_files();
    if (pack->hashes.empty()) {
        error = "no textures.ini and no hash-named images in " + texture_pack_path_text(folder);
        return nullptr;
    }
    return pack;
}

void TexturePack::scan_hash_named_files() {
    // Only the top level is listed. This constructor throws when the folder cannot be read, which
    // `inspect` catches.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = ascii_lower(entry.path().extension().native());
        if (extension != ".png" && extension != ".ktx2") continue;
        const std::string stem = entry.path().stem().native();
        if (!is_hash_name(stem)) continue;
        TexturePackKey key;
        int level = 0;
        // Names that parse to a mip level other than 0 get no entry of their own.
        if (!parse_texture_pack_key(stem, key, level) || level != 0) continue;
        // Does not overwrite: of two images with the same key, the first one listed stays.
        hashes.try_emplace(key, entry.path().filename().native());
    }
}

fs::path TexturePack::resolve(const std::string& name) {
    if (!file_index_built) {
        // Set before the walk, so a failed walk is not repeated and files added later are not
        // seen.
        file_index_built = true;
        std::error_code ec;
        const fs::path base = fs::canonical(folder, ec);
        fs::recursive_directory_iterator it(folder, ec);
        // An error while walking ends the loop but keeps what was indexed so far.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code file_ec;
            // Trouble with a single file goes to its own error code, so that file is skipped and
            // the walk goes on.
            if (!it->is_regular_file(file_ec)) continue;
            const fs::path file = fs::canonical(it->path(), file_ec);
            std::string relative;
            if (!file_ec && !base.empty()) relative = file.lexically_relative(base).native();
            // A link that leads out of the pack is not part of it.
            if (relative.empty() || relative == ".." || relative.starts_with("../")) continue;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            // Keys are lowercase with forward slashes, so "Tex/A.PNG" is found as "tex/a.png".
            // When two files differ only in case, the first one met wins.
            file_index.try_emplace(ascii_lower(relative), it->path());
        }
    }
    const auto found = file_index.find(ascii_lower(name));
    return found != file_index.end() ? found->second : fs::path();
}

fs::path TexturePack::image_path(const std::string& name) const {
    // An absolute `name` replaces `folder` in this join, so the containment test has to look at
    // the joined path. Case is kept as given, and the file may not exist.
    const fs::path path = folder / fs::path(name);
    return texture_pack_contains(folder, path) ? path : fs::path();
}

bool TexturePack::inspect(const fs::path& folder, const std::string& game_id, TexturePackInfo& info,
                          std::string& error) {
    info = TexturePackInfo{};
    try {
        const std::unique_ptr<TexturePack> pack = parse(folder, game_id, error);
        if (!pack) return false;
        info.options = pack->options;
        // Counts keys, including those with an empty name, so it can differ from the number of
        // images.
        info.entries = pack->hashes.size();
        info.games = pack->games;
        for (const auto& [key, name] : pack->hashes) {
            if (!name.empty()) info.images.push_back(name);
        }
        std::sort(info.images.begin(), info.images.end());
        // Several keys may share one image; `unique` drops only neighbours, hence the sort before
        // it.
        info.images.erase(std::unique(info.images.begin(), info.images.end()), info.images.end());
        return true;
    } catch (const fs::filesystem_error& e) {
        // The check runs this on a worker thread; a folder that cannot be
        // listed is a message there, not an escaping exception.
        error = "cannot read " + texture_pack_path_text(folder) + ": " + e.code().message();
        return false;
    }
}

}  // namespace zorvik::gpu
