// Two edges of in-between frames: how far between the two frames a blended
// scale lies, and which present is taken when one falls due exactly now.
#include <gtest/gtest.h>

#include "profiles/zorvik/gpu/frames/motion_blend.h"
#include "profiles/zorvik/gpu/frames/present_clock.h"
#include "tests/profiles/zorvik/gpu/frames/matrix_fixtures.h"

namespace zorvik::gpu {
namespace {

using namespace zorvik::gpu::testing_matrices;
using kestle::s64;

// A quarter of the way from a turned object of size 1 to one of size 5: its
// rows are 2 long, not 4.
TEST(BlendEdges, AScaleAQuarterOfTheWayIsThreeQuartersTheOlderOne) {
    const interpolation::Matrix older = rotation(30.0f, {0, 0, 1});
    const interpolation::Matrix newer = interpolation::multiply(scale(5.0f), rotation(-30.0f, {0, 0, 1}));
    for (const auto& [t, wanted] : {std::pair{0.25f, 2.0f}, std::pair{0.75f, 4.0f}}) {
        const interpolation::Matrix blended = interpolation::blend_affine(older, newer, t);
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(row_length(blended, row), wanted, 1e-4f) << "t = " << t << " row " << row;
        }
    }
}

// At 2.5 presents a frame the steps are not whole microseconds, so the
// present due exactly now is only found by the loop that walks up to it.
TEST(DueEdges, ThePresentDueExactlyNowIsTheOneTaken) {
    constexpr s64 frame = 33366;
    constexpr s64 start = 50'000'000;
    for (const s64 early : {s64{0}, s64{1}}) {
        pacing::PresentClock clock;
        clock.set_presents_per_frame(2.5);
        clock.flip(start, start);
        clock.flip(start + frame, start + frame);
        const s64 now = clock.due(1) - early;
        const auto present = clock.take(now);
        ASSERT_TRUE(present) << early;
        EXPECT_EQ(present->moment, clock.moment(early == 0 ? 1 : 0)) << early;
        EXPECT_EQ(present->skipped, early == 0 ? 1 : 0) << early;
    }
}

}  // namespace
}  // namespace zorvik::gpu
