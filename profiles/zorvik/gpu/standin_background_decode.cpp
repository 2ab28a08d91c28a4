// Stand-in until the real one lands.
#include <cstdlib>

#include "profiles/zorvik/gpu/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

bool VulkanRenderer::Impl::background_decode() {
    static const bool sync = std::getenv("ZORVIK_SYNC_TEXTURE_DECODE") != nullptr;
    return !sync && !perf::alternate_off(perf::NewPath::texturedecode);
}

}  // namespace zorvik::gpu
