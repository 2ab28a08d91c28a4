// The camera features reached from the pad read, photo mode and the frame
// hook once they are installed.
#include "profiles/zorvik/game/camera_frame.h"

#include <gtest/gtest.h>

#include "feature_fixture.h"
#include "profiles/zorvik/game/camera_motion.h"
#include "profiles/zorvik/game/game_camera.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "profiles/zorvik/hle/media/controller_module.h"
#include "profiles/zorvik/hle/media/photo_mode.h"

namespace {

using namespace zorvik::game::testing;
namespace camera = zorvik::camera;

TEST(CameraFrame, TheFreeCameraRequestCarriesOnlyTheToggleWhileOff) {
    SettingsFolder folder;
    folder.settings().camera_speed = 100.0f;
    folder.settings().mouse_sensitivity = 0.5f;
    folder.settings().invert_mouse_y = true;
    zorvik::gpu::FreeCameraControls c;
    c.toggle = true;
    c.photo_mode = true;
    c.speed_steps = 2;
    c.forward = 1.0f;
    c.turn_x = 1.0f;
    c.turn_y = -0.5f;
    const zorvik::gpu::MouseMotion mouse{4.0f, 2.0f};
    const camera::FreeCameraRequest off = camera::free_camera_request(c, false, 0.1f, mouse);
    EXPECT_TRUE(off.toggle);
    EXPECT_FALSE(off.photo);
    EXPECT_EQ(off.speed_steps, 0);
    EXPECT_EQ(off.fly.forward, 0.0f);
    const camera::FreeCameraRequest on = camera::free_camera_request(c, true, 0.1f, mouse);
    EXPECT_TRUE(on.photo);
    EXPECT_EQ(on.speed_steps, 2);
    EXPECT_EQ(on.fly.forward, 1.0f);
    EXPECT_FLOAT_EQ(on.fly.yaw_turn, 10.0f + 2.0f);
    EXPECT_FLOAT_EQ(on.fly.pitch_turn, -5.0f - 1.0f);
}

TEST(CameraFrame, InstalledAnswersFollowTheFeatures) {
    SettingsFolder folder;
    folder.settings().analog_camera = true;
    kestle::Runtime runtime(32u << 20);
    camera::install_camera_features();
    const zorvik::PadShaping& pad = zorvik::pad_shaping();
    ASSERT_TRUE(pad.turn_buttons && pad.free_camera_active && pad.game_camera_mouse_stock_turn);
    ASSERT_NE(zorvik::service_probes().game_frame_presented, nullptr);
    ASSERT_NE(zorvik::service_probes().game_frame_events, nullptr);
    // A follow camera with one degree to the right: the pad read shows RIGHT.
    runtime.memory().store32(camera::preset_index_address, 1);
    runtime.memory().store32(camera::preset_table_field, 0x09990000);
    runtime.memory().store32(camera::preset_in_use_field, camera::zorvik_preset_address(0x09990000, 1));
    camera::add_motion(2, 1.0f, 0.0f);
    camera::game_camera_frame(runtime);
    EXPECT_EQ(pad.turn_buttons(), camera::button_right);
    // The mouse's pending turn drives the game's own stick turn.
    camera::add_motion(2, 0.75f, 0.0f);
    EXPECT_EQ(pad.game_camera_mouse_stock_turn(), 1);
    EXPECT_FALSE(zorvik::free_camera_flying());
    EXPECT_FALSE(zorvik::photo_mode_on());
    // Without a renderer the frame hook's calls leave everything alone.
    zorvik::service_probes().game_frame_presented(runtime);
    zorvik::service_probes().game_frame_events(runtime);
    EXPECT_EQ(pad.turn_buttons(), camera::button_right);
}

}  // namespace
