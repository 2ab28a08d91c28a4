#pragma once

// The free camera: the view leaves the game's camera and flies on its own.
// Nothing of the game's camera is changed; draws made with the game
// camera's view get the free camera's view instead as the GE front end
// hands them on. Photo mode holds the game while the last frame is drawn
// again from the moving camera. Emulation thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "runtime/runtime.h"

namespace zorvik::camera {

struct FreePose {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float yaw = 0.0f;    // degrees, -180..180
    float pitch = 0.0f;  // degrees, -89..89
};

// Four rows of four; a point is a row vector multiplied from the left.
using ViewMatrix = std::array<float, 16>;

struct FlyInput {
    float side = 0.0f, forward = 0.0f, up = 0.0f;  // each used within -1..1
    float yaw_turn = 0.0f, pitch_turn = 0.0f;      // degrees
};

struct FreeCameraRequest {
    bool toggle = false;
    bool photo = false;
    bool reset = false;
    int speed_steps = 0;
    bool fast = false;
    bool slow = false;
    FlyInput fly;
};

struct FreeCameraStatus {
    bool active = false;
    bool photo_mode = false;
    float speed = 0.0f;
    std::uint32_t draws_moved = 0;
    std::uint32_t draws_left = 0;
};

inline constexpr std::uint32_t game_view_offset = 0xF50;

void free_camera_update(kestle::Runtime& runtime, const FreeCameraRequest& request, float seconds);
bool free_camera_active();
// Told each time the free camera starts (true) and stops (false) flying.
// HUD hiding sits above this room and installs itself here; null: nobody.
using FlyingListener = void (*)(bool flying);
void set_free_camera_flying_listener(FlyingListener listener);
FreeCameraStatus free_camera_status();
void free_camera_leave();
// Empty while the free camera is off and the views trace is off.
gpu::GeState::ViewHook free_camera_view_hook(const kestle::GuestMemory& memory);
void free_camera_frame_end(kestle::Runtime& runtime);

std::optional<ViewMatrix> game_view(const kestle::GuestMemory& memory);
std::optional<FreePose> pose_of_view(const ViewMatrix& view);
ViewMatrix view_of_pose(const FreePose& pose);
// Equal as the GE holds them: the rotation entries agree but for their low 8 bits.
bool same_uploaded(const ViewMatrix& a, const ViewMatrix& b);
FreePose fly(const FreePose& pose, const FlyInput& input, float seconds, float speed);

// Photo mode's frame step: one at the press, the next 400 ms later, then every 100 ms.
class FrameStepRepeat {
public:
    bool update(bool held, std::chrono::steady_clock::time_point now);

private:
    bool held_ = false;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace zorvik::camera
