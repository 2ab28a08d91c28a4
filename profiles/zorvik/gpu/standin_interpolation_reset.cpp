// Stand-in until the real one lands: frame interpolation keeps no frames or
// targets yet, so there is nothing to reset or destroy, and a frame-rate
// change only steers the rate governor.
#include "profiles/zorvik/gpu/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::reset_interpolation() {}

void VulkanRenderer::Impl::destroy_interpolation_targets() {}

void VulkanRenderer::Impl::change_frame_rate(settings::FrameRate rate) {
    if (rate == frame_rate) return;
    frame_rate = rate;
    if (rate != settings::FrameRate::rate_30) {
        rate_governor.set_requested(wanted_rate());
        reset_interpolation();
        perf::counters().note_frame_rate(rate_governor.rate(), rate_governor.requested());
    } else {
        rate_governor.set_requested(30.0);
        reset_interpolation();
        perf::counters().note_frame_rate(0.0, 0.0);
    }
}

}  // namespace zorvik::gpu
