// Camera motion accumulators: rates integrated over bounded time, turns
// added directly, taken once a flip.
#include "profiles/zorvik/game/camera_motion.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

namespace camera = zorvik::camera;

// Feeds known rates and turns into the camera's accumulators, one per source, and reads back the
// sums. A rate becomes a turn only when advance multiplies it by time and speed, while add_motion
// adds its turn at once. peek leaves the sum in place and take empties it. The accumulators
// outlive a test, so each test starts with reset.
TEST(CameraMotion, RatesClampAndBadInputChangesNothing) {
    camera::reset();
    camera::set_rate(0, 2.0f, -3.0f);
    EXPECT_EQ(camera::rate(0).x, 1.0f);
    EXPECT_EQ(camera::rate(0).y, -1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    camera::add_motion(2, 1.5f, 0.0f);
    // One bad component rejects the whole pair, so y stays unmoved even for (nan, 1). A NaN let
    // into the sum would never leave it by adding.
    for (auto [dx, dy] : {std::pair{inf, 0.0f}, {0.0f, -inf}, {nan, 1.0f}, {1.0f, nan}}) {
        camera::add_motion(2, dx, dy);
    }
    EXPECT_EQ(camera::peek(2).x, 1.5f);
    EXPECT_EQ(camera::peek(2).y, 0.0f);
    EXPECT_TRUE(camera::peek(2).x_moved);
    EXPECT_FALSE(camera::peek(2).y_moved);
    // Source 4 is nobody's: ignored by every operation.
    camera::set_rate(4, 1.0f, 1.0f);
    camera::add_motion(4, 5.0f, 5.0f);
    EXPECT_EQ(camera::rate(4).x, 0.0f);
    EXPECT_FALSE(camera::peek(4).x_moved);
    EXPECT_FALSE(camera::take(4).x_moved);
    EXPECT_EQ(camera::take().x, 1.5f);  // only source 2; no time has passed for the rate
}

TEST(CameraMotion, AdvanceCountsAtMostATenthOfASecond) {
    camera::reset();
    camera::set_rate(0, 0.5f, -1.0f);
    // Half a second counts as 0.1: 0.5 * 0.1 * 100 = 5, where the full time would give 25.
    camera::advance(0.5f, 100.0f);
    camera::Turn t = camera::take();
    EXPECT_FLOAT_EQ(t.x, 5.0f);
    EXPECT_FLOAT_EQ(t.y, -10.0f);
    EXPECT_TRUE(t.x_moved && t.y_moved);
    camera::advance(0.05f, 100.0f);
    EXPECT_FLOAT_EQ(camera::take().x, 2.5f);
    // Infinity is ignored like the others, not cut to a tenth.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        camera::advance(bad, 100.0f);
    }
    t = camera::take();
    EXPECT_EQ(t.x, 0.0f);
    EXPECT_FALSE(t.x_moved);
}

TEST(CameraMotion, DiscardKeepsTheRatesAndResetDropsThem) {
    camera::reset();
    camera::set_rate(1, 1.0f, 0.0f);
    camera::add_motion(3, 2.0f, 3.0f);
    camera::advance(0.1f, 10.0f);
    // Drops both the added turn of source 3 and the 1.0 that source 1 gained from its rate.
    camera::discard();
    const camera::Turn t = camera::take();
    EXPECT_EQ(t.x, 0.0f);
    EXPECT_FALSE(t.x_moved || t.y_moved);
    EXPECT_EQ(camera::rate(1).x, 1.0f);
    camera::advance(0.1f, 10.0f);
    EXPECT_FLOAT_EQ(camera::take().x, 1.0f);
    camera::reset();
    camera::advance(0.1f, 10.0f);
    EXPECT_FALSE(camera::take().x_moved);
}

}  // namespace
