#pragma once

// The camera features' part of every flip: what the frame hook, the pad
// read and photo mode ask of the analog camera, lock-on, aspect fill and the
// free camera. Emulation thread only.

#include "profiles/zorvik/game/free_camera.h"
#include "profiles/zorvik/gpu/host_controls.h"
#include "runtime/runtime.h"

namespace zorvik::gpu {
class VulkanRenderer;
}

namespace zorvik::camera {

// Fills the pad shaping, photo mode's answers and the frame hook's probes.
void install_camera_features();

// After the present: the free camera's frame end, the stick's rate, a
// lock-on tap, the game camera, the aspect and the time that passed.
void camera_frame_presented(kestle::Runtime& runtime);
// After the event pump: the free camera's flight, then pointer motion.
void camera_frame_events(kestle::Runtime& runtime);
// One update of the free camera from the renderer's controls.
void update_free_camera(kestle::Runtime& runtime, gpu::VulkanRenderer& renderer);

// The request of one frame: only the toggle while the camera is off.
FreeCameraRequest free_camera_request(const gpu::FreeCameraControls& controls, bool active, float seconds,
                                      gpu::MouseMotion mouse);

}  // namespace zorvik::camera
