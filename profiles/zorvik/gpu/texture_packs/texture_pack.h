#pragma once

// A texture pack folder read into its options, key tables and game list.
// The description members are written only while `parse` runs and are
// read-only afterwards, apart from the file index that `resolve` builds once
// under `file_index_mutex`.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_key.h"
#include "profiles/zorvik/gpu/texture_packs/texture_replacement.h"

namespace zorvik::gpu {

// What `TexturePack::inspect` reports of a folder without keeping the pack.
struct TexturePackInfo {
    TexturePackOptions options;
    u64 entries = 0;                  // [hashes] keys, hash-named images and empty names included
    std::vector<std::string> images;  // non-empty [hashes] names, sorted by byte value, no repeats
    std::vector<std::string> games;
};

// Decoded bytes the loaders may hold before they wait for the GPU side.
inline constexpr u64 texture_pack_pending_cap = 0x10000000;

class TexturePack {
public:
    using KeyHash = TexturePackKeyHash;
    template <class Value>
    using KeyTable = std::unordered_map<TexturePackKey, Value, KeyHash>;

    TexturePack() = default;
    // Stops and joins the loaders; a loader in a decode finishes it first.
    ~TexturePack();
    TexturePack(const TexturePack&) = delete;
    TexturePack& operator=(const TexturePack&) = delete;

    // Reads a pack folder for `game_id`; null with `error` set when the
    // folder is unusable. A failing listing of the folder itself throws the
    // file-system error. Starts no thread.
    static std::unique_ptr<TexturePack> parse(const std::filesystem::path& folder, const std::string& game_id,
                                              std::string& error);

    // Opens a pack folder for `game_id` for use by the renderer and starts
    // its loaders (`loader_count` of them; 0: from the hardware); null with
    // `error` set when the pack cannot be used.
    static std::unique_ptr<TexturePack> open(const std::filesystem::path& folder, const std::string& game_id,
                                             std::string& error, unsigned loader_count = 0);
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
    // and 0 < rows < 512 only `rows` rows count for the key. Emulation thread.
    std::shared_ptr<Replacement> find(const kestle::GuestMemory& memory, const TextureState& texture, u16 rows);

    // Queues an idle replacement for a loader; any other state: nothing.
    void request(Replacement& r);
    // The GPU side took the pixels of a ready replacement: they are freed,
    // the state becomes consumed and waiting loaders may go on.
    void consumed(Replacement& r);
    // A ready replacement that no draw wants any more: its pixels are freed
    // and it becomes idle again, so the loaders are not held back by it.
    void release(Replacement& r);
    // Decodes one queued replacement (a loader thread, no lock held).
    void decode(Replacement& r);
    // Decoded bytes not yet consumed, including those being decoded.
    u64 pending() const;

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
    std::unordered_map<std::string, std::shared_ptr<Replacement>> replacements;  // by image name; emulation thread
    std::unordered_map<std::string, std::filesystem::path> file_index;  // lower-case relative path -> file
    bool file_index_built = false;
    std::mutex file_index_mutex;
    mutable std::mutex queue_mutex;        // guards queue, stopping, pending_bytes
    std::condition_variable work_ready;    // a request was queued, or stop
    std::condition_variable space_ready;   // pending_bytes went down, or stop
    std::deque<Replacement*> queue;        // owned by `replacements`
    std::vector<std::thread> loaders;
    bool stopping = false;
    u64 pending_bytes = 0;
    bool stall_reported = false;           // under queue_mutex
    u64 pending_limit = texture_pack_pending_cap;  // under queue_mutex; tests lower it

private:
    void loader_main();
    // Waits until `bytes` more fit under the cap (or nothing is pending);
    // false when the pack stops first. Called with `lock` held.
    bool reserve(std::unique_lock<std::mutex>& lock, u64 bytes);
};

// Loaders per pack for a hardware thread count (0: unknown).
unsigned texture_pack_loader_count(unsigned hardware_threads);

// ZORVIK_TRACE_TEXTURE_PACK set, not empty and not "0"; read once.
bool texture_pack_trace();

// True when `path`, links resolved, lies inside `folder` (or is it).
bool texture_pack_contains(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace zorvik::gpu
