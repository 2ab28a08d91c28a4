/*
 * Turns a rigid transform into a screw motion, evaluates that screw part of the way along, and
 * blends model-view matrices between two frames. rigid_motion does the costly decomposition and
 * also stores the inverse of its input; blend_eye uses that inverse to take the camera's motion
 * out of the newer matrix, blends what is left, then puts back the part of the screw that rigid_at
 * gives for t. The functions share no state, so a RigidMotion can serve many draws.
 */
#include "profiles/zorvik/gpu/frames/motion_blend.h"

#include <algorithm>
#include <cmath>

namespace zorvik::gpu::interpolation {
namespace {

using Vector3 = std::array<float, 3>;

float row_length(const Matrix& m, int row) {
    const float x = m[4 * row];
    const float y = m[4 * row + 1];
    const float z = m[4 * row + 2];
    return std::sqrt(x * x + y * y + z * z);
}

float dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

Matrix identity_matrix() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// With row vectors the transform applied first stands on the left, so this is the product b times
// a: row i comes from b and column j from a. Swapping the arguments swaps the order of the
// transforms.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += b[4 * i + k] * a[4 * k + j];
            r[4 * i + j] = sum;
        }
    }
    return r;
}

bool affine_inverse(const Matrix& m, Matrix& out) {
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[4], e = m[5], f = m[6];
    const float g = m[8], h = m[9], i = m[10];
    const float c00 = e * i - f * h;
    const float c01 = f * g - d * i;
    const float c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    // Written as a negated comparison so that a NaN determinant is rejected along with a tiny one.
    if (!(std::fabs(det) > 1e-12f)) return false;
    const float inv = 1.0f / det;
    Matrix r{};
    // adj(R) / det, adj being the transposed cofactor matrix.
    r[0] = c00 * inv;
    r[1] = (c * h - b * i) * inv;
    r[2] = (b * f - c * e) * inv;
    r[4] = c01 * inv;
    r[5] = (a * i - c * g) * inv;
    r[6] = (c * d - a * f) * inv;
    r[8] = c02 * inv;
    r[9] = (b * g - a * h) * inv;
    r[10] = (a * e - b * d) * inv;
    for (int col = 0; col < 3; ++col) {
        // The inverse translation is the negated translation sent through the inverted 3x3 part. A
        // uniform scale of 2 with translation 5 in x gives -(5 * 0.5) = -2.5. The projective
        // column of m is not read.
        r[12 + col] = -(m[12] * r[col] + m[13] * r[4 + col] + m[14] * r[8 + col]);
    }
    r[15] = 1.0f;
    out = r;
    return true;
}

// The dot products of matching unit rows add up to the trace of the relative rotation, which is 1
// + 2 cos(angle). A quarter turn about z gives 0 + 0 + 1 = 1, so the cosine is 0 and the angle 90.
float rotation_angle_degrees(const Matrix& a, const Matrix& b) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float lengths = row_length(a, k) * row_length(b, k);
        if (lengths < 1e-12f) return 180.0f;
        const float d = a[4 * k] * b[4 * k] + a[4 * k + 1] * b[4 * k + 1] + a[4 * k + 2] * b[4 * k + 2];
        sum += d / lengths;
    }
    // Rounding can push the cosine just past 1 for equal rotations, where acos would return NaN.
    const float cosine = std::clamp((sum - 1.0f) / 2.0f, -1.0f, 1.0f);
    return std::acos(cosine) * 180.0f / static_cast<float>(M_PI);
}

RigidMotion rigid_motion(const Matrix& m) {
    RigidMotion motion;
    Matrix inverse{};
    if (!affine_inverse(m, inverse)) return motion;
    float n[3][3];
    for (int r = 0; r < 3; ++r) {
        const float length = row_length(m, r);
        if (length < 1e-12f) return RigidMotion{};
        for (int c = 0; c < 3; ++c) n[r][c] = m[4 * r + c] / length;
    }
    // The rows are the image of the axes under a row-vector rotation: the
    // transpose of the column-vector matrix the usual formulas expect.
    float w, x, y, z;
    const float trace = n[0][0] + n[1][1] + n[2][2];
    // Each branch divides by the largest or a sufficiently large quaternion component, so s stays
    // away from zero. A half turn about x has the diagonal 1, -1, -1 and trace -1; it takes the
    // second branch with s = 4, x = 1 and w = 0.
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        w = s / 4.0f;
        x = (n[1][2] - n[2][1]) / s;
        y = (n[2][0] - n[0][2]) / s;
        z = (n[0][1] - n[1][0]) / s;
    } else if (n[0][0] > n[1][1] && n[0][0] > n[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + n[0][0] - n[1][1] - n[2][2]);
        x = s / 4.0f;
        w = (n[1][2] - n[2][1]) / s;
        y = (n[0][1] + n[1][0]) / s;
        z = (n[0][2] + n[2][0]) / s;
    } else if (n[1][1] > n[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + n[1][1] - n[0][0] - n[2][2]);
        y = s / 4.0f;
        w = (n[2][0] - n[0][2]) / s;
        x = (n[0][1] + n[1][0]) / s;
        z = (n[1][2] + n[2][1]) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + n[2][2] - n[0][0] - n[1][1]);
        z = s / 4.0f;
        w = (n[0][1] - n[1][0]) / s;
        x = (n[0][2] + n[2][0]) / s;
        y = (n[1][2] + n[2][1]) / s;
    }
    // A quaternion and its negation are the same rotation. Keeping w at zero or above picks the
    // shorter way round and holds the angle within 0..pi.
    if (w < 0.0f) {
        w = -w;
        x = -x;
        y = -y;
        z = -z;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    motion.inverse = inverse;
    motion.angle = 2.0f * std::atan2(length, w);
    motion.translation = {m[12], m[13], m[14]};
    motion.valid = true;
    // With almost no rotation the axis is undefined and the cotangent below would blow up, so the
    // whole translation becomes the slide and the default axis stays.
    if (length < 1e-6f) {
        motion.slide = motion.translation;
        motion.angle = 0.0f;
        return motion;
    }
    motion.axis = {x / length, y / length, z / length};
    const float along = dot(motion.translation, motion.axis);
    motion.slide = {along * motion.axis[0], along * motion.axis[1], along * motion.axis[2]};
    const Vector3 u{motion.translation[0] - motion.slide[0], motion.translation[1] - motion.slide[1],
                    motion.translation[2] - motion.slide[2]};
    // Finds the point that the motion moves only along the axis, from u, the translation's part
    // across the axis. A quarter turn about z with translation (2, 0, 0) has cot = 1 and turn =
    // (0, 2, 0), giving the point (1, 1, 0): the rotation takes it to (-1, 1, 0) and the
    // translation brings it back.
    const float cot = 1.0f / std::tan(motion.angle / 2.0f);
    const Vector3 turn = cross(motion.axis, u);
    for (int k = 0; k < 3; ++k) motion.point[k] = (u[k] + cot * turn[k]) / 2.0f;
    return motion;
}

Matrix rigid_at(const RigidMotion& motion, float t) {
    if (!motion.valid) return identity_matrix();
    const float phi = t * motion.angle;
    const float c = std::cos(phi);
    const float s = std::sin(phi);
    const float k = 1.0f - c;
    const float ax = motion.axis[0], ay = motion.axis[1], az = motion.axis[2];
    Matrix r{};
    r[0] = ax * ax * k + c;
    r[1] = ax * ay * k + s * az;
    r[2] = ax * az * k - s * ay;
    r[4] = ax * ay * k - s * az;
    r[5] = ay * ay * k + c;
    r[6] = ay * az * k + s * ax;
    r[8] = ax * az * k + s * ay;
    r[9] = ay * az * k - s * ax;
    r[10] = az * az * k + c;
    const Vector3& p = motion.point;
    for (int col = 0; col < 3; ++col) {
        const float turned = p[0] * r[col] + p[1] * r[4 + col] + p[2] * r[8 + col];
        // Adding p minus its rotated image makes the rotation turn about p instead of the origin;
        // the slide grows linearly with t.
        r[12 + col] = p[col] - turned + t * motion.slide[col];
    }
    r[15] = 1.0f;
    return r;
}

Matrix blend_linear(const Matrix& a, const Matrix& b, float t) {
    Matrix r{};
    for (int i = 0; i < 16; ++i) r[i] = a[i] + (b[i] - a[i]) * t;
    return r;
}

Matrix blend_affine(const Matrix& a, const Matrix& b, float t) {
    Matrix r = blend_linear(a, b, t);
    for (int k = 0; k < 3; ++k) {
        const float length = row_length(r, k);
        // Rows that point in opposite directions cancel halfway. Such a row is left near zero, as
        // it has no direction to stretch.
        if (length < 1e-12f) continue;
        const float wanted = (1.0f - t) * row_length(a, k) + t * row_length(b, k);
        const float scale = wanted / length;
        for (int c = 0; c < 3; ++c) r[4 * k + c] *= scale;
    }
    return r;
}

Matrix blend_eye(const Matrix& a, const Matrix& b, const RigidMotion& motion, float t) {
    // A draw with the same matrix in both frames stays still on screen even if the camera moved,
    // so the screw must not be applied to it.
    if (a == b) return a;
    if (!motion.valid) return blend_affine(a, b, t);
    // The newer matrix as the older camera would see it. At t = 1 the full screw undoes
    // motion.inverse and the result meets b, provided the decomposed matrix had no scale or shear.
    const Matrix seen_from_older = multiply(motion.inverse, b);
    const Matrix own = blend_affine(a, seen_from_older, t);
    return multiply(rigid_at(motion, t), own);
}

float blend_offset(float a, float b, float t, float limit) {
    if (scrolls(a, b, limit)) return a + (b - a) * t;
    return a;
}

bool is_orthographic(const Matrix& m) { return std::fabs(m[11]) < 1e-6f; }

// The comparison is strict, and false for NaN, so blend_offset then holds the older value. With a
// limit of 0.5, a move from 0.2 to 0.6 blends, while one from 0 to 0.5 is held.
bool scrolls(float a, float b, float limit) { return limit > std::fabs(b - a); }

}  // namespace zorvik::gpu::interpolation
