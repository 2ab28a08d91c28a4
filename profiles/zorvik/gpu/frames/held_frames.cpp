// Small operations beside frame interpolation: a picture held on screen
// while the game is held, the developer check that a replay redraws its
// frame faithfully, and the order of a submit's command buffers.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "profiles/zorvik/gpu/writeback/bmp_writer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Holding copies the shown target into an image of its own, and releasing destroys that image.
// Asking for the current state again does nothing. Each failure leaves frame_held false, so a
// later call with true tries afresh.
void VulkanRenderer::hold_frame(bool hold) {
    if (!available()) return;
    Impl& r = *impl_;
    if (hold == r.frame_held) return;
    if (!hold) {
        r.frame_held = false;
        // The handle is dropped before its image dies, and the idle wait lets submitted work that
        // may still read the image finish first.
        r.held_image = VK_NULL_HANDLE;
        vkDeviceWaitIdle(r.device);
        r.destroy_target(r.held_target);
        return;
    }
    const auto found = r.targets.find(r.shown_address);
    // The copy below names the colour attachment layout as the shown image's current one, which
    // needs a target whose layouts are already set up.
    if (found == r.targets.end() || !found->second.layouts_ready) return;
    Target& shown = found->second;
    std::string error;
    Target& held = r.held_target;
    const bool made = r.create_image(r.target_extent.width, r.target_extent.height, VK_FORMAT_R8G8B8A8_UNORM,
                                     VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                     held.color_image, held.color_memory, held.color_view, VK_IMAGE_ASPECT_COLOR_BIT,
                                     error);
    if (!made) {
        std::fprintf(stderr, "Renderer: cannot hold the frame (%s)\n", error.c_str());
        r.destroy_target(held);
        return;
    }
    // The shown picture may still be drawn in the open frame: copy what the
    // GPU has finished, after the frame's own work.
    const VkExtent2D extent = r.target_extent;
    const bool copied = r.run_commands(
        [&](VkCommandBuffer cb) {
            r.transition(cb, shown.color_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
            // An undefined old layout lets the driver discard the contents, which is fine because
            // the copy covers the full extent.
            r.transition(cb, held.color_image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         VK_IMAGE_ASPECT_COLOR_BIT);
            VkImageCopy copy{};
            copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.extent = {extent.width, extent.height, 1};
            vkCmdCopyImage(cb, shown.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, held.color_image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
            // Later rendering expects the shown target as a colour attachment, so it goes back to
            // the layout it had before the copy.
            r.transition(cb, shown.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
            r.transition(cb, held.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        },
        error);
    if (!copied) {
        // A failed copy holds nothing, the same as a failed image.
        std::fprintf(stderr, "Renderer: cannot hold the frame (%s)\n", error.c_str());
        r.destroy_target(held);
        return;
    }
    // Set only once the copy has succeeded, so a held frame has a picture behind it.
    r.frame_held = true;
    r.held_image = held.color_image;
}

// Draws the older frame again from its record at t = 0, where the blend should equal that frame,
// and counts the pixels that differ from the picture kept at its flip. It stalls the GPU and reads
// images back, so it suits checking, not normal play.
void VulkanRenderer::Impl::check_replay() {
    if (!(pair_blendable() && older_picture && textures_kept())) return;
    Target& into = blend_targets[0];
    std::string error;
    if (!into.color_image && !create_target(into, error)) {
        destroy_target(into);
        return;
    }
    vkDeviceWaitIdle(device);
    // target_index names the newer picture, and flipping its low bit gives the other: 0 becomes 1,
    // 1 becomes 0.
    const VkImage older_image = interpolation_targets[target_index ^ 1].color_image;
    const std::vector<std::uint32_t> older = read_image(older_image);
    // Each call draws over the same blend target, so the pixels are read back before another t is
    // replayed.
    auto replayed_at = [&](float t) {
        std::string ignored;
        run_commands([&](VkCommandBuffer cb) { replay(cb, 0, t); }, ignored);
        return read_image(into.color_image);
    };
    const std::vector<std::uint32_t> again = replayed_at(0.0f);
    // Only the common length is compared, so a shorter or empty read-back is not indexed past its
    // end.
    const std::size_t n = std::min(older.size(), again.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) differ += older[i] != again[i];
    std::printf("[interp] replay check at frame %llu: %zu of %zu pixels differ from the frame drawn again (%zu draw "
                "calls)\n",
                static_cast<unsigned long long>(frames_presented), differ, older.size(), older_record.groups.size());
    std::fflush(stdout);

    // Read once per process, on the first check that gets this far. Without a folder the check
    // ends with the printed count.
    static const char* folder = std::getenv("ZORVIK_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    const std::filesystem::path dir(folder);
    const std::string base = "replay_" + std::to_string(frames_presented);
    const std::uint32_t w = target_extent.width, h = target_extent.height;
    auto write = [&](const std::string& suffix, const std::vector<std::uint32_t>& pixels) {
        if (!pixels.empty()) write_bmp(dir / (base + suffix), pixels.data(), w, h, false);
    };
    write("_older.bmp", older);
    write("_again.bmp", again);
    // Halfway between the frames there is no drawn picture to compare with, so this one is written
    // for viewing and not counted.
    write("_half.bmp", replayed_at(0.5f));
    write("_newer.bmp", read_image(interpolation_targets[target_index].color_image));
}

// Fills batch in submit order and returns how many entries are valid; batch[1] is written only
// when the result is 2. Uploads go first so that the frame's draws find their textures filled.
std::uint32_t VulkanRenderer::Impl::frame_batch(VkCommandBuffer cb, std::array<VkCommandBuffer, 2>& batch) {
    batch[0] = cb;
    // A command buffer other than the frame's own goes alone and leaves the open uploads for the
    // frame's submit.
    if (cb != command_buffer) return 1;
    // Called before upload_begun is tested, so that uploads it records still join this batch.
    finish_pending_textures();
    if (!upload_begun) return 1;
    VkCommandBuffer uploads = frame_slots[slot].upload_buffer;
    breadcrumb(uploads, "texture uploads (" + std::to_string(uploads_this_frame) + ")");
    vkEndCommandBuffer(uploads);
    // Without this, a second call in the same frame would end the upload buffer twice.
    upload_begun = false;
    batch[0] = uploads;
    batch[1] = cb;
    return 2;
}

}  // namespace zorvik::gpu
