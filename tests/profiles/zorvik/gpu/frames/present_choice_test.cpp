/*
 * Pins down the small decisions around presenting a frame: which rates a cycle text names and its
 * period in seconds, which picture a blend weight shows, when polled presents must stop, and how
 * two texture offsets mix. Most of these are plain functions checked against tables of inputs.
 * PresentBudget carries a running sum between calls, so its test feeds it in order and resets it
 * midway. The last test drives a renderer that was never initialised, where the pacing calls must
 * have no effect.
 */
#include "profiles/zorvik/gpu/frames/present_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "profiles/zorvik/gpu/renderer.h"

namespace zorvik::gpu::pacing {
namespace {

using settings::FrameRate;

TEST(FrameRateCycle, PiecesAreComparedExactlyAndUnknownOnesDropped) {
    struct Case {
        const char* text;
        std::vector<FrameRate> cycle;
    };
    const Case cases[] = {
        {"60,display,foo,30", {FrameRate::rate_60, FrameRate::display, FrameRate::rate_30}},
        {"30,45,60,90,120,display",
         {FrameRate::rate_30, FrameRate::rate_45, FrameRate::rate_60, FrameRate::rate_90, FrameRate::rate_120,
          FrameRate::display}},
        {"60, 90", {FrameRate::rate_60}},  // a leading blank makes " 90" unknown
        {"Display,60 ,,", {}},
        {"", {}},
        {",120,", {FrameRate::rate_120}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_frame_rate_cycle(c.text), c.cycle) << c.text;
    EXPECT_TRUE(parse_frame_rate_cycle(nullptr).empty());
}

// Text that is not a number falls back to 10, but a number that was read is raised to at least 1:
// "x" gives 10, while "0" and "-5" give 1.
TEST(FrameRateCycle, SecondsDefaultToTenAndNeverFallBelowOne) {
    EXPECT_EQ(frame_rate_cycle_seconds(nullptr), 10u);
    EXPECT_EQ(frame_rate_cycle_seconds(""), 10u);
    EXPECT_EQ(frame_rate_cycle_seconds("x"), 10u);
    EXPECT_EQ(frame_rate_cycle_seconds("1"), 1u);
    EXPECT_EQ(frame_rate_cycle_seconds("0"), 1u);
    EXPECT_EQ(frame_rate_cycle_seconds("-5"), 1u);
    EXPECT_EQ(frame_rate_cycle_seconds("2"), 2u);
    EXPECT_EQ(frame_rate_cycle_seconds("25"), 25u);
    EXPECT_STREQ(frame_rate_name(FrameRate::display), "display");
    EXPECT_STREQ(frame_rate_name(FrameRate::rate_45), "45");
}

TEST(PresentChoice, BlendWeightEndsShowTheFramesThemselves) {
    struct Case {
        float t;
        bool older_picture, blendable, textures;
        PictureChoice choice;
    };
    // The rows also fix which condition wins. A missing older picture gives newest even at 0.5,
    // and a weight near 0 gives older even when nothing can be blended. In between, not being
    // blendable is decided before missing textures, so false, false is older_cut and not
    // older_textures. The ends have a small width: 0.999 and 0.001 count as ends, 0.998 and 0.002
    // still blend.
    const Case cases[] = {
        {1.0f, true, true, true, PictureChoice::newest},
        {0.999f, true, true, true, PictureChoice::newest},
        {0.5f, false, true, true, PictureChoice::newest},  // first frame after a reset
        {0.001f, true, true, true, PictureChoice::older},
        {0.0f, true, false, false, PictureChoice::older},
        {0.5f, true, false, true, PictureChoice::older_cut},
        {0.5f, true, false, false, PictureChoice::older_cut},
        {0.5f, true, true, false, PictureChoice::older_textures},
        {0.5f, true, true, true, PictureChoice::blend},
        {0.998f, true, true, true, PictureChoice::blend},
        {0.002f, true, true, true, PictureChoice::blend},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_picture(c.t, c.older_picture, c.blendable, c.textures), c.choice) << c.t;
    }
}

// add() takes nanoseconds and exhausted() takes the game frame in microseconds. Half of 33,366 us
// is 16,683 us, or 16,683,000 ns, and the sum has to exceed that.
TEST(PresentBudget, PolledPresentsStopAtHalfAGameFrame) {
    PresentBudget budget;
    const std::int64_t frame_us = 33366;
    EXPECT_FALSE(budget.exhausted(frame_us));
    budget.add(9'000'000);
    EXPECT_FALSE(budget.exhausted(frame_us));  // the second 9 ms present is still made
    budget.add(9'000'000);
    EXPECT_TRUE(budget.exhausted(frame_us));  // 18 ms is more than half of 33.366 ms
    budget.reset();
    EXPECT_FALSE(budget.exhausted(frame_us));
    budget.add(16'683'000);
    EXPECT_FALSE(budget.exhausted(frame_us));  // exactly half is not over
    budget.add(1);
    EXPECT_TRUE(budget.exhausted(frame_us));
}

// With equal scales the result is older + (newer - older) * weight, so 0.10 and 0.15 at 0.5 give
// 0.125. A step over the limit returns the older offset unchanged and sets held.
TEST(TextureOffsetBlend, FlipbookStepsHoldUnlessTheGuardIsOff) {
    // A scroll of 0.05 a frame blends.
    OffsetBlend o = blend_texture_offset(0.10f, 0.15f, 1.0f, 1.0f, 0.5f, false);
    EXPECT_FLOAT_EQ(o.value, 0.125f);
    EXPECT_FALSE(o.held);
    // A flipbook stepping 0.25 a frame holds the older picture...
    o = blend_texture_offset(0.25f, 0.50f, 1.0f, 1.0f, 0.5f, false);
    EXPECT_FLOAT_EQ(o.value, 0.25f);
    EXPECT_TRUE(o.held);
    // ...and blends with the guard off.
    o = blend_texture_offset(0.25f, 0.50f, 1.0f, 1.0f, 0.5f, true);
    EXPECT_FLOAT_EQ(o.value, 0.375f);
    EXPECT_FALSE(o.held);
    // The switch only widens the limit to 0.5.
    o = blend_texture_offset(0.0f, 0.6f, 1.0f, 1.0f, 0.5f, true);
    EXPECT_FLOAT_EQ(o.value, 0.0f);
    EXPECT_TRUE(o.held);
    // Different scales or equal offsets: the older value, nothing held.
    o = blend_texture_offset(0.1f, 0.15f, 1.0f, 2.0f, 0.5f, false);
    EXPECT_FLOAT_EQ(o.value, 0.1f);
    EXPECT_FALSE(o.held);
    o = blend_texture_offset(0.3f, 0.3f, 1.0f, 1.0f, 0.5f, false);
    EXPECT_FALSE(o.held);
}

TEST(FrameRateNow, IsThirtyWithoutARenderer) {
    VulkanRenderer renderer;
    EXPECT_DOUBLE_EQ(renderer.frame_rate_now(), 30.0);
    // These calls are made with no device or clock behind them. They must return without crashing
    // and without counting a present.
    renderer.hold_frame(true);  // nothing to hold before initialisation
    renderer.pause_interpolation();
    renderer.present_due();
    renderer.present_until(std::chrono::steady_clock::now());
    EXPECT_EQ(renderer.frames_presented(), 0u);
}

}  // namespace
}  // namespace zorvik::gpu::pacing
