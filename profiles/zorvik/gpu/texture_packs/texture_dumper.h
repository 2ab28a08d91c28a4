// Writes every game texture it is offered into a folder, once each, as a PNG
// named by its pack key, so that the folder is itself a texture pack. Keys
// are computed and pixels copied on the caller's thread; PNG encoding and
// file writes happen on the dumper's writer thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_key.h"

namespace zorvik::gpu {

// The textures.ini of a dump folder: the options its keys are computed with.
std::string texture_dump_header(const TexturePackOptions& options);

// Default options of a dump without a pack: address-free keys.
const TexturePackOptions& texture_dump_default_options();

class TextureDumper {
public:
    struct Job {
        std::filesystem::path path;
        u32 width = 0;
        u32 height = 0;
        std::vector<u32> pixels;  // RGBA bytes in memory order, rows top to bottom
    };

    // Creates the folder, writes the header for `options` when the folder has
    // no textures.ini, and starts the writer.
    explicit TextureDumper(std::filesystem::path folder,
                           const TexturePackOptions& options = texture_dump_default_options());
    // Returns once every queued job is written.
    ~TextureDumper();
    TextureDumper(const TextureDumper&) = delete;
    TextureDumper& operator=(const TextureDumper&) = delete;

    // Offers one decoded texture (`pixels` rows are the texture's width
    // long). Keys computed with options other than the header's are not
    // dumped: the folder could not find them as a pack.
    void dump(const kestle::GuestMemory& memory, const TextureState& texture, u16 height_hint,
              const TexturePackOptions& options, const u32* pixels);

    // Jobs waiting beyond which textures are dropped for this run.
    static constexpr std::size_t queue_limit = 256;

private:
    void writer_main();

    std::filesystem::path folder;
    TexturePackOptions header_options;
    std::mutex dumper_mutex;  // guards jobs, dumped, stopping
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::unordered_map<std::string, bool> dumped;
    bool stopping = false;
    std::thread writer;
};

}  // namespace zorvik::gpu
