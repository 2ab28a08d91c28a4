// Stand-in until the real one lands.
#include <cstdlib>

#include "profiles/zorvik/gpu/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

bool VulkanRenderer::Impl::async_uploads() {
    static const bool sync = std::getenv("ZORVIK_SYNC_UPLOADS") != nullptr;
    return !sync && !perf::alternate_off(perf::NewPath::uploads);
}

}  // namespace zorvik::gpu
