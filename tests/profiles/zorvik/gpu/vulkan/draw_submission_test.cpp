// GE lists built in guest memory, walked by the GE front end and handed to
// VulkanRenderer::submit, drawn by a whole renderer on lavapipe (validation
// layer on, test X server) and read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/settings.h"
#include "runtime/guest_memory.h"
#include "tests/profiles/zorvik/gpu/ge/list_builder.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

using testing::ListBuilder;
namespace cmd = testing::cmd;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr u32 frame_address = 0x04000000;
// The list, the vertices and the textures share one guest memory. Vertices grow upward from
// 0x08100000 and are not rewound between frames, while textures sit at 0x08200000, so a test with
// a texture has 1 MiB for its vertices.
constexpr u32 list_address = 0x08010000;
constexpr u32 vertex_address = 0x08100000;
constexpr u32 through_type = (1u << 23) | (3u << 7) | (7u << 2);  // float position, 8888 colour
// Equals 0x19C, the vtype the 3D trace test expects. It differs from through_type only in bit 23,
// so both vertex kinds share the 16-byte layout that put_vertex writes.
constexpr u32 transform_type = (3u << 7) | (7u << 2);
// Red is in the lowest byte and alpha in the highest. Pixels read back have the same order, so
// tests compare them with these words directly.
constexpr u32 black = 0xFF000000, red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each test appends commands to list_, then walk() runs them through ge_, whose sink submits every
// draw to renderer_, and picture() submits the frame and reads a target back. Counters checked
// between walk() and picture() show what was recorded while a group may still be open; those
// checked after picture() include the flushed group.
class DrawSubmission : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a driver already chosen in the environment. The next two
        // variables are overwritten whatever the caller had set. All three must be in place before
        // initialize creates the Vulkan instance.
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("ZORVIK_NO_GPU_SELFTEST", "1", 1);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // At scale 2 the 480 x 272 guest screen becomes 960 x 544 target pixels, so pixel
        // positions in the tests are twice the guest units unless a test replaces target_extent.
        settings_.internal_scale = 2;
        RendererConfig config;
        config.data_folder = folder_.path();
        config.settings = &settings_;
        std::string error;
        started_ = renderer_.initialize(config, error);
        // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs and
        // ends both captures.
        ASSERT_TRUE(started_) << error;
        ge_.set_draw_sink([this](const DrawCall& draw) { renderer_.submit(draw, memory_); });
        // Commands carry only the low 24 bits of an address, hence the 0xFFFFFF masks throughout.
        // The base supplies the upper byte for vertex addresses in main memory.
        list_.base(0x08000000);
        // The mask leaves 0 here, yet the renderer files the target under the full 0x04000000, the
        // key picture() looks up.
        list_.word(cmd::fb_pointer, frame_address & 0xFFFFFF).word(cmd::fb_width, 512).word(cmd::pixel_format, 3);
    }
    void TearDown() override {
        // Shut down while output is still captured, so that validation messages about objects left
        // alive or destroyed too early are also caught by the check below.
        renderer_.shutdown();
        // Appends rather than assigns, because a test that read its output early has already put
        // that part into output_ and the check must cover it too.
        output_ += ::testing::internal::GetCapturedStdout();
        output_ += ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(output_, Not(HasSubstr("Validation")));
        // Failure texts were captured with the rest.
        if (HasFailure() || std::getenv("DRAW_SUBMISSION_SHOW")) std::fputs(output_.c_str(), stderr);
    }

    VulkanRenderer::Impl& impl() { return renderer_.impl(); }

    // Through-mode vertices: colour, then x, y, z.
    u32 put_vertex(u32 at, u32 color, float x, float y, float z = 0.0f) {
        memory_.store32(at, color);
        for (float f : {x, y, z}) {
            at += 4;
            std::uint32_t bits;
            // Copies the bit pattern of the float; a cast between pointer types would break the
            // aliasing rules.
            std::memcpy(&bits, &f, 4);
            memory_.store32(at, bits);
        }
        // The loop has moved on 12 bytes to z, so this is 16 past the start: the address of the
        // next vertex. Nested calls therefore lay vertices out back to back, the innermost call
        // first.
        return at + 4;
    }
    // A sprite from (x0, y0) to (x1, y1); clear flags when `clear` is set.
    void sprite(float x0, float y0, float x1, float y1, u32 color, bool clear = false) {
        const u32 at = next_vertex_;
        next_vertex_ = put_vertex(put_vertex(at, color, x0, y0), color, x1, y1);
        // Bit 0 turns clear mode on and bits 8 to 10 select colour, alpha and depth, which the 3D
        // trace prints as flags=7. The mode is switched off after the PRIM, or every later draw
        // would be a clear as well.
        if (clear) list_.word(cmd::clear, 1 | (7u << 8));
        list_.vertex_type(through_type).vertices(at & 0xFFFFFF).prim(6, 2);
        if (clear) list_.word(cmd::clear, 0);
    }
    // A full-screen sprite of a (1 << width_bits) x (1 << height_bits) 8888
    // texture at `address`, its whole texture from corner to corner; rows
    // `buffer_width` pixels apart (0: the width).
    void textured_sprite(u32 address, u32 width_bits, u32 height_bits, u32 buffer_width = 0) {
        const u32 width = 1u << width_bits, height = 1u << height_bits;
        // Texturing stays on after this helper returns. A caller that goes on to draw plain
        // sprites has to send texture 0 first, as SampledTargets::sampled does.
        list_.word(cmd::texture, 1)
            .word(cmd::texture_pointer, address & 0xFFFFFF)
            .word(cmd::texture_width, ((address >> 24) << 16) | (buffer_width != 0 ? buffer_width : width))
            .word(cmd::texture_size, width_bits | (height_bits << 8))
            .word(cmd::texture_format, 3)
            .word(cmd::texture_function, 0);
        // Texture coordinates, colour, position.
        u32 p = next_vertex_;
        // Each row is u, v, x, y. Through-mode coordinates count texels, so the far corner is
        // (width, height) and not (1, 1).
        const float corners[2][4] = {{0, 0, 0, 0}, {float(width), float(height), 480, 272}};
        for (const auto& c : corners) {
            for (float f : {c[0], c[1]}) {
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                memory_.store32(p, bits);
                p += 4;
            }
            // White corners leave the texture's own colours untinted, so tests can compare pixels
            // with exact texel values.
            p = put_vertex(p, 0xFFFFFFFF, c[2], c[3]);
        }
        // The added 3 declares two float texture coordinates ahead of the colour, making a vertex
        // 24 bytes. next_vertex_ still points at the first corner here and may move on only after
        // this command is written.
        list_.vertex_type(through_type | 3u).vertices(next_vertex_ & 0xFFFFFF).prim(6, 2);
        next_vertex_ = p;
    }
    // Identity matrices and the usual 480 x 272 viewport.
    void transform_setup() {
        // The number command resets the write index, so the twelve values that follow fill the
        // matrix from its start. They are rows of three: 0, 4 and 8 are the diagonal and the last
        // three, the translation, stay zero.
        list_.word(cmd::world_number, 0);
        for (int i = 0; i < 12; ++i) list_.floating(cmd::world_data, i % 4 == 0 ? 1.0f : 0.0f);
        list_.word(cmd::view_number, 0);
        for (int i = 0; i < 12; ++i) list_.floating(cmd::view_data, i % 4 == 0 ? 1.0f : 0.0f);
        list_.word(cmd::projection_number, 0);
        // The projection has all 16 values in rows of four, which puts its diagonal at 0, 5, 10
        // and 15.
        for (int i = 0; i < 16; ++i) list_.floating(cmd::projection_data, i % 5 == 0 ? 1.0f : 0.0f);
        // Scales first, then offsets. With the screen offset of 2048 taken away, x = 240 * ndc +
        // 240 and y = 136 - 136 * ndc. NDC (-0.2, -0.6) thus lands at (192, 217.6) units, or (384,
        // 435.2) pixels at scale 2.
        const float viewport[6] = {240.0f, -136.0f, 0.0f, 2048.0f + 240.0f, 2048.0f + 136.0f, 0.0f};
        // Relies on the six viewport commands having consecutive numbers, the three scales before
        // the three offsets.
        for (u32 i = 0; i < 6; ++i) list_.floating(cmd::viewport_x_scale + i, viewport[i]);
        // The offset is given in sixteenths of a pixel, hence the factor 16; the 3D trace shows it
        // as region=(2048,2048).
        list_.word(cmd::screen_offset_x, 2048 * 16).word(cmd::screen_offset_y, 2048 * 16);
    }
    // One triangle by its NDC corners in one PRIM, after copies - 1 empty
    // ones (they cost the rasteriser nothing).
    void triangles(float x0, float y0, float x1, float y1, u32 color, u32 copies = 1) {
        const u32 at = next_vertex_;
        u32 p = at;
        for (u32 i = 1; i < copies; ++i) {
            // Three equal corners enclose no area, so the padding adds vertices and indices
            // without touching a pixel.
            for (int k = 0; k < 3; ++k) p = put_vertex(p, color, x0, y0);
        }
        // The right angle is at (x0, y0) and the long side runs from (x1, y0) to (x0, y1), so
        // sample points belong near the (x0, y0) corner.
        p = put_vertex(p, color, x0, y0);
        p = put_vertex(p, color, x1, y0);
        p = put_vertex(p, color, x0, y1);
        next_vertex_ = p;
        list_.vertex_type(transform_type).vertices(at & 0xFFFFFF).prim(3, 3 * copies);
    }
    // Runs the list built so far and rewinds the builder, so the next list overwrites this one.
    // Only the base is sent again: framebuffer, scissor, matrices and other state carry over in
    // ge_. A failed assertion here leaves this helper but not the calling test.
    void walk() {
        list_.end();
        bool finished = false;
        ge_.execute(memory_, list_address, 0, finished);
        ASSERT_TRUE(finished);
        list_.at(list_address);
        list_.base(0x08000000);
    }
    // Ends and submits the frame and reads the target back at the internal size.
    std::vector<std::uint32_t> picture(u32 address = frame_address) {
        std::string error;
        // The submission also flushes the group still open, which is why recorded_draws can grow
        // across a call to picture().
        EXPECT_TRUE(impl().submit_frame(error)) << error;
        std::vector<std::uint32_t> pixels;
        EXPECT_TRUE(impl().read_image(impl().targets.at(address).color_image, impl().target_extent, pixels, error))
            << error;
        return pixels;
    }
    // Takes target pixels, not guest units; the rows are target_extent.width apart with no
    // padding.
    std::uint32_t at(const std::vector<std::uint32_t>& pixels, u32 x, u32 y) const {
        return pixels[std::size_t{y} * renderer_.impl().target_extent.width + x];
    }

    // Members are destroyed in reverse order, so the folder and the settings that the renderer was
    // configured with outlive it, and memory_ outlives the list builder that writes into it.
    vosk::testing::TempFolder folder_{"draw-submission"};
    settings::Settings settings_;
    VulkanRenderer renderer_;
    bool started_ = false;
    kestle::GuestMemory memory_{0x02000000};
    GeState ge_;
    ListBuilder list_{memory_, list_address};
    u32 next_vertex_ = vertex_address;
    std::string output_;
};

TEST_F(DrawSubmission, FullScreenClearSpriteOpensAPassThatClearsInItsPlace) {
    sprite(0, 0, 480, 272, red, true);
    walk();
    EXPECT_EQ(impl().cleared_render_passes, 1u);
    EXPECT_EQ(impl().render_passes, 1u);
    // The clear is counted by cleared_render_passes and not as a draw, so every test that begins
    // with a full-screen clear leaves it out of recorded_draws.
    EXPECT_EQ(impl().recorded_draws, 0u);
    const std::vector<std::uint32_t> pixels = picture();
    ASSERT_EQ(pixels.size(), 960u * 544u);
    std::size_t wrong = 0;
    for (std::uint32_t p : pixels) wrong += p != red;
    EXPECT_EQ(wrong, 0u);
    // The draw's target keeps its bookkeeping.
    const Target& target = impl().targets.at(frame_address);
    EXPECT_EQ(target.use_serial, 1u);
    // The guest framebuffer is 512 pixels * 4 bytes * 272 rows = 557056 bytes; one entry for each
    // 256 bytes makes 2176.
    EXPECT_EQ(target.guest_words.size(), 512u * 1088u / 256u);
}

TEST_F(DrawSubmission, ScissorAtScaleTwoColoursExactlyItsPixels) {
    sprite(0, 0, 480, 272, black, true);
    // Both ends are inclusive. Columns 10 to 99 become pixels 20 to 199 and rows 20 to 59 become
    // 40 to 119, which the half-open ranges below express.
    list_.word(cmd::scissor_start, 10 | (20u << 10)).word(cmd::scissor_end, 99 | (59u << 10));
    sprite(0, 0, 480, 272, green);
    walk();
    const std::vector<std::uint32_t> pixels = picture();
    std::size_t wrong = 0;
    for (u32 y = 0; y < 544; ++y) {
        for (u32 x = 0; x < 960; ++x) {
            const bool inside = x >= 20 && x < 200 && y >= 40 && y < 120;
            wrong += at(pixels, x, y) != (inside ? green : black);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(DrawSubmission, TwoDirectDrawsWithEqualStateMergeIntoOneIndexedDraw) {
    sprite(0, 0, 480, 272, black, true);
    transform_setup();
    triangles(-1.0f, 1.0f, -0.2f, -0.6f, red);
    triangles(0.2f, 1.0f, 1.0f, -0.6f, blue);
    walk();
    EXPECT_EQ(impl().grouped_draws, 2u);
    // The clear is the pass's own; the group is flushed with the pass.
    EXPECT_EQ(impl().recorded_draws, 0u);
    const std::vector<std::uint32_t> pixels = picture();
    EXPECT_EQ(impl().recorded_draws, 1u);
    EXPECT_EQ(impl().draws_submitted, 3u);
    // Upper left corners of both triangles; the bottom stays black.
    EXPECT_EQ(at(pixels, 40, 40), red);
    EXPECT_EQ(at(pixels, 600, 40), blue);
    // The gap between the triangles: the first ends at pixel 384 and the second starts at 576.
    EXPECT_EQ(at(pixels, 480, 40), black);
    EXPECT_EQ(at(pixels, 40, 520), black);
}

TEST_F(DrawSubmission, ExpandedDrawsOneAfterAnotherUnderOneStateRunAsOnePlainDraw) {
    sprite(0, 0, 480, 272, black, true);
    sprite(0, 0, 100, 100, red);
    sprite(200, 0, 300, 100, blue);
    sprite(0, 150, 100, 250, green);
    // A narrower scissor changes the state: the run ends.
    list_.word(cmd::scissor_start, 0).word(cmd::scissor_end, 478 | (271u << 10));
    sprite(200, 150, 300, 250, green);
    walk();
    const std::vector<std::uint32_t> pixels = picture();
    EXPECT_EQ(impl().grouped_draws, 4u);
    EXPECT_EQ(impl().recorded_draws, 2u);  // three sprites, then one; the clear is the pass's own
    EXPECT_EQ(impl().draws_submitted, 5u);
    // Target pixels at scale 2.
    EXPECT_EQ(at(pixels, 100, 100), red);
    EXPECT_EQ(at(pixels, 500, 100), blue);
    EXPECT_EQ(at(pixels, 300, 100), black);
    EXPECT_EQ(at(pixels, 100, 400), green);
    EXPECT_EQ(at(pixels, 500, 400), green);
}

TEST_F(DrawSubmission, WithoutMergingEachDrawIsRecordedWithItsIndicesBehindItsVertices) {
    // SetUp has already initialized the renderer, so the switch has to be read later than that to
    // take effect here.
    setenv("ZORVIK_NO_DRAW_MERGE", "1", 1);
    sprite(0, 0, 480, 272, black, true);
    transform_setup();
    triangles(-1.0f, 1.0f, -0.2f, -0.6f, red);
    triangles(0.2f, 1.0f, 1.0f, -0.6f, blue);
    walk();
    EXPECT_EQ(impl().grouped_draws, 0u);
    EXPECT_EQ(impl().recorded_draws, 2u);  // the clear is the pass's own
    // Each frame slot's region of the index ring starts at a multiple of 0x1000000; a head still
    // at that start means no index was written to it.
    EXPECT_EQ(impl().index_head, impl().frame_slots[impl().slot].region * 0x1000000ull);  // index ring unused
    const std::vector<std::uint32_t> pixels = picture();
    EXPECT_EQ(at(pixels, 40, 40), red);
    EXPECT_EQ(at(pixels, 600, 40), blue);
    EXPECT_EQ(at(pixels, 480, 40), black);
}

TEST_F(DrawSubmission, AGroupNeverPassesTheReachOfSixteenBitIndices) {
    sprite(0, 0, 480, 272, black, true);
    transform_setup();
    // 30,000 vertices each: the first two share a group, the third cannot.
    triangles(-1.0f, 1.0f, -0.5f, 0.5f, red, 10000);
    triangles(-0.4f, 1.0f, 0.1f, 0.5f, blue, 10000);
    triangles(0.2f, 1.0f, 0.7f, 0.5f, green, 10000);
    walk();
    EXPECT_EQ(impl().grouped_draws, 3u);
    // Two draws make 60,000 vertices, but a third would make 90,000, beyond the 65,536 a 16-bit
    // index can address. The group left open therefore holds the third draw alone.
    EXPECT_EQ(impl().group.index_count, 30000u);
    const std::vector<std::uint32_t> pixels = picture();
    EXPECT_EQ(impl().recorded_draws, 2u);  // two groups; the clear is the pass's own
    EXPECT_EQ(at(pixels, 10, 10), red);
    EXPECT_EQ(at(pixels, 300, 10), blue);
    EXPECT_EQ(at(pixels, 590, 10), green);
}

TEST_F(DrawSubmission, TracesEachNewRenderTargetOnce) {
    setenv("ZORVIK_TRACE_FB_TEXTURES", "1", 1);
    sprite(0, 0, 480, 272, black, true);
    sprite(10, 10, 20, 20, red);
    // 0x88000 is 512 * 4 * 272 bytes, so this target begins right where the first one ends and
    // they do not overlap.
    list_.word(cmd::fb_pointer, 0x088000);
    sprite(0, 0, 480, 272, blue, true);
    list_.word(cmd::fb_pointer, 0);
    sprite(30, 30, 40, 40, green);
    walk();
    // First target, second, then the first again: returning to a target opens a new pass but must
    // not report it as new.
    EXPECT_EQ(impl().render_passes, 3u);
    picture();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Keep what was read for TearDown's validation check, then start a new capture, because
    // TearDown ends one itself.
    output_ += out;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(count_of(out, "[fbtex] frame 0 new render target 0x4000000\n"), 1) << out;
    EXPECT_EQ(count_of(out, "[fbtex] frame 0 new render target 0x4088000\n"), 1) << out;
    EXPECT_EQ(count_of(out, "new render target"), 2) << out;
}

TEST_F(DrawSubmission, AShrunkVertexRingDropsTheDrawsPastItWithTwoReports) {
    sprite(0, 0, 480, 272, black, true);
    walk();
    // Leave the ring 64 bytes: a triangle needs 120.
    VulkanRenderer::Impl& r = impl();
    // Done after the first walk, with the frame already open and the clear submitted, so the head
    // is where the triangles would be written.
    r.ring_end = r.ring_head + 64;
    auto* ring = static_cast<std::uint8_t*>(r.ring_buffer.mapped);
    // The fill covers far more than the 64 bytes left, so a partial write of a dropped draw would
    // show as well as a whole one.
    std::memset(ring + r.ring_head, 0xAB, 4096);
    const std::uint64_t head = r.ring_head;
    const std::uint64_t recorded = r.recorded_draws;
    transform_setup();
    const u32 at = next_vertex_;
    next_vertex_ = put_vertex(put_vertex(put_vertex(at, red, -1, 1), red, 1, 1), red, -1, -1);
    // All 601 draws reuse the same three vertices. Reports are expected for drop 1 and drop 601
    // only, so the count has to reach the second one exactly.
    for (int i = 0; i < 601; ++i) list_.vertex_type(transform_type).vertices(at & 0xFFFFFF).prim(3, 3);
    walk();
    EXPECT_EQ(r.ring_head, head);
    EXPECT_EQ(r.recorded_draws, recorded);
    EXPECT_FALSE(r.group.open);
    std::size_t touched = 0;
    for (std::size_t i = 0; i < 4096; ++i) touched += ring[head + i] != 0xAB;
    EXPECT_EQ(touched, 0u);
    const std::vector<std::uint32_t> pixels = picture();
    // The triangle covers the upper left corner, so this pixel would be red had one of the draws
    // got through.
    EXPECT_EQ(pixels[0], black);
    const std::string out = ::testing::internal::GetCapturedStdout();
    output_ += out;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(count_of(out, "[vertex-overflow] used="), 2) << out;
    // Sizes are in whole KiB: the 120 bytes requested (3 vertices * 40) and the 56 bytes past the
    // end both print as 0.
    EXPECT_EQ(count_of(out, " KiB request=0 KiB vertices=3 raw=0 stride=40 draw_end_over=0 KiB\n"), 2) << out;
    EXPECT_EQ(count_of(out, "[render] a frame ran out of vertex space; the draws past it are not drawn (1 so far)\n"),
              1)
        << out;
    EXPECT_EQ(
        count_of(out, "[render] a frame ran out of vertex space; the draws past it are not drawn (601 so far)\n"), 1)
        << out;
    EXPECT_EQ(count_of(out, "[render] a frame ran out of"), 2) << out;
}

TEST_F(DrawSubmission, FillAspectSqueezesInterfaceDrawsOfTheShownFrameTowardTheCentre) {
    VulkanRenderer::Impl& r = impl();
    // Set before anything is drawn, so the target is created at this size, which picture() also
    // uses to read it back.
    r.target_extent = {1280, 544};  // a wide window: 480 x 272 units are 2.67 x 2 pixels
    r.aspect = 2;
    r.shown_address = frame_address;
    sprite(0, 0, 480, 272, black, true);
    // The squeeze factor is (480 / 272) / (1280 / 544) = 0.75 about the centre: x = 240 + (0 -
    // 240) * 0.75 = 60 and 240 + (100 - 240) * 0.75 = 135.
    sprite(0, 0, 100, 272, green);
    walk();
    const std::vector<std::uint32_t> pixels = picture();
    // x 0..100 becomes 60..135 units: pixels 160 to 360.
    for (u32 y : {0u, 300u, 543u}) {
        EXPECT_EQ(at(pixels, 159, y), black) << y;
        EXPECT_EQ(at(pixels, 160, y), green) << y;
        EXPECT_EQ(at(pixels, 359, y), green) << y;
        EXPECT_EQ(at(pixels, 360, y), black) << y;
    }
}

TEST_F(DrawSubmission, TraceLinesOfTheGeSpriteAnd3dTraces) {
    setenv("ZORVIK_TRACE_GE", "1", 1);
    setenv("ZORVIK_TRACE_3D", "1", 1);
    setenv("ZORVIK_TRACE_SPRITES", "0", 1);
    sprite(0, 0, 480, 272, black, true);
    sprite(10, 20, 30, 40, red);
    transform_setup();
    triangles(-1.0f, 1.0f, 0.0f, 0.0f, blue);
    walk();
    picture();
    const std::string out = ::testing::internal::GetCapturedStdout();
    output_ += out;
    ::testing::internal::CaptureStdout();
    // The two corners are expanded to six vertices before this line is traced, so p1 is the second
    // expanded vertex (10,40) and not the sprite's far corner.
    EXPECT_THAT(out, HasSubstr("[ge] prim=6 through verts=6 p0=(10,20,0) p1=(10,40) uv0=(0,0) uv1=(0,0) tex=0 fmt=0 "
                               "size=0x0 bufw=0 swizzled=0 addr=0x0 target=0x4000000 stride=512 blend=0\n"));
    // The vertex address is 0x20 past vertex_address because the clear sprite before it took two
    // 16-byte vertices.
    EXPECT_THAT(out, HasSubstr(" vtx=0x8100020 fb=0x4000000 z=0 pos=(10,20)-(30,40) uv=(0,0)-(0,0) tex=0 0x0 0x0 "
                               "fmt=0 filter=0/0 wrap=0/0 blend=0 color=0xff0000ff\n"));
    EXPECT_THAT(out, HasSubstr("[3d] clear#1 flags=7 (colour=1 alpha=1 depth=1) through=1 verts=6 z=0..0\n"));
    EXPECT_THAT(out, HasSubstr("[3d] draw#1 prim=3 vtype=0x19c verts=3 clear=0/0 ztest=0 zfunc=0 zwrite=1 "
                               "zrange=[0,65535] cull=0 cw=0 blend=0 tex=0\n  viewport scale=(240,-136,0) "
                               "offset=(2288,2184,0) region=(2048,2048) scissor=(0,0)-(479,271)\n  world ="));
    EXPECT_THAT(out, HasSubstr("  v0 obj=(-1,1,0) clip=(-1,1,0,1) ndc=(-1,1,0)\n  v1 obj=(0,1,0)"));
    // The position range is the bounding box in object space of (-1,1), (0,1) and (-1,0).
    EXPECT_THAT(out, HasSubstr("other prim=3 transform n=3 pos=(-1,0)-(0,1)"));
}

TEST_F(DrawSubmission, TexturedSpriteSamplesTheGuestTextureUploadedWithTheFrame) {
    // A 4 x 4 texture in 8888: columns 0-1 blue, 2-3 green.
    constexpr u32 texture_address = 0x08200000;
    for (u32 y = 0; y < 4; ++y) {
        for (u32 x = 0; x < 4; ++x) memory_.store32(texture_address + (y * 4 + x) * 4, x < 2 ? blue : green);
    }
    sprite(0, 0, 480, 272, black, true);
    textured_sprite(texture_address, 2, 2);
    walk();
    const std::vector<std::uint32_t> pixels = picture();
    // Between the centres of columns 0 and 1, and of 2 and 3.
    for (u32 y : {10u, 272u, 530u}) {
        // Each texel spans 240 pixels, with centres at 120, 360, 600 and 840. Both sample points
        // lie between centres of equal colour, so filtering cannot mix blue and green there.
        EXPECT_EQ(at(pixels, 120, y), blue) << y;
        EXPECT_EQ(at(pixels, 830, y), green) << y;
    }
}

// With ZORVIK_TRACE_FB_TEXTURES the submission reports a textured draw of a
// large texture; an untextured draw it does not.
TEST_F(DrawSubmission, TheFramebufferTextureTraceReportsTexturedDraws) {
    setenv("ZORVIK_TRACE_FB_TEXTURES", "1", 1);
    constexpr u32 texture_address = 0x08200000;
    sprite(0, 0, 480, 272, black, true);
    textured_sprite(texture_address, 8, 7);
    walk();
    picture();
    const std::string out = ::testing::internal::GetCapturedStdout();
    output_ += out;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(count_of(out, " large or copied texture 0x8200000 fmt=3 256x128 bufw=256"), 1) << out;
    EXPECT_EQ(count_of(out, "large or copied texture"), 1) << out;
}

// Game frames that draw into one render target and sample another as an
// 8 x 8 texture over the whole of a third: the sampled picture follows the
// latest drawing.
class SampledTargets : public DrawSubmission {
protected:
    // second lies 0x40000 bytes, or 128 rows of 2048 bytes, into first. sampler_target lies past
    // the end of both, so drawing into it does not overwrite what is sampled.
    static constexpr u32 first = 0x04000000, second = 0x04040000, sampler_target = 0x04100000;
    void draw_into(u32 address) {
        list_.word(cmd::fb_pointer, address & 0xFFFFFF).word(cmd::fb_width, 512).word(cmd::pixel_format, 3);
    }
    void fill(u32 address, u32 color) {
        draw_into(address);
        sprite(0, 0, 480, 272, color, true);
    }
    // The texel in the middle of the sampling target's picture after a
    // sprite textured from `texture`.
    u32 sampled(u32 texture) {
        draw_into(sampler_target);
        // The 512 matches the width of the targets, so the 8 x 8 texture reads the top left corner
        // of the target at that address.
        textured_sprite(texture, 3, 3, 512);
        // The state carries over to the next list, where a fill would otherwise be drawn with
        // texturing on.
        list_.word(cmd::texture, 0);
        walk();
        // Submits the frame, so each call to sampled() ends one frame and what follows belongs to
        // the next.
        const std::vector<std::uint32_t> pixels = picture(sampler_target);
        return at(pixels, impl().target_extent.width / 2, impl().target_extent.height / 2);
    }
};

TEST_F(SampledTargets, ATargetRedrawnInTheNextFrameIsSampledWithItsNewPicture) {
    fill(first, red);
    EXPECT_EQ(sampled(first), red);
    // The reference is held across later frames; both targets exist by now, so no further one is
    // added while it is in use.
    const Target& target = impl().targets.at(first);
    const std::uint64_t copied = target.copy_generation;
    fill(first, blue);
    EXPECT_EQ(sampled(first), blue);
    EXPECT_GT(target.copy_generation, copied);
    // Sampled once more without drawing: no new copy.
    const std::uint64_t copies = impl().target_copies;
    EXPECT_EQ(sampled(first), blue);
    EXPECT_EQ(impl().target_copies, copies);
}

TEST_F(SampledTargets, OfTwoTargetsHoldingTheTextureTheOneDrawnLastIsSampled) {
    // The second target starts at row 128 of the first; both hold its texture.
    fill(first, red);
    fill(second, green);
    EXPECT_EQ(sampled(second), green);
    fill(first, blue);
    // The fill of first also covers the rows where second starts, so second's address must now
    // show first's picture although second has one of its own.
    EXPECT_EQ(sampled(second), blue);
    fill(second, red);
    EXPECT_EQ(sampled(second), red);
}

// Builds a DrawCall by hand, bypassing the GE walk: a 32 x 32 square as a four-vertex strip, with
// a 64 x 64 texture mapped across it at two texels per unit.
DrawCall strip(bool through) {
    DrawCall d;
    d.prim = PrimitiveType::TriangleStrip;
    d.through = through ? 1 : 0;
    d.target.fb_address = frame_address;
    d.texture.enabled = 1;
    d.texture.width = 64;
    d.texture.height = 64;
    d.has_color = 1;
    const float corners[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
    for (const auto& c : corners) {
        Vertex v;
        v.x = c[0];
        v.y = c[1];
        v.u = c[0] * 2.0f;
        v.v = c[1] * 2.0f;
        d.vertices.push_back(v);
    }
    return d;
}

TEST_F(DrawSubmission, StripsGoDirectAndThroughModeQuadsAreExpandedWithClampedUvs) {
    VulkanRenderer::Impl& r = impl();
    renderer_.submit(strip(false), memory_);
    // The second triangle is 1, 3, 2 rather than 1, 2, 3, because every other triangle of a strip
    // winds the opposite way and must be turned to face like the first.
    EXPECT_EQ(r.scratch_indices, (std::vector<u16>{0, 1, 2, 1, 3, 2}));
    EXPECT_TRUE(r.expanded.empty());
    EXPECT_EQ(r.grouped_draws, 1u);
    renderer_.submit(strip(true), memory_);
    ASSERT_EQ(r.expanded.size(), 6u);
    // Half a texel in from every edge of the 0..64 texture box.
    for (const GpuVertex& v : r.expanded) {
        // In expanded vertices nx and ny carry the lower limits of the texture coordinates, and nz
        // and w the upper ones.
        EXPECT_FLOAT_EQ(v.nx, 1.0f);
        EXPECT_FLOAT_EQ(v.ny, 1.0f);
        EXPECT_FLOAT_EQ(v.nz, 63.0f);
        EXPECT_FLOAT_EQ(v.w, 63.0f);
    }
    EXPECT_EQ(r.grouped_draws, 2u);  // the quad opens a run of expanded draws
    EXPECT_EQ(r.draws_submitted, 2u);

    // Points, lines and a GPU-decoded sprite are not drawn.
    for (PrimitiveType type : {PrimitiveType::Points, PrimitiveType::Lines, PrimitiveType::LineStrip}) {
        DrawCall d = strip(false);
        d.prim = type;
        renderer_.submit(d, memory_);
    }
    std::vector<std::uint8_t> bytes(64);
    DrawCall raw = strip(false);
    raw.prim = PrimitiveType::Sprites;
    // With the decoded vertices gone, the raw bytes are the draw's only source: 2 vertices of 16
    // bytes, within the 64 that bytes holds until submit returns.
    raw.vertices.clear();
    raw.raw_vertices = bytes.data();
    raw.raw_count = 2;
    raw.raw_stride = 16;
    renderer_.submit(raw, memory_);
    EXPECT_EQ(r.draws_submitted, 2u);
    // Ends the frame so that the two accepted draws are recorded and submitted under the
    // validation layer.
    picture();
}

TEST_F(DrawSubmission, DirectCheckFindsTheDirectIndicesEqualToTheExpansion) {
    setenv("ZORVIK_CHECK_DIRECT_VERTICES", "1", 1);
    VulkanRenderer::Impl& r = impl();
    DrawCall d = strip(false);
    d.has_color = 0;  // the material colour on both sides
    d.material_ambient = 0xFF336699;
    renderer_.submit(d, memory_);
    d.prim = PrimitiveType::TriangleFan;
    renderer_.submit(d, memory_);
    d.prim = PrimitiveType::Triangles;
    // The second triangle, 2, 9, 1, has an index beyond the four vertices. The direct path and the
    // expansion must treat it alike, or the check would count a mismatch.
    d.indices = {3, 1, 0, 2, 9, 1};  // 9 is past the vertices
    renderer_.submit(d, memory_);
    EXPECT_EQ(r.direct_checks, 3u);
    EXPECT_EQ(r.direct_mismatches, 0u);
    EXPECT_EQ(r.grouped_draws, 3u);
    // The frame end counts the checks (every 300th frame, the first one too).
    renderer_.present(frame_address);
    picture();
    const std::string out = ::testing::internal::GetCapturedStdout();
    output_ += out;
    ::testing::internal::CaptureStdout();
    EXPECT_THAT(out, Not(HasSubstr(" differ\n")));
    EXPECT_THAT(out, HasSubstr("[direct-check] 3 draws compared, 0 differed\n"));
}

TEST_F(DrawSubmission, TheFrameEndTracesItsTallyAndFindsTheCameraFromTheFramesViewsAlone) {
    setenv("ZORVIK_TRACE_3D", "1", 1);
    setenv("ZORVIK_TRACE_CAMERA", "1", 1);
    VulkanRenderer::Impl& r = impl();
    DrawCall d = strip(false);
    // No rotation and a translation of (1, 2, 3). The camera is where the view maps to the origin,
    // so its position is the negated translation (-1, -2, -3).
    d.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int frame = 0; frame < 2; ++frame) {
        renderer_.submit(d, memory_);
        renderer_.submit(d, memory_);
        // Two draws with the same view leave a single entry. present() must empty the list, or the
        // second frame would take its camera from views of the first.
        EXPECT_EQ(r.frame_views.size(), 1u);
        renderer_.present(frame_address);
        EXPECT_TRUE(r.frame_views.empty());
        EXPECT_EQ(r.draws_3d, 0u);
    }
    const CameraReading camera = renderer_.camera();
    EXPECT_TRUE(camera.valid);
    EXPECT_FLOAT_EQ(camera.position[0], -1.0f);
    EXPECT_FLOAT_EQ(camera.position[2], -3.0f);
    EXPECT_GT(camera.vertices, 0u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    output_ += out;
    ::testing::internal::CaptureStdout();
    EXPECT_THAT(out, HasSubstr("[3d] frame 0 through=0 transformed=2 showing=0x4000000 transformed targets: "
                               "0x4000000x2\n     verts="));
    EXPECT_THAT(out, HasSubstr("[3d] frame 1 through=0 transformed=2 showing=0x4000000"));
    EXPECT_THAT(out, HasSubstr("[camera] frame 0 stick=0,0 yaw=0.0000 pitch=0.0000 turn=0.0000 pos=-1.0,-2.0,-3.0 "
                               "views=1\n"));
    EXPECT_THAT(out, HasSubstr("[camera] frame 1 stick=0,0 yaw=0.0000 pitch=0.0000 turn=0.0000 pos=-1.0,-2.0,-3.0 "
                               "views=1\n"));
}

TEST_F(DrawSubmission, StagedUploadsFillTheSlotBufferAndOversizedOnesGetTheirOwn) {
    VulkanRenderer::Impl& r = impl();
    r.begin_frame();
    ASSERT_TRUE(r.frame_open);
    const std::vector<std::uint8_t> small(100, 0x5A);
    const std::vector<std::uint8_t> big(0x900000, 0x33);
    VkBuffer buffer = VK_NULL_HANDLE;
    // Starts at a value no upload should return, so the 0 expected below proves that stage_upload
    // wrote it.
    std::uint64_t offset = 1;
    ASSERT_TRUE(r.stage_upload(small.data(), small.size(), buffer, offset));
    const FrameSlot& s = r.frame_slots[r.slot];
    EXPECT_EQ(buffer, s.staging_buffer);
    EXPECT_EQ(offset, 0u);
    ASSERT_TRUE(r.stage_upload(small.data(), small.size(), buffer, offset));
    EXPECT_EQ(offset, 112u);  // the next 16-byte boundary
    EXPECT_EQ(static_cast<const std::uint8_t*>(s.staging_mapped)[112 + 99], 0x5A);
    ASSERT_TRUE(r.stage_upload(big.data(), big.size(), buffer, offset));
    EXPECT_NE(buffer, s.staging_buffer);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(s.one_shot_buffers.size(), 1u);
    // The second small upload ends at 112 + 100 = 212. The 9 MiB one went to a buffer of its own
    // and must not move the fill.
    EXPECT_EQ(s.staging_fill, 212u);
    // The next frame on this slot starts empty again.
    std::string error;
    ASSERT_TRUE(r.submit_frame(error)) << error;
    // The uploads may be released only once the GPU has finished with them, since a buffer in use
    // by pending work must not be destroyed.
    vkDeviceWaitIdle(r.device);
    r.release_frame_uploads(r.slot);
    EXPECT_TRUE(s.one_shot_buffers.empty());
    EXPECT_EQ(s.staging_fill, 0u);
    // Only the one-shot buffers go; the slot keeps its staging buffer for the next frame.
    EXPECT_NE(s.staging_buffer, VK_NULL_HANDLE);
}

}  // namespace
}  // namespace zorvik::gpu
