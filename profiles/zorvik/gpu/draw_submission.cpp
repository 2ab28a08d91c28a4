// One GE draw record becomes recorded work of the current frame: the vertex
// path, the frame's rings, uniform blocks, pipeline, push constants and
// texture set, then the recording of draw_recording.cpp. Nothing here waits
// for the GPU.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/gpu/hud_filter.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/ge/triangle_indices.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"

namespace zorvik::gpu {
namespace {

// Used only in the overflow message, to turn ring_head into the bytes used within the slot's
// region. It is 256 MiB.
constexpr std::uint64_t region_bytes = 0x10000000;

// Switches of the draw path, read once per process; set means present.
struct Switches {
    bool no_material_color = false;
    bool no_lighting = false;
    bool no_fog = false;
    bool trace_ge = false;
    bool trace_3d = false;
    bool no_direct = false;
    bool check_direct = false;
    bool no_sprite_clamp = false;
    bool no_fb_textures = false;
    bool trace_fb_textures = false;
    bool no_merge = false;
    bool no_tight_merge = false;
    bool find_camera = false;
    std::optional<SpriteTrace> sprites;
};

const Switches& switches() {
    static const Switches s = [] {
        auto set = [](const char* name) { return std::getenv(name) != nullptr; };
        Switches w;
        w.no_material_color = set("ZORVIK_NO_MATERIAL_COLOR");
        w.no_lighting = set("ZORVIK_NO_LIGHTING");
        // Turning lighting off takes fog with it.
        w.no_fog = set("ZORVIK_NO_FOG") || w.no_lighting;
        w.trace_ge = set("ZORVIK_TRACE_GE");
        w.trace_3d = set("ZORVIK_TRACE_3D");
        w.no_direct = set("ZORVIK_NO_DIRECT_VERTICES");
        w.check_direct = set("ZORVIK_CHECK_DIRECT_VERTICES");
        w.no_sprite_clamp = set("ZORVIK_NO_SPRITE_CLAMP");
        w.no_fb_textures = set("ZORVIK_NO_FB_TEXTURES");
        w.trace_fb_textures = set("ZORVIK_TRACE_FB_TEXTURES");
        w.no_merge = set("ZORVIK_NO_DRAW_MERGE");
        w.no_tight_merge = set("ZORVIK_NO_TIGHT_MERGE");
        w.find_camera = set("ZORVIK_FIND_CAMERA") || set("ZORVIK_TRACE_CAMERA");
        w.sprites = parse_sprite_trace(std::getenv("ZORVIK_TRACE_SPRITES"));
        return w;
    }();
    return s;
}

// Works for any alignment above zero, not just powers of two: 33 rounded to 16 gives 48, and 48
// stays 48.
std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Repeating warnings: the 1st, 601st, 1201st ... occurrence.
bool report_this_time(std::uint64_t count) { return (count - 1) % 600 == 0; }

// Counts over the whole process, so a frame reset does not bring the warning back early.
std::uint64_t& overflow_events() {
    static std::uint64_t count = 0;
    return count;
}

// Vertex and index shortages share this count, so the number printed covers both kinds.
std::uint64_t& exhausted_events() {
    static std::uint64_t count = 0;
    return count;
}

// Flushed at once, so a line is not left in the buffer if the process stops abnormally.
void print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

void VulkanRenderer::Impl::report_space_exhausted(const char* kind) {
    const std::uint64_t count = ++exhausted_events();
    if (!report_this_time(count)) return;
    char line[160];
    std::snprintf(line, sizeof line,
                  "[render] a frame ran out of %s space; the draws past it are not drawn (%llu so far)\n", kind,
                  static_cast<unsigned long long>(count));
    print(line);
}

// Drops everything cached against the previous frame. The offsets point to uniform blocks written
// for that frame, so with the flags cleared the first draw that needs a block writes it again. The
// cached matrices keep their old values, but the flags stop them from being used.
void VulkanRenderer::Impl::reset_draw_frame() {
    world_view_valid = false;
    transform_valid = false;
    environment_valid = false;
    material_valid = false;
    object_valid = false;
    raw_valid = false;
    draw_offsets = {};
    forget_bindings();
    // A group belongs to the command buffer it was begun in.
    group.open = false;
    frame_draws = 0;
    draws_3d = 0;
    draws_2d = 0;
    framebuffer_draws.clear();
}

bool VulkanRenderer::Impl::expand_vertices(const DrawCall& draw, bool material_color, std::vector<GpuVertex>& out) {
    if (draw.wide_indices.empty()) return expand_primitive(draw, material_color, out);
    // A draw past the reach of 16-bit indices: its vertices in index order.
    DrawCall flat;
    // Only the primitive, the ambient colour and the vertices are carried over; every other field
    // keeps its default. If expand_primitive comes to read another field, it must be copied here
    // too.
    flat.prim = draw.prim;
    flat.material_ambient = draw.material_ambient;
    flat.vertices.reserve(draw.wide_indices.size());
    // The test for empty keeps size minus one from wrapping around.
    const std::size_t last = draw.vertices.empty() ? 0 : draw.vertices.size() - 1;
    if (!draw.vertices.empty()) {
        // An index past the end takes the last vertex: with 66000 vertices, index 70000 reads
        // vertex 65999.
        for (u32 index : draw.wide_indices) flat.vertices.push_back(draw.vertices[std::min<std::size_t>(index, last)]);
    }
    return expand_primitive(flat, material_color, out);
}

// Prepares the draw step by step in a PreparedDraw and hands it to record_draw. Each early return
// drops the draw, and since only record_draw moves ring_head, ring space written before such a
// return is simply reused. Uniform blocks already written stay cached for later draws. The scratch
// vectors expanded and scratch_indices are shared between draws and hold this draw's data until
// the end.
void VulkanRenderer::Impl::submit(const DrawCall& draw, const kestle::GuestMemory& memory) {
    perf::SplitScope whole(perf::Split::draw);
    // 1. The frame.
    if (!frame_open) begin_frame();
    // begin_frame can leave the frame closed, in which case there is no command buffer to record
    // into.
    if (!frame_open) return;
    // 2. In-between presents that fell due while the game draws.
    if (interpolating && ++poll_counter % 16 == 0) {
        perf::SplitScope polled(perf::Split::poll);
        poll_presents(now_us() * 1000, false, false);
    }
    // 3. Nothing to draw, or a hidden HUD element.
    const bool raw_data = draw.raw_vertices != nullptr && draw.raw_count != 0 && draw.raw_stride != 0;
    if (draw.vertices.empty() && !raw_data) return;
    const bool through = draw.through != 0;
    if (through && hud::hides(draw.prim_address, draw.return_address)) return;

    // 4-5. Flags of the draw.
    expanded.clear();
    const Switches& sw = switches();
    const bool clear = draw.clear_mode != 0;
    const bool lit = draw.lighting_enabled && !sw.no_lighting && !through && !clear;
    const bool fogged = draw.fog.enabled && !sw.no_fog && !through && !clear;
    // Tests the record's own lighting flag, not lit, so switching lighting off for debugging does
    // not change which colour the vertices get.
    const bool material_color = !sw.no_material_color && !draw.has_color && !draw.lighting_enabled;
    const bool wide = !draw.wide_indices.empty();
    // 16-bit indices cannot reach the vertices of a wide draw: it is expanded.
    const bool raw = raw_data && !wide;
    // Such a draw would have to be expanded, but it has no decoded vertices to expand.
    if (raw_data && wide && draw.vertices.empty()) return;
    const u32 vertex_count = raw ? draw.raw_count : static_cast<u32>(draw.vertices.size());
    // Without indices the vertices are taken in order, so both counts are equal.
    const u32 index_count = wide                   ? static_cast<u32>(draw.wide_indices.size())
                            : !draw.indices.empty() ? static_cast<u32>(draw.indices.size())
                                                    : vertex_count;
    const u32 prim = static_cast<u32>(draw.prim);
    const bool textured = draw.texture.enabled != 0;

    // 6-7. The vertex path.
    const bool sprite_trace = sprite_trace_frame(sw.sprites, frame_counter);
    PreparedDraw p;
    // Raw data wins over the switches below. Direct needs a transformed draw of primitive 3 to 5,
    // and tracing forces expansion because the statistics further down read expanded vertices.
    if (raw) {
        p.path = VertexPath::raw;
    } else if (!sw.no_direct && !perf::alternate_off(perf::NewPath::direct) && !through && prim >= 3 && prim <= 5 &&
               !wide && !sw.trace_ge && !sw.trace_3d && !sprite_trace) {
        p.path = VertexPath::direct;
    } else {
        p.path = VertexPath::expanded;
    }
    if (p.path == VertexPath::expanded) {
        if (!expand_vertices(draw, material_color, expanded) || expanded.empty()) return;
    } else {
        perf::SplitScope timed(perf::Split::prep);
        // Both indexed paths draw plain triangle lists, so a strip of four vertices becomes six
        // indices. A draw that yields none is dropped before it takes ring space.
        if (!triangle_indices(prim, index_count, draw.indices, vertex_count, scratch_indices) ||
            scratch_indices.empty()) {
            return;
        }
    }

    // 8. The direct check against the expansion.
    if (sw.check_direct && p.path == VertexPath::direct) {
        // Expands the same draw the other way and compares vertex by vertex, following the
        // indices, byte for byte. The draw itself still goes out on the direct path.
        check_expanded.clear();
        expand_vertices(draw, material_color, check_expanded);
        ++direct_checks;
        bool differs = check_expanded.size() != scratch_indices.size();
        for (std::size_t i = 0; !differs && i < scratch_indices.size(); ++i) {
            const GpuVertex v = repack_vertex(draw.vertices[scratch_indices[i]], material_color, draw.material_ambient);
            differs = std::memcmp(&v, &check_expanded[i], sizeof v) != 0;
        }
        // Every mismatch is counted, but only the first 20 are printed.
        if (differs && ++direct_mismatches <= 20) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "[direct-check] draw %llu prim=%u count=%u vertices=%zu expanded %zu indices %zu differ\n",
                          static_cast<unsigned long long>(draws_submitted), prim, index_count, draw.vertices.size(),
                          check_expanded.size(), scratch_indices.size());
            print(line);
        }
    }

    // 9. Through-mode vertices clamp nothing, unless they are a sprite of a texture.
    if (through) {
        for (GpuVertex& v : expanded) {
            // Through draws are never lit, so the normal and w are free to carry the clamp bounds:
            // nx and ny the low ones, nz and w the high ones.
            v.nx = no_clamp_low;
            v.ny = no_clamp_low;
            v.nz = no_clamp_high;
            v.w = no_clamp_high;
        }
        // A strip or fan of four indices is a rectangle made of two triangles, so it expands to
        // six vertices just as a sprite does.
        const bool quad = (draw.prim == PrimitiveType::TriangleStrip || draw.prim == PrimitiveType::TriangleFan) &&
                          index_count == 4;
        if (!sw.no_sprite_clamp && textured && !clear && (draw.prim == PrimitiveType::Sprites || quad)) {
            // Steps one sprite of six vertices at a time; the bound keeps the call from reading
            // past an incomplete last group.
            for (std::size_t i = 0; i + 6 <= expanded.size(); i += 6) {
                clamp_sprite_uvs(&expanded[i], draw.texture.width, draw.texture.height);
            }
        }
    }

    // 10. Trace lines.
    if (sw.trace_ge || sw.trace_3d || sprite_trace) trace_draw(draw, index_count, sw.trace_ge, sw.trace_3d, sprite_trace);

    // 11. Counting.
    if (through) {
        ++draws_2d;
    } else {
        ++draws_3d;
        if (sw.trace_3d) ++framebuffer_draws[draw.target.fb_address];
    }
    if (sw.find_camera) {
        const std::uint64_t drawn = p.path == VertexPath::expanded ? expanded.size() : index_count;
        // One entry is kept per distinct view matrix, with the amount drawn under it added up, so
        // views can be ranked by how much they draw.
        auto same = [&](const std::pair<Matrix4, std::uint64_t>& v) { return v.first == draw.view; };
        if (auto found = std::find_if(frame_views.begin(), frame_views.end(), same); found != frame_views.end()) {
            found->second += drawn;
        } else {
            frame_views.emplace_back(draw.view, drawn);
        }
    }
    if (sw.trace_3d && !through) {
        const Matrix4 wvp = matrix_product(matrix_product(draw.world, draw.view), draw.projection);
        for (const GpuVertex& v : expanded) {
            float c[4];
            // Vertices are row vectors here, so the translation sits in elements 12 to 14 and the
            // product order is world, view, projection.
            for (int j = 0; j < 4; ++j) c[j] = v.x * wvp[j] + v.y * wvp[4 + j] + v.z * wvp[8 + j] + wvp[12 + j];
            ++transformed_vertices;
            // A w of zero or less lies at or behind the eye. Dividing by it would fail or mirror
            // the point, so it is left out of the ranges.
            if (c[3] <= 0.0f) {
                ++behind_vertices;
                continue;
            }
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                const float n = c[k] / c[3];
                ndc_min[k] = std::min(ndc_min[k], n);
                ndc_max[k] = std::max(ndc_max[k], n);
                inside = inside && n >= -1.0f && n <= 1.0f;
            }
            if (inside) ++onscreen_vertices;
        }
    }

    // 12. World and view.
    {
        perf::SplitScope timed(perf::Split::matrix);
        if (!world_view_valid || draw.world != cached_world || draw.view != cached_view) {
            cached_world = draw.world;
            cached_view = draw.view;
            cached_world_view = matrix_product(draw.world, draw.view);
            world_view_valid = true;
            // The full transform is built from the world-view product, so it goes stale along with
            // it. Step 18 rebuilds it.
            transform_valid = false;
        }
    }

    // 13. Environment and Object blocks, rewritten only when their inputs change.
    {
        perf::SplitScope timed(perf::Split::lighting);
        // The revision number stands in for comparing the whole block. A draw that is neither lit
        // nor fogged leaves the old block and offset in place for later draws.
        if ((lit || fogged) && (!environment_valid || draw.light_revision != environment_serial)) {
            const EnvironmentBlock e = environment_block_for(draw);
            // If the write fails, the serial and the flag keep their old values, so the next draw
            // that needs the block tries again.
            if (!write_uniform(&e, sizeof e, draw_offsets[0])) return;
            environment_serial = draw.light_revision;
            environment_valid = true;
        }
        if (lit) {
            // Two levels of caching: the material part is rebuilt only on a new revision, then a
            // copy gets this draw's world matrix and colour flag, and that copy is compared with
            // the last one written.
            if (!material_valid || draw.material_revision != material_serial) {
                material_block = object_block_for(draw);
                material_serial = draw.material_revision;
                material_valid = true;
            }
            ObjectBlock o = material_block;
            o.world = draw.world;
            o.flags[1] = draw.has_color ? 1.0f : 0.0f;
            if (!object_valid || std::memcmp(&o, &last_object, sizeof o) != 0) {
                if (!write_uniform(&o, sizeof o, draw_offsets[1])) return;
                last_object = o;
                object_valid = true;
            }
        }
    }

    // 14. The Raw block of a GPU-decoded draw.
    bool checked = false;
    if (p.path == VertexPath::raw) {
        perf::SplitScope timed(perf::Split::raw_state);
        // Check mode: the draw's rows in the slot's half of the check buffer
        // while 65,536 vertices are not passed; past that a spare area.
        u32 check_base = slot * 0x60000 + 0x30000;
        if (check_gpu_decode) {
            const FrameSlot& s = frame_slots[slot];
            // The check needs the vertices decoded on the CPU as well, one for each raw vertex.
            if (draw.vertices.size() == vertex_count && s.checked_count + vertex_count <= 65536) {
                // For slot 1 with 100 vertices already checked this is 393216 + 300 = 393516.
                check_base = slot * 0x60000 + s.checked_count * 3;
                checked = true;
            }
        }
        u32 bones = 0;
        const RawBlock r = raw_block_for(draw, material_color, check_base, bones);
        // The block's length follows its bone count, so only that many bytes are compared and
        // written. Check mode writes every time, because check_base moves on with each checked
        // draw.
        const u32 length = raw_block_size(bones);
        if (check_gpu_decode || !raw_valid || length != raw_length || std::memcmp(&r, &last_raw, length) != 0) {
            if (!write_uniform(&r, length, draw_offsets[2])) return;
            last_raw = r;
            raw_length = length;
            raw_valid = true;
        }
    }

    // 15. A texture that is a render target; the 2D squeeze of the fill aspect.
    FramebufferTexture framebuffer_texture;
    {
        perf::SplitScope timed(perf::Split::framebuffer);
        if (textured && !clear && !sw.no_fb_textures) {
            // Looked up before the squeeze, which leaves alone a draw that samples a render
            // target.
            framebuffer_texture = find_framebuffer_texture(targets, memory, draw.texture);
        }
        if (through && !clear && !framebuffer_texture.target && aspect == 2 && shows(draw.target.fb_address)) {
            const float a = static_cast<float>(target_extent.width) / 480.0f;
            const float b = static_cast<float>(target_extent.height) / 272.0f;
            // The smaller of the two scales wins for both axes. A 1920 by 816 target has scales 4
            // and 3, so sx is 0.75 and sy is 1.
            const float sx = std::min(a, b) / a, sy = std::min(a, b) / b;
            float low = expanded.empty() ? 0.0f : expanded.front().x, high = low;
            for (const GpuVertex& v : expanded) {
                low = std::min(low, v.x);
                high = std::max(high, v.x);
            }
            // Draws 470 or more units wide, such as backdrops, stay stretched over the whole
            // screen. Narrower ones move toward the centre: with sx 0.75 a span from 0 to 100
            // becomes 60 to 135.
            if ((sx < 0.999f || sy < 0.999f) && high - low < 470.0f) {
                for (GpuVertex& v : expanded) {
                    v.x = (v.x - 240.0f) * sx + 240.0f;
                    v.y = (v.y - 136.0f) * sy + 136.0f;
                }
                // Kept so that draw_scissor can move the scissor in the same way.
                p.squeeze = {true, sx, sy};
            }
        }
    }

    // 16. Vertices (and indices) into the frame's rings.
    p.merging = !sw.no_merge && !perf::alternate_off(perf::NewPath::merge);
    auto* ring = static_cast<std::uint8_t*>(ring_buffer.mapped);
    if (!ring) return;
    if (p.path != VertexPath::expanded) {
        const bool is_raw = p.path == VertexPath::raw;
        p.stride = is_raw ? draw.raw_stride : 40;
        p.vertex_count = vertex_count;
        p.index_count = static_cast<u32>(scratch_indices.size());
        const std::uint64_t size = std::uint64_t{p.stride} * vertex_count;
        std::uint64_t offset = round_up(ring_head, 16);
        // A draw that may join the open group starts exactly at ring_head, because record_draw
        // joins only vertices that touch. After 25 vertices of 40 bytes the head may be at 1000;
        // rounding to 1008 would leave a gap and also spoil the division that gives the index
        // base.
        if (p.merging && group.open && !group.plain && group.raw == is_raw && ring_head == group.vertex_end &&
            !(is_raw && (p.stride != group.stride || check_gpu_decode)) && !(!is_raw && sw.no_tight_merge)) {
            offset = ring_head;
        }
        p.vertex_offset = offset;
        p.vertex_end = offset + size;
        p.index_offset = round_up(p.vertex_end, 4);
        // With merging the indices go to the index ring, so the draw ends with its vertices.
        // Without it they follow the vertices, aligned to 4.
        p.end = p.merging ? p.vertex_end : p.index_offset + std::uint64_t{p.index_count} * 2;
        // Checked before a byte is written, as the space beyond ring_end is not this frame's to
        // use.
        if (p.end > ring_end) {
            const std::uint64_t count = ++overflow_events();
            if (report_this_time(count)) {
                const std::uint64_t region_start = std::uint64_t{frame_slots[slot].region} * region_bytes;
                char line[240];
                std::snprintf(line, sizeof line,
                              "[vertex-overflow] used=%llu KiB request=%llu KiB vertices=%u raw=%d stride=%u "
                              "draw_end_over=%llu KiB\n",
                              static_cast<unsigned long long>((ring_head - region_start) / 1024),
                              static_cast<unsigned long long>(size / 1024), vertex_count, is_raw ? 1 : 0, p.stride,
                              static_cast<unsigned long long>((p.end - ring_end) / 1024));
                print(line);
            }
            report_space_exhausted("vertex");
            return;
        }
        // record_draw may round the head up to 4 when it opens a group, so the rounding is counted
        // here. It does no check of its own.
        if (p.merging && round_up(index_head, 4) + std::uint64_t{p.index_count} * 2 + 4 > index_end) {
            report_space_exhausted("index");
            return;
        }
        perf::SplitScope timed(perf::Split::upload);
        if (is_raw) {
            std::memcpy(ring + offset, draw.raw_vertices, size);
        } else {
            auto* out = reinterpret_cast<GpuVertex*>(ring + offset);
            for (u32 i = 0; i < vertex_count; ++i) {
                out[i] = repack_vertex(draw.vertices[i], material_color, draw.material_ambient);
            }
        }
        // When merging, record_draw rebases the indices straight from scratch_indices, so nothing
        // may change that vector in between.
        if (!p.merging) {
            std::memcpy(ring + p.index_offset, scratch_indices.data(), std::size_t{p.index_count} * 2);
        }
    } else {
        const std::uint64_t size = expanded.size() * sizeof(GpuVertex);
        if (ring_head + size > ring_end) {
            report_space_exhausted("vertex");
            return;
        }
        perf::SplitScope timed(perf::Split::upload);
        std::memcpy(ring + ring_head, expanded.data(), size);
        // No rounding here: expanded draws that follow each other must touch to run as one plain
        // draw.
        p.vertex_offset = ring_head;
        p.vertex_end = ring_head + size;
        p.end = p.vertex_end;
        p.vertex_count = static_cast<u32>(expanded.size());
    }

    // Skinned vertices made on the CPU: a replay blends them toward the
    // newer frame's, so the record keeps a copy.
    if (recording_wanted && current_record.recorded && p.path != VertexPath::raw && !through &&
        (draw.vertex_type & 0x600) != 0) {
        // Read from the ring and not from expanded, because direct vertices exist only there.
        const auto* made = reinterpret_cast<const GpuVertex*>(ring + p.vertex_offset);
        // An index into the record's vertices; record_draw takes zero or more to mean that the
        // draw has such a copy.
        p.cpu_vertex_start = static_cast<std::int32_t>(current_record.cpu_vertices.size());
        current_record.cpu_vertices.insert(current_record.cpu_vertices.end(), made, made + p.vertex_count);
    }

    {
        perf::SplitScope setup(perf::Split::setup);
        // 17. The pipeline.
        const PipelineKey key = pipeline_key_for(draw, p.path == VertexPath::raw, key_switches());
        ShaderChoice shaders;
        shaders.vertex = through ? VertexShading::through : lit ? VertexShading::full : VertexShading::unlit;
        // Untextured through-mode draws (interface panels) cover many pixels
        // each; small transformed ones measured slower on lavapipe without
        // the texture branch, so they keep the full shader.
        shaders.fragment = clear                  ? FragmentShading::clear
                           : textured || !through ? FragmentShading::full
                                                  : FragmentShading::untextured;
        p.state.pipeline = find_pipeline(key, shaders);
        // Without a pipeline the draw is dropped, and its ring space goes to the next one.
        if (!p.state.pipeline) return;
        // record_draw needs the factor to choose between the two fixed blend colours.
        p.key_src_factor = key.src_factor;

        // 18. Push constants.
        {
            perf::SplitScope timed(perf::Split::matrix);
            // The product is reused until the projection changes or step 12 has marked it stale.
            if (!transform_valid || draw.projection != cached_projection) {
                cached_projection = draw.projection;
                cached_transform = matrix_product(cached_world_view, draw.projection);
                transform_valid = true;
            }
        }
        const u32 texture_mode = textured && !clear ? 1 : 0;
        p.state.push = push_block_for(draw, texture_mode, draw.texture.width, draw.texture.height, cached_world_view,
                                      cached_transform);
        // The flags travel as a small whole number in a float, which holds it exactly. record_draw
        // casts it back to learn whether the draw is lit.
        p.state.push.viewport[3] = static_cast<float>((lit ? enable_lighting : 0) + (fogged ? enable_fog : 0));

        // 19. The texture set.
        p.state.texture_set = white_texture.set;
        if (textured && !clear) {
            if (sw.trace_fb_textures) trace_framebuffer_texture(draw);
            bool from_cache = true;
            if (framebuffer_texture.target) {
                auto* target = const_cast<Target*>(framebuffer_texture.target);
                // If no descriptor can be had for the target, from_cache stays true and the
                // texture is taken from guest memory as usual.
                if (VkDescriptorSet set = framebuffer_descriptor(*target, draw.texture.format == 0)) {
                    p.state.texture_set = set;
                    from_cache = false;
                    const float w = draw.texture.width, h = draw.texture.height;
                    Vec4& uv = p.state.push.uv_transform;
                    // Coordinates are changed from fractions of the texture to fractions of the
                    // 480 by 272 target. A texture 512 wide with scale 1 gets 512/480, about 1.07,
                    // and one that begins at x 48 gets an offset of 0.1.
                    uv[0] = uv[0] * w / 480.0f;
                    uv[1] = uv[1] * h / 272.0f;
                    uv[2] = (w * uv[2] + static_cast<float>(framebuffer_texture.x)) / 480.0f;
                    uv[3] = (h * uv[3] + static_cast<float>(framebuffer_texture.y)) / 272.0f;
                }
            }
            if (from_cache) {
                const VkDescriptorSet set = texture_descriptor(memory, draw);
                if (set) p.state.texture_set = set;
                // Sharp bilinear filtering only for a texture that is bound.
                if (set && through && settings::current().ui_textures != settings::UiTextures::off) {
                    // A target 544 high gives a scale of 2 and turns the sharper filter on; at 272
                    // the scale is 1 and it stays off.
                    const long ui_scale =
                        std::clamp(std::lround(static_cast<double>(target_extent.height) / 272.0), 1L, 4L);
                    if (ui_scale >= 2) p.state.push.texture_params[0] = 2.0f;
                }
            }
        }
    }
    // Copied only after steps 13 and 14, which may have moved the offsets.
    p.state.offsets = draw_offsets;

    // 20. Pass, bookkeeping, state and the draw itself.
    if (!record_draw(draw, memory, p) || !checked) return;
    FrameSlot& s = frame_slots[slot];
    CheckedDraw c;
    // The same row as check_base in step 14, since checked_count has not moved since then.
    c.first_row = slot * 0x60000 + s.checked_count * 3;
    c.first_vertex = static_cast<u32>(s.checked_vertices.size());
    c.count = vertex_count;
    c.vertex_type = draw.vertex_type;
    s.checked_draws.push_back(c);
    s.checked_vertices.insert(s.checked_vertices.end(), draw.vertices.begin(), draw.vertices.end());
    // The marks grow along with the vertices and start at 0. Those the indices reach are then set
    // to 1, because the GPU has no reason to decode a vertex that no index names.
    s.checked_marks.resize(s.checked_vertices.size(), 0);
    for (u16 index : scratch_indices) s.checked_marks[c.first_vertex + index] = 1;
    s.checked_count += vertex_count;
}

}  // namespace zorvik::gpu
