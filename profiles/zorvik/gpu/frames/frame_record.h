// What frame interpolation keeps of a game frame so that it can draw it
// again, blended toward the next one: the recorded draw groups with their
// state, one summary per GE draw for matching, and the uniform blocks and
// CPU vertices that blending rewrites. Also the statistics of one second.
#pragma once

#include <vulkan/vulkan.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/draw_state.h"
#include "profiles/zorvik/gpu/frames/draw_summary.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"

namespace zorvik::gpu {

// One recorded draw, or one merged draw group.
struct ReplayGroup {
    DrawState state;
    std::uint32_t target = 0;  // guest frame buffer it drew into
    std::uint64_t vertex_offset = 0;
    VkBuffer index_buffer = VK_NULL_HANDLE;  // null: a plain draw
    std::uint64_t index_offset = 0;
    std::uint32_t count = 0;     // indices, or vertices of a plain draw
    std::uint32_t vertices = 0;
    std::uint32_t first_summary = 0;
    std::uint32_t summaries = 0;
    std::int32_t object_block = -1;
    std::int32_t cpu_vertices = -1;
    bool gpu_decode = false;
    std::int32_t bone_block = -1;
};

struct FrameRecord {
    std::vector<interpolation::DrawSummary> summaries;
    std::vector<ReplayGroup> groups;
    std::vector<ObjectBlock> object_blocks;
    std::vector<RawBlock> raw_blocks;
    std::vector<GpuVertex> cpu_vertices;
    std::vector<std::uint32_t> draw_groups;  // group of every GE draw
    std::uint32_t last_object_offset = 0;
    std::uint32_t last_raw_offset = 0;
    std::uint32_t frame_buffer = 0;
    std::int64_t moment = 0;  // flip moment, microseconds
    std::uint64_t texture_stamp = 0;
    bool recorded = false;
    bool valid = false;

    // Empties the lists, keeping their capacity.
    void clear() {
        summaries.clear();
        groups.clear();
        object_blocks.clear();
        raw_blocks.clear();
        cpu_vertices.clear();
        draw_groups.clear();
        last_object_offset = 0;
        last_raw_offset = 0;
        frame_buffer = 0;
        moment = 0;
        texture_stamp = 0;
        recorded = false;
        valid = false;
    }
};

struct InterpolationStats {
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::uint32_t frames = 0;
    std::uint64_t draws = 0;
    std::uint64_t matched = 0;
    std::uint32_t continued = 0;
    float max_camera_angle = 0.0f;
    float max_camera_distance = 0.0f;
    std::map<std::string, std::uint32_t> cuts;
    std::uint32_t presents = 0;
    std::uint32_t blended = 0;
    std::uint32_t skipped = 0;
    std::uint32_t display_busy = 0;
    std::uint32_t over_budget = 0;
    std::uint32_t plain_newest = 0;
    std::uint32_t plain_older = 0;
    std::uint32_t plain_cut = 0;
    std::uint32_t plain_textures = 0;
    std::uint64_t replayed_draws = 0;
    std::uint64_t offsets_held = 0;
    std::uint64_t camera_only = 0;
    std::uint32_t rejected = 0;
    std::uint32_t rejected_shared = 0;
    std::uint32_t repaired = 0;
    float own_motion_kept = 0.0f;
    std::int64_t blended_ns = 0;
    std::int64_t plain_ns = 0;
    std::int64_t max_late_ns = 0;
    std::int64_t recording_ns = 0;
    double gpu_ms = 0.0;
    std::uint32_t gpu_samples = 0;
};

}  // namespace zorvik::gpu
