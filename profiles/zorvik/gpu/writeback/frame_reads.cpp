// Pictures back on the host: the shown game picture, any render target and
// the presented window, and the BMP captures made of them. On request only:
// each read waits for the GPU.
#include <cstdlib>
#include <cstring>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/overlay_placement.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/writeback/bmp_writer.h"

namespace zorvik::gpu {
namespace {

// ZORVIK_CAPTURE_PRESENTS: how many presents one window capture covers.
std::uint32_t captures_per_request() {
    // Read once, on the first call. Unset or non-numeric text gives 0, which capture_window treats
    // like 1: a single capture.
    static const std::uint32_t count = [] {
        const char* text = std::getenv("ZORVIK_CAPTURE_PRESENTS");
        return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 0u;
    }();
    return count;
}

}  // namespace

bool VulkanRenderer::read_frame(std::vector<std::uint8_t>& out, std::uint32_t& width, std::uint32_t& height) {
    if (!available()) return false;
    Impl& r = *impl_;
    // Work already submitted may still be drawing into the target, so the device must be idle
    // before the copy.
    vkDeviceWaitIdle(r.device);
    const auto it = r.targets.find(r.shown_address);
    // Nothing shown yet, no target at that address, or a target whose layouts are not ready:
    // false, with the outputs untouched.
    if (r.shown_address == 0 || it == r.targets.end() || !it->second.layouts_ready) return false;
    const std::vector<std::uint32_t> pixels = r.read_image(it->second.color_image);
    if (pixels.empty()) return false;
    width = r.target_extent.width;
    height = r.target_extent.height;
    out.resize(pixels.size() * 4);
    std::memcpy(out.data(), pixels.data(), out.size());
    return true;
}

bool VulkanRenderer::capture_frame(const std::filesystem::path& path) {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
    if (!read_frame(pixels, width, height)) return false;
    Impl& r = *impl_;
    // The size check comes first because the overlay is handed on as a bare pointer. It is painted
    // into the copy read back, not into the render target.
    if (r.overlay_shown && r.overlay_pixels.size() == std::size_t{overlay_picture_width} * overlay_picture_height) {
        perf::counters().draw_overlay(r.overlay_pixels.data());
        paint_overlay(pixels.data(), width, height, r.overlay_pixels.data());
    }
    return write_bmp(path, pixels.data(), width, height, false);
}

// Only notes the request. record_capture later copies the image into a host buffer, and
// write_capture makes the file once the GPU is done.
void VulkanRenderer::capture_window(const std::filesystem::path& path) {
    if (!impl_ || !impl_->initialized || !impl_->window) return;
    Impl& r = *impl_;
    if (!(r.swapchain_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        log_line("[render] this swapchain cannot be read back; no window capture");
        return;
    }
    // A non-empty path is what marks a capture as pending. A new request replaces the old one
    // along with the rest of its series.
    r.capture_path = path;
    r.captures_left = 0;
    r.capture_index = 0;
    const std::uint32_t series = captures_per_request();
    // With a count of 3 and "shot.bmp", two captures remain after the first, giving shot.bmp,
    // shot_1.bmp and shot_2.bmp. Any other extension stays in the stem.
    if (series > 1) {
        r.capture_stem = path.extension() == ".bmp" ? std::filesystem::path(path).replace_extension() : path;
        r.captures_left = series - 1;
    }
}

bool VulkanRenderer::window_capture_pending() const { return impl_ && !impl_->capture_path.empty(); }

// Failure is logged and becomes an empty vector, which read_frame tests for.
std::vector<std::uint32_t> VulkanRenderer::Impl::read_image(VkImage image) {
    std::vector<std::uint32_t> pixels;
    std::string error;
    if (!read_image(image, target_extent, pixels, error)) {
        log_line("[render] cannot read a render target back: " + error);
        pixels.clear();
    }
    return pixels;
}

void VulkanRenderer::Impl::record_capture(VkCommandBuffer cb, VkImage image) {
    drop_capture_buffer();
    std::string error;
    const VkDeviceSize bytes = VkDeviceSize{swapchain_extent.width} * swapchain_extent.height * 4;
    if (!make_mapped_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, capture_buffer, error)) {
        log_line("[render] cannot write " + zorvik::printable_path(capture_path) + ": " + error);
        drop_capture_buffer();
        return;
    }
    // Kept with the buffer, so write_capture uses the size that was copied even if the swapchain's
    // has changed since.
    capture_extent = swapchain_extent;
    // The image must arrive in the transfer destination layout and is left in the transfer source
    // layout, which the caller has to allow for.
    transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    // The zero row length and image height mean tightly packed rows, the layout bmp_file walks
    // through.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {capture_extent.width, capture_extent.height, 1};
    vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, capture_buffer.buffer, 1, &copy);
    // Makes the copied bytes visible to host reads; waiting on the fence alone would not guarantee
    // that.
    VkMemoryBarrier host{};
    host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0,
                         nullptr);
}

void VulkanRenderer::Impl::drop_capture_buffer() {
    // Either handle may exist alone after a failed creation. The reset afterwards makes a second
    // call harmless.
    if (capture_buffer.buffer || capture_buffer.memory) destroy_mapped_buffer(capture_buffer);
    capture_buffer = MappedBuffer{};
}

void VulkanRenderer::Impl::write_capture(VkFence fence) {
    // The fence must belong to the submission that holds record_capture's commands, or the mapped
    // memory could be read before the copy ends.
    wait_fence(fence, "a window capture");
    // These two formats store blue in the first byte; others are taken as red first.
    const bool blue_first =
        swapchain_format == VK_FORMAT_B8G8R8A8_UNORM || swapchain_format == VK_FORMAT_B8G8R8A8_SRGB;
    const std::string where = zorvik::printable_path(capture_path);
    if (write_bmp(capture_path, capture_buffer.mapped, capture_extent.width, capture_extent.height, blue_first)) {
        log_line("[render] window " + std::to_string(capture_extent.width) + "x" +
                 std::to_string(capture_extent.height) + " -> " + where);
    } else {
        log_line("[render] cannot write " + where);
    }
    drop_capture_buffer();
    // Clearing the path ends the request; if captures remain, the next name set below makes it
    // pending again.
    capture_path.clear();
    if (captures_left > 0) {
        --captures_left;
        ++capture_index;
        capture_path = capture_stem;
        capture_path += "_" + std::to_string(capture_index) + ".bmp";
    }
}

}  // namespace zorvik::gpu
