// A binding changed in the editor reaches the game: the next pad read of the
// controller module presses the PSP button through the new key, and the old
// key presses nothing. Keys come in as scripted keys, the way input scripts
// drive the game, on a hidden window of SDL's offscreen driver.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/controller_module.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {
namespace {

constexpr u32 entry = 0x08804100;
constexpr u32 cross = 0x4000;
constexpr std::uint64_t cross_row = 6;

class RebindReachesGame : public HleCallTest {
protected:
    void SetUp() override {
        ::setenv("ZORVIK_DATA_DIR", data.path().c_str(), 1);
        ::setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        HleCallTest::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("pad", 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        media_state().renderer = std::make_unique<gpu::VulkanRenderer>();
        gpu::VulkanRenderer::Impl& r = media_state().renderer->impl();
        r.window = window;
        r.initialized = true;  // stands for a device brought up; nothing draws here
        HleRegistrar registrar(runtime);
        register_controller(registrar);
        read_stub = bind([this](Runtime& rt, AllegrexContext& ctx) {
            rt.invoke_import("sceCtrl", nid("sceCtrl", "sceCtrlReadBufferPositive"), ctx);
        });
        settings::current().chord_window = 0;
    }

    void TearDown() override {
        if (media_state().renderer) {
            gpu::VulkanRenderer::Impl& r = media_state().renderer->impl();
            r.initialized = false;
            r.window = nullptr;
            media_state().renderer.reset();
        }
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        HleCallTest::TearDown();
    }

    // The buttons of one record read by the game's loader thread.
    u32 read_buttons() {
        code(entry, [this](Runtime&, AllegrexContext& ctx) {
            ctx.gpr[a0] = scratch;
            ctx.gpr[a1] = 1;
            call(ctx, read_stub, entry + 8);
        });
        code(entry + 8, [](Runtime& rt, AllegrexContext&) { rt.stop("read done"); });
        run_from_loader(entry);
        return runtime.memory().load32(scratch + 4);
    }

    void key(SDL_Scancode code, bool down) { media_state().renderer->set_scripted_key(code, down); }

    vosk::testing::TempFolder data{"vosk-rebind"};
    SDL_Window* window = nullptr;
    u32 read_stub = 0;
};

TEST_F(RebindReachesGame, TheNewKeyPressesTheButtonAndTheOldOneNoLonger) {
    ASSERT_EQ(input::format(settings::current().layout.keys[cross_row]), "Space");
    key(SDL_SCANCODE_SPACE, true);
    EXPECT_EQ(read_buttons() & cross, cross);
    key(SDL_SCANCODE_SPACE, false);
    EXPECT_EQ(read_buttons() & cross, 0u);

    // × gets Keypad 7 in place of Space, as a capture on its first chip does.
    std::string note;
    ui::apply_capture({cross_row, false, 0, false}, input::single(SDL_SCANCODE_KP_7), note);
    ASSERT_EQ(input::format(settings::current().layout.keys[cross_row]), "Keypad 7");

    key(SDL_SCANCODE_SPACE, true);
    EXPECT_EQ(read_buttons() & cross, 0u);
    key(SDL_SCANCODE_SPACE, false);
    key(SDL_SCANCODE_KP_7, true);
    EXPECT_EQ(read_buttons() & cross, cross);
    key(SDL_SCANCODE_KP_7, false);
    EXPECT_EQ(read_buttons() & cross, 0u);
}

}  // namespace
}  // namespace zorvik::testing
