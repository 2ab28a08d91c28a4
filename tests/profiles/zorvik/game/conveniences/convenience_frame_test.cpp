// One flip of the conveniences without a window: the requests of the menu
// are carried out and their note is kept for the screen.
#include "profiles/zorvik/game/conveniences/convenience_frame.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "profiles/zorvik/game/conveniences/hud_hiding.h"
#include "profiles/zorvik/game/conveniences/loadouts.h"
#include "profiles/zorvik/game/wide_view.h"
#include "profiles/zorvik/game/free_camera.h"
#include "tests/profiles/zorvik/game/conveniences/village_fixture.h"

namespace {

using zorvik::game::hook_testing::Village;

TEST(ConvenienceFrame, AFlipCarriesOutRequestsAndKeepsTheirNote) {
    Village v;
    zorvik::game::reset_loadouts();
    zorvik::gpu::hud::reset_state();
    v.put_pouch(0, 5, 3);
    zorvik::game::request_save_loadout(0);
    ::testing::internal::CaptureStdout();
    zorvik::game::convenience_frame(v.runtime);
    zorvik::game::convenience_frame(v.runtime);
    // This guest image has none of the HUD's code: said once, at the first flip.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[hud] game code differs at 0x8876874: 0x0, expected 0x73880; hiding the HUD is unavailable\n");
    EXPECT_EQ(zorvik::game::take_convenience_note(), "Saved Loadout 1: 1 kind of item");
    EXPECT_EQ(zorvik::game::take_convenience_note(), std::nullopt);
    std::filesystem::remove(zorvik::game::loadouts_path());
    zorvik::game::reset_loadouts();
    zorvik::gpu::hud::reset_state();
}

// The item box's prompts come from the flip while its screen is open and
// the switches are on; without a window no press reaches them.
TEST(ConvenienceFrame, TheOpenItemBoxOffersItsPromptsWhileASwitchIsOn) {
    zorvik::settings::Settings& s = zorvik::game::hook_testing::live_settings();
    Village v;
    zorvik::game::reset_loadouts();
    zorvik::gpu::hud::reset_state();
    ::testing::internal::CaptureStdout();
    zorvik::game::convenience_frame(v.runtime);
    EXPECT_TRUE(zorvik::game::item_box_prompts().empty());  // both switches off
    s.restock = true;
    s.loadouts = true;
    zorvik::game::convenience_frame(v.runtime);
    ASSERT_EQ(zorvik::game::item_box_prompts().size(), 2u);
    EXPECT_EQ(zorvik::game::item_box_prompts()[0].label, "Restock");
    EXPECT_EQ(zorvik::game::item_box_prompts()[1].label, "Loadouts");
    v.memory.store32(0x09B0AC38, 23);  // the item box screen closed
    zorvik::game::convenience_frame(v.runtime);
    EXPECT_TRUE(zorvik::game::item_box_prompts().empty());
    EXPECT_FALSE(zorvik::game::take_loadouts_screen_request());
    (void)::testing::internal::GetCapturedStdout();
    s.restock = false;
    s.loadouts = false;
    zorvik::gpu::hud::reset_state();
}

// Installed at start-up, HUD hiding follows the free camera's flights: the
// HUD goes while it flies (with the setting on) and comes back when it lands.
TEST(ConvenienceFrame, TheHudHearsWhenTheFreeCameraStartsAndStops) {
    namespace camera = zorvik::camera;
    namespace hud = zorvik::gpu::hud;
    zorvik::settings::Settings& s = zorvik::game::hook_testing::live_settings();
    s.free_camera = true;
    s.free_camera_hide_hud = true;
    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();
    // A projection record holding the game's view: a camera to start from.
    constexpr std::uint32_t record = 0x09A00000;
    const auto put = [&](std::uint32_t address, float v) { memory.store32(address, std::bit_cast<std::uint32_t>(v)); };
    memory.store32(camera::projection_pointer_address, record);
    put(record, 10.0f);
    put(record + 4, 20000.0f);
    memory.store32(record + 8, camera::psp_aspect_bits);
    put(record + 0xC, 0.8f);
    const camera::ViewMatrix view = camera::view_of_pose(camera::FreePose{1.0f, 2.0f, 3.0f, 40.0f, 10.0f});
    for (std::uint32_t i = 0; i < 16; ++i) put(record + camera::game_view_offset + i * 4, view[i]);
    ::testing::internal::CaptureStdout();
    camera::free_camera_leave();  // a camera left flying by an earlier case of this process
    hud::reset_state();
    zorvik::game::install_conveniences();
    const auto toggle = [&] {
        camera::free_camera_update(runtime, camera::FreeCameraRequest{.toggle = true, .fly = {}}, 0.0f);
    };
    EXPECT_FALSE(hud::hidden());
    toggle();
    EXPECT_TRUE(hud::hidden());
    toggle();
    EXPECT_FALSE(hud::hidden());
    toggle();
    EXPECT_TRUE(hud::hidden());
    // Photo mode's way out (and the setting switched off) land it too.
    camera::free_camera_leave();
    EXPECT_FALSE(hud::hidden());
    // Without the hide setting a flight leaves the HUD alone.
    s.free_camera_hide_hud = false;
    toggle();
    EXPECT_FALSE(hud::hidden());
    camera::free_camera_leave();
    (void)::testing::internal::GetCapturedStdout();
    camera::set_free_camera_flying_listener(nullptr);
    hud::reset_state();
}

}  // namespace
