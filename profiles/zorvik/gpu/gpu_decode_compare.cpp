// The GPU decoding check of a frame slot whose fence has passed: the rows the
// check build of the raw-decoding shader wrote, against the CPU decoder's
// vertices that draw submission kept for the slot.
#include <span>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::compare_gpu_decode(std::uint32_t slot_index) {
    FrameSlot& s = frame_slots[slot_index];
    if (check_gpu_decode && check_buffer.mapped) {
        if (!s.checked_draws.empty()) {
            const std::span<const float> rows(static_cast<const float*>(check_buffer.mapped),
                                              check_buffer.size / sizeof(float));
            compare_decoded_vertices(s.checked_draws, s.checked_vertices, s.checked_marks, rows, check_tally);
        }
        report_decode_check(check_tally, frame_counter);
    }
    s.checked_draws.clear();
    s.checked_vertices.clear();
    s.checked_marks.clear();
    s.checked_count = 0;
}

}  // namespace zorvik::gpu
