// One flip of the conveniences without a window: the requests of the menu
// are carried out and their note is kept for the screen.
#include "profiles/zorvik/game/conveniences/convenience_frame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "profiles/zorvik/game/conveniences/hud_hiding.h"
#include "profiles/zorvik/game/conveniences/loadouts.h"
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

}  // namespace
