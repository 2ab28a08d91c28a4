/*
 * Dumping runs in two halves joined by a queue under one mutex. `dump` computes the key, drops
 * repeats and queues a tightly packed copy of the pixels; `writer_main` takes one job at a time
 * and encodes and writes it with the mutex released, so a slow disk does not block the caller. The
 * constructor finishes the folder and its textures.ini before the writer starts, and the
 * destructor raises `stopping` and joins.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_dumper.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "platform/atomic_file.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;

const char* hash_name(TexturePackHash hash) {
    switch (hash) {
    case TexturePackHash::xxh32: return "xxh32";
    case TexturePackHash::quick: return "quick";
    // Shares the return below, which also gives a value outside the enum a valid name.
    case TexturePackHash::xxh64: break;
    }
    return "xxh64";
}

bool same_key_options(const TexturePackOptions& a, const TexturePackOptions& b) {
    return a.hash == b.hash && a.ignore_address == b.ignore_address && a.reduce_hash == b.reduce_hash &&
           a.reduce_hash_value == b.reduce_hash_value &&
           a.skip_last_dxt1_blocks_128x64 == b.skip_last_dxt1_blocks_128x64 &&
           a.skip_last_dxt1_blocks_128x128 == b.skip_last_dxt1_blocks_128x128 && a.hash_ranges == b.hash_ranges &&
           a.reduce_hash_ranges == b.reduce_hash_ranges;
}

// Any entry, or one whose status cannot be read, counts as present for the
// header and as absent for an image (an unreadable image is written anew).
bool entry_exists(const fs::path& path, bool unknown_counts) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as an entry.
    const fs::file_status status = fs::symlink_status(path, ec);
    // A missing file may set `ec` as well; only the other errors mean the status is unknown.
    if (ec && status.type() != fs::file_type::not_found) return unknown_counts;
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// Encoder callback: appends each piece to the string behind `context`, so it works for one call or
// several.
void append_png(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string texture_dump_header(const TexturePackOptions& options) {
    std::string text = "[options]\nversion = 1\nhash = ";
    text += hash_name(options.hash);
    text += "\nignoreAddress = ";
    text += options.ignore_address ? "true" : "false";
    text += "\n";
    if (options.reduce_hash) text += "reduceHash = true\n";
    if (options.skip_last_dxt1_blocks_128x64) {
        text += "skipLastDXT1Blocks128x64 = " + std::to_string(options.skip_last_dxt1_blocks_128x64) + "\n";
    }
    if (options.skip_last_dxt1_blocks_128x128) {
        text += "skipLastDXT1Blocks128x128 = " + std::to_string(options.skip_last_dxt1_blocks_128x128) + "\n";
    }
    text += "\n";
    if (!options.hash_ranges.empty()) {
        text += "[hashranges]\n";
        // The map is copied into key order so that the same options give the same text on each
        // run.
        const std::map<u64, std::pair<u32, u32>> sorted(options.hash_ranges.begin(), options.hash_ranges.end());
        for (const auto& [key, size] : sorted) {
            char line[96];
            // The key packs three numbers: 0x0880000001000080 with size {256, 100} becomes
            // "0x08800000,256,128 = 256,100".
            std::snprintf(line, sizeof line, "0x%08x,%u,%u = %u,%u\n", unsigned(key >> 32),
                          unsigned((key >> 16) & 0xFFFF), unsigned(key & 0xFFFF), size.first, size.second);
            text += line;
        }
        text += "\n";
    }
    if (!options.reduce_hash_ranges.empty()) {
        text += "[reducehashranges]\n";
        const std::map<u32, float> sorted(options.reduce_hash_ranges.begin(), options.reduce_hash_ranges.end());
        for (const auto& [key, fraction] : sorted) {
            char line[96];
            // Nine significant digits are enough to read the same float back. Key 0x02000100 with
            // 0.5 becomes "512,256 = 0.5".
            std::snprintf(line, sizeof line, "%u,%u = %.9g\n", key >> 16, key & 0xFFFF, double(fraction));
            text += line;
        }
        text += "\n";
    }
    text += "[hashes]\n";
    return text;
}

const TexturePackOptions& texture_dump_default_options() {
    // Built once on first use and alive until exit, so the constructor's default argument can
    // refer to it.
    static const TexturePackOptions options = [] {
        TexturePackOptions o;
        o.ignore_address = true;
        return o;
    }();
    return options;
}

TextureDumper::TextureDumper(fs::path folder_path, const TexturePackOptions& options)
    : folder(std::move(folder_path)), header_options(options) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path ini = folder / "textures.ini";
    if (!entry_exists(ini, true)) vosk::platform::write_file_atomic(ini, texture_dump_header(header_options));
    // Started last, when the members the thread uses are ready.
    writer = std::thread([this] { writer_main(); });
}

TextureDumper::~TextureDumper() {
    {
        // Set under the mutex: otherwise the writer could test `stopping`, miss the notify and
        // then sleep for good, and the join would hang.
        std::lock_guard lock(dumper_mutex);
        stopping = true;
    }
    wake.notify_all();
    if (writer.joinable()) writer.join();
}

void TextureDumper::dump(const kestle::GuestMemory& memory, const TextureState& texture, u16 height_hint,
                         const TexturePackOptions& options, const u32* pixels) {
    if (!pixels || !same_key_options(options, header_options)) return;
    TexturePackKey key;
    u32 width = 0, height = 0;
    // Hashing happens before the lock is taken, so it does not hold up the writer.
    if (!compute_texture_pack_key(memory, texture, height_hint, options, key, width, height)) return;
    // The hashed part never exceeds the texture; a caller's buffer is only that big.
    width = std::min<u32>(width, texture.width);
    height = std::min<u32>(height, texture.height);
    std::string text = format_texture_pack_key(key);
    Job job;
    {
        std::lock_guard lock(dumper_mutex);
        // The key is recorded before the queue test, so a texture dropped by a full queue is not
        // tried again in this run.
        if (!dumped.emplace(text, true).second) return;
        if (jobs.size() > queue_limit) return;
        job.path = folder / (text + ".png");
        job.width = width;
        job.height = height;
        job.pixels.resize(std::size_t{width} * height);
        for (u32 y = 0; y < height; ++y) {
            // Source rows are `texture.width` pixels apart, copied rows only `width`. For a
            // texture 512 wide with a hashed part 480 wide, row 1 is read from pixel 512 and
            // stored at pixel 480.
            std::memcpy(job.pixels.data() + std::size_t{y} * width, pixels + std::size_t{y} * texture.width,
                        std::size_t{width} * 4);
        }
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void TextureDumper::writer_main() {
    std::unique_lock lock(dumper_mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || !jobs.empty(); });
        // Waking with no jobs means `stopping` is set. Testing the queue instead of the flag lets
        // the jobs still waiting be written first.
        if (jobs.empty()) return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        // An image left by an earlier run is kept, and an empty size is not encoded.
        if (!entry_exists(job.path, false) && job.width && job.height) {
            std::string png;
            if (stbi_write_png_to_func(append_png, &png, int(job.width), int(job.height), 4, job.pixels.data(),
                                       int(job.width * 4))) {
                // Under a temp name first: a folder never holds half a PNG.
                vosk::platform::write_file_atomic(job.path, png);
            }
        }
        // Frees the pixels while the mutex is still released.
        job = {};
        lock.lock();
    }
}

}  // namespace zorvik::gpu
