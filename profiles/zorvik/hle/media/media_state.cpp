/*
 * Keeps the media modules' shared record as a function-local static and filters its renderer by
 * availability.
 */
#include "profiles/zorvik/hle/media/media_state.h"

namespace zorvik {

MediaState& media_state() {
    static MediaState state;
    return state;
}

gpu::VulkanRenderer* active_renderer() {
    gpu::VulkanRenderer* renderer = media_state().renderer.get();
    return renderer && renderer->available() ? renderer : nullptr;
}

}  // namespace zorvik
