// Every draw of a frame that records for replay is also written to the
// frame record: its group with the recorded state, its summary for matching,
// and the uniform blocks that a blended replay rewrites.
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::record_draw_for_replay(const DrawCall& draw, bool lit, std::int32_t cpu_vertex_start,
                                                  const DrawState& state, std::uint64_t vertex_offset,
                                                  VkBuffer index, std::uint64_t index_offset, std::uint32_t count,
                                                  std::uint32_t vertices, bool merged, bool gpu_decode) {
    if (!recording_wanted || !current_record.recorded) return;
    perf::SplitScope timed(perf::Split::summary);
    FrameRecord& r = current_record;
    if (merged && !r.groups.empty()) {
        ReplayGroup& last = r.groups.back();
        // Blended CPU vertices are read as one run from the group's first.
        if (last.cpu_vertices != -1 &&
            cpu_vertex_start != last.cpu_vertices + static_cast<std::int32_t>(last.vertices)) {
            last.cpu_vertices = -1;
        }
        last.count += count;
        last.vertices += vertices;
    } else {
        ReplayGroup g;
        g.state = state;
        g.target = draw.target.fb_address;
        g.vertex_offset = vertex_offset;
        g.index_buffer = index;
        g.index_offset = index_offset;
        g.count = count;
        g.vertices = vertices;
        g.first_summary = static_cast<std::uint32_t>(r.summaries.size());
        g.cpu_vertices = cpu_vertex_start;
        g.gpu_decode = gpu_decode;
        // Consecutive groups under one block share one copy of it.
        if (lit) {
            if (r.object_blocks.empty() || r.last_object_offset != state.offsets[1]) {
                r.object_blocks.push_back(last_object);
                r.last_object_offset = state.offsets[1];
            }
            g.object_block = static_cast<std::int32_t>(r.object_blocks.size() - 1);
        }
        if (gpu_decode && (draw.vertex_type & 0x600) != 0) {
            if (r.raw_blocks.empty() || r.last_raw_offset != state.offsets[2]) {
                r.raw_blocks.push_back(last_raw);
                r.last_raw_offset = state.offsets[2];
            }
            g.bone_block = static_cast<std::int32_t>(r.raw_blocks.size() - 1);
        }
        r.groups.push_back(g);
    }
    ++r.groups.back().summaries;
    r.summaries.push_back(interpolation::summarize(draw));
    r.draw_groups.push_back(static_cast<std::uint32_t>(r.groups.size() - 1));
}

}  // namespace zorvik::gpu
