/*
 * Checks the comparison of CPU-decoded vertices with the float rows of a decoder's check output,
 * where a vertex takes three rows of four floats. A draw gives its first row, its first CPU
 * vertex, its vertex count and its vertex type. compare_decoded_vertices adds the outcome to a
 * CheckTally and logs differing vertices; report_decode_check then prints the tally.
 */
#include "profiles/zorvik/gpu/gpu_decode_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvik::gpu {
namespace {

// The check output rows a correct decoder writes for a vertex.
void put_rows(std::vector<float>& rows, const Vertex& v) {
    // u and v fill the fourth slot of the position and normal rows, so they are floats 3 and 7.
    // Colour bytes go lowest first: 0x80FF4000 gives 0, 64/255, 1 and 128/255.
    const float r[12] = {v.x, v.y, v.z, v.u, v.nx, v.ny, v.nz, v.v,
                         static_cast<float>(v.color & 0xFF) / 255.0f, static_cast<float>((v.color >> 8) & 0xFF) / 255.0f,
                         static_cast<float>((v.color >> 16) & 0xFF) / 255.0f, static_cast<float>(v.color >> 24) / 255.0f};
    rows.insert(rows.end(), r, r + 12);
}

TEST(GpuDecodeCheck, ExactWithinRoundingAndDifferingVertices) {
    std::vector<Vertex> cpu(6);
    for (int i = 0; i < 6; ++i) {
        cpu[i].x = 100.0f + i;
        cpu[i].y = -3.0f;
        cpu[i].z = 0.5f;
        cpu[i].u = 0.25f;
        cpu[i].color = 0x80FF4000u;
    }
    std::vector<float> rows;
    for (const Vertex& v : cpu) put_rows(rows, v);
    rows[12 * 1 + 1] += 1e-4f;              // y of vertex 1: 1e-4 / 101 is within 1e-6
    rows[12 * 2 + 7] = 0.5f;                // v of vertex 2: off by 0.5
    rows[12 * 3 + 0] = std::nanf("");       // NaN always differs
    rows[12 * 5 + 4] = 0.1f;                // vertex 5 is not compared
    const std::vector<std::uint8_t> compare = {1, 1, 1, 1, 1, 0};
    // Two draws: vertices 0-2 unskinned, 3-5 skinned, rows laid out in order.
    const CheckedDraw draws[2] = {{0, 0, 3, 0x180}, {9, 3, 3, 0x380}};
    CheckTally tally;
    ::testing::internal::CaptureStdout();
    compare_decoded_vertices(draws, cpu, compare, rows, tally);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Vertices 0 and 4 are exact, 1 is within rounding, 2 and 3 differ, and 5 is left out by its
    // compare flag.
    EXPECT_EQ(tally.draws, 2u);
    EXPECT_EQ(tally.vertices, 5u);
    EXPECT_EQ(tally.exact, 2u);
    EXPECT_EQ(tally.within, 1u);
    EXPECT_EQ(tally.differed, 2u);
    // Only differences within rounding count here; the 0.5 and the infinity of the NaN stay out.
    EXPECT_NEAR(tally.largest, 1e-4 / 101.0, 1e-8);
    // The first index is 1 for skinned draws, the second is the float within the vertex.
    // Differences within rounding are counted too, as for this y.
    EXPECT_EQ(tally.inexact[0][1], 1u);
    EXPECT_EQ(tally.inexact[0][7], 1u);
    EXPECT_EQ(tally.inexact[1][0], 1u);
    EXPECT_EQ(tally.inexact[1][4], 0u);
    EXPECT_THAT(out, ::testing::HasSubstr(
                         "[gpu-decode-check] vertex type 0x180 vertex 2 differs by 0.5: got (102, -3, 0.5) expected "
                         "(102, -3, 0.5)\n"));
    // The logged number counts from the start of the draw: this is CPU vertex 3, the first of the
    // second draw.
    EXPECT_THAT(out, ::testing::HasSubstr("[gpu-decode-check] vertex type 0x380 vertex 0 differs by inf: got (nan, -3, "));

    ::testing::internal::CaptureStdout();
    // The two calls must print one report between them.
    report_decode_check(tally, 301);
    report_decode_check(tally, 600);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::MatchesRegex("\\[gpu-decode-check\\] 2 draws, 5 vertices: 2 exact, 1 within rounding "
                                        "\\(largest 9\\.[0-9]*e-07\\), 2 differed\n"
                                        "\\[gpu-decode-check\\] inexact unskinned: 0 1 0 0 0 0 0 1 0 0 0 0\n"
                                        "\\[gpu-decode-check\\] inexact skinned: 1 0 0 0 0 0 0 0 0 0 0 0\n"));
}

TEST(GpuDecodeCheck, AtMostTwentyDifferencesAreLoggedAndShortOutputIsNotRead) {
    std::vector<Vertex> cpu(30);
    std::vector<float> rows(30 * 12, 7.0f);  // every vertex differs
    const std::vector<std::uint8_t> compare(30, 1);
    const CheckedDraw draw{0, 0, 30, 0};
    CheckTally tally;
    ::testing::internal::CaptureStdout();
    compare_decoded_vertices({&draw, 1}, cpu, compare, rows, tally);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The tally goes on counting after the log has reached its limit.
    EXPECT_EQ(tally.differed, 30u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20);
    // A draw claiming more vertices than the output holds stops at its end.
    const CheckedDraw long_draw{25, 0, 30, 0};
    CheckTally other;
    ::testing::internal::CaptureStdout();
    compare_decoded_vertices({&long_draw, 1}, cpu, compare, rows, other);
    ::testing::internal::GetCapturedStdout();
    // From row 25 on, 65 rows are left: 21 whole vertices and two spare rows.
    EXPECT_EQ(other.vertices, 21u);  // of 90 rows, rows 85 to 87 are the last whole vertex
}

}  // namespace
}  // namespace zorvik::gpu
