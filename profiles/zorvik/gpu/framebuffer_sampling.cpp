// Render targets sampled as textures through a copy of their picture, the
// copy step of a target resize, and the switch between sharp and smooth
// texture sampling.
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Points the first binding of a set at one view and sampler; the binding and array element stay
// zero through the empty braces. Vulkan forbids this update while a pending command buffer uses
// the set, so callers either pass a freshly allocated set or wait for the device first.
void write_image_set(VkDevice device, VkDescriptorSet set, VkSampler sampler, VkImageView view) {
    const VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace

// Read at the moment a set is written. A set keeps the sampler it was written with, so a change of
// the flag reaches existing sets only through apply_sharp_textures.
VkSampler VulkanRenderer::Impl::framebuffer_sampler() const {
    return sharp_textures ? framebuffer_nearest_sampler : framebuffer_linear_sampler;
}

// Gives the descriptor set for sampling a target's picture, or a null handle when there is none. A
// target cannot be sampled while it is the colour attachment, so draws read a copy that is made on
// first use and refreshed when the target has moved on. A refresh ends the open pass, so the
// caller has to begin a pass again before it draws.
VkDescriptorSet VulkanRenderer::Impl::framebuffer_descriptor(Target& target, bool opaque) {
    perf::SplitScope split(perf::Split::texture);
    // A target never drawn into has no picture; copies are recorded into the
    // open frame.
    if (!target.layouts_ready || !frame_open) return VK_NULL_HANDLE;
    if (!target.copy_image) {
        std::string error;
        VkImageView unused = VK_NULL_HANDLE;
        // Transfer source too, so that the copy can be read back.
        const VkImageUsageFlags usage =
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        if (!create_image(target_extent.width, target_extent.height, VK_FORMAT_R8G8B8A8_UNORM, usage,
                          target.copy_image, target.copy_memory, unused, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
            // The creation may have failed half way. Vulkan ignores a null handle in a destroy
            // call, and nulling the members afterwards lets the next call start over.
            if (unused) vkDestroyImageView(device, unused, nullptr);
            vkDestroyImage(device, target.copy_image, nullptr);
            vkFreeMemory(device, target.copy_memory, nullptr);
            target.copy_image = VK_NULL_HANDLE;
            target.copy_memory = VK_NULL_HANDLE;
            log_line("[render] cannot sample a render target: " + error);
            return VK_NULL_HANDLE;
        }
        // Despite its name the view is used: it becomes the plain view, which reads alpha as
        // stored.
        target.copy_view = unused;
        VkImageViewCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        info.image = target.copy_image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        // The second view reads alpha as one whatever the copy holds. The other components stay
        // zero, which is the identity swizzle.
        info.components.a = VK_COMPONENT_SWIZZLE_ONE;
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        bool made = check_result(vkCreateImageView(device, &info, nullptr, &target.copy_opaque_view),
                                 "vkCreateImageView", error);
        if (!made) log_line("[render] cannot sample a render target: " + error);
        // The flag in the loop condition skips allocation when the view failed and stops at the
        // first set that fails.
        for (std::size_t i = 0; made && i < target.copy_sets.size(); ++i) {
            target.copy_sets[i] = texture_sets.allocate(error);
            made = target.copy_sets[i] != VK_NULL_HANDLE;
            if (!made) report_descriptor_failure(error);
        }
        if (!made) {
            // Nothing half made stays: the next call tries again from the start.
            for (VkDescriptorSet& set : target.copy_sets) {
                if (set) texture_sets.free(set);
                set = VK_NULL_HANDLE;
            }
            vkDestroyImageView(device, target.copy_view, nullptr);
            vkDestroyImageView(device, target.copy_opaque_view, nullptr);
            vkDestroyImage(device, target.copy_image, nullptr);
            vkFreeMemory(device, target.copy_memory, nullptr);
            target.copy_view = target.copy_opaque_view = VK_NULL_HANDLE;
            target.copy_image = VK_NULL_HANDLE;
            target.copy_memory = VK_NULL_HANDLE;
            return VK_NULL_HANDLE;
        }
        // Set 0 reads the stored alpha and set 1 reads it as one; the return at the end picks by
        // the same numbers.
        write_image_set(device, target.copy_sets[0], framebuffer_sampler(), target.copy_view);
        write_image_set(device, target.copy_sets[1], framebuffer_sampler(), target.copy_opaque_view);
        // A new image has no contents and an undefined layout. The cleared flag forces the first
        // copy below whatever the generations say, and selects the matching old layout for its
        // barrier.
        target.copy_valid = false;
    }
    // With a copy taken at generation 5 and the target now at 7, the picture is copied and 7 is
    // noted. Further calls at generation 7 reuse the copy without ending the pass.
    if (!target.copy_valid || target.copy_generation < target.generation) {
        // Image copies are not allowed inside a render pass, so the pass has to end before the
        // barriers and the copy.
        end_pass();
        VkCommandBuffer cb = command_buffer;
        transition(cb, target.color_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        // An undefined old layout lets the driver drop the contents, which is fine here because
        // the copy overwrites the whole image.
        transition(cb, target.copy_image,
                   target.copy_valid ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        VkImageCopy copy{};
        copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.extent = {target_extent.width, target_extent.height, 1};
        vkCmdCopyImage(cb, target.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.copy_image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        ++target_copies;
        perf::counters().count_target_copy();
        transition(cb, target.copy_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        // The target goes back to the attachment layout, which the next refresh, the write-back
        // and read_image all name as its old layout.
        transition(cb, target.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        target.copy_generation = target.generation;
        target.copy_valid = true;
    }
    return target.copy_sets[opaque ? 1 : 0];
}

// Scales the old target's picture into its replacement. The member target_extent must already hold
// the new size, while from_extent carries the old one. From 480x272 to 960x544, for example, each
// source pixel spreads over two by two pixels. The old image is left in the transfer source
// layout.
void VulkanRenderer::Impl::copy_target_picture(VkCommandBuffer cb, Target& from, VkExtent2D from_extent, Target& to) {
    // Every barrier here covers all commands and all memory access: the step
    // runs once per resize, outside any frame.
    auto barrier = [&](VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect) {
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        b.oldLayout = old_layout;
        b.newLayout = new_layout;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {aspect, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &b);
    };
    barrier(from.color_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_IMAGE_ASPECT_COLOR_BIT);
    barrier(to.color_image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Offset 0 of each box stays at the origin, so only the far corner is set and the whole
    // picture is taken.
    blit.srcOffsets[1] = {std::int32_t(from_extent.width), std::int32_t(from_extent.height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {std::int32_t(target_extent.width), std::int32_t(target_extent.height), 1};
    vkCmdBlitImage(cb, from.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to.color_image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    barrier(to.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
            VK_IMAGE_ASPECT_COLOR_BIT);
    // Depth is not carried over. The image only gets its attachment layout, and its values are
    // undefined until something writes them.
    barrier(to.depth_image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
            depth_aspect());
    // From here on framebuffer_descriptor accepts the new target as having a picture.
    to.layouts_ready = true;
}

void VulkanRenderer::Impl::rewrite_texture_sampler(Texture& texture) {
    if (!texture.set) return;
    write_image_set(device, texture.set, texture_sampler(), texture.view);
}

// Rewrites the sampler in the existing sets after the sharp setting changed. It runs at the start
// of a frame, or straight from the setter when no frame is open, so no command buffer being
// recorded has the sets bound.
void VulkanRenderer::Impl::apply_sharp_textures() {
    if (!sharp_pending) return;
    sharp_pending = false;
    // Frames in flight may still read the sets.
    if (device) vkDeviceWaitIdle(device);
    rewrite_texture_sampler(white_texture);
    for (auto& entry : textures) rewrite_texture_sampler(entry.second);
    for (auto& entry : ui_copies) rewrite_texture_sampler(entry.second);
    // Sampled copies of targets follow the same choice.
    for (auto& entry : targets) {
        Target& t = entry.second;
        // Targets that were never sampled have null sets and are skipped; their sets get the
        // current sampler when they are made.
        if (t.copy_sets[0]) write_image_set(device, t.copy_sets[0], framebuffer_sampler(), t.copy_view);
        if (t.copy_sets[1]) write_image_set(device, t.copy_sets[1], framebuffer_sampler(), t.copy_opaque_view);
    }
    replacements.set_sharp(sharp_textures);
}

void VulkanRenderer::set_sharp_textures(bool sharp) {
    if (!impl_) return;
    Impl& r = *impl_;
    // Asking for the current value again does nothing unless a rewrite is still owed. Switching on
    // and off within one open frame leaves the rewrite pending, and it then writes the final
    // choice.
    if (r.sharp_textures == sharp && !r.sharp_pending) return;
    r.sharp_textures = sharp;
    r.sharp_pending = true;
    // A set bound in the frame being recorded must not change under it: an
    // open frame leaves the rewrite to the next frame start.
    if (!r.frame_open) r.apply_sharp_textures();
}

}  // namespace zorvik::gpu
