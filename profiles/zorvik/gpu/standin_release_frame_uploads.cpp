// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Destroys the textures a slot has retired, but leaves them for a later call while any fence in
// between_fences is unsignalled. Null fences are skipped.
void VulkanRenderer::Impl::release_frame_uploads(std::uint32_t slot_index) {
    if (slot_index == slot) uploads_this_frame = 0;
    FrameSlot& s = frame_slots[slot_index];
    if (s.retired.empty()) return;
    for (VkFence fence : between_fences) {
        if (fence && vkGetFenceStatus(device, fence) == VK_NOT_READY) return;
    }
    for (Texture& t : s.retired) destroy_texture(t);
    s.retired.clear();
}

}  // namespace zorvik::gpu
