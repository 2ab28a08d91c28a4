#pragma once

// Where the game's texture pack lives, whether a folder the user chose holds
// a pack for the game, and what a pack folder holds. Read-only: nothing here
// creates, changes or removes a file, and nothing throws for file-system
// trouble.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_key.h"

namespace zorvik::gpu {

struct TexturePackCheck {
    std::filesystem::path folder;  // the folder the user chose
    std::filesystem::path root;    // the folder holding textures.ini (or textures.zip)
    std::string found_how;
    std::string pack_id;  // the disc id root's name spells, when it differs from the game's
    std::string message;  // why the pack cannot be installed; empty when it can
    TexturePackHash hash = TexturePackHash::xxh64;
    bool ignore_address = false;
    u64 textures = 0;  // keys under [hashes]
    u64 images = 0;    // files with an image extension
    u64 files = 0;
    u64 bytes = 0;
    u64 missing = 0;  // distinct [hashes] names the pack lacks
    std::vector<std::string> missing_examples;

    bool found() const { return !root.empty(); }
    bool ok() const { return found() && message.empty(); }
};

struct TexturePackFile {
    std::filesystem::path source;
    std::string relative;  // below the pack folder, '/' between the parts
    u64 size = ~u64{0};    // all bits set when the size cannot be read
};

struct TexturePackLocation {
    enum class Source : u8 { default_folder = 0, setting = 1, environment = 2 };

    std::filesystem::path folder;
    Source source = Source::default_folder;
};

struct InstalledTexturePack {
    bool exists = false;
    u64 textures = 0;
    u64 files = 0;
    u64 bytes = 0;
    std::string error;  // why textures.ini cannot be used
};

// ZORVIK_TEXTURE_PACK naming a folder, else `setting` (video.texture_pack_folder),
// else <textures root>/<disc id>. Whether the folder exists is not tested.
TexturePackLocation texture_pack_location(const std::filesystem::path& textures_root, const std::string& disc_id,
                                          const std::string& setting);

TexturePackCheck check_texture_pack(const std::filesystem::path& folder, const std::string& disc_id);

InstalledTexturePack summarize_texture_pack(const std::filesystem::path& folder, const std::string& disc_id);

// Bytes free to this user on the volume of `folder`, or of its nearest
// existing parent when the folder does not exist yet; none when unknown.
std::optional<u64> texture_pack_free_space(const std::filesystem::path& folder);

// The regular files of a pack, sorted by `relative`. Dot-folders (staging and
// backups), thumbs.db and desktop.ini are left out, and so are symbolic links:
// a pack's content is what lies in it, never what a link reaches. A walk that
// stops on an error keeps what it found and says why in `error`.
std::vector<TexturePackFile> list_texture_pack_files(const std::filesystem::path& folder, std::string& error);

// Steps of the check, public for the page and for tests.
std::filesystem::path find_texture_pack_root(const std::filesystem::path& folder, const std::string& disc_id,
                                             std::string& found_how, std::string& pack_id);
std::filesystem::path find_child_folder(const std::filesystem::path& folder, const std::string& name);
bool has_texture_pack_file(const std::filesystem::path& folder);
bool games_include(const std::vector<std::string>& games, const std::string& disc_id);
bool looks_like_disc_id(const std::string& text);
std::string describe_texture_pack_error(const std::string& error);
bool is_skipped_pack_entry(const std::string& name);
bool is_texture_image(const std::filesystem::path& path);

}  // namespace zorvik::gpu
