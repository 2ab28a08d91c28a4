/*
 * Compares vertices read back from the GPU with the CPU decoder's, component by component, and
 * reports the result to the log. Each compared vertex is sorted into exact, within rounding or
 * differed, and the counts build up in a tally the caller owns. The summary reads that same tally
 * and never resets it, so its numbers cover everything compared so far.
 */
#include "profiles/zorvik/gpu/gpu_decode_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "profiles/zorvik/gpu/device_facts.h"

namespace zorvik::gpu {
namespace {

std::string g(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string triple(const float* v) { return "(" + g(v[0]) + ", " + g(v[1]) + ", " + g(v[2]) + ")"; }

}  // namespace

void compare_decoded_vertices(std::span<const CheckedDraw> draws, std::span<const Vertex> cpu,
                              std::span<const std::uint8_t> compare, std::span<const float> rows, CheckTally& tally) {
    for (const CheckedDraw& d : draws) {
        ++tally.draws;
        // Either of bits 9 and 10 marks the draw as skinned, which picks the second set of inexact
        // counters and the looser limit below.
        const bool skinned = (d.vertex_type & 0x600) != 0;
        for (u32 i = 0; i < d.count; ++i) {
            const std::size_t index = static_cast<std::size_t>(d.first_vertex) + i;
            // Index of the vertex's first float: with first_row 2 and i 1 it is (2 + 3) * 4 = 20,
            // and floats 20 to 31 are read.
            const std::size_t row = (static_cast<std::size_t>(d.first_row) + 3 * i) * 4;
            // A draw that runs past one of the buffers is cut short here; it still counts as a
            // draw, but its remaining vertices are not tallied.
            if (index >= cpu.size() || index >= compare.size() || row + 12 > rows.size()) break;
            if (!compare[index]) continue;
            const Vertex& v = cpu[index];
            const float expected[12] = {v.x,
                                        v.y,
                                        v.z,
                                        v.u,
                                        v.nx,
                                        v.ny,
                                        v.nz,
                                        v.v,
                                        static_cast<float>(v.color & 0xFF) / 255.0f,
                                        static_cast<float>((v.color >> 8) & 0xFF) / 255.0f,
                                        static_cast<float>((v.color >> 16) & 0xFF) / 255.0f,
                                        static_cast<float>(v.color >> 24) / 255.0f};
            const float* got = rows.data() + row;
            double difference = 0.0;
            bool differs = false;
            for (int c = 0; c < 12; ++c) {
                // A NaN on either side counts as a difference, even when both sides are NaN.
                if (got[c] == expected[c] && !std::isnan(got[c]) && !std::isnan(expected[c])) continue;
                differs = true;
                ++tally.inexact[skinned ? 1 : 0][c];
                // Relative to the size of the vector the component belongs to.
                double scale = 1.0;
                // For position and normal the largest component sets the scale, so with an
                // expected position of (100, 0, 0) an error of 0.00005 in y counts as 5e-7. The
                // scale is at least 1, which keeps tiny values from inflating the ratio.
                if (c <= 2 || (c >= 4 && c <= 6)) {
                    const int first = c <= 2 ? 0 : 4;
                    for (int k = first; k < first + 3; ++k) scale = std::max(scale, std::fabs(double(expected[k])));
                } else {
                    scale = std::max(scale, std::fabs(double(expected[c])));
                }
                double rel = std::fabs(double(got[c]) - double(expected[c])) / scale;
                // std::max would keep the old difference when given a NaN, and the vertex would
                // pass as within rounding; infinity puts it among the differing ones.
                if (std::isnan(rel)) rel = std::numeric_limits<double>::infinity();
                difference = std::max(difference, rel);
            }
            ++tally.vertices;
            if (!differs) {
                ++tally.exact;
            } else if (difference <= (skinned ? 1e-5 : 1e-6)) {
                ++tally.within;
                tally.largest = std::max(tally.largest, difference);
            } else {
                ++tally.differed;
                // The message prints positions only, so a vertex that differs just in normal,
                // texture coordinate or colour shows two equal triples.
                if (tally.logged < 20) {
                    ++tally.logged;
                    char type[16];
                    std::snprintf(type, sizeof type, "0x%x", d.vertex_type);
                    log_line(std::string("[gpu-decode-check] vertex type ") + type + " vertex " + std::to_string(i) +
                             " differs by " + g(difference) + ": got " + triple(got) + " expected " +
                             triple(expected));
                }
            }
        }
    }
}

void report_decode_check(const CheckTally& t, std::uint64_t frame) {
    if (t.draws == 0 || frame % 300 != 0) return;
    log_line("[gpu-decode-check] " + std::to_string(t.draws) + " draws, " + std::to_string(t.vertices) +
             " vertices: " + std::to_string(t.exact) + " exact, " + std::to_string(t.within) +
             " within rounding (largest " + g(t.largest) + "), " + std::to_string(t.differed) + " differed");
    const char* labels[2] = {"[gpu-decode-check] inexact unskinned:", "[gpu-decode-check] inexact skinned:"};
    for (int s = 0; s < 2; ++s) {
        std::string line = labels[s];
        for (std::uint64_t n : t.inexact[s]) line += " " + std::to_string(n);
        log_line(line);
    }
}

}  // namespace zorvik::gpu
