// The photo mode's hold with the kernel, the GE module and a bare SDL window
// under the test X server (no Vulkan device: presents do nothing). The hold
// loop's clock is injected, so a second of holding takes no real time.
#include "profiles/zorvik/hle/media/photo_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/hle/media/ge_module.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/settings/settings.h"
#include "runtime/stop_request.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 callback_block = scratch;
constexpr u32 list_base = 0x08B01000;
constexpr u32 signal_function = 0x08900100;
constexpr u32 end = 0x0C, signal = 0x0E;

u32 command(u32 cmd, u32 parameter = 0) { return (cmd << 24) | (parameter & 0xFFFFFF); }

TEST(FrameStepRepeat, StepsAtThePressThenAfter400AndEvery100Milliseconds) {
    FrameStepRepeat repeat;
    std::vector<std::uint64_t> steps;
    for (std::uint64_t t = 1000; t <= 1750; t += 10) {
        if (repeat.update(true, t)) steps.push_back(t);
    }
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{1000, 1400, 1500, 1600, 1700}));
    EXPECT_FALSE(repeat.update(false, 1760));
    EXPECT_TRUE(repeat.update(true, 1770));  // a new press
    EXPECT_FALSE(repeat.update(true, 1800));
    repeat.reset();
    EXPECT_TRUE(repeat.update(true, 1810));
}

class PhotoMode : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) GTEST_SKIP() << "no display: " << SDL_GetError();
        SDL_Window* window = SDL_CreateWindow("photo mode", 480, 272, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        gpu::VulkanRenderer::Impl& r = renderer.impl();
        r.window = window;  // the renderer destroys it at shutdown
        s.mouse = false;
        s.chord_window = 0;  // a bind fires at once
        r.settings_record = &s;

        MediaState& media = media_state();
        media.ge_lists.clear();
        media.ge_callbacks.clear();
        media.next_list_id = 1;
        media.next_callback_id = 0;
        HleRegistrar registrar(runtime);
        register_ge(registrar);

        PhotoModeServices& p = photo_mode_services();
        p = PhotoModeServices{};
        p.now = [this] { return clock; };
        p.sleep_for = [this](std::chrono::milliseconds d) {
            clock += d;
            ++sleeps;
        };
        p.draw_over_game = [this] { ++redraws; };
        p.set_still = [this](gpu::VulkanRenderer&, bool on) { still.push_back(on); };
    }
    void TearDown() override {
        renderer.shutdown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
        photo_mode_services() = PhotoModeServices{};
    }

    // A last frame to hold: the GE state as it was, no lists.
    void keep_empty_frame() { media_state().last_frame_lists.saved_state.emplace(); }

    // Photo mode stays on for `loops` checks of the hold loop.
    void photo_mode_for(int loops) {
        photo_mode_services().photo_mode = [this, loops] { return checks++ < loops; };
    }

    u32 ge(const std::string& name, std::initializer_list<u32> args = {}) { return invoke("sceGe_user", name, args); }

    settings::Settings s;
    gpu::VulkanRenderer renderer;
    Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
    int redraws = 0;
    int sleeps = 0;
    int checks = 0;
    std::vector<bool> still;
};

TEST_F(PhotoMode, NoFrameToHoldLeavesTheFreeCameraWithItsLineOnce) {
    int left = 0;
    photo_mode_services().free_camera_leave = [&left] { ++left; };
    photo_mode_for(100);
    renderer.set_free_camera(true);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[freecam] no frame to hold for the photo mode\n");
    EXPECT_EQ(left, 2);
    EXPECT_FALSE(renderer.impl().free_camera);
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(still.empty());
}

TEST_F(PhotoMode, RedrawsAtMostSixtyTimesASecond) {
    keep_empty_frame();
    const Clock::time_point start = clock;
    photo_mode_services().photo_mode = [this, start] { return clock - start < std::chrono::seconds(1); };
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    // Drawing takes no time here; each redraw waits out its sixtieth.
    EXPECT_LE(redraws, 60);
    EXPECT_GE(redraws, 58);
    EXPECT_EQ(sleeps, redraws);
    EXPECT_EQ(still, (std::vector<bool>{true, false}));
    EXPECT_FALSE(frame_step_pending());
}

TEST_F(PhotoMode, AFrameStepLetsOneFrameRunAndLogsItsVBlanks) {
    keep_empty_frame();
    photo_mode_for(1000);
    renderer.set_scripted_key(SDL_SCANCODE_PERIOD, true);  // the frame-step bind
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    ASSERT_TRUE(frame_step_pending());
    EXPECT_EQ(redraws, 0);
    const u64 start = k.vblank_count();
    k.on_vblank();
    k.on_vblank();

    // The game's next flip comes back into the hold. The bind is still held,
    // but the next step waits 400 ms; the photo mode ends before that.
    checks = 0;
    photo_mode_for(5);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[freecam] frame step: vblank " + std::to_string(start) + " to " + std::to_string(start + 2) +
                       " (2)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(redraws, 5);
    EXPECT_FALSE(frame_step_pending());
    // Still on at the hold, off when it ended; the step kept it on.
    EXPECT_EQ(still, (std::vector<bool>{true, false}));
}

TEST_F(PhotoMode, AStepPendingWithPhotoModeOffIsLeft) {
    keep_empty_frame();
    photo_mode_for(1000);
    renderer.set_scripted_key(SDL_SCANCODE_PERIOD, true);
    ASSERT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    ASSERT_TRUE(frame_step_pending());
    leave_photo_hold(renderer);
    EXPECT_FALSE(frame_step_pending());
    EXPECT_EQ(still.back(), false);
}

TEST_F(PhotoMode, AClosedWindowEndsTheHold) {
    keep_empty_frame();
    photo_mode_for(1000);
    renderer.request_quit();
    EXPECT_FALSE(hold_photo_frame(runtime, renderer, 0x04000000));
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(still, (std::vector<bool>{true, false}));
}

// Every test runs in a process of its own, so the process-wide request
// stays inside this one.
TEST_F(PhotoMode, AStopSignalEndsTheHoldWithItsOwnReason) {
    keep_empty_frame();
    photo_mode_for(1000);
    kestle::request_stop_by_signal(15);
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(runtime.stop_reason(), "stopped by signal 15");
    EXPECT_FALSE(runtime.ended_normally());
    EXPECT_EQ(still, (std::vector<bool>{true, false}));
}

TEST_F(PhotoMode, QuittingFromTheMenuStopsTheRuntime) {
    keep_empty_frame();
    photo_mode_for(1000);
    photo_mode_services().menu_requested = [] { return true; };
    photo_mode_services().run_menu = [] { return false; };
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    EXPECT_EQ(runtime.stop_reason(), "quit from the menu");
    // The user's own end: the program exits with 0.
    EXPECT_TRUE(runtime.ended_normally());
}

TEST_F(PhotoMode, ListsAreKeptWhileFlyingAndAReplayedSignalQueuesNoInterrupt) {
    k.set_interrupts_enabled(false);  // keep the calls queued to count them
    kestle::GuestMemory& m = runtime.memory();
    m.store32(callback_block, signal_function);
    m.store32(callback_block + 4, 0x33);
    m.store32(callback_block + 8, 0);
    m.store32(callback_block + 12, 0);
    const u32 callback = ge("sceGeSetCallback", {callback_block});
    m.store32(list_base, command(signal, 7));
    m.store32(list_base + 4, command(end));  // the signal's own
    m.store32(list_base + 8, command(end));

    // Not flying: nothing is kept.
    ge("sceGeListEnQueue", {list_base, 0, callback, 0});
    EXPECT_FALSE(media_state().frame_lists.saved_state);
    EXPECT_TRUE(media_state().frame_lists.lists.empty());

    bool flying = true;
    photo_mode_services().free_camera_active = [&flying] { return flying; };
    ge("sceGeListEnQueue", {list_base, 0, callback, 0});
    ge("sceGeListEnQueue", {list_base, 0, callback, 0});
    ASSERT_TRUE(media_state().frame_lists.saved_state);
    EXPECT_EQ(media_state().frame_lists.lists,
              (std::vector<std::pair<u32, u32>>{{list_base, 0}, {list_base, 0}}));
    turn_over_frame_lists();
    EXPECT_FALSE(media_state().frame_lists.saved_state);
    EXPECT_EQ(media_state().last_frame_lists.lists.size(), 2u);
    const std::size_t queued = KernelInspector(k).pending_interrupts();
    EXPECT_EQ(queued, 3u);  // the game's own runs signalled

    replay_frame(m, renderer);
    EXPECT_EQ(KernelInspector(k).pending_interrupts(), queued);
    photo_mode_for(3);
    EXPECT_TRUE(hold_photo_frame(runtime, renderer, 0x04000000));
    EXPECT_EQ(redraws, 3);
    EXPECT_EQ(KernelInspector(k).pending_interrupts(), queued);
}

}  // namespace
}  // namespace zorvik::testing
