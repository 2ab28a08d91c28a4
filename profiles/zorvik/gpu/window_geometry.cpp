// Where the game picture sits in the window, and when the render targets
// follow a window that changed: only once the wanted size has settled, so a
// window being dragged does not remake every target on every frame.
#include <algorithm>
#include <cmath>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::gpu {
namespace {

// Presents for which a new wanted extent must stay the same before the
// targets are remade.
constexpr std::uint32_t settle_presents = 12;

bool same(VkExtent2D a, VkExtent2D b) { return a.width == b.width && a.height == b.height; }

}  // namespace

void VulkanRenderer::Impl::follow_window() {
    if (!initialized || frame_open) return;
    const VkExtent2D wanted = wanted_target_extent();
    if (same(wanted, target_extent)) {
        pending_frames = 0;
        resize_now = false;
        return;
    }
    // A held picture keeps its size unless a setting asked for the change.
    if (frame_held && !resize_now) return;
    if (!resize_now) {
        if (!same(wanted, pending_extent)) {
            pending_extent = wanted;
            pending_frames = 0;
        }
        if (++pending_frames < settle_presents) return;
    }
    pending_frames = 0;
    resize_now = false;
    resize_targets(wanted);
}

SDL_Gamepad* VulkanRenderer::gamepad() const { return impl_ ? impl_->gamepad : nullptr; }


CameraReading VulkanRenderer::camera() const { return impl_ ? impl_->camera_reading : CameraReading{}; }

float VulkanRenderer::game_aspect() const {
    if (impl_ && impl_->aspect == 2 && impl_->target_extent.height != 0) {
        return static_cast<float>(impl_->target_extent.width) / static_cast<float>(impl_->target_extent.height);
    }
    return 480.0f / 272.0f;
}

std::array<float, 4> VulkanRenderer::game_picture() const {
    if (!impl_ || impl_->swapchain_extent.width == 0 || impl_->swapchain_extent.height == 0) return {0, 0, 1, 1};
    const VkRect2D rect = impl_->game_blit_rect();
    const float w = static_cast<float>(impl_->swapchain_extent.width);
    const float h = static_cast<float>(impl_->swapchain_extent.height);
    return {static_cast<float>(rect.offset.x) / w, static_cast<float>(rect.offset.y) / h,
            static_cast<float>(rect.extent.width) / w, static_cast<float>(rect.extent.height) / h};
}

bool VulkanRenderer::interface_fit(float& x, float& y) const {
    if (!impl_ || impl_->aspect != 2 || impl_->target_extent.width == 0 || impl_->target_extent.height == 0) {
        return false;
    }
    const float by_width = static_cast<float>(impl_->target_extent.width) / 480.0f;
    const float by_height = static_cast<float>(impl_->target_extent.height) / 272.0f;
    const float m = std::min(by_height, by_width);
    x = m / by_width;
    y = m / by_height;
    return x < 0.999f || y < 0.999f;
}

}  // namespace zorvik::gpu
