// The controller module: record counts, the records of an idle pad, the VBlank
// wait of a read, the sampling fields and the reshaped right stick.
#include "profiles/zorvik/hle/media/controller_module.h"

#include <gtest/gtest.h>

#include <string>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {
namespace {

// Runs the controller module's code at two levels. The record count and the right-stick shaping
// are plain functions, called directly with hand-picked values. The imports go through a runtime:
// SetUp registers the module, and read() places two pieces of guest code from this address and
// runs them on the loader thread. Results land in the fixture's fields and in guest memory at the
// scratch address, which the tests inspect afterwards.
constexpr u32 entry = 0x08804100;
constexpr u32 records = scratch;

TEST(PadRecords, AReadWritesOneToSixtyFourRecords) {
    // The count is unsigned: 0 is raised to 1, and 65 and 0xFFFFFFFF are both cut to 64, so the
    // largest value is not taken as -1.
    const std::pair<u32, u32> cases[] = {{0, 1}, {1, 1}, {16, 16}, {64, 64}, {65, 64}, {0xFFFFFFFF, 64}};
    for (const auto& [asked, written] : cases) EXPECT_EQ(pad_record_count(asked), written) << asked;
}

TEST(RightStick, AimingMovesAtFullDeflectionInTheStickDirection) {
    PadShaping aiming;
    aiming.game_camera_aim_boost = [] { return true; };
    struct Case {
        std::uint8_t x, y, want_x, want_y;
    };
    // The offset from the centre, 128, is stretched to length 127 with its direction kept. (140,
    // 140) is 12 off on both axes, so each axis gets 127 / √2 ≈ 89.8 and lands on 218. (0, 128)
    // ends at 128 - 127 = 1, not 0. A centred stick has no direction and stays put.
    const Case cases[] = {{200, 128, 255, 128}, {140, 140, 218, 218}, {128, 128, 128, 128}, {0, 128, 1, 128}};
    for (const Case& c : cases) {
        std::uint8_t x = c.x, y = c.y;
        shape_right_stick(aiming, true, x, y);
        EXPECT_EQ(x, c.want_x) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(y, c.want_y) << int(c.x) << "," << int(c.y);
    }
    // A resting stick takes the mouse's aim direction.
    aiming.game_camera_mouse_aim = [] { return std::optional<std::pair<float, float>>({0.0f, -1.0f}); };
    std::uint8_t x = 128, y = 128;
    shape_right_stick(aiming, true, x, y);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 1);
}

TEST(RightStick, DrivingCentresAndTheMouseStockTurnNeedsTheCameraSetting) {
    PadShaping driving;
    driving.game_camera_driving = [] { return true; };
    std::uint8_t x = 30, y = 250;
    shape_right_stick(driving, true, x, y);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 128);

    PadShaping turning;
    // The hook's sign picks the side: -1 gives 1 and +1 gives 255, and the second argument must be
    // true for either to apply.
    turning.game_camera_mouse_stock_turn = [] { return -1; };
    x = y = 128;
    shape_right_stick(turning, false, x, y);
    EXPECT_EQ(x, 128);
    shape_right_stick(turning, true, x, y);
    EXPECT_EQ(x, 1);
    turning.game_camera_mouse_stock_turn = [] { return 1; };
    // Centred again because the last call left x at 1, which would count as a stick in use and
    // block the turn.
    x = 128;
    shape_right_stick(turning, true, x, y);
    EXPECT_EQ(x, 255);
    x = 140;  // a stick in use is left alone
    shape_right_stick(turning, true, x, y);
    EXPECT_EQ(x, 140);
    // With no hook set the stick passes through unchanged.
    PadShaping none;
    x = 77, y = 99;
    shape_right_stick(none, true, x, y);
    EXPECT_EQ(x, 77);
    EXPECT_EQ(y, 99);
}

class ControllerModuleTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        register_controller(registrar);
        // Gives the import a guest address, so that guest code can call it and its thread can
        // sleep inside the call.
        read_stub = bind([this](Runtime& rt, AllegrexContext& ctx) {
            rt.invoke_import("sceCtrl", nid("sceCtrl", "sceCtrlReadBufferPositive"), ctx);
        });
    }

    // One read by the loader thread: v0 and the virtual time it resumed at.
    void read(u32 address, u32 count) {
        code(entry, [this, address, count](Runtime&, AllegrexContext& ctx) {
            called_at = k.now_us();
            ctx.gpr[a0] = address;
            ctx.gpr[a1] = count;
            call(ctx, read_stub, entry + 8);
        });
        // The result is picked up at the return address, because the thread sleeps between the
        // call and this point.
        code(entry + 8, [this](Runtime& rt, AllegrexContext& ctx) {
            result = ctx.gpr[v0];
            resumed_at = k.now_us();
            rt.stop("read done");
        });
        run_from_loader(entry);
    }

    u32 read_stub = 0;
    u32 result = 0;
    u64 called_at = 0;
    u64 resumed_at = 0;
};

TEST_F(ControllerModuleTest, HeadlessReadsGiveAnIdlePadAndWaitForTheVBlank) {
    // Fills 66 records of 16 bytes, so a write past the 64th shows up as a lost marker.
    for (u32 i = 0; i < 66 * 4; ++i) runtime.memory().store32(records + 4 * i, 0xDEADBEEF);
    read(records, 65);
    EXPECT_EQ(result, 64u);
    // The thread slept until the next VBlank.
    EXPECT_GT(resumed_at, called_at);
    EXPECT_EQ(resumed_at % Kernel::vblank_period_us, 0u);
    EXPECT_GE(k.vblank_count(), 1u);
    for (u32 i = 0; i < 64; ++i) {
        const u32 at = records + 16 * i;
        // The stamp is the low 32 bits of the time of the call, not of the wake-up, and is the
        // same in all 64 records.
        EXPECT_EQ(runtime.memory().load32(at), static_cast<u32>(called_at)) << i;
        EXPECT_EQ(runtime.memory().load32(at + 4), 0u) << i;
        EXPECT_EQ(runtime.memory().load32(at + 8), 0x80808080u) << i;
        EXPECT_EQ(runtime.memory().load32(at + 12), 0u) << i;
    }
    // The 65th record was not written.
    EXPECT_EQ(runtime.memory().load32(records + 16 * 64), 0xDEADBEEFu);
}

TEST_F(ControllerModuleTest, AReadOfNoRecordsWritesOne) {
    // Marks the second word of the second record, which an idle record would overwrite with 0.
    runtime.memory().store32(records + 16 + 4, 0xDEADBEEF);
    read(records, 0);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(runtime.memory().load32(records + 8), 0x80808080u);
    EXPECT_EQ(runtime.memory().load32(records + 16 + 4), 0xDEADBEEFu);
}

TEST_F(ControllerModuleTest, TheSamplingFieldsAreStoredAndThePreviousReturned) {
    MediaState& media = media_state();
    // Known start values, since each setter's first answer is whatever was stored before.
    media.sampling_cycle = 0;
    media.sampling_mode = 0;
    EXPECT_EQ(invoke("sceCtrl", "sceCtrlSetSamplingCycle", {5}), 0u);
    EXPECT_EQ(invoke("sceCtrl", "sceCtrlSetSamplingCycle", {0}), 5u);
    EXPECT_EQ(invoke("sceCtrl", "sceCtrlSetSamplingMode", {1}), 0u);
    EXPECT_EQ(invoke("sceCtrl", "sceCtrlSetSamplingMode", {1}), 1u);
    EXPECT_EQ(media.sampling_mode, 1u);
}

TEST_F(ControllerModuleTest, TheModeTraceNamesOnlyChanges) {
    setenv("ZORVIK_TRACE_PAD", "1", 1);
    // Starting from 0 makes the first call a change and the second a repeat; starting from 1,
    // neither would print.
    media_state().sampling_mode = 0;
    ::testing::internal::CaptureStdout();
    invoke("sceCtrl", "sceCtrlSetSamplingMode", {1});
    invoke("sceCtrl", "sceCtrlSetSamplingMode", {1});
    const std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("ZORVIK_TRACE_PAD");
    EXPECT_EQ(out, "[pad] sceCtrlSetSamplingMode 1\n");
}

}  // namespace
}  // namespace zorvik::testing
