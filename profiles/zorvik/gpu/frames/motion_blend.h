#pragma once

#include <array>

namespace zorvik::gpu::interpolation {

// Matrices in the GE layout: row r, column c at 4r + c; points are row
// vectors (p' = p.x*row0 + p.y*row1 + p.z*row2 + row3), so the translation
// sits in elements 12 to 14 and elements 3, 7, 11 are the projective column.
using Matrix = std::array<float, 16>;

// A rigid motion as a screw: a rotation of `angle` about the axis through
// `point`, plus a slide along that axis.
struct RigidMotion {
    bool valid = false;
    float angle = 0.0f;  // radians, 0..pi
    std::array<float, 3> axis{0.0f, 1.0f, 0.0f};
    std::array<float, 3> point{};
    std::array<float, 3> slide{};
    std::array<float, 3> translation{};
    Matrix inverse{};
};

Matrix identity_matrix();

// The transform that applies b first and then a.
Matrix multiply(const Matrix& a, const Matrix& b);

// False, leaving `out` untouched, when the 3x3 part is singular.
bool affine_inverse(const Matrix& m, Matrix& out);

// Angle between the rotations of the two 3x3 parts with their scale removed;
// 180 when a row is degenerate.
float rotation_angle_degrees(const Matrix& a, const Matrix& b);

RigidMotion rigid_motion(const Matrix& m);

// t of the way along the screw: the identity at 0, the decomposed motion
// (with its rotation normalised) at 1; the identity for an invalid motion.
Matrix rigid_at(const RigidMotion& motion, float t);

Matrix blend_linear(const Matrix& a, const Matrix& b, float t);

// Linear blend whose 3x3 rows keep the blended length of the two ends, so a
// rotating object does not shrink on the way.
Matrix blend_affine(const Matrix& a, const Matrix& b, float t);

// Blends a draw's model-view between two frames: the camera part follows its
// screw motion, the object's own motion relative to the camera is blended
// affinely.
Matrix blend_eye(const Matrix& a, const Matrix& b, const RigidMotion& motion, float t);

// A jump of `limit` or more (a flipbook stepping to its next picture) holds
// the older value.
float blend_offset(float a, float b, float t, float limit);

// No perspective divide: element 11 is (near) zero.
bool is_orthographic(const Matrix& m);
// The value moved less than `limit` (not a flipbook's jump).
bool scrolls(float a, float b, float limit);

}  // namespace zorvik::gpu::interpolation
