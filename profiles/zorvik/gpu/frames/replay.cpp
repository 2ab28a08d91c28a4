// The older of the two newest frames drawn again for an in-between present:
// its recorded draw groups in order, with matrices, texture offsets and
// bones blended toward the partner draws of the newer frame. Only state that
// changed since the previous replayed draw is sent.
#include <cstdlib>
#include <cstring>
#include <string>

#include "profiles/zorvik/gpu/frames/motion_blend.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Each present slot writes what it blends into its own area of the vertex
// ring, behind the three frame regions.
constexpr std::uint64_t replay_area_base = 0x30000000;
// 6 MiB for each slot; slot 1 starts at 0x30600000. What no longer fits is not blended, and the
// draw falls back to its recorded data.
constexpr std::uint64_t replay_area_bytes = 0x600000;

// The environment is read on the first call and the answer kept for the whole run. Being set is
// what counts: even the value 0 switches the guard off.
bool motion_guard_off() {
    static const bool off = std::getenv("ZORVIK_INTERPOLATION_NO_MOTION_GUARD") != nullptr;
    return off;
}

bool flipbook_guard_off() {
    static const bool off = std::getenv("ZORVIK_INTERPOLATION_NO_FLIPBOOK_GUARD") != nullptr;
    return off;
}

// Blended matrices of the last pair, keyed by the six matrices they came from. The blend factor is
// not part of the key, because a cache lives for one replay call and t is constant there. Draws
// that share their matrices in both frames then pay for the blend once.
struct BlendCache {
    bool valid = false;
    Matrix4 older_world{}, older_view{}, older_projection{};
    Matrix4 newer_world{}, newer_view{}, newer_projection{};
    Matrix4 world{}, eye{}, projection{};
};

}  // namespace

// Draws the older record into the slot's blend target, each group moved by the fraction t toward
// its partner. A paired group gets blended matrices, texture offsets, bones and vertices; an
// unpaired but eligible one follows the camera; the rest, and everything at t = 0, goes out as
// recorded. The records are read and never changed, so they can be replayed again with another t.
// The result is a bit mask of the frame regions whose vertex data the recorded groups refer to.
std::uint32_t VulkanRenderer::Impl::replay(VkCommandBuffer cb, std::uint32_t slot_index, float t) {
    perf::SplitScope timed(perf::Split::replay);
    using interpolation::Matrix;
    const FrameRecord& older = older_record;
    const FrameRecord& newer = newer_record;
    breadcrumb(cb, "blended present, " + std::to_string(older.groups.size()) + " draw calls");

    Target& into = blend_targets[slot_index];
    initialize_layouts(cb, into);
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = main_pass;
    begin.framebuffer = into.framebuffer;
    begin.renderArea = {{0, 0}, target_extent};
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    ++render_passes;
    perf::counters().count_render_pass();
    // The begin info carries no clear values, so the clear is recorded inside the pass, ahead of
    // the first draw. The colour value stays at its zero initialisation: black with alpha 0.
    VkClearAttachment clears[2]{};
    clears[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    clears[0].colorAttachment = 0;
    clears[1].aspectMask = depth_aspect();
    clears[1].clearValue.depthStencil = {0.0f, 0};
    const VkClearRect whole{{{0, 0}, target_extent}, 0, 1};
    vkCmdClearAttachments(cb, 2, clears, 1, &whole);

    // The slot's area: uniform blocks aligned for dynamic offsets, vertices to 16.
    auto* ring = static_cast<std::uint8_t*>(ring_buffer.mapped);
    const std::uint64_t area = replay_area_base + slot_index * replay_area_bytes;
    std::uint64_t head = area;
    // Copies a block to the next aligned position of the slot's area and reports that position in
    // `at`. With head at 0x30000010 and an alignment of 256 the block lands at 0x30000100. Without
    // a mapped ring, or when the block would cross the end of the area, it returns false and
    // leaves head and `at` alone, so the caller keeps the recorded offset.
    auto place = [&](const void* data, std::uint64_t size, std::uint64_t align, std::uint64_t& at) {
        const std::uint64_t offset = (head + align - 1) / align * align;
        if (!ring || offset + size > area + replay_area_bytes) return false;
        std::memcpy(ring + offset, data, size);
        head = offset + size;
        at = offset;
        return true;
    };

    // A limit of 0 turns off the check for objects that move far on their own.
    const float own_limit = motion_guard_off() ? 0.0f : cut_thresholds.max_own_motion;
    std::uint32_t mask = 0;
    BlendCache cache;
    // The last object block written to the area, remembered so that following groups with the same
    // block and the same blended world matrix reuse its offset instead of using up more space.
    std::int32_t last_object_index = -1;
    Matrix4 last_object_world{};
    std::uint32_t last_object_offset = 0;
    DrawState emitted{};
    bool any_emitted = false;
    std::uint64_t replayed = 0, held = 0, camera_only = 0;

    for (const ReplayGroup& g : older.groups) {
        // Groups drawn into another target are left out, and their regions do not enter the mask.
        if (g.target != older.frame_buffer) continue;
        // A region spans 0x10000000 bytes, so the top bits give its number: offset 0x12000000 is
        // region 1 and sets bit 1. The recorded offset is counted even if blended vertices replace
        // it further down.
        if (g.vertex_offset < replay_area_base) mask |= 1u << (g.vertex_offset >> 28);
        DrawState state = g.state;
        std::uint64_t vertex_offset = g.vertex_offset;

        // The first of the group's draws with a partner in the newer frame.
        std::int32_t partner = -1;
        // A merged group has one summary per game draw but a single recorded state, so one matched
        // draw is enough to place the whole group. `own` stays the index on the older side,
        // `partner` the one on the newer side.
        std::uint32_t own = g.first_summary;
        for (std::uint32_t k = g.first_summary; k < g.first_summary + g.summaries; ++k) {
            if (k < matching.pairs.size() && matching.pairs[k] >= 0 &&
                static_cast<std::size_t>(matching.pairs[k]) < newer.summaries.size()) {
                partner = matching.pairs[k];
                own = k;
                break;
            }
        }
        if (partner >= 0 && t > 0.0f) {
            const interpolation::DrawSummary& a = older.summaries[own];
            const interpolation::DrawSummary& b = newer.summaries[partner];
            // Matching works on single draws while state is stored per group; draw_groups leads
            // from the newer draw back to its group.
            const ReplayGroup& pg = newer.groups[newer.draw_groups[partner]];
            if (!(cache.valid && cache.older_world == a.world && cache.older_view == a.view &&
                  cache.older_projection == a.projection && cache.newer_world == b.world &&
                  cache.newer_view == b.view && cache.newer_projection == b.projection)) {
                cache.valid = true;
                cache.older_world = a.world;
                cache.older_view = a.view;
                cache.older_projection = a.projection;
                cache.newer_world = b.world;
                cache.newer_view = b.view;
                cache.newer_projection = b.projection;
                cache.projection = interpolation::blend_linear(a.projection, b.projection, t);
                cache.world = interpolation::blend_affine(a.world, b.world, t);
                // World and view are joined before blending, so eye describes the object as seen
                // from the camera. The separately blended world matrix serves the lighting block
                // below.
                const Matrix older_mv = matrix_product(a.world, a.view);
                const Matrix newer_mv = matrix_product(b.world, b.view);
                cache.eye = interpolation::blend_eye(older_mv, newer_mv, camera_motion, t);
                // An object that moved too far on its own relative to the
                // camera follows its own rigid motion, not a shear between poses.
                if (camera_motion.valid && own_limit > 0.0f) {
                    // Takes the camera's motion out of the newer pose; what still differs from the
                    // older pose is the object's own movement. Elements 12 to 14 hold the
                    // translation, and squares are compared to spare a root: a shift of (3, 4, 0)
                    // gives 25, which exceeds a limit of 4 because 16 is less.
                    const Matrix carried = interpolation::multiply(camera_motion.inverse, newer_mv);
                    float d2 = 0.0f;
                    for (int k = 12; k < 15; ++k) d2 += (carried[k] - older_mv[k]) * (carried[k] - older_mv[k]);
                    Matrix inverse{};
                    if (d2 > own_limit * own_limit && interpolation::affine_inverse(older_mv, inverse)) {
                        // The newer pose times the inverse of the older one is the motion between
                        // them. A fraction t of it, applied to the older pose, keeps the object's
                        // shape on the way. If the older pose has no inverse or the motion is not
                        // rigid, the result of blend_eye stands.
                        const interpolation::RigidMotion m =
                            interpolation::rigid_motion(interpolation::multiply(newer_mv, inverse));
                        if (m.valid) cache.eye = interpolation::multiply(interpolation::rigid_at(m, t), older_mv);
                    }
                }
            }
            state.push.transform = matrix_product(cache.eye, cache.projection);
            // Elements 2, 6, 10 and 14 of the same eye matrix that went into the transform, so
            // depth along the view and screen position belong to one pose.
            for (int k = 0; k < 4; ++k) state.push.view_z[k] = cache.eye[4 * k + 2];

            // Texture offsets: a scroll blends, a flipbook step holds.
            for (int k = 2; k < 4; ++k) {
                const pacing::OffsetBlend o = pacing::blend_texture_offset(
                    g.state.push.uv_transform[k], pg.state.push.uv_transform[k], g.state.push.uv_transform[k - 2],
                    pg.state.push.uv_transform[k - 2], t, flipbook_guard_off());
                state.push.uv_transform[k] = o.value;
                // Counted per axis, so one group can add two.
                if (o.held) ++held;
            }
            // Lighting sees the blended world matrix.
            if (g.object_block >= 0 && static_cast<std::size_t>(g.object_block) < older.object_blocks.size() &&
                older.object_blocks[g.object_block].world != cache.world) {
                if (last_object_index == g.object_block && last_object_world == cache.world) {
                    state.offsets[1] = last_object_offset;
                } else {
                    // A copy is changed because the record's block must keep the recorded world
                    // matrix for later replays.
                    ObjectBlock block = older.object_blocks[g.object_block];
                    block.world = cache.world;
                    std::uint64_t at = 0;
                    // The remembered values change only on success; otherwise a following group
                    // could pick up an offset that was never written. On failure lighting uses the
                    // recorded block.
                    if (place(&block, sizeof block, uniform_alignment, at)) {
                        state.offsets[1] = static_cast<std::uint32_t>(at);
                        last_object_index = g.object_block;
                        last_object_world = cache.world;
                        last_object_offset = state.offsets[1];
                    }
                }
            }
            // Bones, when both frames drew the same skinned mesh.
            if (g.bone_block >= 0 && pg.bone_block >= 0 && g.vertices == pg.vertices &&
                static_cast<std::size_t>(g.bone_block) < older.raw_blocks.size() &&
                static_cast<std::size_t>(pg.bone_block) < newer.raw_blocks.size()) {
                const RawBlock& ra = older.raw_blocks[g.bone_block];
                const RawBlock& rb = newer.raw_blocks[pg.bone_block];
                // Blocks that differ in their first 16 bytes are not mixed, and the group keeps
                // its recorded bones. Otherwise each component moves linearly: from 2 toward 6 at
                // t = 0.25 gives 3.
                if (std::memcmp(&ra, &rb, 16) == 0) {
                    RawBlock block = ra;
                    for (std::size_t v = 0; v < block.bones.size(); ++v) {
                        for (int c = 0; c < 4; ++c) block.bones[v][c] += (rb.bones[v][c] - ra.bones[v][c]) * t;
                    }
                    std::uint64_t at = 0;
                    if (place(&block, sizeof block, uniform_alignment, at)) {
                        state.offsets[2] = static_cast<std::uint32_t>(at);
                    }
                }
            }
            // CPU-skinned vertices: positions and texture coordinates blended.
            if (g.cpu_vertices >= 0 && pg.cpu_vertices >= 0 && g.vertices == pg.vertices &&
                std::size_t(g.cpu_vertices) + g.vertices <= older.cpu_vertices.size() &&
                std::size_t(pg.cpu_vertices) + pg.vertices <= newer.cpu_vertices.size()) {
                // Recording sets cpu_vertices to -1 when a merged group's vertices are not one
                // continuous run, which keeps such groups out of here; the loop relies on that
                // run. The vertices are computed straight into the ring rather than through
                // `place`, with the same bounds check and an alignment of 16.
                const std::uint64_t bytes = std::uint64_t{g.vertices} * sizeof(GpuVertex);
                const std::uint64_t offset = (head + 15) / 16 * 16;
                if (ring && offset + bytes <= area + replay_area_bytes) {
                    auto* out = reinterpret_cast<GpuVertex*>(ring + offset);
                    for (std::uint32_t v = 0; v < g.vertices; ++v) {
                        // Built in a local copy and stored once, so the mapped ring is written but
                        // not read back.
                        GpuVertex x = older.cpu_vertices[g.cpu_vertices + v];
                        const GpuVertex& y = newer.cpu_vertices[pg.cpu_vertices + v];
                        x.x += (y.x - x.x) * t;
                        x.y += (y.y - x.y) * t;
                        x.z += (y.z - x.z) * t;
                        x.nx += (y.nx - x.nx) * t;  // byte 28
                        x.u += (y.u - x.u) * t;
                        x.v += (y.v - x.v) * t;
                        out[v] = x;
                    }
                    head = offset + bytes;
                    // Reached only when the run fitted; otherwise the group draws its recorded
                    // vertices.
                    vertex_offset = offset;
                }
            }
        } else if (t > 0.0f && !motion_guard_off() && camera_motion.valid && g.first_summary < older.summaries.size() &&
                   older.summaries[g.first_summary].eligible) {
            // Unpaired scenery still moves with the camera.
            const interpolation::DrawSummary& a = older.summaries[g.first_summary];
            // Applies the fraction t of the camera's motion to the recorded pose. Projection,
            // lighting block, bones and texture offsets stay as recorded, since there is no
            // partner to blend toward.
            const Matrix eye =
                interpolation::multiply(interpolation::rigid_at(camera_motion, t), matrix_product(a.world, a.view));
            state.push.transform = matrix_product(eye, a.projection);
            for (int k = 0; k < 4; ++k) state.push.view_z[k] = eye[4 * k + 2];
            cache.valid = false;
            ++camera_only;
        }

        // Only what changed since the previous replayed draw.
        const bool all = !any_emitted;
        if (all || std::memcmp(&state.viewport, &emitted.viewport, sizeof state.viewport) != 0) {
            vkCmdSetViewport(cb, 0, 1, &state.viewport);
        }
        if (all || std::memcmp(&state.blend_constants, &emitted.blend_constants, sizeof state.blend_constants) != 0) {
            vkCmdSetBlendConstants(cb, state.blend_constants.data());
        }
        if (all || std::memcmp(&state.scissor, &emitted.scissor, sizeof state.scissor) != 0) {
            vkCmdSetScissor(cb, 0, 1, &state.scissor);
        }
        if (all || state.pipeline != emitted.pipeline) {
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, state.pipeline);
        }
        if (all || state.texture_set != emitted.texture_set) {
            vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &state.texture_set, 0,
                                    nullptr);
        }
        // Dynamic offsets can change only by binding the set again. Entry 1 may point to a blended
        // object block and entry 2 to a blended bone block, so this also runs when the recorded
        // offsets were equal.
        if (all || state.offsets != emitted.offsets) {
            vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 1, 1, &lighting_set, 3,
                                    state.offsets.data());
        }
        if (all || std::memcmp(&state.push, &emitted.push, sizeof state.push) != 0) {
            vkCmdPushConstants(cb, pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof state.push, &state.push);
        }
        // Stores the state as sent, blended values included; comparing against the recorded state
        // instead would skip updates that are needed.
        emitted = state;
        any_emitted = true;

        const VkDeviceSize bound = vertex_offset;
        vkCmdBindVertexBuffers(cb, 0, 1, &ring_buffer.buffer, &bound);
        if (g.index_buffer) {
            vkCmdBindIndexBuffer(cb, g.index_buffer, g.index_offset, VK_INDEX_TYPE_UINT16);
            // The last argument is the first instance. With a single instance it is free to carry
            // the byte offset of the vertices for gpu_decode groups; other indexed groups pass 0.
            vkCmdDrawIndexed(cb, g.count, 1, 0, 0, g.gpu_decode ? static_cast<std::uint32_t>(vertex_offset) : 0);
        } else {
            vkCmdDraw(cb, g.count, 1, 0, 0);
        }
        ++replayed;
    }
    vkCmdEndRenderPass(cb);
    // Counts groups, so game draws merged while recording count once.
    stats.replayed_draws += replayed;
    stats.offsets_held += held;
    stats.camera_only += camera_only;
    return mask;
}

}  // namespace zorvik::gpu
