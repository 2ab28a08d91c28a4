// The pack in use: the lookup of a game texture's replacement, the request
// queue and the loader threads that decode replacements, held back while too
// many decoded bytes wait for the GPU.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/texture_packs/decode_memory.h"
#include "profiles/zorvik/gpu/texture_packs/replacement_decode.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"

namespace zorvik::gpu {

bool texture_pack_trace() {
    static const bool on = [] {
        const char* value = std::getenv("ZORVIK_TRACE_TEXTURE_PACK");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

unsigned texture_pack_loader_count(unsigned hardware_threads) {
    return std::clamp(hardware_threads / 4, 1u, 2u);
}

std::unique_ptr<TexturePack> TexturePack::open(const std::filesystem::path& folder, const std::string& game_id,
                                               std::string& error, unsigned loader_count) {
    std::unique_ptr<TexturePack> pack;
    try {
        pack = parse(folder, game_id, error);
    } catch (const std::filesystem::filesystem_error& e) {
        // The renderer opens packs between frames: a folder that cannot be
        // listed is a pack that does not load, not the end of the program.
        error = e.what();
        return nullptr;
    }
    if (!pack) return nullptr;
    if (loader_count == 0) loader_count = texture_pack_loader_count(std::thread::hardware_concurrency());
    // A thread that cannot start throws; the pack's destructor joins those that did.
    for (unsigned i = 0; i < loader_count; ++i) pack->loaders.emplace_back([p = pack.get()] { p->loader_main(); });
    return pack;
}

TexturePack::~TexturePack() {
    {
        std::lock_guard lock(queue_mutex);
        stopping = true;
    }
    work_ready.notify_all();
    space_ready.notify_all();
    for (std::thread& t : loaders) {
        if (t.joinable()) t.join();
    }
}

std::size_t TexturePack::entry_count() const { return hashes.size(); }

std::shared_ptr<Replacement> TexturePack::find(const kestle::GuestMemory& memory, const TextureState& texture,
                                               u16 rows) {
    TexturePackKey key;
    u32 hashed_width = 0, hashed_height = 0;
    if (!compute_texture_pack_key(memory, texture, rows, options, key, hashed_width, hashed_height)) return nullptr;
    const std::string* name = lookup(hashes, key);
    if (texture_pack_trace()) {
        const std::string outcome =
            !name ? " (not in the pack)" : name->empty() ? " (kept by the pack)" : " -> " + *name;
        std::printf("[texpack] 0x%x %ux%u fmt=%u key %s%s\n", texture.address, unsigned(texture.width),
                    unsigned(texture.height), unsigned(texture.format), format_texture_pack_key(key).c_str(),
                    outcome.c_str());
        std::fflush(stdout);
    }
    if (!name || name->empty()) return nullptr;
    auto [it, inserted] = replacements.try_emplace(*name);
    if (inserted) {
        auto r = std::make_shared<Replacement>();
        r->path = image_path(*name);
        r->name = *name;
        r->texture_width = texture.width;
        r->texture_height = texture.height;
        r->hashed_width = hashed_width;
        r->hashed_height = hashed_height;
        const ReplacementFilter* filter = lookup(filters, key);
        if (!filter) {
            // The all-zero key is the pack-wide default.
            const auto all = filters.find(TexturePackKey{});
            if (all != filters.end()) filter = &all->second;
        }
        if (filter) r->filter = *filter;
        it->second = std::move(r);
    }
    return it->second;
}

void TexturePack::request(Replacement& r) {
    if (r.load_state() != ReplacementState::idle) return;
    r.state.store(ReplacementState::queued, std::memory_order_relaxed);
    {
        std::lock_guard lock(queue_mutex);
        queue.push_back(&r);
    }
    work_ready.notify_one();
}

namespace {

// Frees the pixels; returns their byte count.
u64 take_pixels(Replacement& r) {
    std::vector<u8> pixels = std::move(r.pixels);
    r.pixels = {};
    return pixels.size();
}

}  // namespace

void TexturePack::consumed(Replacement& r) {
    const u64 n = take_pixels(r);
    r.state.store(ReplacementState::consumed, std::memory_order_relaxed);
    {
        std::lock_guard lock(queue_mutex);
        pending_bytes -= std::min(n, pending_bytes);
    }
    space_ready.notify_all();
}

void TexturePack::release(Replacement& r) {
    if (r.load_state() != ReplacementState::ready) return;
    const u64 n = take_pixels(r);
    r.width = r.height = 0;
    r.state.store(ReplacementState::idle, std::memory_order_relaxed);
    {
        std::lock_guard lock(queue_mutex);
        pending_bytes -= std::min(n, pending_bytes);
    }
    space_ready.notify_all();
}

u64 TexturePack::pending() const {
    std::lock_guard lock(queue_mutex);
    return pending_bytes;
}

namespace {

// Once per pack: the loaders are held back by decoded images.
void report_stall(bool& reported, u64 pending_bytes) {
    if (reported) return;
    reported = true;
    std::fprintf(stderr, "[texpack] the loaders wait: %llu MB of decoded images are not on the GPU yet\n",
                 static_cast<unsigned long long>(pending_bytes >> 20));
    std::fflush(stderr);
}

}  // namespace

bool TexturePack::reserve(std::unique_lock<std::mutex>& lock, u64 bytes) {
    // An image alone may fill the cap (8192 x 8192 x 4 bytes is the cap), and
    // decoding one may take more: with nothing pending it always goes, so the
    // cap is passed only by one image at a time.
    const auto fits = [&] { return pending_bytes == 0 || pending_bytes + bytes <= pending_limit; };
    if (!fits() && !stopping) report_stall(stall_reported, pending_bytes);
    space_ready.wait(lock, [&] { return stopping || fits(); });
    if (stopping) return false;
    pending_bytes += bytes;
    return true;
}

void TexturePack::loader_main() {
    for (;;) {
        std::unique_lock lock(queue_mutex);
        work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        if (pending_bytes >= pending_limit && !stopping) report_stall(stall_reported, pending_bytes);
        space_ready.wait(lock, [&] { return stopping || pending_bytes < pending_limit; });
        if (stopping) return;
        if (queue.empty()) continue;
        Replacement* r = queue.front();
        queue.pop_front();
        lock.unlock();
        decode(*r);
    }
}

void TexturePack::decode(Replacement& r) {
    std::string reason;
    ImageBytes bytes = r.path.empty() ? ImageBytes{} : read_replacement_file(r.path, reason);
    if (bytes.empty() && reason.empty()) {
        std::filesystem::path found;
        {
            std::lock_guard lock(file_index_mutex);
            found = resolve(r.name);
        }
        if (!found.empty()) bytes = read_replacement_file(found, reason);
    }
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "[texpack] cannot use %s: %s\n", printable(r.name).c_str(), printable(why).c_str());
        std::fflush(stderr);
        r.state.store(ReplacementState::failed, std::memory_order_release);
    };
    if (!reason.empty()) return fail(reason);
    if (bytes.empty()) return fail("missing or unreadable");

    u32 w = 0, h = 0;
    if (!probe_replacement_image(bytes, w, h, reason)) return fail(reason);
    if (w == 0 || h == 0 || w > replacement_side_limit || h > replacement_side_limit) return fail("too large");
    const u32 cw = replacement_canvas_side(w, r.texture_width, r.hashed_width);
    const u32 ch = replacement_canvas_side(h, r.texture_height, r.hashed_height);
    const u64 canvas_bytes = u64{cw} * ch * 4;
    // Decoding needs far more than the canvas for a while (a 255 KB PNG of
    // 8192 x 8192 takes twice the canvas): all of it is counted before
    // decoding starts, so the cap holds while images are decoded, and what
    // is more than the canvas is given back once the canvas stands alone.
    const bool widened = cw != w || ch != h;
    const u64 working = std::max({replacement_decode_peak(bytes, w, h), canvas_bytes,
                                  widened ? u64{w} * h * 4 + canvas_bytes : 0});
    {
        std::unique_lock lock(queue_mutex);
        if (!reserve(lock, working)) {
            r.state.store(ReplacementState::idle, std::memory_order_release);
            return;
        }
    }
    const auto give_back = [&](u64 n) {
        {
            std::lock_guard lock(queue_mutex);
            pending_bytes -= std::min(n, pending_bytes);
        }
        space_ready.notify_all();
    };

    ImageBytes image;
    u32 iw = 0, ih = 0;
    const bool decoded = decode_replacement_image(bytes, image, iw, ih, reason);
    bytes = {};
    if (!decoded || iw != w || ih != h) {
        give_back(working);
        return fail(decoded ? "too large" : reason);
    }
    std::vector<u8> canvas;
    if (cw == w && ch == h) {
        canvas = std::move(image);
    } else {
        canvas.assign(canvas_bytes, 0);
        const std::size_t row = std::size_t{std::min(cw, w)} * 4;
        for (u32 y = 0; y < std::min(h, ch); ++y) {
            std::memcpy(canvas.data() + std::size_t{y} * cw * 4, image.data() + std::size_t{y} * w * 4, row);
        }
    }
    image = {};
    give_back(working - canvas_bytes);
    r.width = cw;
    r.height = ch;
    r.pixels = std::move(canvas);
    if (texture_pack_trace()) {
        std::printf("[texpack] decoded %s %ux%u\n", r.name.c_str(), cw, ch);
        std::fflush(stdout);
    }
    r.state.store(ReplacementState::ready, std::memory_order_release);
}

}  // namespace zorvik::gpu
