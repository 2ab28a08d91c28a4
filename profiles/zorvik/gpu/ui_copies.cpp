// Enlarged copies of the game's 2D menu textures for internal scales of 2
// and above: glyph pages redrawn at the scale, other small menu pictures
// magnified on the upscaler's thread. A draw never waits for a copy; it
// draws the original until the copy exists.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::gpu {
namespace {

// Finds or makes an enlarged copy of a menu texture and returns its descriptor set, or null when
// the draw should use the original. Copies are kept in a map keyed by texture, scale and kind,
// with the least recently used evicted first. Glyph pages are redrawn at once on the calling
// thread, while other pictures are submitted to the upscaler and collected by a later call with
// the same key. A failure is stored as a record without a set, so the lookup answers null without
// repeating the work.
constexpr std::size_t most_copies = 48;
// At scale 4 a glyph page is 1024 by 1024 at four bytes a pixel, or 4 MiB, so sixteen of them fill
// this.
constexpr std::uint64_t most_copy_bytes = 0x4000000;  // 64 MiB
// The two marks differ in the top byte, so a redrawn and a magnified copy of one texture at one
// scale get different keys.
constexpr std::uint64_t glyph_mark = 0x5A00000000000000ull;
constexpr std::uint64_t mmpx_mark = 0xA500000000000000ull;

bool trace_ui() {
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool on = std::getenv("ZORVIK_TRACE_UI") != nullptr;
    return on;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

}  // namespace

VkDescriptorSet VulkanRenderer::Impl::ui_copy(const kestle::GuestMemory& memory, const DrawCall& call,
                                             const Texture& texture) {
    const std::uint32_t scale =
        std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(target_extent.height / 272.0)), 1, 4);
    // The scale is the target height over 272, rounded: 544 gives 2, 408 (1.5) also rounds up to
    // 2, and 400 gives 1 and stops here.
    if (scale < 2) return VK_NULL_HANDLE;
    const settings::Settings& chosen = settings_record ? *settings_record : settings::current();
    const TextureState& state = call.texture;
    const bool glyphs = chosen.crisp && ui::is_glyph_page(state);
    // Glyph pages skip the size limit. Other textures need the mmpx setting and both sides at most
    // 512.
    if (!glyphs && (chosen.ui_textures != settings::UiTextures::mmpx || state.width > 512 || state.height > 512)) {
        return VK_NULL_HANDLE;
    }
    // Scale and mark meet in the top byte: at scale 2 a glyph copy folds in 0x58 and a magnified
    // one 0xA7. A change of scale therefore misses the old copies, which age out through eviction.
    const std::uint64_t key = texture.key ^ (std::uint64_t{scale} << 56) ^ (glyphs ? glyph_mark : mmpx_mark);
    if (auto found = ui_copies.find(key); found != ui_copies.end()) {
        // Marks the copy as just used, which keeps it from being the next victim. Empty records
        // are refreshed the same way.
        found->second.serial = texture_counter;
        return found->second.set;
    }

    // Room first: the copy about to be made must not push past the limits.
    while (!ui_copies.empty() && (ui_copies.size() >= most_copies || ui_copy_bytes > most_copy_bytes)) {
        auto victim = ui_copies.begin();
        for (auto it = ui_copies.begin(); it != ui_copies.end(); ++it) {
            if (it->second.serial < victim->second.serial) victim = it;
        }
        // Empty records own no GPU objects and have no size entry, so they are simply erased. That
        // texture may then be tried again.
        if (victim->second.set) {
            eviction_mark = std::max(eviction_mark, victim->second.serial);
            const auto size = ui_copy_sizes.find(victim->first);
            const std::uint64_t bytes = size == ui_copy_sizes.end() ? 0 : size->second;
            // The min keeps the unsigned total from wrapping below zero.
            ui_copy_bytes -= std::min(ui_copy_bytes, bytes);
            if (async_uploads()) {
                // A frame in flight may still sample it.
                frame_slots[slot].retired.push_back(victim->second);
            } else {
                // Without asynchronous uploads the copy is destroyed on the spot, so the queue has
                // to be idle first.
                if (vkQueueWaitIdle(queue) == VK_ERROR_DEVICE_LOST) device_lost("the eviction of a menu texture copy");
                destroy_texture(victim->second);
            }
        }
        ui_copy_sizes.erase(victim->first);
        ui_copies.erase(victim);
    }

    std::vector<std::uint32_t> pixels;
    std::uint32_t width = 0, height = 0;
    double milliseconds = 0;
    bool made = false;
    if (glyphs) {
        const auto started = std::chrono::steady_clock::now();
        ui::GlyphPageReport report;
        made = ui::glyph_page(memory, state, scale, pixels, report);
        milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        width = height = 256 * scale;
        // A redraw that failed on a page with cells is reported even when tracing is off.
        if (trace_ui() || (!made && report.cells > 0)) {
            std::printf("[ui] glyph page 0x%s x%u: %u of %u cells drawn again, %u differ%s\n",
                        hex(state.address).c_str(), scale, report.redrawn, report.cells, report.differ,
                        made ? "" : "; left as it is");
            std::fflush(stdout);
        }
        // A page the redraw cannot fill is drawn from the original.
        if (made && pixels.size() != std::size_t{width} * height) made = false;
    } else {
        if (!upscaler) upscaler = std::make_unique<ui::Upscaler>();
        if (upscaler->pending(key)) {
            // While the result is not there to take, no record is stored, so the next draw asks
            // again.
            if (!upscaler->take(key, pixels, width, height, milliseconds)) return VK_NULL_HANDLE;
            // An empty or mismatched result counts as a failure and ends as an empty record.
            made = width > 0 && height > 0 && pixels.size() == std::size_t{width} * height;
        } else {
            const std::uint32_t larger = std::max<std::uint32_t>(state.width, state.height);
            // Sides over 256 are held to 2, others to 4, and never above the scale. At scale 4 a
            // 256-wide picture gets two passes and a 480-wide one gets one; at scale 3 the limit
            // is 3, so one pass.
            const std::uint32_t limit = std::min<std::uint32_t>(larger > 256 ? 2 : 4, scale);
            const std::uint32_t passes = limit >= 4 ? 2 : 1;
            // An accepted job returns null for now. A refused one falls through with `made` false
            // and leaves an empty record.
            if (upscaler->submit(key, memory, state, passes)) return VK_NULL_HANDLE;
        }
    }

    Texture copy;
    if (made) {
        copy = create_texture_image(width, height);
        // A null set covers both a failed image and a failed descriptor; destroy_texture below
        // frees whatever part was made.
        if (copy.set) {
            upload_texture(copy.image, width, height, pixels.data());
            if (trace_ui()) {
                std::printf("[ui] %s 0x%s %ux%u -> %ux%u in %g ms\n", glyphs ? "glyphs" : "mmpx",
                            hex(state.address).c_str(), unsigned{state.width}, unsigned{state.height}, width, height,
                            milliseconds);
                std::fflush(stdout);
            }
        } else {
            destroy_texture(copy);
            copy = Texture{};
            made = false;
        }
    }
    // Gives empty records a current serial too; left at their default they would not be ranked by
    // when they were last used.
    copy.serial = texture_counter;
    copy.key = key;
    if (made) {
        const std::uint64_t bytes = std::uint64_t{width} * height * 4;
        // Recorded only for real copies, so eviction subtracts exactly what was added here.
        ui_copy_sizes[key] = bytes;
        ui_copy_bytes += bytes;
    }
    // An empty record stays, so a texture that cannot be copied is not tried again.
    return ui_copies.emplace(key, std::move(copy)).first->second.set;
}

}  // namespace zorvik::gpu
