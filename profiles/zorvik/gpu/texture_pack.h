#pragma once

// A texture pack folder read into its options, key tables and game list.
// The description members are written only while `parse` runs and are
// read-only afterwards, apart from the file index that `resolve` builds once
// under `file_index_mutex`.

#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "profiles/zorvik/gpu/texture_pack_key.h"
#include "profiles/zorvik/gpu/texture_replacement.h"

namespace zorvik::gpu {

// [filtering] choice of one replacement; `automatic` leaves the renderer's
// sharp or smooth choice.
enum class ReplacementFilter : u8 { automatic = 0, nearest = 1, linear = 2 };

// What `TexturePack::inspect` reports of a folder without keeping the pack.
struct TexturePackInfo {
    TexturePackOptions options;
    u64 entries = 0;                  // [hashes] keys, hash-named images and empty names included
    std::vector<std::string> images;  // non-empty [hashes] names, sorted by byte value, no repeats
    std::vector<std::string> games;
};

class TexturePack {
public:
    using KeyHash = TexturePackKeyHash;
    template <class Value>
    using KeyTable = std::unordered_map<TexturePackKey, Value, KeyHash>;

    TexturePack() = default;
    TexturePack(const TexturePack&) = delete;
    TexturePack& operator=(const TexturePack&) = delete;

    // Reads a pack folder for `game_id`; null with `error` set when the
    // folder is unusable. A failing listing of the folder itself throws the
    // file-system error. Starts no thread.
    static std::unique_ptr<TexturePack> parse(const std::filesystem::path& folder, const std::string& game_id,
                                              std::string& error);

    // Opens a pack folder for `game_id` for use by the renderer; null with
    // `error` set when the pack cannot be used.
    static std::unique_ptr<TexturePack> open(const std::filesystem::path& folder, const std::string& game_id,
                                             std::string& error);
    // The number of entries the pack lists.
    std::size_t entry_count() const;

    // Parses and summarises a folder; the pack is gone before it returns.
    // Never throws for file-system trouble: that becomes `error`.
    static bool inspect(const std::filesystem::path& folder, const std::string& game_id, TexturePackInfo& info,
                        std::string& error);

    // Reads one file in textures.ini format into this pack; `lenient` for a
    // file named under [games] (it need not name the hash). Line problems are
    // warned about on standard error and skipped.
    bool load_ini(const std::filesystem::path& file, bool lenient, std::string& error);
    // The same over text already open; `file_name` is what warnings show.
    bool load_ini(std::istream& in, const std::string& file_name, bool lenient, std::string& error);

    // Adds the images named by their key directly in the folder, unless
    // textures.ini already has the key.
    void scan_hash_named_files();

    // The file whose path below the folder equals `name` ('/' separators)
    // without regard to ASCII case; empty when none. Files that lead out of
    // the pack are never found. The caller holds `file_index_mutex`.
    std::filesystem::path resolve(const std::string& name);

    // `folder` joined with an image name, when the result, links resolved,
    // still lies inside the pack; empty otherwise. Names from [hashes] are
    // opened only through this.
    std::filesystem::path image_path(const std::string& name) const;

    // The pack's replacement for a texture, or null; for a 512-row texture
    // and 0 < rows < 512 only `rows` rows count for the key.
    std::shared_ptr<Replacement> find(const kestle::GuestMemory& memory, const TextureState& texture,
                                      u16 rows) const;

    // The entry of a key table that a computed key matches (partial keys in
    // the format's order, honouring `ignore_address`); null when none.
    template <class Value>
    const Value* lookup(const KeyTable<Value>& table, TexturePackKey key) const {
        return lookup_texture_pack_key(table, key, options.ignore_address);
    }

    std::filesystem::path folder;
    TexturePackOptions options;
    std::vector<std::string> games;
    KeyTable<std::string> hashes;  // '/' separators, case as written; empty: the game's texture stays
    KeyTable<ReplacementFilter> filters;
    std::unordered_map<std::string, std::filesystem::path> file_index;  // lower-case relative path -> file
    bool file_index_built = false;
    std::mutex file_index_mutex;
};

// True when `path`, links resolved, lies inside `folder` (or is it).
bool texture_pack_contains(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace zorvik::gpu
