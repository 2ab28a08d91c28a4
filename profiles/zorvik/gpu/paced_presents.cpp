// The kernel's hooks into the present timeline. Frames are shown at their
// flip for now (no in-between presents), so both hooks have nothing to issue.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::present_until(std::chrono::steady_clock::time_point deadline) { (void)deadline; }

void VulkanRenderer::present_due() {}

}  // namespace zorvik::gpu
