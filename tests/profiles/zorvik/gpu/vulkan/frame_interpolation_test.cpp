// Frame interpolation in a whole renderer on lavapipe (validation layer on,
// test X server): draws recorded for replay, finished frames paired with
// the frame before, in-between presents on an injected present clock, the
// poll budget, held pictures, and a rotating triangle run end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/settings.h"
#include "runtime/guest_memory.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr u32 frame_address = 0x04000000;
// Bits 7-8 and 2-4 set, 0x19C in all, with bit 9 left clear. The tests of skinned draws set bit 9
// on top of this value, so it must stay clear here or the plain triangles would count as skinned
// too.
constexpr u32 transform_type = (3u << 7) | (7u << 2);
// One game frame in microseconds, about 29.97 a second. At 60 fps that leaves room for roughly one
// in-between present per game frame.
constexpr std::int64_t frame_us = 33366;

// Runs a real renderer on a clock the tests move by hand. now_us_ is the single source of time:
// the renderer reads it through the injected callback, and the tests pass the same value to the
// present calls. Nothing falls due until a test advances it, whatever the speed of the machine.
class FrameInterpolation : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument is 0, so a driver already chosen in the environment stays; the
        // settings below overwrite theirs. All of them have to be in place before initialize,
        // because the Vulkan loader reads its variables when the instance is created.
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("ZORVIK_NO_GPU_SELFTEST", "1", 1);
        setenv("ZORVIK_TRACE_INTERPOLATION", "1", 1);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // At scale 1 the target is 480 x 272, which is the 130560 pixels the replay check reports
        // further down.
        settings_.internal_scale = 1;
        settings_.frame_rate = settings::FrameRate::rate_60;
        settings_.frame_rate_auto = false;
        RendererConfig config;
        config.data_folder = folder_.path();
        config.settings = &settings_;
        std::string error;
        // A fatal failure here skips the test body, but TearDown still runs, so shutdown is then
        // called on a renderer that did not finish initializing.
        ASSERT_TRUE(renderer_.initialize(config, error)) << error;
        impl().present_clock_now = [this] { return now_us_; };
        // Starts the statistics interval on the injected clock; the real steady clock has no
        // relation to now_us_.
        impl().stats.since = at(now_us_);
        // An empty frame asks the governor for the wanted rate: from the next
        // frame on, frames record for replay.
        renderer_.present(frame_address, at(now_us_));
    }
    void TearDown() override {
        // Shut down before the capture ends, so that validation messages about objects destroyed
        // late or leaked still land in the checked text.
        renderer_.shutdown();
        output_ += ::testing::internal::GetCapturedStdout();
        output_ += ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(output_, Not(HasSubstr("Validation")));
        if (HasFailure() || std::getenv("INTERP_SHOW")) std::fputs(output_.c_str(), stderr);
    }
    // Returns everything printed since SetUp, not just the part since the last call. Capturing is
    // started again at once, because TearDown ends a capture itself and needs one running. Within
    // each call's share stdout comes before stderr, so the order between the two streams is lost.
    std::string output() {
        output_ += ::testing::internal::GetCapturedStdout();
        output_ += ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        return output_;
    }
    VulkanRenderer::Impl& impl() { return renderer_.impl(); }
    static std::chrono::steady_clock::time_point at(std::int64_t us) {
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
    }

    // The fields both kinds of draw share. Depth writes are off, so neither the clear nor a
    // triangle leaves depth behind for a later draw.
    static DrawCall base() {
        DrawCall d;
        d.target.fb_address = frame_address;
        d.target.fb_width = 512;
        d.target.pixel_format = 3;
        d.has_color = 1;
        d.depth.write_enabled = 0;
        return d;
    }
    // A full-screen clear to dark grey.
    static DrawCall clear() {
        DrawCall d = base();
        d.prim = PrimitiveType::Sprites;
        d.through = 1;
        d.clear_mode = 1;
        d.clear_flags = 7;
        // Two opposite corners make the sprite: a keeps its default position and b is the far
        // corner of the 480 x 272 screen. Through mode takes these as screen units, without
        // matrices or viewport.
        Vertex a, b;
        a.color = b.color = 0xFF202020;
        b.x = 480.0f;
        b.y = 272.0f;
        d.vertices = {a, b};
        return d;
    }
    // A red triangle turned by `degrees` about the view axis, 2 units ahead
    // of a perspective camera.
    static DrawCall triangle(float degrees, u32 mesh = 0x08100000, bool lit = false, float x = 0.0f) {
        DrawCall d = base();
        d.prim = PrimitiveType::Triangles;
        d.vertex_type = transform_type;
        // frame() leaves the mesh at its default, so the triangle has the same address in
        // successive frames. Tests that submit several draws in one frame pass different addresses
        // to tell them apart.
        d.vertex_address = mesh;
        d.count = 3;
        // Screen x is 240 + 240 * x/w and screen y is 136 - 136 * y/w. With w = 2 the corners land
        // at (144, 176.8), (336, 176.8) and (240, 74.8), a triangle of about 9792 pixels.
        d.viewport.x_scale = 240.0f;
        d.viewport.y_scale = -136.0f;
        d.viewport.x_center = 2048.0f + 240.0f;
        d.viewport.y_center = 2048.0f + 136.0f;
        d.viewport.offset_x = d.viewport.offset_y = 2048.0f;
        Vertex a, b, c;
        a.x = -0.8f, a.y = -0.6f;
        b.x = 0.8f, b.y = -0.6f;
        c.x = 0.0f, c.y = 0.9f;
        a.color = b.color = c.color = 0xFF0000FF;
        d.vertices = {a, b, c};
        const float r = degrees * 3.14159265f / 180.0f;
        // Stored column after column, with the translation in elements 12 to 14. The corners have
        // z = 0, so after the move they all lie at z = 2.
        d.world = {std::cos(r), std::sin(r), 0, 0, -std::sin(r), std::cos(r), 0, 0, 0, 0, 1, 0, x, 0, 2, 1};
        d.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Copies view z into w, which gives the perspective divide, and halves z itself: z = 2
        // becomes 1 with w = 2, a depth of 0.5 at every corner.
        d.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0};
        if (lit) {
            d.lighting_enabled = 1;
            d.light_revision = 1;
            d.material_revision = 1;
        }
        return d;
    }
    // One game frame: a clear and the triangle, flipped at the next moment.
    void frame(float degrees) {
        renderer_.submit(clear(), memory_);
        renderer_.submit(triangle(degrees), memory_);
        // The clock moves before the present, so the flip is stamped one full game frame after the
        // moment the draws were submitted at.
        now_us_ += frame_us;
        renderer_.present(frame_address, at(now_us_));
    }
    std::vector<std::uint32_t> read(VkImage image) {
        // Waits for the GPU to finish, since a present still in flight could be writing the image
        // being read.
        vkDeviceWaitIdle(impl().device);
        return impl().read_image(image);
    }

    vosk::testing::TempFolder folder_{"frame-interpolation"};
    // The renderer keeps a pointer to these settings, so they are declared before it and destroyed
    // after it.
    settings::Settings settings_;
    VulkanRenderer renderer_;
    kestle::GuestMemory memory_{0x02000000};
    std::int64_t now_us_ = 1'000'000'000;
    std::string output_;
};

TEST_F(FrameInterpolation, FrameRateFollowsTheSettingAndTheGovernor) {
    EXPECT_DOUBLE_EQ(renderer_.frame_rate_now(), 60.0);
    EXPECT_TRUE(impl().interpolation_wanted());
    impl().change_frame_rate(settings::FrameRate::rate_30);
    EXPECT_DOUBLE_EQ(renderer_.frame_rate_now(), 30.0);
    EXPECT_FALSE(impl().interpolation_wanted());
    // Whatever the governor holds, "30" is 30.
    impl().rate_governor.set_requested(120.0);
    EXPECT_DOUBLE_EQ(renderer_.frame_rate_now(), 30.0);
    impl().change_frame_rate(settings::FrameRate::rate_45);
    // The governor was asked for 120 just above; 45 shows that the newly chosen setting prevails
    // over that leftover request.
    EXPECT_DOUBLE_EQ(renderer_.frame_rate_now(), 45.0);
    // The governor at the bottom of its ladder stops interpolation.
    impl().rate_governor.set_requested(30.0);
    EXPECT_FALSE(impl().interpolation_wanted());
}

TEST_F(FrameInterpolation, FastForwardTurnsInterpolationOffUntilItEnds) {
    ASSERT_TRUE(impl().interpolation_wanted());
    renderer_.set_fast_forward(true);
    EXPECT_FALSE(impl().interpolation_wanted());
    renderer_.set_fast_forward(false);
    EXPECT_TRUE(impl().interpolation_wanted());
}

TEST_F(FrameInterpolation, MergedDrawsMakeOneGroupAndUnlitDrawsCarryNoObjectBlock) {
    renderer_.submit(triangle(0.0f, 0x08100000), memory_);
    renderer_.submit(triangle(0.0f, 0x08100100), memory_);
    renderer_.submit(triangle(0.0f, 0x08100200), memory_);
    // A reference to the live record: the draws submitted further down show up in it without
    // fetching it again.
    const FrameRecord& r = impl().current_record;
    ASSERT_TRUE(r.recorded);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].summaries, 3u);
    EXPECT_EQ(r.groups[0].first_summary, 0u);
    // In these three fields -1 means the group has none; 0 would be a real position, the first
    // entry.
    EXPECT_EQ(r.groups[0].object_block, -1);
    EXPECT_EQ(r.groups[0].bone_block, -1);
    EXPECT_EQ(r.groups[0].cpu_vertices, -1);
    EXPECT_EQ(r.groups[0].index_buffer, impl().index_buffer.buffer);
    // Three triangles of three corners each, drawn as one call of 9 indices.
    EXPECT_EQ(r.groups[0].count, 9u);
    EXPECT_EQ(r.groups[0].vertices, 9u);
    EXPECT_EQ(r.groups[0].target, frame_address);
    EXPECT_EQ(r.draw_groups, (std::vector<std::uint32_t>{0, 0, 0}));
    ASSERT_EQ(r.summaries.size(), 3u);
    EXPECT_EQ(r.summaries[2].vertex_address, 0x08100200u);

    // Lit draws: one Object block per distinct block, shared by a merged draw.
    renderer_.submit(triangle(0.0f, 0x08100300, true), memory_);
    renderer_.submit(triangle(0.0f, 0x08100400, true), memory_);
    // The 10 degree turn changes the world matrix, so this draw needs its own Object block and
    // cannot join the group before it.
    renderer_.submit(triangle(10.0f, 0x08100500, true), memory_);
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[1].summaries, 2u);
    EXPECT_EQ(r.groups[1].object_block, 0);
    EXPECT_EQ(r.groups[2].object_block, 1);
    EXPECT_EQ(r.object_blocks.size(), 2u);
    EXPECT_EQ(r.draw_groups, (std::vector<std::uint32_t>{0, 0, 0, 1, 1, 2}));
    EXPECT_EQ(r.object_blocks[1].world, triangle(10.0f).world);

    // Skinned draws keep their CPU vertices; merged ones continue the run.
    DrawCall skinned = triangle(0.0f, 0x08200000);
    skinned.vertex_type |= 1u << 9;
    renderer_.submit(skinned, memory_);
    skinned.vertex_address = 0x08200100;
    renderer_.submit(skinned, memory_);
    ASSERT_EQ(r.groups.size(), 4u);
    EXPECT_EQ(r.groups[3].cpu_vertices, 0);
    EXPECT_EQ(r.groups[3].vertices, 6u);
    // Just the two skinned triangles are stored; the 18 corners of the six plain draws before them
    // are not. Index 5 is the last corner of the second triangle, with its model-space y of 0.9.
    ASSERT_EQ(r.cpu_vertices.size(), 6u);
    EXPECT_FLOAT_EQ(r.cpu_vertices[5].y, 0.9f);
    // A merged draw whose CPU vertices do not follow the group's ends the run.
    impl().record_draw_for_replay(skinned, false, 40, r.groups[3].state, 0, impl().index_buffer.buffer, 0, 3, 3, true,
                                  false);
    // The run covers entries 0 to 5, so the next draw would have to start at 6 to continue it. The
    // draw still joins the group, hence three summaries, but the group as a whole gives up its CPU
    // vertices.
    EXPECT_EQ(r.groups[3].cpu_vertices, -1);
    EXPECT_EQ(r.groups[3].summaries, 3u);
}

TEST_F(FrameInterpolation, SkinnedAndPlainDrawsNeverShareAGroupWhileRecording) {
    DrawCall skinned = triangle(0.0f, 0x08200000);
    skinned.vertex_type |= 1u << 9;
    renderer_.submit(skinned, memory_);
    renderer_.submit(triangle(0.0f, 0x08100000), memory_);
    skinned.vertex_address = 0x08200100;
    renderer_.submit(skinned, memory_);
    const FrameRecord& r = impl().current_record;
    ASSERT_TRUE(r.recorded);
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].cpu_vertices, 0);  // the skinned run is kept whole
    EXPECT_EQ(r.groups[1].cpu_vertices, -1);
    // Starts at 3, right behind the first skinned triangle, as the plain draw between them stored
    // nothing. The two skinned draws stay apart although their state is alike, because merging
    // them would change the drawing order.
    EXPECT_EQ(r.groups[2].cpu_vertices, 3);
    EXPECT_EQ(r.draw_groups, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST_F(FrameInterpolation, ABlockTransferReadBackKeepsTheVerticesOfAFrameKeptForReplay) {
    memory_.store32(frame_address, 0x12345678);  // guest words under the target
    renderer_.submit(clear(), memory_);
    renderer_.submit(triangle(0.0f, 0x08100000), memory_);
    const FrameRecord& r = impl().current_record;
    ASSERT_TRUE(r.recorded);
    ASSERT_FALSE(impl().targets.at(frame_address).guest_words.empty());
    // Taken before the read-back. If the ring were rewound, the next triangle would overwrite
    // vertices the recorded groups still point at; the checks below want the head no lower and the
    // new offset beyond the old one.
    const VkDeviceSize head = impl().ring_head;
    const std::uint64_t first = r.groups.back().vertex_offset;
    renderer_.begin_display_list();
    renderer_.read_back_framebuffer(frame_address, memory_);
    EXPECT_GE(impl().ring_head, head);
    renderer_.submit(triangle(10.0f, 0x08100100), memory_);
    ASSERT_GE(r.groups.size(), 2u);
    EXPECT_GT(r.groups.back().vertex_offset, first);

    // A frame shown directly rewinds its region: nothing points into it.
    impl().change_frame_rate(settings::FrameRate::rate_30);
    now_us_ += frame_us;
    renderer_.present(frame_address, at(now_us_));
    renderer_.submit(clear(), memory_);
    renderer_.submit(triangle(0.0f, 0x08100000), memory_);
    ASSERT_FALSE(impl().recording_wanted);
    const VkDeviceSize region_start = impl().region * VulkanRenderer::Impl::vertex_region_bytes;
    // Makes sure the draws used some of the region, as otherwise the rewind checked below could
    // not be told from no change.
    ASSERT_GT(impl().ring_head, region_start);
    renderer_.read_back_framebuffer(frame_address, memory_);
    EXPECT_EQ(impl().ring_head, region_start);
}

TEST_F(FrameInterpolation, TheFirstFinishedFrameIsACutAndTheSecondMatches) {
    frame(0.0f);
    EXPECT_STREQ(impl().matching.cut, "no frame before");
    EXPECT_TRUE(impl().interpolating);
    EXPECT_TRUE(impl().newer_picture);
    EXPECT_FALSE(impl().older_picture);
    EXPECT_TRUE(impl().newer_record.recorded);
    // The finished frame's record has moved on to newer_record, leaving an empty one for the next
    // frame's draws.
    EXPECT_TRUE(impl().current_record.groups.empty());
    ASSERT_EQ(impl().newer_record.summaries.size(), 2u);
    EXPECT_FALSE(impl().newer_record.summaries[0].eligible);  // the clear
    EXPECT_TRUE(impl().newer_record.summaries[1].eligible);

    frame(6.0f);
    // The message is streamed only when the check fails, and then cut is not null.
    EXPECT_EQ(impl().matching.cut, nullptr) << impl().matching.cut;
    // One match out of two draws: the clear is not eligible for pairing.
    EXPECT_EQ(impl().matching.matched, 1u);
    EXPECT_TRUE(impl().older_picture);
    EXPECT_EQ(impl().stats.frames, 2u);
    EXPECT_EQ(impl().stats.cuts.at("no frame before"), 1u);

    // A frame that stopped recording is not paired.
    impl().newer_record.recorded = false;
    frame(12.0f);
    EXPECT_STREQ(impl().matching.cut, "not recorded");
    // Going back to 30 fps forgets both frames.
    impl().change_frame_rate(settings::FrameRate::rate_30);
    EXPECT_FALSE(impl().newer_record.valid);
    EXPECT_FALSE(impl().interpolating);
    EXPECT_FALSE(impl().older_picture);
}

TEST_F(FrameInterpolation, InBetweenPresentsShowABlendOfTheTwoFrames) {
    frame(0.0f);
    frame(20.0f);
    ASSERT_TRUE(impl().interpolating);
    ASSERT_EQ(impl().matching.cut, nullptr);
    // The replay at t = 0 redraws the older frame exactly.
    impl().check_replay();
    EXPECT_THAT(output(), HasSubstr("[interp] replay check at frame 3: 0 of 130560 pixels differ from the frame "
                                    "drawn again (2 draw calls)"));

    // Presents fall due along the delayed timeline; one with 0 < t < 1 blends.
    // (The idle hook: a polled present on lavapipe may spend the poll budget.)
    const InterpolationStats before = impl().stats;
    // 2 stands for no slot yet. The loop steps a quarter of a game frame at a time, 8341 us, for
    // at most six steps or about one and a half frames.
    std::uint32_t blended_slot = 2;
    for (int i = 0; i < 6 && blended_slot == 2; ++i) {
        now_us_ += frame_us / 4;
        const std::uint32_t blended = impl().stats.blended;
        renderer_.present_until(at(now_us_));
        // The slot is read as soon as the counter rises, before another present can change it.
        if (impl().stats.blended > blended) blended_slot = impl().between_slot;
    }
    ASSERT_NE(blended_slot, 2u) << "no blended present: " << impl().stats.presents << " presents, "
                                << impl().stats.plain_newest << " newest, " << impl().stats.plain_older << " older, "
                                << impl().stats.plain_cut << " cut, " << impl().stats.plain_textures << " textures, "
                                << impl().stats.display_busy << " busy, next due "
                                << impl().clock.next_due().value_or(-1) - now_us_;
    EXPECT_GT(impl().stats.presents, before.presents);
    EXPECT_GT(impl().stats.replayed_draws, 0u);
    // The two interpolation targets take turns: target_index is the newer frame and the other one
    // the older.
    const std::vector<std::uint32_t> older = read(impl().interpolation_targets[impl().target_index ^ 1].color_image);
    const std::vector<std::uint32_t> newer = read(impl().interpolation_targets[impl().target_index].color_image);
    const std::vector<std::uint32_t> between = read(impl().blend_targets[blended_slot].color_image);
    ASSERT_EQ(between.size(), older.size());
    std::size_t unlike_older = 0, unlike_newer = 0, red = 0, older_red = 0;
    for (std::size_t i = 0; i < between.size(); ++i) {
        unlike_older += between[i] != older[i];
        unlike_newer += between[i] != newer[i];
        // Counts exact red only. A cross-fade of the two pictures would give mixed colours
        // wherever just one triangle covers a pixel, and so lose red.
        red += between[i] == 0xFF0000FF;
        older_red += older[i] == 0xFF0000FF;
    }
    EXPECT_GT(unlike_older, 100u);
    EXPECT_GT(unlike_newer, 100u);
    // The triangle is drawn whole, only turned: a blend of rigid poses
    // keeps its size.
    EXPECT_GT(older_red, 9000u);
    // The tolerance is about 196 of 9792 pixels. Averaging the two matrices element by element
    // would shrink the triangle: halfway through a 20 degree turn the sides scale by cos 10, about
    // 0.985, and the area falls by 3 percent, which fails here.
    EXPECT_NEAR(double(red), double(older_red), double(older_red) * 0.02);
}

TEST_F(FrameInterpolation, PolledPresentsOverTheBudgetAreDropped) {
    frame(0.0f);
    frame(5.0f);
    now_us_ += frame_us;  // well past the next due present
    // 18 ms in nanoseconds, entered as if earlier presents had used it up. poll_presents takes
    // nanoseconds as well, hence the factor of 1000 on now_us_.
    impl().present_budget.spent_ns = 18'000'000;
    const InterpolationStats before = impl().stats;
    EXPECT_FALSE(impl().poll_presents(now_us_ * 1000, false, false));
    EXPECT_EQ(impl().stats.over_budget, before.over_budget + 1);
    EXPECT_EQ(impl().stats.presents, before.presents);
    // The clock moved past the dropped one; an unbudgeted poll still presents.
    now_us_ += frame_us / 2;
    EXPECT_TRUE(impl().poll_presents(now_us_ * 1000, false, true));
    EXPECT_EQ(impl().stats.presents, before.presents + 1);
    // A new interpolated frame starts with an empty budget.
    frame(10.0f);
    EXPECT_EQ(impl().present_budget.spent_ns, 0);
}

TEST_F(FrameInterpolation, AHeldPictureStaysOnScreenAndStopsInterpolation) {
    renderer_.hold_frame(true);  // nothing drawn yet into the shown frame buffer
    EXPECT_FALSE(impl().frame_held);
    frame(0.0f);
    renderer_.hold_frame(true);
    ASSERT_TRUE(impl().frame_held);
    const VkImage held = impl().held_image;
    // Holding twice must not make a second copy: the image handle stays the same.
    renderer_.hold_frame(true);
    EXPECT_EQ(impl().held_image, held);
    EXPECT_FALSE(impl().interpolation_wanted());
    const std::vector<std::uint32_t> kept = read(held);
    // The held image is a copy of the frame buffer's picture, pixel for pixel.
    EXPECT_EQ(kept, read(impl().targets.at(frame_address).color_image));
    frame(30.0f);  // presented directly: the held picture, interpolation reset
    EXPECT_FALSE(impl().interpolating);
    EXPECT_FALSE(impl().newer_record.valid);
    renderer_.hold_frame(false);
    EXPECT_FALSE(impl().frame_held);
    EXPECT_EQ(impl().held_target.color_image, VK_NULL_HANDLE);
    // A second release, with nothing held any more, has to pass without effect.
    renderer_.hold_frame(false);
}

TEST_F(FrameInterpolation, OnlyTheFramesOwnSubmitCarriesItsUploads) {
    std::array<VkCommandBuffer, 2> batch{};
    // An in-between command buffer goes out alone: the count is 1, though the batch has room for
    // two.
    EXPECT_EQ(impl().frame_batch(impl().between_buffers[0], batch), 1u);
    EXPECT_EQ(batch[0], impl().between_buffers[0]);
}

// The once-a-second lines of a rotating triangle at 60 fps, its presents
// driven by the kernel's two hooks on the injected clock.
TEST_F(FrameInterpolation, ARotatingTriangleAtSixtyReportsBlendedPresents) {
    for (int i = 0; i < 40; ++i) {
        frame(float(i) * 4.0f);
        for (int k = 0; k < 2; ++k) {
            // Two steps of 16682 us reach 2 us short of the next flip. The subtraction after the
            // loop takes back the same 33364, so frame() again advances exactly one game frame
            // from the last flip.
            now_us_ += frame_us / 2 - 1;
            if (k == 0) {
                // The first hook is handed the time, the second reads it from the injected clock;
                // both see the same now_us_.
                renderer_.present_until(at(now_us_));
            } else {
                renderer_.present_due();
            }
        }
        now_us_ -= frame_us - 2;
    }
    // Kept in a named string because the match results point into it. The 40 frames span about
    // 1.33 s, enough for one once-a-second report of around 30 frames, and the lower bounds below
    // leave some slack.
    const std::string text = output();
    std::smatch m;
    const std::regex line(R"(\[interp\] 60 of 60 fps, (\d+) frames: .*presents (\d+), (\d+) blended)");
    ASSERT_TRUE(std::regex_search(text, m, line)) << text;
    EXPECT_GE(std::stoi(m[1]), 25);
    EXPECT_GE(std::stoi(m[2]), 25);
    EXPECT_GE(std::stoi(m[3]), 20);
    EXPECT_THAT(text, HasSubstr("[interp] plain: "));
    EXPECT_THAT(text, HasSubstr("[interp] guards: "));
}

}  // namespace
}  // namespace zorvik::gpu
