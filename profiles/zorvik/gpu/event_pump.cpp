// Window events: drained once per game frame. Quit and close requests end
// the run; a resized window makes the swapchain stale.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

bool VulkanRenderer::pump_events() {
    if (!impl_ || !impl_->window) return false;
    Impl& r = *impl_;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_EVENT_QUIT:
            case SDL_EVENT_WINDOW_CLOSE_REQUESTED: r.quit_requested = true; break;
            case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
            case SDL_EVENT_WINDOW_RESIZED: r.window_resized = true; break;
            default: break;
        }
    }
    return !r.quit_requested;
}

}  // namespace zorvik::gpu
