// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/draw_call.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Opens the draw's target and carries out full clears, so that a frame has a
// picture; other draws are counted and dropped.
void VulkanRenderer::submit(const DrawCall& draw, const kestle::GuestMemory& memory) {
    (void)memory;
    if (!available()) return;
    Impl& r = *impl_;
    ++r.draws_submitted;
    if (!r.frame_open) r.begin_frame();
    if (!r.frame_open) return;
    const std::uint32_t address = draw.target.fb_address;
    if (!r.pass_open || r.pass_target != address) {
        r.end_pass();
        if (!r.begin_pass(address, 0)) return;
    }
    if (draw.clear_mode && (draw.clear_flags & 1) && !draw.vertices.empty()) {
        const std::uint32_t c = draw.vertices.back().color;
        VkClearAttachment attachment{};
        attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        attachment.colorAttachment = 0;
        for (int i = 0; i < 4; ++i) attachment.clearValue.color.float32[i] = float((c >> (8 * i)) & 0xFF) / 255.0f;
        VkClearRect rect{};
        rect.rect = {{0, 0}, r.target_extent};
        rect.layerCount = 1;
        vkCmdClearAttachments(r.command_buffer, 1, &attachment, 1, &rect);
    }
}

}  // namespace zorvik::gpu
