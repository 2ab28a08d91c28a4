// The analog camera on a synthetic guest camera at 0x09994BC0: the yaw path
// with its shown turn buttons, the tilt of the current preset, and the
// rotation hook's check and installation.
#include "profiles/zorvik/game/game_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "feature_fixture.h"
#include "profiles/zorvik/game/camera_motion.h"
#include "profiles/zorvik/game/camera_traces.h"

namespace {

using namespace zorvik::game::testing;
namespace camera = zorvik::camera;

constexpr std::uint32_t table = 0x09990000;
constexpr std::uint16_t start_yaw = 0x1000;

std::vector<std::uint32_t> unit_calls;
// The translated unit that holds the rotation helper: records where it was entered.
void fake_unit(kestle::Runtime&, kestle::AllegrexContext& ctx) {
    unit_calls.push_back(ctx.pc);
    ctx.pc = ctx.gpr[31];
}

struct CameraGuest {
    SettingsFolder folder;
    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();

    CameraGuest() {
        auto& s = folder.settings();
        s.analog_camera = true;
        s.right_stick = zorvik::settings::RightStick::camera;
        s.lock_on = false;
        camera::reset();
        camera::game_camera_reset();
        // Presets 1 and 2 (slot 0 lives at 5): height, distance, look-at height.
        set_preset(1, 300.0f, 400.0f, 100.0f);
        set_preset(2, 100.0f, 500.0f, 100.0f);
        use_preset(1);
        memory.store16(camera::target_yaw_field, start_yaw);
        memory.store16(camera::filtered_yaw_field, start_yaw);
        unit_calls.clear();
    }
    void set_preset(std::uint32_t index, float height, float distance, float look_at) {
        const std::uint32_t at = camera::zorvik_preset_address(table, index);
        for (std::uint32_t w = 0; w < 8; ++w) store_float(memory, at + w * 4, 1.0f + w);
        store_float(memory, at + 4, height);
        store_float(memory, at + 8, distance);
        store_float(memory, at + 16, look_at);
    }
    void use_preset(std::uint32_t index) {
        memory.store32(camera::preset_index_address, index);
        memory.store32(camera::preset_table_field, table);
        memory.store32(camera::preset_in_use_field, camera::zorvik_preset_address(table, index));
    }
    std::uint16_t target() const { return memory.load16(camera::target_yaw_field); }
    std::uint16_t filtered() const { return memory.load16(camera::filtered_yaw_field); }
    camera::Preset preset(std::uint32_t index) const {
        return camera::zorvik_read_preset(memory, camera::zorvik_preset_address(table, index));
    }
    void flip() { camera::game_camera_frame(runtime); }
    // One degree to the right: -182 yaw units.
    void turn_right() {
        camera::add_motion(2, 1.0f, 0.0f);
        flip();
    }
};

constexpr std::uint16_t written = static_cast<std::uint16_t>(start_yaw - 182 + 1150);

TEST(GameCameraYaw, ARightTurnShowsRightAndTheGameStepCompletesIt) {
    CameraGuest g;
    g.turn_right();
    EXPECT_EQ(camera::zorvik_turn_buttons(), camera::button_right);
    EXPECT_EQ(g.target(), written);
    // The game took its own step of -1150: the target lands where the turn wanted it.
    g.memory.store16(camera::target_yaw_field, static_cast<std::uint16_t>(written - 1150));
    g.flip();
    EXPECT_EQ(g.target(), static_cast<std::uint16_t>(start_yaw - 182));
    EXPECT_EQ(g.filtered(), start_yaw);
    EXPECT_EQ(camera::zorvik_turn_buttons(), 0u);
}

TEST(GameCameraYaw, AMissingGameStepIsTakenBackAndAReversedOneFlipsTheSense) {
    {
        CameraGuest g;
        g.turn_right();
        g.flip();  // the game did not move the target
        EXPECT_EQ(g.target(), start_yaw);
        EXPECT_EQ(g.filtered(), static_cast<std::uint16_t>(start_yaw - 968 / 4));
        g.turn_right();
        EXPECT_EQ(camera::zorvik_turn_buttons(), camera::button_right);
    }
    CameraGuest g;
    g.turn_right();
    g.memory.store16(camera::target_yaw_field, static_cast<std::uint16_t>(written + 1150));
    g.flip();
    EXPECT_EQ(g.target(), static_cast<std::uint16_t>(written + 1150 - 968));
    // The game turns the other way for RIGHT: right turns now show LEFT.
    g.turn_right();
    EXPECT_EQ(camera::zorvik_turn_buttons(), camera::button_left);
}

TEST(GameCameraYaw, TurnsBelowOneUnitAccumulate) {
    CameraGuest g;
    camera::add_motion(2, 0.003f, 0.0f);  // 0.546 units
    g.flip();
    EXPECT_EQ(camera::zorvik_turn_buttons(), 0u);
    EXPECT_EQ(g.target(), start_yaw);
    camera::add_motion(2, 0.003f, 0.0f);  // 1.09 units in all
    g.flip();
    EXPECT_EQ(camera::zorvik_turn_buttons(), camera::button_right);
    EXPECT_EQ(g.target(), static_cast<std::uint16_t>(start_yaw - 1 + 1150));
}

TEST(GameCameraPitch, TiltClampsAndAnIndexChangeRestoresTheOldPreset) {
    CameraGuest g;
    const camera::Preset original1 = g.preset(1);
    const camera::Preset original2 = g.preset(2);
    struct Case {
        float dy, angle;
    };
    for (const Case c : {Case{200.0f, 65.0f}, Case{-400.0f, -17.0f}}) {
        camera::add_motion(2, 0.0f, c.dy);
        g.flip();
        const camera::Preset p = g.preset(1);
        const float r = c.angle / 57.29578f;
        EXPECT_FLOAT_EQ(p[1], std::sin(r) * 500.0f + 175.0f);
        EXPECT_FLOAT_EQ(p[2], std::cos(r) * 500.0f);
        EXPECT_EQ(p[4], 175.0f);
        EXPECT_EQ(p[6], 80.0f);
        EXPECT_EQ(p[0], original1[0]);
        EXPECT_FLOAT_EQ(camera::zorvik_preset_angle(p), c.angle);
    }
    // Another preset: the old one comes back first, the new one tilts from its own angle (0).
    g.use_preset(2);
    camera::add_motion(2, 0.0f, 10.0f);
    g.flip();
    EXPECT_EQ(g.preset(1), original1);
    EXPECT_NEAR(camera::zorvik_preset_angle(g.preset(2)), 5.0f, 1e-4f);
    // The analog camera switched off gives the game its preset back at once.
    g.folder.settings().analog_camera = false;
    g.flip();
    EXPECT_EQ(g.preset(2), original2);
}

TEST(GameCameraPitch, OutsideTheFollowCameraNoPresetIsWrittenButTheYawTurns) {
    CameraGuest g;
    const camera::Preset original = g.preset(1);
    g.memory.store32(camera::preset_in_use_field, 0x09A00000);
    EXPECT_FALSE(camera::zorvik_follow_camera(g.memory));
    camera::add_motion(2, 1.0f, 30.0f);
    g.flip();
    EXPECT_EQ(g.preset(1), original);
    EXPECT_EQ(g.target(), written);
}

TEST(RotationHook, AMissingHelperIsReported) {
    CameraGuest g;
    store_words(g.memory, camera::game_code_signature());
    Capture err(std::cerr);
    EXPECT_FALSE(camera::prepare_game_camera(g.runtime, fake_unit));  // nothing at 0x08878B70
    g.runtime.register_function(camera::rotation_helper_address, fake_unit, "recomp_unit_0029");
    EXPECT_FALSE(camera::prepare_game_camera(g.runtime, nullptr));
    const std::string line =
        "[camera] the rotation helper is not in the generated code; analog camera unavailable\n";
    EXPECT_EQ(err.text(), line + line);
}

TEST(RotationHook, EveryRowWithOneBitChangedGivesOneLineAndNoHook) {
    const auto rows = camera::game_code_signature();
    ASSERT_EQ(rows.size(), 24u);
    for (const camera::CodeWord& row : rows) {
        SCOPED_TRACE(row.note);
        CameraGuest g;
        store_words(g.memory, rows);
        g.memory.store32(row.address, row.expected ^ 0x00010000u);
        g.runtime.register_function(camera::rotation_helper_address, fake_unit, "recomp_unit_0029");
        Capture err(std::cerr);
        EXPECT_FALSE(camera::prepare_game_camera(g.runtime, fake_unit));
        EXPECT_EQ(count_lines(err.text()), 1);
        EXPECT_NE(err.text().find(std::string("(") + row.note + "); analog camera unavailable\n"),
                  std::string::npos);
        g.flip();
        EXPECT_EQ(g.runtime.function_at(camera::rotation_helper_address), &fake_unit);
    }
}

TEST(RotationHook, InstallsOnTheFirstFrameAndTakesTheTurnOnTheFollowCall) {
    CameraGuest g;
    store_words(g.memory, camera::game_code_signature());
    g.runtime.register_function(camera::rotation_helper_address, fake_unit, "recomp_unit_0029");
    ASSERT_TRUE(camera::prepare_game_camera(g.runtime, fake_unit));
    EXPECT_EQ(g.runtime.function_at(camera::rotation_helper_address), &fake_unit);
    g.folder.settings().analog_camera = false;
    g.flip();  // lazily, only while the analog camera is active
    EXPECT_EQ(g.runtime.function_at(camera::rotation_helper_address), &fake_unit);
    g.folder.settings().analog_camera = true;
    g.flip();
    const kestle::RecompiledFunction hook = g.runtime.function_at(camera::rotation_helper_address);
    ASSERT_NE(hook, &fake_unit);

    // The camera update's call: camera object in s1, its stack frame in sp, the angles in a1.
    constexpr std::uint32_t s1 = camera::game_camera_address;
    constexpr std::uint32_t sp = 0x09F00000;
    g.memory.store8(s1 + 0x91, 0xFF);  // no aim: follow the hunter
    store_float(g.memory, sp + 0x34, 400.0f);
    store_float(g.memory, sp + 0x38, 300.0f);
    kestle::AllegrexContext ctx{};
    ctx.pc = camera::rotation_helper_address;
    ctx.gpr[31] = 0x088E626C;
    ctx.gpr[17] = s1;
    ctx.gpr[29] = sp;
    ctx.gpr[5] = sp + 0x50;
    camera::add_motion(2, 1.0f, 0.0f);
    hook(g.runtime, ctx);
    EXPECT_EQ(unit_calls, std::vector<std::uint32_t>{camera::rotation_helper_address});
    EXPECT_EQ(ctx.pc, 0x088E626Cu);
    EXPECT_EQ(g.target(), static_cast<std::uint16_t>(start_yaw - 182));
    EXPECT_EQ(g.filtered(), static_cast<std::uint16_t>(start_yaw - 182));
    EXPECT_EQ(g.memory.load32(sp + 0x54), static_cast<std::uint16_t>(start_yaw - 182));
    EXPECT_TRUE(camera::game_camera_driving());
    // The hook took the motion: the yaw path of the next flip has nothing to show.
    g.flip();
    EXPECT_EQ(camera::zorvik_turn_buttons(), 0u);
    // A call from elsewhere only runs the game's helper.
    ctx.pc = camera::rotation_helper_address;
    ctx.gpr[31] = 0x08900000;
    camera::add_motion(2, 1.0f, 0.0f);
    hook(g.runtime, ctx);
    EXPECT_EQ(unit_calls.size(), 2u);
    EXPECT_EQ(g.target(), static_cast<std::uint16_t>(start_yaw - 182));
}

}  // namespace

namespace {

// The hook entered from the camera update while a ranged weapon aims.
struct AimCall {
    static constexpr std::uint32_t sp = 0x09F00000;
    static constexpr std::uint32_t hunter = 0x09100000;
    CameraGuest g;
    kestle::RecompiledFunction hook = nullptr;

    AimCall() {
        store_words(g.memory, camera::game_code_signature());
        g.runtime.register_function(camera::rotation_helper_address, fake_unit, "recomp_unit_0029");
        EXPECT_TRUE(camera::prepare_game_camera(g.runtime, fake_unit));
        g.flip();
        hook = g.runtime.function_at(camera::rotation_helper_address);
        g.memory.store8(camera::game_camera_address + 0x91, 5);  // the weapon aims
    }
    void call() {
        kestle::AllegrexContext ctx{};
        ctx.pc = camera::rotation_helper_address;
        ctx.gpr[31] = 0x088E626C;
        ctx.gpr[17] = camera::game_camera_address;
        ctx.gpr[29] = sp;
        ctx.gpr[5] = sp + 0x50;
        ctx.gpr[21] = hunter;
        hook(g.runtime, ctx);
    }
    std::uint16_t facing() const { return g.memory.load16(hunter + 0x188); }
    std::int8_t vertical() const { return static_cast<std::int8_t>(g.memory.load8(hunter + 0xC22)); }
};

TEST(RotationHookAim, TheGamesOwnAimStepBecomesTheTurnsSize) {
    AimCall a;
    a.g.memory.store16(AimCall::hunter + 0x188, 0x2000);
    a.call();  // aiming starts: the fields are remembered
    EXPECT_TRUE(camera::game_camera_aim_boost());
    // The game turned its facing by its own step of 300 while the stick
    // asked for 2 degrees: the facing moves 364 units that way instead.
    a.g.memory.store16(AimCall::hunter + 0x188, 0x2000 + 300);
    camera::set_rate(0, 1.0f, 0.0f);
    camera::advance(0.1f, 20.0f);
    a.call();
    EXPECT_EQ(a.facing(), 0x2000 + 364);
    EXPECT_EQ(a.g.memory.load16(AimCall::hunter + 0x74), 0x2000 + 364);
    // The vertical aim: the game's step of +4 with 3 degrees asked moves 7
    // units; a step down past the limit is held at -100.
    a.g.memory.store8(AimCall::hunter + 0xC22, static_cast<std::uint8_t>(-96));
    a.call();  // a jump of 96 is the game's own
    EXPECT_EQ(a.vertical(), -96);
    a.g.memory.store8(AimCall::hunter + 0xC22, static_cast<std::uint8_t>(-92));
    camera::set_rate(0, 0.0f, 1.0f);
    camera::advance(0.1f, 30.0f);
    a.call();
    EXPECT_EQ(a.vertical(), -89);
    a.g.memory.store8(AimCall::hunter + 0xC22, static_cast<std::uint8_t>(-93));
    camera::advance(0.1f, 60.0f);
    a.call();
    EXPECT_EQ(a.vertical(), -100);
    // A jump larger than the game's step (a new pose) is the game's own and stays.
    a.g.memory.store16(AimCall::hunter + 0x188, 0x6000);
    camera::advance(0.1f, 20.0f);
    a.call();
    EXPECT_EQ(a.facing(), 0x6000);
    EXPECT_EQ(camera::game_camera_degrees_per_second(), a.g.folder.settings().aim_speed);
}

}  // namespace

namespace {

// A game that steps the hunter's aim after its camera has followed, from
// the stick it read: 300 facing units a frame for a full push (a push to
// the right lowers the facing) and 4 units of vertical aim (down raises it).
struct LateAimGame : AimCall {
    static constexpr std::uint16_t start = 0x2000;
    std::vector<std::uint16_t> facing_followed;  // what each camera update left
    float facing_push = -300.0f;
    bool steps_first = false;  // a game that steps its aim before the camera follows

    LateAimGame() {
        g.memory.store16(hunter + 0x188, start);
        call();  // aiming starts
        g.flip();
    }
    // Pad read, camera update, then the hunter's own aim step; then the flip.
    void frame() {
        const std::optional<camera::StickDirection> pushed = camera::game_camera_mouse_aim();
        const auto step = [&] {
            if (!pushed) return;
            set_facing(static_cast<std::uint16_t>(facing() + std::lround(facing_push * pushed->x)));
            g.memory.store8(hunter + 0xC22, static_cast<std::uint8_t>(vertical() + std::lround(4.0f * pushed->y)));
        };
        if (steps_first) step();
        call();
        facing_followed.push_back(facing());
        if (!steps_first) step();
        g.flip();
    }
    // After the event pump: the mouse's motion, then the anticipation.
    void events(float dx, float dy) {
        if (dx != 0.0f || dy != 0.0f) camera::add_motion(2, dx, dy);
        camera::game_camera_anticipate_aim(g.runtime);
    }
    void set_facing(std::uint16_t v) {
        g.memory.store16(hunter + 0x188, v);
        g.memory.store16(hunter + 0x74, v);
    }
    // One degree right teaches the game's step: seen one frame late, then replaced.
    void learn_right() {
        events(1.0f, 0.0f);
        frame();
        events(0.0f, 0.0f);
        frame();
        frame();
    }
};

TEST(AimAnticipation, WithoutALearnedStepTheTurnShowsAFrameLate) {
    LateAimGame a;
    a.learn_right();
    // 1 degree = 182 units; the camera followed the game's stray step first.
    const std::vector<std::uint16_t> followed{LateAimGame::start, LateAimGame::start - 182, LateAimGame::start - 182};
    EXPECT_EQ(a.facing_followed, followed);
    EXPECT_EQ(a.facing(), LateAimGame::start - 182);
}

TEST(AimAnticipation, TheLearnedStepShowsTheTurnInTheSameFrameAndTheLateStepGoes) {
    LateAimGame a;
    a.learn_right();
    a.facing_followed.clear();
    const std::uint16_t before = a.facing();
    a.events(2.0f, 0.0f);
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(before - 300));  // the game's own step, put in early
    a.frame();
    a.events(0.0f, 0.0f);
    a.frame();
    // The camera update of the very next frame already shows the 2 degrees
    // (364 units), and the game's late step is settled away at the flip.
    const std::vector<std::uint16_t> followed{static_cast<std::uint16_t>(before - 364),
                                              static_cast<std::uint16_t>(before - 364)};
    EXPECT_EQ(a.facing_followed, followed);
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(before - 364));
    EXPECT_EQ(a.g.memory.load16(AimCall::hunter + 0x74), static_cast<std::uint16_t>(before - 364));
}

TEST(AimAnticipation, AGameThatStepsBeforeItsCameraGetsTheTurnOnceEvenForLargeSteps) {
    LateAimGame a;
    a.steps_first = true;
    a.facing_push = -600.0f;  // the step put in and the game's own pass the guard together
    a.learn_right();
    const std::uint16_t before = a.facing();
    EXPECT_EQ(before, LateAimGame::start - 182);
    a.events(2.0f, 0.0f);
    a.frame();
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(before - 364));
    a.events(0.0f, 0.0f);
    a.frame();
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(before - 364));
}

TEST(AimAnticipation, ADiagonalScalesTheStepAndTheVerticalAxisIsLearnedToo) {
    LateAimGame a;
    // Learned on a diagonal (212 of the game's 300), used straight.
    a.events(1.0f, 1.0f);
    a.frame();
    a.events(0.0f, 0.0f);
    a.frame();
    a.frame();
    const std::uint16_t facing = a.facing();
    const std::int8_t vertical = a.vertical();
    a.events(1.0f, 0.0f);
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(facing - 300));
    EXPECT_EQ(a.vertical(), vertical);  // no vertical motion: no vertical step
    a.frame();
    a.events(0.0f, 0.0f);
    a.frame();
    // Straight down: the vertical aim's learned step (3 of 4 on the diagonal, 4 straight).
    const std::int8_t v = a.vertical();
    a.events(0.0f, 3.0f);
    EXPECT_EQ(a.vertical(), v + 4);
    a.frame();
    // 3 degrees at 2.333903 units each: 7 units, shown at once, the late step settled.
    EXPECT_EQ(a.vertical(), v + 7);
}

TEST(AimAnticipation, NothingIsPutInAgainstTheStickOrLeftWhenTheHookDoesNotRun) {
    LateAimGame a;
    a.learn_right();
    const std::uint16_t before = a.facing();
    // A stick rate (even of a source without a producer) means the game follows the stick.
    for (camera::Source s : {0u, 1u, 2u}) {
        camera::set_rate(s, 0.5f, 0.0f);
        a.events(1.0f, 0.0f);
        EXPECT_EQ(a.facing(), before) << s;
        camera::set_rate(s, 0.0f, 0.0f);
        camera::discard();
    }
    // Put in, but the game ran no camera update: the flip takes the step back,
    // keeping what the game did itself.
    a.events(1.0f, 0.0f);
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(before - 300));
    a.set_facing(static_cast<std::uint16_t>(a.facing() + 10));
    a.g.flip();
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(before + 10));
    // A jump beyond the game's step (a new pose) is the game's and stays.
    a.events(0.0f, 0.0f);
    const std::uint16_t put_in = a.facing();
    a.set_facing(static_cast<std::uint16_t>(put_in + 3000));
    a.g.flip();
    EXPECT_EQ(a.facing(), static_cast<std::uint16_t>(put_in + 3000));
}

// 0 when the aim trace of a learned right turn and an anticipated one reads as it should.
int aim_trace_mismatches() {
    vosk::testing::TempFolder folder("vosk-aim-trace");
    setenv("ZORVIK_TRACE_AIM", (folder / "aim.txt").c_str(), 1);
    std::string text;
    {
        LateAimGame a;
        a.learn_right();
        a.events(2.0f, 0.0f);
        a.frame();
        std::ostream* out = zorvik::camera::detail::aim_trace();
        if (out == nullptr) return 1;
        out->flush();
        text = vosk::testing::read_test_file(folder / "aim.txt");
    }
    const std::string expected =
        "2,show,1:0\n"
        "2,update,scope=0,stick=0:0,mouse=1:0,carried=1:0,shown=1:0,anticipated=0:0,game=0:0,yaw=8192,pitch=0\n"
        "3,update,scope=0,stick=0:0,mouse=0:0,carried=1:0,shown=1:0,anticipated=0:0,game=-300:0,yaw=8010,pitch=0\n"
        "4,update,scope=0,stick=0:0,mouse=0:0,carried=0:0,shown=1:0,anticipated=0:0,game=-300:0,yaw=8010,pitch=0\n"
        "5,show,1:0\n"
        "5,update,scope=0,stick=0:0,mouse=2:0,carried=2:0,shown=1:0,anticipated=-300:0,game=0:0,yaw=7646,pitch=0\n";
    if (text != expected) std::cerr << text;
    return text == expected ? 0 : 1;
}

TEST(AimAnticipation, TheAimTraceGetsItsLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(aim_trace_mismatches()), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// 0 when the camera traces of one follow call and one flip read as they
// should; the traces go to standard error otherwise.
int camera_trace_mismatches() {
    vosk::testing::TempFolder folder("vosk-camera-trace");
    setenv("ZORVIK_TRACE_CAMERA_MODES", (folder / "modes.txt").c_str(), 1);
    setenv("ZORVIK_TRACE_CAMERA_STATE", (folder / "state.txt").c_str(), 1);
    std::string modes, state;
    {
        AimCall a;
        a.g.memory.store8(camera::game_camera_address + 0x91, 0xFF);  // following, not aiming
        store_float(a.g.memory, AimCall::sp + 0x34, 400.0f);
        store_float(a.g.memory, AimCall::sp + 0x38, 300.0f);
        a.call();
        a.g.flip();
        std::cout.flush();
        std::ostream* m = zorvik::camera::detail::camera_modes_trace();
        std::ostream* s = zorvik::camera::detail::camera_state_trace();
        if (m == nullptr || s == nullptr) return 1;
        m->flush();
        s->flush();
        modes = vosk::testing::read_test_file(folder / "modes.txt");
        state = vosk::testing::read_test_file(folder / "state.txt");
    }
    const bool good = modes.rfind("1,ra=88e626c,s1=9994bc0,angles=0:0:0,stick=0:0,mode=0,yaw=4096:4096,", 0) == 0 &&
                      modes.find(",s5=9100000,followed=0:") != std::string::npos &&
                      modes.find("\n2,flip,s1=9994bc0,stick=0:0,aim=-1,") != std::string::npos &&
                      state == "1,9994bc0,1,0,0,4096,4096,400,300,100,0,0,0,0,400,300,45\n";
    if (!good) std::cerr << modes.substr(0, 300) << "\n" << state;
    return good ? 0 : 1;
}

TEST(CameraTraces, TheModesAndStateFilesGetTheirLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(camera_trace_mismatches()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
