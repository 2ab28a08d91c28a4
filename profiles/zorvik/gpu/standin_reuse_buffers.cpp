// Stand-in until the real one lands.
#include <cstdlib>

#include "profiles/zorvik/gpu/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

bool VulkanRenderer::Impl::reuse_buffers() {
    static const bool off = std::getenv("ZORVIK_NO_BUFFER_REUSE") != nullptr;
    return !off && !perf::alternate_off(perf::NewPath::reuse);
}

}  // namespace zorvik::gpu
