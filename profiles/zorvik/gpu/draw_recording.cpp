// A prepared draw becomes commands of the frame: its pass, its target's
// bookkeeping, the state changes it needs, and either a draw of its own or
// a place in the open draw group.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// The environment is read on the first call and kept for the life of the process, while
// alternate_off is asked again on each call that finds the variable unset, so the answer can
// differ between passes.
bool clear_load_off() {
    static const bool off = std::getenv("ZORVIK_NO_CLEAR_LOAD") != nullptr;
    return off || perf::alternate_off(perf::NewPath::clearload);
}

// The colour and depth a full-screen clear fills with: those of its expanded
// vertices, which all carry the second corner's.
std::array<VkClearValue, 2> clear_values(const GpuVertex& v) {
    std::array<VkClearValue, 2> values{};
    // Channel c is byte c of the colour word, lowest first: 0xFF000080 gives 128/255, about 0.5,
    // for channel 0 and 1.0 for alpha.
    for (int c = 0; c < 4; ++c) values[0].color.float32[c] = static_cast<float>((v.color >> (8 * c)) & 0xFF) / 255.0f;
    // A depth of 65535 becomes 1.0. The clamp keeps the value in the 0 to 1 range Vulkan asks of a
    // depth clear.
    values[1].depthStencil = {std::clamp(v.z / 65535.0f, 0.0f, 1.0f), 0};
    return values;
}

// Rebased indices must stay within 16 bits.
constexpr std::uint64_t group_vertex_limit = 65536;

// Copies the indices with the base added to each. The inner loop has a fixed count of 16, a form
// compilers vectorise easily, and the tail takes the rest: 20 indices are one block and four
// singles. The sum is cut to 16 bits, so the caller must keep base plus index below 65536.
void add_base(std::uint16_t* out, const std::uint16_t* in, std::uint32_t count, std::uint16_t base) {
    std::uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        for (std::uint32_t k = 0; k < 16; ++k) out[i + k] = static_cast<std::uint16_t>(in[i + k] + base);
    }
    for (; i < count; ++i) out[i] = static_cast<std::uint16_t>(in[i] + base);
}

}  // namespace

// Emits only what differs from last_state, or nearly everything when last_state_valid is false.
// The pipeline and the set 1 offsets have their own trackers, because the unmerged route of
// record_draw updates those two and then marks last_state invalid.
void VulkanRenderer::Impl::record_state(const DrawState& state) {
    perf::SplitScope timed(perf::Split::record);
    VkCommandBuffer cb = command_buffer;
    const bool all = !last_state_valid;
    if (all || std::memcmp(&state.viewport, &last_state.viewport, sizeof state.viewport) != 0) {
        vkCmdSetViewport(cb, 0, 1, &state.viewport);
    }
    // When everything is to be set the loop does not run. The negated equality makes a NaN count
    // as changed, in agreement with same_state.
    bool constants_changed = all;
    for (int i = 0; i < 4 && !constants_changed; ++i) {
        constants_changed = !(state.blend_constants[i] == last_state.blend_constants[i]);
    }
    if (constants_changed) vkCmdSetBlendConstants(cb, state.blend_constants.data());
    if (all || std::memcmp(&state.scissor, &last_state.scissor, sizeof state.scissor) != 0) {
        vkCmdSetScissor(cb, 0, 1, &state.scissor);
    }
    if (state.pipeline != bound_pipeline) {
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, state.pipeline);
        bound_pipeline = state.pipeline;
    }
    if (all || state.texture_set != last_state.texture_set) {
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &state.texture_set, 0,
                                nullptr);
    }
    // The three values are the dynamic offsets of lighting_set, so a block written elsewhere in
    // the uniform space needs only this rebind.
    if (!offsets_bound || bound_offsets != state.offsets) {
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 1, 1, &lighting_set, 3,
                                state.offsets.data());
        bound_offsets = state.offsets;
        offsets_bound = true;
    }
    if (all || std::memcmp(&state.push, &last_state.push, sizeof state.push) != 0) {
        vkCmdPushConstants(cb, pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof state.push, &state.push);
    }
    last_state = state;
    last_state_valid = true;
}

// Turns the open group into one draw command. The state was recorded when the group was opened, so
// this has to run before any other state is set and before the pass ends; otherwise the group
// would be drawn with a later draw's state. With no group open it does nothing.
void VulkanRenderer::Impl::flush_group() {
    if (!group.open) return;
    perf::SplitScope timed(perf::Split::record);
    group.open = false;
    VkCommandBuffer cb = command_buffer;
    // Binding at the group's first vertex is what lets the indices count from zero at that point.
    const VkDeviceSize vertex_offset = group.vertex_offset;
    vkCmdBindVertexBuffers(cb, 0, 1, &ring_buffer.buffer, &vertex_offset);
    if (group.plain) {
        // In a plain group index_count holds the number of vertices.
        vkCmdDraw(cb, group.index_count, 1, 0, 0);
    } else {
        vkCmdBindIndexBuffer(cb, index_buffer.buffer, group.index_offset, VK_INDEX_TYPE_UINT16);
        // A raw group hands over the byte offset of its vertices as the first instance. The offset
        // is therefore no part of DrawState and cannot make two states differ.
        const std::uint32_t first_instance = group.raw ? static_cast<std::uint32_t>(group.vertex_offset) : 0;
        vkCmdDrawIndexed(cb, group.index_count, 1, 0, 0, first_instance);
    }
    // Counts one per group, however many draws joined it.
    ++recorded_draws;
    perf::count_recorded_draws(1);
}

// Marks everything as unknown, so the next draw sets its whole state. A new command buffer
// inherits no bindings or dynamic state, and a skipped command there would leave a draw without
// them.
void VulkanRenderer::Impl::forget_bindings() {
    bound_pipeline = VK_NULL_HANDLE;
    offsets_bound = false;
    last_state_valid = false;
}

// Keeps the target's layout, guest memory snapshot and time of last use up to date. An address
// that is not in targets is ignored.
void VulkanRenderer::Impl::note_target_use(const kestle::GuestMemory& memory, std::uint32_t address,
                                           const DrawCall& draw) {
    auto found = targets.find(address);
    if (found == targets.end()) return;
    Target& target = found->second;
    // A new stride or format calls for a new snapshot even if one was taken this frame. Both
    // fields are stored first, so the snapshot receives the target with its new layout.
    if (draw.target.fb_width != target.stride || draw.target.pixel_format != target.format) {
        target.stride = draw.target.fb_width;
        target.format = draw.target.pixel_format;
        snapshot_guest_words(memory, address, target);
    } else if (target.guest_words.empty() || target.last_frame != frame_counter) {
        // With an unchanged layout one snapshot per frame is enough, unless it came out empty. The
        // test relies on last_frame still holding the previous use, so it is updated only below.
        snapshot_guest_words(memory, address, target);
    }
    target.last_frame = frame_counter;
    target.use_serial = ++target_uses;
}

// Takes the draw from submit with its vertices already in the ring. The only failure is a pass
// that does not begin; then ring_head stays where it was and the draw is not counted.
bool VulkanRenderer::Impl::record_draw(const DrawCall& draw, const kestle::GuestMemory& memory,
                                       PreparedDraw& p) {
    const std::uint32_t address = draw.target.fb_address;
    bool cleared_by_pass = false;
    {
        perf::SplitScope timed(perf::Split::target);
        if (!pass_open || pass_target != address) {
            // The open group belongs to the pass that is about to end, so its draw must be
            // recorded first.
            flush_group();
            end_pass();
            const std::uint32_t cleared = clear_load_off() ? 0 : full_screen_clear_bits(draw);
            // Expanded vertices tell the clear's values; a clear decoded on
            // the GPU still draws over whatever the pass begins with.
            const bool expanded_clear = cleared && p.path == VertexPath::expanded;
            std::array<VkClearValue, 2> clears{};
            // The vertex is read back from the mapped ring, where submit put it.
            if (expanded_clear) {
                const auto* first =
                    reinterpret_cast<const GpuVertex*>(static_cast<const std::uint8_t*>(ring_buffer.mapped) +
                                                       p.vertex_offset);
                clears = clear_values(*first);
            }
            if (!begin_pass(address, cleared, clears)) return false;
            // The draw is left out only if its fill values are known, cleared_passes has an entry
            // for these bits and the clear writes nothing beyond them. Otherwise it is drawn as a
            // sprite as well.
            cleared_by_pass =
                expanded_clear && cleared_passes[cleared & 3] && clear_writes_only_its_bits(draw, cleared);
        }
    }
    note_target_use(memory, address, draw);
    {
        perf::SplitScope timed(perf::Split::viewport);
        p.state.viewport = draw_viewport(draw, target_extent);
        p.state.scissor = draw_scissor(draw, target_extent, p.squeeze);
        // Vulkan has a single blend constant for source and destination, so only one of the two
        // fixed colours can be used: fixed_a when the key's source factor is 10, else fixed_b.
        p.state.blend_constants =
            blend_constants_of(p.key_src_factor == 10 ? draw.blend.fixed_a : draw.blend.fixed_b);
    }
    VkCommandBuffer cb = command_buffer;
    const bool lit = (static_cast<std::uint32_t>(p.state.push.viewport[3]) & enable_lighting) != 0;
    const bool raw_path = p.path == VertexPath::raw;
    if (cleared_by_pass) {
        // The pass began with this clear's work done; a replay, which starts
        // from nothing, still draws it.
        record_draw_for_replay(draw, lit, p.cpu_vertex_start, p.state, p.vertex_offset, VK_NULL_HANDLE, 0,
                               p.vertex_count, p.vertex_count, false, false);
    } else if (p.merging && p.path != VertexPath::expanded) {
        perf::SplitScope timed(perf::Split::merge);
        const bool raw = p.path == VertexPath::raw;
        const std::uint32_t stride = raw ? p.stride : 40;
        // While recording for replay a group's CPU vertices are all skinned
        // or none are: a replay blends them as one run.
        const bool skinned = p.cpu_vertex_start >= 0;
        const bool recording = recording_wanted && current_record.recorded;
        // A draw joins only if its vertices begin exactly where the group's end and nothing in its
        // state differs, as the group becomes one command. Raw vertices must also share a stride,
        // and GPU decode checking keeps draws apart.
        bool joins = group.open && !group.plain && p.vertex_offset == group.vertex_end && last_state_valid &&
                     same_state(p.state, last_state) && group.raw == raw && (!raw || group.stride == stride) &&
                     !check_gpu_decode && (!recording || group.skinned == skinned);
        std::uint64_t base = 0;
        if (joins) {
            // A group starting at byte 1600 and a draw at 5600 with stride 40 give a base of 100,
            // so the draw's index 3 is written as 103. A base of 65000 with 600 vertices passes
            // the limit and starts a new group.
            base = (p.vertex_offset - group.vertex_offset) / stride;
            joins = base + p.vertex_count <= group_vertex_limit;
        }
        if (!joins) {
            flush_group();
            record_state(p.state);
            // The head is aligned only when a group opens. Later draws must write their indices
            // directly behind, since a gap would be read as indices.
            index_head = (index_head + 3) & ~std::uint64_t{3};
            group.open = true;
            group.vertex_offset = p.vertex_offset;
            group.index_offset = index_head;
            group.index_count = 0;
            group.draw_count = 0;
            group.raw = raw;
            group.stride = stride;
            group.skinned = skinned;
            group.plain = false;
            base = 0;
        }
        // Room for the indices was checked against the index ring's end.
        auto* out = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(index_buffer.mapped) + index_head);
        add_base(out, scratch_indices.data(), p.index_count, static_cast<std::uint16_t>(base));
        index_head += std::uint64_t{p.index_count} * 2;
        group.index_count += p.index_count;
        // The next draw's offset is compared with this value, here and in submit when it decides
        // whether to skip alignment.
        group.vertex_end = p.vertex_end;
        ++group.draw_count;
        ++grouped_draws;
        // The replay gets the group's offsets, not the draw's own, because the rebased indices
        // count from the group's first vertex.
        record_draw_for_replay(draw, lit, p.cpu_vertex_start, p.state, group.vertex_offset, index_buffer.buffer,
                               group.index_offset, p.index_count, p.vertex_count, joins, raw);
    } else if (p.merging) {
        // Expanded draws whose vertices follow each other under one state
        // (the interface's sprites, a line of text) run as one plain draw.
        perf::SplitScope timed(perf::Split::merge);
        const bool skinned = p.cpu_vertex_start >= 0;
        const bool recording = recording_wanted && current_record.recorded;
        // There is no vertex limit here, as a plain draw has no 16-bit indices.
        const bool joins = group.open && group.plain && p.vertex_offset == group.vertex_end && last_state_valid &&
                           same_state(p.state, last_state) && (!recording || group.skinned == skinned);
        if (!joins) {
            flush_group();
            record_state(p.state);
            group.open = true;
            group.plain = true;
            group.raw = false;
            group.stride = 40;
            group.skinned = skinned;
            group.vertex_offset = p.vertex_offset;
            group.index_offset = 0;
            group.index_count = 0;
            group.draw_count = 0;
        }
        group.index_count += p.vertex_count;
        group.vertex_end = p.vertex_end;
        ++group.draw_count;
        ++grouped_draws;
        record_draw_for_replay(draw, lit, p.cpu_vertex_start, p.state, group.vertex_offset, VK_NULL_HANDLE, 0,
                               p.vertex_count, p.vertex_count, joins, false);
    } else {
        // A group left open while merging was allowed draws first, with the
        // state it was opened with. Every state is then set again: without
        // merging nothing is compared.
        flush_group();
        vkCmdSetViewport(cb, 0, 1, &p.state.viewport);
        vkCmdSetBlendConstants(cb, p.state.blend_constants.data());
        vkCmdSetScissor(cb, 0, 1, &p.state.scissor);
        // The pipeline and the set 1 offsets are still compared: their trackers hold true on both
        // routes.
        if (p.state.pipeline != bound_pipeline) {
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.state.pipeline);
            bound_pipeline = p.state.pipeline;
        }
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &p.state.texture_set, 0,
                                nullptr);
        if (!offsets_bound || bound_offsets != p.state.offsets) {
            vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 1, 1, &lighting_set, 3,
                                    p.state.offsets.data());
            bound_offsets = p.state.offsets;
            offsets_bound = true;
        }
        vkCmdPushConstants(cb, pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof p.state.push, &p.state.push);
        // The next merged draw must record its whole state.
        last_state_valid = false;
        const VkDeviceSize offset = p.vertex_offset;
        vkCmdBindVertexBuffers(cb, 0, 1, &ring_buffer.buffer, &offset);
        if (p.path == VertexPath::expanded) {
            vkCmdDraw(cb, p.vertex_count, 1, 0, 0);
        } else {
            // Unmerged indices lie in the vertex ring behind their own vertices, not in the index
            // buffer.
            vkCmdBindIndexBuffer(cb, ring_buffer.buffer, p.index_offset, VK_INDEX_TYPE_UINT16);
            const std::uint32_t first_instance =
                p.path == VertexPath::raw ? static_cast<std::uint32_t>(p.vertex_offset) : 0;
            vkCmdDrawIndexed(cb, p.index_count, 1, 0, 0, first_instance);
        }
        ++recorded_draws;
        perf::count_recorded_draws(1);
        const bool indexed = p.path != VertexPath::expanded;
        record_draw_for_replay(draw, lit, p.cpu_vertex_start, p.state, p.vertex_offset,
                               indexed ? ring_buffer.buffer : VK_NULL_HANDLE, indexed ? p.index_offset : 0,
                               indexed ? p.index_count : p.vertex_count, p.vertex_count, false, raw_path);
    }
    // The ring moves on only now, also for a clear done by the pass, whose vertices the replay
    // record still refers to. A draw dropped earlier leaves its bytes to be overwritten by the
    // next.
    ring_head = p.end;
    ++frame_draws;
    ++draws_submitted;
    perf::count_draw();
    return true;
}

}  // namespace zorvik::gpu
