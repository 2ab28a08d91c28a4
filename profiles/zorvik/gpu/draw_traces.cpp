// Diagnostic lines of draw submission: the GE trace, the sprite trace and
// the 3D trace, and at each frame end the frame's 3D tally, the camera
// search and the direct-vertex check. Only the switches that turn them on
// make them cost anything.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Prints the renderer's diagnostics to standard output as tagged text lines. trace_draw describes
// one draw from the decoded DrawCall and, where they are filled, the vertices in expanded; its
// three flags choose the records. trace_frame runs once at a frame's end: it prints the 3D tally,
// derives a camera reading from the view matrices gathered in frame_views, then empties the
// per-frame tallies for the next frame. Its tally reset runs whether or not a switch is on, and
// must come after the reports that read those values. Text is built with format and written
// through emit.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // A result holds at most 511 characters; vsnprintf cuts off the rest, a closing newline
    // included. Longer records are therefore joined from several calls.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Makes the step from float to double explicit for the %g and %f arguments, which printf reads as
// double.
double d(float f) { return static_cast<double>(f); }

// Flushes after each record, so text already emitted has left the process's buffer if the program
// then stops abruptly.
void emit(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

// The GE and sprite records can both be printed for the same draw; the 3D part comes last because
// it leaves early. Indexing expanded depends on the emptiness checks, so a draw without expanded
// vertices gets no GE record.
void VulkanRenderer::Impl::trace_draw(const DrawCall& draw, std::uint32_t index_count, bool trace_ge, bool trace_3d,
                                      bool sprite_trace) {
    const bool through = draw.through != 0;
    const TextureState& t = draw.texture;
    const u32 prim = static_cast<u32>(draw.prim);
    const char* mode = through ? " through" : " transform";

    if (trace_ge && frame_draws < 400 && !expanded.empty()) {
        const GpuVertex& a = expanded[0];
        // With six or more vertices this is the last one of the first two triangles; with fewer it
        // falls back to vertex 0, so p1 and uv1 repeat p0 and uv0.
        const GpuVertex& b = expanded[expanded.size() >= 6 ? 5 : 0];
        emit(format("[ge] prim=%u%s verts=%zu p0=(%g,%g,%g) p1=(%g,%g) uv0=(%g,%g) uv1=(%g,%g) tex=%d fmt=%u "
                    "size=%ux%u bufw=%u swizzled=%d addr=0x%x target=0x%x stride=%u blend=%d\n",
                    prim, mode, expanded.size(), d(a.x), d(a.y), d(a.z), d(b.x), d(b.y), d(a.u), d(a.v), d(b.u),
                    d(b.v), t.enabled ? 1 : 0, unsigned(t.format), unsigned(t.width), unsigned(t.height),
                    t.buffer_width, t.swizzled ? 1 : 0, t.address, draw.target.fb_address, draw.target.fb_width,
                    draw.blend.enabled ? 1 : 0));
    }

    // The head and texture text are shared by both branches below. Sprites that are not in through
    // mode match neither branch and print nothing.
    if (sprite_trace) {
        const std::string head = format("[sprite] f=%llu at=0x%x ret=0x%x vtx=0x%x fb=0x%x",
                                        static_cast<unsigned long long>(frame_counter), draw.prim_address,
                                        draw.return_address, draw.vertex_address, draw.target.fb_address);
        const std::string texture = format("tex=%d 0x%x %ux%u fmt=%u filter=%u/%u", t.enabled ? 1 : 0, t.address,
                                           unsigned(t.width), unsigned(t.height), unsigned(t.format), t.min_filter,
                                           t.mag_filter);
        if (draw.prim != PrimitiveType::Sprites && !expanded.empty()) {
            // The ranges start from the first vertex rather than from zero, since zero would
            // stretch the box of a draw that lies wholly away from the origin.
            float z0 = expanded[0].z, z1 = z0, x0 = expanded[0].x, x1 = x0, y0 = expanded[0].y, y1 = y0;
            float u0 = expanded[0].u, u1 = u0, v0 = expanded[0].v, v1 = v0;
            for (const GpuVertex& v : expanded) {
                z0 = std::min(z0, v.z), z1 = std::max(z1, v.z);
                x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
                y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
                u0 = std::min(u0, v.u), u1 = std::max(u1, v.u);
                v0 = std::min(v0, v.v), v1 = std::max(v1, v.v);
            }
            emit(head + format(" z=%g-%g other prim=%u%s n=%u pos=(%g,%g)-(%g,%g) uv=(%g,%g)-(%g,%g) ", d(z0), d(z1),
                               prim, mode, index_count, d(x0), d(y0), d(x1), d(y1), d(u0), d(v0), d(u1), d(v1)) +
                 texture + "\n");
        } else if (draw.prim == PrimitiveType::Sprites && through && !draw.vertices.empty()) {
            const std::size_t n = draw.vertices.size();
            // Resolves the k-th corner through the index list, or directly when the draw has none.
            // An index past the end is clamped to the last vertex: with 4 vertices, index 9 reads
            // vertex 3.
            auto at = [&](std::size_t k) -> const Vertex& {
                const std::size_t i = draw.indices.empty() ? k : draw.indices[k];
                return draw.vertices[std::min(i, n - 1)];
            };
            // Each pair of corners is one sprite and gets its own line. Testing i + 1 drops an
            // unpaired last corner: a count of 5 prints pairs 0-1 and 2-3. Depth and colour are
            // taken from the second corner.
            for (std::size_t i = 0; i + 1 < index_count; i += 2) {
                const Vertex& a = at(i);
                const Vertex& b = at(i + 1);
                emit(head + format(" z=%g pos=(%g,%g)-(%g,%g) uv=(%g,%g)-(%g,%g) ", d(b.z), d(a.x), d(a.y), d(b.x),
                                   d(b.y), d(a.u), d(a.v), d(b.u), d(b.v)) +
                     texture + format(" wrap=%u/%u blend=%d color=0x%x\n", t.clamp_u, t.clamp_v,
                                      draw.blend.enabled ? 1 : 0, b.color));
            }
        }
    }

    if (!trace_3d) return;
    if (draw.clear_mode) {
        // Clears have their own cap of four, which nothing here resets at a frame's end, so they
        // don't use up the twelve places for 3D draws.
        if (traced_clears >= 4) return;
        ++traced_clears;
        const float z0 = expanded.empty() ? 0.0f : expanded.front().z;
        const float z1 = expanded.empty() ? 0.0f : expanded.back().z;
        // Bit 1 of the flags is colour, bit 2 alpha and bit 4 depth: flags=5 prints colour=1
        // alpha=0 depth=1.
        emit(format("[3d] clear#%llu flags=%u (colour=%d alpha=%d depth=%d) through=%d verts=%zu z=%g..%g\n",
                    static_cast<unsigned long long>(traced_clears), draw.clear_flags, draw.clear_flags & 1 ? 1 : 0,
                    draw.clear_flags & 2 ? 1 : 0, draw.clear_flags & 4 ? 1 : 0, through ? 1 : 0, expanded.size(),
                    d(z0), d(z1)));
        return;
    }
    // Through-mode draws are left out before the counter moves, so the twelve records all go to
    // transformed draws.
    if (through || traced_3d_draws >= 12) return;
    ++traced_3d_draws;
    const ViewportState& v = draw.viewport;
    std::string text = format(
        "[3d] draw#%llu prim=%u vtype=0x%x verts=%zu clear=%d/%u ztest=%d zfunc=%u zwrite=%d zrange=[%u,%u] cull=%d "
        "cw=%d blend=%d tex=%d\n",
        static_cast<unsigned long long>(traced_3d_draws), prim, draw.vertex_type, draw.vertices.size(),
        draw.clear_mode ? 1 : 0, draw.clear_flags, draw.depth.test_enabled ? 1 : 0, draw.depth.function,
        draw.depth.write_enabled ? 1 : 0, unsigned(draw.depth.near_range), unsigned(draw.depth.far_range),
        draw.cull_enabled ? 1 : 0, draw.cull_face ? 1 : 0, draw.blend.enabled ? 1 : 0, t.enabled ? 1 : 0);
    text += format("  viewport scale=(%g,%g,%g) offset=(%g,%g,%g) region=(%g,%g) scissor=(%u,%u)-(%u,%u)\n",
                   d(v.x_scale), d(v.y_scale), d(v.z_scale), d(v.x_center), d(v.y_center), d(v.z_center),
                   d(v.offset_x), d(v.offset_y), v.scissor_left, v.scissor_top, v.scissor_right, v.scissor_bottom);
    // Multiplied in this order because positions are row vectors here: world applies first,
    // projection last.
    const Matrix4 wvp = matrix_product(matrix_product(draw.world, draw.view), draw.projection);
    text += matrix_trace_text("world", draw.world);
    text += matrix_trace_text("view ", draw.view);
    text += matrix_trace_text("proj ", draw.projection);
    text += matrix_trace_text("wvp  ", wvp);
    // Shows up to three of the draw's own vertices, before any expansion, so the values can be
    // checked by hand against the matrices above.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, draw.vertices.size()); ++i) {
        const Vertex& p = draw.vertices[i];
        float clip[4];
        // Row vector times matrix with an implied w of 1: elements 12 to 15 are the translation
        // row and are added unscaled.
        for (int j = 0; j < 4; ++j) clip[j] = p.x * wvp[j] + p.y * wvp[4 + j] + p.z * wvp[8 + j] + wvp[12 + j];
        text += format("  v%zu obj=(%g,%g,%g) clip=(%g,%g,%g,%g)", i, d(p.x), d(p.y), d(p.z), d(clip[0]),
                       d(clip[1]), d(clip[2]), d(clip[3]));
        // A clip w of zero has no perspective divide, so the ndc part is left out.
        if (clip[3] != 0.0f) {
            text += format(" ndc=(%g,%g,%g)", d(clip[0] / clip[3]), d(clip[1] / clip[3]), d(clip[2] / clip[3]));
        }
        text += "\n";
    }
    emit(text);
}

void VulkanRenderer::Impl::trace_frame(std::uint32_t frame_buffer_address) {
    // The switches are read once, at the first call, and only their presence counts: an empty
    // value also turns them on. Tracing the camera implies finding it.
    static const bool trace_3d = std::getenv("ZORVIK_TRACE_3D") != nullptr;
    static const bool trace_camera = std::getenv("ZORVIK_TRACE_CAMERA") != nullptr;
    static const bool find_camera = trace_camera || std::getenv("ZORVIK_FIND_CAMERA") != nullptr;
    static const bool check_direct = std::getenv("ZORVIK_CHECK_DIRECT_VERTICES") != nullptr;
    if (trace_3d && draws_3d > 0) {
        std::string text = format("[3d] frame %llu through=%llu transformed=%llu showing=0x%x transformed targets:",
                                  static_cast<unsigned long long>(frame_counter),
                                  static_cast<unsigned long long>(draws_2d),
                                  static_cast<unsigned long long>(draws_3d), frame_buffer_address);
        // Prints each target as address, x, count: 12 draws to 0x100 read as 0x100x12.
        for (const auto& [address, count] : framebuffer_draws) text += format(" 0x%xx%u", address, count);
        text += "\n";
        text += format("     verts=%llu onscreen=%llu behind=%llu ndc x[%g,%g] y[%g,%g] z[%g,%g]\n",
                       static_cast<unsigned long long>(transformed_vertices),
                       static_cast<unsigned long long>(onscreen_vertices),
                       static_cast<unsigned long long>(behind_vertices), d(ndc_min[0]), d(ndc_max[0]), d(ndc_min[1]),
                       d(ndc_max[1]), d(ndc_min[2]), d(ndc_max[2]));
        emit(text);
    }
    if (find_camera) {
        // The view most vertices were drawn under; the earlier one on a tie.
        const std::pair<Matrix4, std::uint64_t>* best = nullptr;
        // best points into frame_views, so it has to be used up before the clear below. When no
        // view was recorded, camera_reading and the previous yaw stay as they were.
        for (const auto& view : frame_views) {
            if (!best || view.second > best->second) best = &view;
        }
        if (best) {
            const Matrix4& m = best->first;
            constexpr float degrees = 57.29578f;
            const float yaw = std::atan2(m[2], m[10]) * degrees;
            // Rounding can push the element slightly past 1, where asin would return NaN; the
            // clamp prevents that.
            const float pitch = std::asin(std::clamp(m[6], -1.0f, 1.0f)) * degrees;
            // The turn is wrapped to the short way round: from 170 to -170 degrees the difference
            // is -340, which becomes 20.
            float turn = yaw - camera_previous_yaw;
            while (turn > 180.0f) turn -= 360.0f;
            while (turn < -180.0f) turn += 360.0f;
            camera_previous_yaw = yaw;
            camera_reading.valid = true;
            camera_reading.yaw = yaw;
            camera_reading.pitch = pitch;
            camera_reading.turn = turn;
            // Undoes the view transform to get the camera's place in the world: the negated
            // translation is dotted with each row of the rotation part. This holds for a view
            // without scale. With no rotation and m[12] = 5, x comes out as -5.
            camera_reading.position = {-(m[12] * m[0] + m[13] * m[1] + m[14] * m[2]),
                                       -(m[12] * m[4] + m[13] * m[5] + m[14] * m[6]),
                                       -(m[12] * m[8] + m[13] * m[9] + m[14] * m[10])};
            camera_reading.view = m;
            camera_reading.vertices = static_cast<std::uint32_t>(best->second);
            if (trace_camera) {
                // Subtracting 128 makes a stick byte of 128 print as 0.
                emit(format("[camera] frame %llu stick=%d,%d yaw=%.4f pitch=%.4f turn=%.4f pos=%.1f,%.1f,%.1f "
                            "views=%zu\n",
                            static_cast<unsigned long long>(frame_counter), int(pad.lx) - 128, int(pad.ly) - 128,
                            d(yaw), d(pitch), d(turn), d(camera_reading.position[0]), d(camera_reading.position[1]),
                            d(camera_reading.position[2]), frame_views.size()));
            }
        }
    }
    // The frame's tallies start again with the next frame.
    frame_views.clear();
    draws_3d = 0;
    draws_2d = 0;
    framebuffer_draws.clear();
    transformed_vertices = onscreen_vertices = behind_vertices = 0;
    // The bounds start inverted and far out, so the first ordinary value replaces both minimum and
    // maximum.
    ndc_min = {1e30f, 1e30f, 1e30f};
    ndc_max = {-1e30f, -1e30f, -1e30f};
    // Reports on every 300th frame; the two counts are not reset here, so they are running totals.
    if (check_direct && frame_counter % 300 == 0) {
        emit(format("[direct-check] %llu draws compared, %llu differed\n",
                    static_cast<unsigned long long>(direct_checks), static_cast<unsigned long long>(direct_mismatches)));
    }
}

}  // namespace zorvik::gpu
