// The camera facts of the last presented frame, for the game features.
#pragma once

#include <array>
#include <cstdint>

namespace zorvik::gpu {

// All zero: no camera was found (or the search is off).
struct CameraReading {
    bool valid = false;
    float yaw = 0.0f;    // degrees, of the view used by the most draws
    float pitch = 0.0f;  // degrees
    float turn = 0.0f;   // change of yaw since the frame before, -180..180
    std::array<float, 3> position{};
    std::array<float, 16> view{};  // column by column
    std::uint32_t vertices = 0;    // drawn under that view
};

}  // namespace zorvik::gpu
