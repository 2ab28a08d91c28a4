// The texture cache: a draw's texture state to a sampled image, through the
// per-display-list map (the content key is hashed once per state and list),
// the cache keyed by content, background or synchronous decoding, and the
// count limit with least-recently-used eviction.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/ge/texture_decode.h"
#include "profiles/zorvik/gpu/ge/texture_key.h"
#include "runtime/error.h"

namespace zorvik::gpu {
namespace {

// The environment variable is read once, but alternate_off is asked on each call, so the answer
// can change during a run.
bool lookup_cache_on() {
    static const bool off = std::getenv("ZORVIK_NO_LOOKUP_CACHE") != nullptr;
    return !off && !perf::alternate_off(perf::NewPath::lookup);
}

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

// The first failure of each key in the run, when ZORVIK_TRACE_WHITE_TEXTURES is set.
void trace_white_texture(const kestle::GuestMemory& memory, const TextureState& t, u64 key) {
    static const bool on = std::getenv("ZORVIK_TRACE_WHITE_TEXTURES") != nullptr;
    static std::set<u64> traced;
    // The test of `on` comes first, so the set stays empty while tracing is off.
    if (!on || !traced.insert(key).second) return;
    std::fprintf(stderr,
                 "[white-texture] addr=0x%x buffer_width=%u size=%ux%u format=%u swizzled=%u clut=0x%x "
                 "clut_format=%x in_memory=%d\n",
                 t.address, t.buffer_width, unsigned(t.width), unsigned(t.height), unsigned(t.format),
                 t.swizzled ? 1u : 0u, t.clut_address, t.clut_format, memory.contains(t.address, 1) ? 1 : 0);
}

}  // namespace

// Forgets the per-list entries, so the next list hashes texture contents again and notices guest
// memory that changed in between. last_list_texture points into the map and must be reset with it.
void VulkanRenderer::begin_display_list() {
    if (!impl_) return;
    impl_->list_textures.clear();
    impl_->last_list_texture = nullptr;
}

VkSampler VulkanRenderer::Impl::texture_sampler() const { return sharp_textures ? nearest_sampler : linear_sampler; }

// Finds or creates the cached texture for a draw and stamps it as most recently used. The
// reference is valid only until the next eviction. A texture that cannot be read or created yields
// white_texture and is not stored, so a later draw tries again.
Texture& VulkanRenderer::Impl::texture_for(const kestle::GuestMemory& memory, const DrawCall& call) {
    const TextureState& state = call.texture;
    const TextureKeyInput input = texture_key_input(state);
    const bool lookup = lookup_cache_on();

    ListTexture* entry = nullptr;
    // Consecutive draws often share one texture state, and this skips even the map search for
    // them. last_key_input means something only while last_list_texture is set.
    if (lookup && last_list_texture && input == last_key_input) {
        entry = last_list_texture;
    } else {
        auto [it, inserted] = list_textures.try_emplace(input);
        // Hashing reads the texture's contents, so it is done only when this state is new to the
        // list.
        if (inserted) it->second.key = texture_key(memory, state);
        entry = &it->second;
        last_key_input = input;
        last_list_texture = entry;
    }

    Texture* found = nullptr;
    // The stored pointer may be followed only while the generations match, since an eviction could
    // have freed its target. A mismatch falls back to the search by content key.
    if (lookup && entry->texture && entry->generation == texture_generation) {
        found = entry->texture;
    } else if (auto it = textures.find(entry->key); it != textures.end()) {
        entry->texture = &it->second;
        entry->generation = texture_generation;
        found = &it->second;
    }
    if (found) {
        found->serial = ++texture_counter;
        // Which replacement fits a 512-row texture depends on the rows drawn, so a draw reaching
        // further can change the match. At 512 the hint can grow no more and the pack is not asked
        // again.
        if (texture_pack && state.height == 512 && found->height_hint < 512) {
            const u16 rows = refreshed_pack_rows(found->height_hint, call);
            if (rows != found->height_hint) {
                found->height_hint = rows;
                found->replacement = texture_pack->find(memory, state, rows);
            }
        }
        return *found;
    }

    // A miss: decode in the background while the frame records, else now.
    const u64 key = entry->key;
    std::shared_ptr<DecodeJob> job;
    // A dumper needs the decoded pixels here, so it decodes synchronously.
    if (frame_open && async_uploads() && background_decode() && !texture_dumper) {
        job = std::make_shared<DecodeJob>();
        // A failed snapshot drops the job, and the synchronous path below then handles the
        // texture.
        if (!snapshot_texture(memory, state, job->snapshot)) job.reset();
    }
    std::vector<u32> scratch;
    // With buffer reuse on, the member vector keeps its capacity between misses and saves an
    // allocation for each decode.
    std::vector<u32>& pixels = reuse_buffers() ? decode_pixels : scratch;
    if (!job) {
        bool decoded = false;
        try {
            decoded = decode_texture(memory, state, pixels);
        } catch (const kestle::Error&) {
            // A CLUT outside guest memory: drawn white like any texture that cannot be read.
            decoded = false;
        }
        if (!decoded || pixels.empty()) {
            trace_white_texture(memory, state, key);
            return white_texture;
        }
    }

    const u16 pack_rows = initial_pack_rows(call, state.height);
    if (texture_dumper && !job) {
        texture_dumper->dump(memory, state, pack_rows,
                             texture_pack ? texture_pack->options : texture_dump_default_options(), pixels.data());
    }

    while (!textures.empty() && textures.size() >= texture_cache_limit()) evict_texture();

    const std::uint32_t width = state.width;
    const std::uint32_t height = state.height;
    Texture texture = job ? create_texture_image(width, height) : create_texture(width, height, pixels.data());
    // Image creation can fail halfway, so whatever was made is released before white stands in.
    if (!texture.image || !texture.view) {
        destroy_texture(texture);
        return white_texture;
    }
    if (job) {
        if (!decode_pool) decode_pool = std::make_unique<DecodePool>(decode_worker_count(std::thread::hardware_concurrency()));
        decode_pool->push(job);
        // The image exists but has no contents yet; this entry ties the job to the image that its
        // pixels belong in.
        pending_textures.push_back(PendingTexture{job, texture.image, width, height});
    }
    texture.height_hint = pack_rows;
    texture.key = key;
    if (texture_pack) texture.replacement = texture_pack->find(memory, state, texture.height_hint);

    // Later insertions do not raise texture_generation, so the pointer kept in the list entry
    // relies on the map not moving its elements.
    Texture& stored = textures[key] = std::move(texture);
    entry->texture = &stored;
    entry->generation = texture_generation;
    return stored;
}

// Removes the texture with the oldest stamp. texture_for repeats this until the count is below the
// limit, so at 1024 of 1024 one goes and the new texture brings the count back to 1024.
void VulkanRenderer::Impl::evict_texture() {
    auto victim = least_recently_used(textures);
    if (victim == textures.end()) return;
    eviction_mark = std::max(eviction_mark, victim->second.serial);
    if (async_uploads()) {
        // A frame in flight may still sample it: destroyed once the slot's fence has passed.
        frame_slots[slot].retired.push_back(victim->second);
    } else {
        const auto started = std::chrono::steady_clock::now();
        // Without per-frame retirement the only way to know the GPU is done with the image is to
        // wait for the whole queue.
        if (vkQueueWaitIdle(queue) == VK_ERROR_DEVICE_LOST) device_lost("the eviction of a texture");
        perf::add_wait_time(5, elapsed_ns(started));
        destroy_texture(victim->second);
    }
    textures.erase(victim);
    // Makes every pointer held in the list entries out of date at once, including those to the
    // erased texture.
    ++texture_generation;
}

// Tries the sources in order: the pack's replacement, the enlarged copy for through-mode draws,
// the texture's own set, and last the white texture, so that a draw has something to bind while
// the others are not ready.
VkDescriptorSet VulkanRenderer::Impl::texture_descriptor(const kestle::GuestMemory& memory, const DrawCall& call) {
    const perf::SplitScope timed(perf::Split::texture);
    Texture& texture = texture_for(memory, call);
    if (texture.replacement && texture_pack) {
        if (const VkDescriptorSet set = replacements.descriptor(texture.replacement, *texture_pack, frame_counter)) {
            ++replaced_draws;
            return set;
        }
    }
    // A replacement that failed to upload no longer stands in for the texture.
    const bool replaced =
        texture.replacement && texture_pack && texture.replacement->load_state() != ReplacementState::failed;
    // A replacement that has no set yet but has not failed still counts as replaced, so no
    // enlarged copy is made for a texture about to be swapped out.
    if (call.through && texture.key != 0 && !replaced) {
        if (const VkDescriptorSet set = ui_copy(memory, call, texture)) return set;
    }
    // retry_frame holds back another attempt at a missing set until that frame is reached.
    if (texture.image && !texture.set && frame_counter >= texture.retry_frame) attach_descriptor(texture);
    return texture.set ? texture.set : white_texture.set;
}

// Nothing here waits for the GPU, so the textures must already be out of use when this is called.
void VulkanRenderer::Impl::destroy_cached_textures() {
    // Pending entries name images owned by the cache, so they and the decode pool go before those
    // images are destroyed.
    pending_textures.clear();
    decode_pool.reset();
    for (auto& [key, texture] : textures) destroy_texture(texture);
    textures.clear();
    for (FrameSlot& s : frame_slots) {
        for (Texture& t : s.retired) destroy_texture(t);
        s.retired.clear();
    }
    list_textures.clear();
    last_list_texture = nullptr;
    ++texture_generation;
    // Counts every stamp handed out so far as evicted, since no cached texture is left.
    eviction_mark = texture_counter;
}

}  // namespace zorvik::gpu
