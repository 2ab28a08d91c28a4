/*
 * Checks the matrix arithmetic that in-between frames rest on. rigid_motion turns a camera motion
 * into a RigidMotion, a turn about an axis plus a slide along it, and rigid_at plays back a
 * fraction t of it, from the identity at 0 to the full motion at 1. Object matrices are blended
 * either by blend_affine, which keeps row lengths, or by blend_eye, which follows the camera's
 * motion. Expected matrices are built with the shared fixtures from angle, axis and point.
 */
#include "profiles/zorvik/gpu/frames/motion_blend.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/profiles/zorvik/gpu/frames/matrix_fixtures.h"

namespace zorvik::gpu::interpolation {
namespace {

using namespace zorvik::gpu::testing_matrices;

constexpr float tolerance = 1e-4f;

void expect_point(Point actual, Point wanted, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], wanted[k], tolerance) << what << " component " << k;
}

TEST(MotionBlend, MultiplyAppliesTheRightHandMatrixFirst) {
    const Matrix a = rotation_about(33.0f, {0.0f, 0.6f, 0.8f}, {3.0f, -1.0f, 2.0f});
    EXPECT_LT(largest_difference(multiply(a, identity()), a), tolerance);
    EXPECT_LT(largest_difference(multiply(identity(), a), a), tolerance);
    EXPECT_LT(largest_difference(multiply(translation(1, 2, 3), translation(10, 20, 30)), translation(11, 22, 33)),
              tolerance);
    // Translate first, then scale: the translation is scaled too.
    expect_point(transform(multiply(scale(2.0f), translation(1, 0, 0)), {0, 0, 0}), {2, 0, 0}, "scale after move");
    expect_point(transform(multiply(translation(1, 0, 0), scale(2.0f)), {0, 0, 0}), {1, 0, 0}, "move after scale");
}

TEST(MotionBlend, AffineInverseUndoesAndRefusesSingularMatrices) {
    Matrix m = multiply(translation(5, -7, 2), multiply(rotation(70.0f, {0.0f, 0.0f, 1.0f}), scale(3.0f)));
    Matrix inverse{};
    ASSERT_TRUE(affine_inverse(m, inverse));
    EXPECT_LT(largest_difference(multiply(inverse, m), identity()), tolerance);
    EXPECT_LT(largest_difference(multiply(m, inverse), identity()), tolerance);

    Matrix zero_row = m;
    zero_row[4] = zero_row[5] = zero_row[6] = 0.0f;
    Matrix untouched = translation(9, 9, 9);
    EXPECT_FALSE(affine_inverse(zero_row, untouched));
    // On refusal the output keeps what it held, so a caller must check the return value.
    EXPECT_EQ(untouched, translation(9, 9, 9));
    // The same matrix has no rigid motion either, and an invalid one plays back as no motion at
    // all.
    EXPECT_FALSE(rigid_motion(zero_row).valid);
    EXPECT_EQ(rigid_at(rigid_motion(zero_row), 0.5f), identity());
}

TEST(MotionBlend, RotationAngleIgnoresScale) {
    struct Case {
        const char* what;
        Matrix a;
        Matrix b;
        float degrees;
    };
    Matrix degenerate = identity();
    // A row of length zero has no direction; the answer is then the largest angle, 180, and not a
    // NaN.
    degenerate[8] = degenerate[9] = degenerate[10] = 0.0f;
    const Case cases[] = {
        {"scaled by 2", scale(2.0f), identity(), 0.0f},
        {"40 about x", rotation(40.0f, {1, 0, 0}), identity(), 40.0f},
        {"scaled 40 about y", multiply(scale(5.0f), rotation(40.0f, {0, 1, 0})), identity(), 40.0f},
        {"between two turns", rotation(10.0f, {0, 0, 1}), rotation(35.0f, {0, 0, 1}), 25.0f},
        {"half a turn", rotation(180.0f, {0, 1, 0}), identity(), 180.0f},
        {"a flat row", degenerate, identity(), 180.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(rotation_angle_degrees(c.a, c.b), c.degrees, 0.05f) << c.what;
}

TEST(MotionBlend, ScrewMotionOfATranslation) {
    const RigidMotion motion = rigid_motion(translation(0, 0, 10));
    ASSERT_TRUE(motion.valid);
    // Without a turn there is no axis to find: the whole translation becomes the slide, and half
    // of 10 is 5.
    EXPECT_EQ(motion.angle, 0.0f);
    expect_point(motion.slide, {0, 0, 10}, "slide");
    EXPECT_LT(largest_difference(rigid_at(motion, 0.5f), translation(0, 0, 5)), tolerance);
    EXPECT_LT(largest_difference(rigid_at(motion, 0.0f), identity()), tolerance);
}

TEST(MotionBlend, HalfARotationKeepsItsFixedPoint) {
    // The axis runs along y through (1, 0, 0), so the matrix has a translation although the motion
    // slides nowhere. Splitting that translation linearly would move the fixed point halfway
    // through.
    const Matrix m = rotation_about(90.0f, {0, 1, 0}, {1, 0, 0});
    const RigidMotion motion = rigid_motion(m);
    ASSERT_TRUE(motion.valid);
    EXPECT_NEAR(motion.angle, pi / 2.0f, tolerance);
    expect_point(motion.slide, {0, 0, 0}, "no slide");

    const Matrix half = rigid_at(motion, 0.5f);
    expect_point(transform(half, {1, 0, 0}), {1, 0, 0}, "the fixed point");
    expect_point(transform(half, {1, 5, 0}), {1, 5, 0}, "a point on the axis");
    EXPECT_NEAR(rotation_angle_degrees(half, identity()), 45.0f, 0.05f);
    EXPECT_LT(largest_difference(half, rotation_about(45.0f, {0, 1, 0}, {1, 0, 0})), tolerance);
    EXPECT_LT(largest_difference(rigid_at(motion, 1.0f), m), tolerance);
    EXPECT_LT(largest_difference(rigid_at(motion, 0.0f), identity()), tolerance);
}

TEST(MotionBlend, ScrewsWithSlideAndLargeTurns) {
    struct Case {
        const char* what;
        float degrees;
        Point axis;
        Point point;
        Point slide;
    };
    // Each non-zero slide is parallel to its axis, as a screw requires: (0, 1.2, 1.6) is 2 times
    // the slanted axis and (0, -2, 0) runs against y. A part across the axis would shift the axis
    // and not count as slide.
    const Case cases[] = {
        {"a quarter turn sliding along z", 90.0f, {0, 0, 1}, {2, 3, 0}, {0, 0, 4}},
        {"a slanted axis", 60.0f, {0.0f, 0.6f, 0.8f}, {-1, 2, 5}, {0.0f, 1.2f, 1.6f}},
        {"half a turn", 180.0f, {1, 0, 0}, {0, 2, 0}, {0, 0, 0}},
        {"almost half a turn", 179.0f, {0, 1, 0}, {3, 0, 0}, {0, -2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Matrix m = multiply(translation(c.slide[0], c.slide[1], c.slide[2]),
                                  rotation_about(c.degrees, c.axis, c.point));
        const RigidMotion motion = rigid_motion(m);
        ASSERT_TRUE(motion.valid);
        EXPECT_NEAR(motion.angle, c.degrees * pi / 180.0f, 1e-3f);
        expect_point(motion.slide, c.slide, "slide");
        EXPECT_LT(largest_difference(rigid_at(motion, 1.0f), m), 1e-3f);
        // Halfway: points on the axis only slide, by half the slide.
        const Matrix halfway = rigid_at(motion, 0.5f);
        expect_point(transform(halfway, c.point),
                     {c.point[0] + c.slide[0] / 2, c.point[1] + c.slide[1] / 2, c.point[2] + c.slide[2] / 2},
                     "a point on the axis");
        EXPECT_NEAR(rotation_angle_degrees(halfway, identity()), c.degrees / 2, 0.05f);
        // A half turn has no preferred direction; below it, half the turn about the same axis.
        if (c.degrees < 180.0f) {
            const Matrix half = multiply(translation(c.slide[0] / 2, c.slide[1] / 2, c.slide[2] / 2),
                                         rotation_about(c.degrees / 2, c.axis, c.point));
            EXPECT_LT(largest_difference(halfway, half), 1e-3f);
        }
    }
}

TEST(MotionBlend, AffineBlendKeepsRowLengths) {
    const Matrix plus = rotation(40.0f, {0, 0, 1});
    const Matrix minus = rotation(-40.0f, {0, 0, 1});
    // Row 0 is (cos 40, sin 40) in one and (cos 40, -sin 40) in the other, so the average is
    // (0.766, 0).
    const Matrix linear = blend_linear(plus, minus, 0.5f);
    EXPECT_LT(row_length(linear, 0), 0.8f) << "the plain blend shrinks the rows";
    const Matrix blended = blend_affine(plus, minus, 0.5f);
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(row_length(blended, row), 1.0f, tolerance) << row;

    // Sizes 1 and 3 give rows of 2 halfway, although the turns are 60 degrees apart; the y
    // translation goes from 4 to 8 and gives 6.
    const Matrix grown = blend_affine(multiply(translation(0, 4, 0), rotation(30.0f, {1, 0, 0})),
                                      multiply(translation(0, 8, 0), multiply(scale(3.0f), rotation(-30.0f, {1, 0, 0}))),
                                      0.5f);
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(row_length(grown, row), 2.0f, tolerance) << row;
    EXPECT_NEAR(grown[13], 6.0f, tolerance) << "the translation stays linear";
}

TEST(MotionBlend, EyeBlendFollowsTheCameraForStillObjects) {
    const Matrix world = multiply(translation(4, 0, -30), rotation(20.0f, {0, 1, 0}));
    const Matrix older_view = translation(0, -2, -10);
    const Matrix camera = rotation_about(24.0f, {0, 1, 0}, {0, 0, -20});
    const Matrix older = multiply(older_view, world);
    // The object's world matrix is the same in both frames, so the camera alone carries older to
    // newer, and the blend must equal a fraction of the camera motion applied to older.
    const Matrix newer = multiply(camera, older);
    const RigidMotion motion = rigid_motion(camera);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        EXPECT_LT(largest_difference(blend_eye(older, newer, motion, t), multiply(rigid_at(motion, t), older)), 1e-3f)
            << "t = " << t;
    }
    // Compared exactly, not within a tolerance: going through a split and rebuild could leave
    // rounding in a matrix that did not change.
    EXPECT_EQ(blend_eye(older, older, motion, 0.5f), older) << "unchanged matrices come back as they were";
    // A default RigidMotion offers no camera to follow, and the blend falls back to blend_affine.
    EXPECT_EQ(blend_eye(older, newer, RigidMotion{}, 0.5f), blend_affine(older, newer, 0.5f));
}

TEST(MotionBlend, OffsetsHoldAcrossFlipbookJumps) {
    EXPECT_FLOAT_EQ(blend_offset(0.0f, 0.05f, 0.5f, 0.1f), 0.025f);
    // A step of 0.25 is over the limit of 0.1, so the older offset is kept instead of a blend
    // between two flipbook cells; in the next line the limit is 0.5 and a step of the same size is
    // blended.
    EXPECT_FLOAT_EQ(blend_offset(0.0f, 0.25f, 0.5f, 0.1f), 0.0f);
    EXPECT_FLOAT_EQ(blend_offset(0.5f, 0.25f, 0.5f, 0.5f), 0.375f);
    EXPECT_TRUE(scrolls(0.0f, 0.05f, 0.1f));
    // A step equal to the limit no longer counts as scrolling.
    EXPECT_FALSE(scrolls(0.0f, 0.1f, 0.1f));
    Matrix perspective{};
    // This one entry is enough to tell a perspective matrix apart.
    perspective[11] = -1.0f;
    EXPECT_FALSE(is_orthographic(perspective));
    EXPECT_TRUE(is_orthographic(identity()));
}

}  // namespace
}  // namespace zorvik::gpu::interpolation
