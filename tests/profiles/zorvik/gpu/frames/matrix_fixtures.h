/*
 * Builds and measures the 4x4 matrices the interpolation tests share, using the multiply and
 * identity of the code they test. Angles go in as degrees, and rotation axes must have unit
 * length, because the formula does not normalize them.
 */
#pragma once

#include <array>
#include <cmath>

#include "profiles/zorvik/gpu/frames/motion_blend.h"

// Matrices in the GE layout (row vectors, translation in row 3) for the
// interpolation tests.
namespace zorvik::gpu::testing_matrices {

using interpolation::Matrix;
using Point = std::array<float, 3>;

inline constexpr float pi = 3.14159265358979f;

inline Matrix identity() { return interpolation::identity_matrix(); }

inline Matrix translation(float x, float y, float z) {
    Matrix m = identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

inline Matrix scale(float s) {
    Matrix m = identity();
    m[0] = m[5] = m[10] = s;
    return m;
}

// Rotation by `degrees` about a unit axis, right-handed, as row vectors.
inline Matrix rotation(float degrees, Point axis) {
    const float a = degrees * pi / 180.0f;
    const float c = std::cos(a), s = std::sin(a), k = 1.0f - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    Matrix m = identity();
    // A quarter turn about z makes row 0 equal to (0, 1, 0), so x goes to y.
    m[0] = x * x * k + c;
    m[1] = x * y * k + s * z;
    m[2] = x * z * k - s * y;
    m[4] = x * y * k - s * z;
    m[5] = y * y * k + c;
    m[6] = y * z * k + s * x;
    m[8] = x * z * k + s * y;
    m[9] = y * z * k - s * x;
    m[10] = z * z * k + c;
    return m;
}

// Rotation about the axis through `point`: p' = (p - point) R + point.
inline Matrix rotation_about(float degrees, Point axis, Point point) {
    const Matrix r = rotation(degrees, axis);
    // The right-hand matrix acts first, so the point goes to the origin, is turned there and is
    // moved back.
    return interpolation::multiply(translation(point[0], point[1], point[2]),
                                   interpolation::multiply(r, translation(-point[0], -point[1], -point[2])));
}

inline Point transform(const Matrix& m, Point p) {
    Point out{};
    // Leaves out w, so the result is meant for affine matrices; a projection would need a divide.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    return out;
}

inline float row_length(const Matrix& m, int row) {
    return std::sqrt(m[4 * row] * m[4 * row] + m[4 * row + 1] * m[4 * row + 1] + m[4 * row + 2] * m[4 * row + 2]);
}

inline float largest_difference(const Matrix& a, const Matrix& b) {
    float most = 0.0f;
    // Looks at the whole matrix, translation and last column included.
    for (int i = 0; i < 16; ++i) most = std::fmax(most, std::fabs(a[i] - b[i]));
    return most;
}

}  // namespace zorvik::gpu::testing_matrices
