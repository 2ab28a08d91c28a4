// Always map: the game's map check answers yes while game.always_map is on,
// and its words prove the executable's build.
#include "profiles/zorvik/game/always_map.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "profiles/zorvik/settings/life_cycle.h"
#include "tests/profiles/zorvik/install/temp_folder.h"

namespace zorvik::camera {
namespace {

// Puts a fake map check into a small guest runtime and compares its answers before and after
// prepare_always_map has replaced it. The fake counts its runs in game_checks and answers 0, so an
// answer of 1 with an unchanged count shows that the hook replied by itself. The runtime with a
// wrong code word comes first, because game_code_matched takes no runtime and must still be false
// there.
int game_checks = 0;
void game_has_map(kestle::Runtime&, kestle::AllegrexContext& ctx) {
    ++game_checks;
    ctx.gpr[2] = 0;
    ctx.pc = ctx.gpr[31];
}

// The lookup uses has_map_address whatever pc says, so a test can enter the same registered
// function with pc at another address of the unit.
kestle::AllegrexContext check(kestle::Runtime& runtime, std::uint32_t pc = has_map_address) {
    kestle::AllegrexContext ctx;
    ctx.pc = pc;
    ctx.gpr[31] = 0x08810000;
    runtime.function_at(has_map_address)(runtime, ctx);
    return ctx;
}

TEST(AlwaysMap, AnswersYesOnlyWhileTheSettingIsOn) {
    install::testing::TempFolder data;
    ::setenv("ZORVIK_DATA_DIR", data.path().c_str(), 1);
    settings::Settings& live = settings::current();
    ::unsetenv("ZORVIK_DATA_DIR");

    // Another build: no hook, and the build is not proven.
    {
        kestle::Runtime runtime(32u << 20);
        runtime.register_function(has_map_address, game_has_map, "recomp_unit_0016");
        runtime.memory().store32(has_map_address, 0x27BDFFF0);
        // One bit away from the matching word used below (E instead of F at the end), which is
        // enough to refuse the hook.
        runtime.memory().store32(0x08844638, 0x2405035E);
        prepare_always_map(runtime);
        EXPECT_EQ(runtime.function_at(has_map_address), game_has_map);
        EXPECT_FALSE(game_code_matched());
    }
    kestle::Runtime runtime(32u << 20);
    runtime.register_function(has_map_address, game_has_map, "recomp_unit_0016");
    runtime.memory().store32(has_map_address, 0x27BDFFF0);
    runtime.memory().store32(0x08844638, 0x2405035F);
    prepare_always_map(runtime);
    EXPECT_TRUE(game_code_matched());
    ASSERT_NE(runtime.function_at(has_map_address), game_has_map);

    // The setting is changed after the hook went in, so the hook has to read it at each call.
    live.always_map = false;
    game_checks = 0;
    EXPECT_EQ(check(runtime).gpr[2], 0u);
    EXPECT_EQ(game_checks, 1);
    live.always_map = true;
    const kestle::AllegrexContext answered = check(runtime);
    EXPECT_EQ(answered.gpr[2], 1u);
    EXPECT_EQ(answered.pc, 0x08810000u);
    EXPECT_EQ(game_checks, 1);
    // Entered elsewhere in the unit: the game's code runs.
    check(runtime, has_map_address + 8);
    EXPECT_EQ(game_checks, 2);
    live.always_map = false;
}

}  // namespace
}  // namespace zorvik::camera
