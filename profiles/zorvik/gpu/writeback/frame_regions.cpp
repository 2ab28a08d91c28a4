// Ring regions and the command contexts that present: which part of the
// vertex and index rings a frame writes, and which acquire semaphore a
// command buffer uses.
#include <chrono>
#include <cstdlib>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Moves both ring heads to the start of region `next` and sets the ends the frame may write up to.
// With next = 1 the vertex part runs from vertex_region_bytes to twice that.
void VulkanRenderer::Impl::enter_region(std::uint32_t next) {
    // Must come before `region` changes: the space used is each head minus the start of the region
    // being left.
    perf::counters().note_frame_space(ring_head - region * vertex_region_bytes,
                                      index_head - region * index_region_bytes);
    region = next;
    ring_head = next * vertex_region_bytes;
    ring_end = ring_head + vertex_region_bytes;
    index_head = next * index_region_bytes;
    index_end = index_head + index_region_bytes;
}

// Handles outside the three tests, null included, give 2. The null checks keep a null handle from
// matching a slot that has no command buffer.
std::uint32_t VulkanRenderer::Impl::command_index(VkCommandBuffer cb) const {
    if (cb && cb == frame_slots[0].command_buffer) return 0;
    if (cb && cb == frame_slots[1].command_buffer) return 1;
    if (cb && cb == between_buffers[1]) return 3;
    return 2;
}

void VulkanRenderer::Impl::wait_counted(VkFence fence, const char* where) {
    const auto start = std::chrono::steady_clock::now();
    wait_fence(fence, where);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    perf::counters().note_wait(static_cast<std::uint64_t>(ns.count()));
}

// The variable is read once, but alternate_off is asked again on later calls, so the answer can
// change between frames.
bool VulkanRenderer::Impl::async_uploads() {
    static const bool sync = std::getenv("ZORVIK_SYNC_UPLOADS") != nullptr;
    return !sync && !perf::alternate_off(perf::NewPath::uploads);
}

bool VulkanRenderer::Impl::background_decode() {
    static const bool sync = std::getenv("ZORVIK_SYNC_TEXTURE_DECODE") != nullptr;
    return !sync && !perf::alternate_off(perf::NewPath::texturedecode);
}

}  // namespace zorvik::gpu
