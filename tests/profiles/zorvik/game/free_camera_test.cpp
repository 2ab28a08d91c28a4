// The free camera on a synthetic projection record: poses and views, the
// flight step, the view hook, the views trace and photo mode's frame step.
#include "profiles/zorvik/game/free_camera.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "feature_fixture.h"
#include "profiles/zorvik/game/wide_view.h"

namespace {

using namespace zorvik::game::testing;
namespace camera = zorvik::camera;

constexpr std::uint32_t record = 0x09A00000;

// The folder is declared first so that the data directory is set before the runtime is built, and
// it is destroyed last, after the guest memory is gone.
struct FreeGuest {
    SettingsFolder folder;
    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();

    FreeGuest() {
        folder.settings().free_camera = true;
        folder.settings().free_camera_speed = 400.0f;
        // Readers reach the record through this pointer, so a case can spoil a single field of the
        // record, as the field of view at +0xC, and leave the pointer good.
        memory.store32(camera::projection_pointer_address, record);
        store_float(memory, record + 0, 10.0f);
        store_float(memory, record + 4, 20000.0f);
        memory.store32(record + 8, camera::psp_aspect_bits);
        store_float(memory, record + 0xC, 0.8f);
        set_game_view(camera::view_of_pose(camera::FreePose{100.0f, 200.0f, -300.0f, 30.0f, -10.0f}));
        // Swallows what leaving may print; it ends with the constructor, so a case's own Capture
        // sees only its own lines.
        Capture quiet(std::cout);
        camera::free_camera_leave();  // a camera left flying by an earlier case of this process
    }
    void set_game_view(const camera::ViewMatrix& v) {
        for (std::uint32_t i = 0; i < 16; ++i) store_float(memory, record + camera::game_view_offset + i * 4, v[i]);
    }
    // With the default of 0 seconds a request switches modes or changes speed without moving the
    // camera.
    void update(const camera::FreeCameraRequest& r, float seconds = 0.0f) {
        camera::free_camera_update(runtime, r, seconds);
    }
    void toggle() { update(camera::FreeCameraRequest{.toggle = true, .fly = {}}); }
};

// Angles are compared as plain numbers, so 180 and -180 would count as different; the poses used
// here stay off that seam.
void expect_pose_near(const camera::FreePose& a, const camera::FreePose& b, float eps = 2e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.yaw, b.yaw, 1e-3f);
    EXPECT_NEAR(a.pitch, b.pitch, 1e-3f);
}

TEST(FreeCameraPose, PoseAndViewRoundTripAndOnlyRotationsArePoses) {
    for (const camera::FreePose p : {camera::FreePose{0, 0, 0, 0, 0}, camera::FreePose{12.5f, -40, 900, 179.5f, 89},
                                     camera::FreePose{-3000, 55, 1, -120, -89}, camera::FreePose{7, 8, 9, 45, 30}}) {
        SCOPED_TRACE(p.yaw);
        const auto back = camera::pose_of_view(camera::view_of_pose(p));
        ASSERT_TRUE(back);
        expect_pose_near(*back, p);
    }
    camera::ViewMatrix mirrored = camera::view_of_pose(camera::FreePose{0, 0, 0, 20, 10});
    // Negating the first entry of each row keeps every length and right angle and changes only the
    // handedness, so a check of lengths alone would let this matrix through.
    for (int row = 0; row < 3; ++row) mirrored[row * 4] = -mirrored[row * 4];
    EXPECT_FALSE(camera::pose_of_view(mirrored));
    camera::ViewMatrix scaled = camera::view_of_pose(camera::FreePose{});
    // No entry of a rotation can exceed 1.
    scaled[0] = 1.01f;
    EXPECT_FALSE(camera::pose_of_view(scaled));
}

TEST(FreeCameraPose, SameUploadedIgnoresTheLowEightBitsAndTheLastColumn) {
    const camera::ViewMatrix a = camera::view_of_pose(camera::FreePose{1, 2, 3, 40, 20});
    camera::ViewMatrix b = a;
    // Flips all eight ignored bits at once; 0x100 further down is the lowest bit that must count.
    b[5] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(b[5]) ^ 0xFFu);
    b[3] = 7.0f;
    b[15] = 2.0f;
    EXPECT_TRUE(camera::same_uploaded(a, b));
    b[5] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(a[5]) ^ 0x100u);
    EXPECT_FALSE(camera::same_uploaded(a, b));
    b = a;
    // Entry 14 is in the last row but not the last column, so a change of position has to be
    // noticed.
    b[14] += 1.0f;
    EXPECT_FALSE(camera::same_uploaded(a, b));
}

TEST(FreeCameraFly, TurnsWrapPitchStopsAndDiagonalsAreNotFaster) {
    // A negative turn raises the yaw: 179 + 2 = 181, which wraps to -179. The time step is 0, so
    // turns do not depend on it.
    camera::FreePose p = camera::fly(camera::FreePose{0, 0, 0, 179, 0}, camera::FlyInput{.yaw_turn = -2}, 0, 100);
    EXPECT_FLOAT_EQ(p.yaw, -179.0f);
    // 80 + 20 = 100 is held at 89.
    p = camera::fly(camera::FreePose{0, 0, 0, 0, 80}, camera::FlyInput{.pitch_turn = -20}, 0, 100);
    EXPECT_EQ(p.pitch, 89.0f);
    // The stick vector (1, 1) has length 1.41 and is cut to 1, so half a second at 100 units/s
    // covers 50 units and not 71.
    p = camera::fly(camera::FreePose{}, camera::FlyInput{.side = 1, .forward = 1}, 0.5f, 100);
    EXPECT_NEAR(std::hypot(p.x, p.z), 50.0f, 1e-3f);
    // Up is held to 1 and is independent of the level movement: both axes get the full 50 units.
    p = camera::fly(camera::FreePose{}, camera::FlyInput{.forward = 1, .up = 3}, 0.5f, 100);
    EXPECT_NEAR(p.z, 50.0f, 1e-3f);  // yaw 0 looks along +z
    EXPECT_NEAR(p.y, 50.0f, 1e-3f);
    // A negative time step must not fly the camera backwards.
    EXPECT_EQ(camera::fly(camera::FreePose{}, camera::FlyInput{.forward = 1}, -1.0f, 100).z, 0.0f);
}

TEST(FreeCameraUpdate, StartsAtTheGameCameraAndMovesOnlyItsDraws) {
    FreeGuest g;
    Capture out(std::cout);
    g.toggle();
    ASSERT_TRUE(camera::free_camera_active());
    EXPECT_EQ(out.text(), "[freecam] on at (100.0, 200.0, -300.0), yaw 30.0, pitch -10.0, 400.0 units/s\n");
    // 0.25 s at 400 units/s lifts the camera by 100, from y 200 to the 300 expected of the moved
    // draw.
    g.update(camera::FreeCameraRequest{.fly = camera::FlyInput{.up = 1}}, 0.25f);

    auto hook = camera::free_camera_view_hook(g.memory);
    ASSERT_TRUE(hook);
    zorvik::gpu::DrawCall game_draw;
    const auto game_view = *camera::game_view(g.memory);
    std::copy(game_view.begin(), game_view.end(), game_draw.view.begin());
    game_draw.view[0] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(game_draw.view[0]) ^ 0x3Fu);  // as the GE holds it
    zorvik::gpu::DrawCall hud_draw;
    // An identity view differs from the game's view, so the hook has to leave this draw where it
    // is.
    hud_draw.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    hook(game_draw);
    hook(hud_draw);
    camera::ViewMatrix drawn;
    std::copy(game_draw.view.begin(), game_draw.view.end(), drawn.begin());
    const auto moved = camera::pose_of_view(drawn);
    ASSERT_TRUE(moved);
    expect_pose_near(*moved, camera::FreePose{100, 300, -300, 30, -10}, 0.05f);
    EXPECT_EQ(hud_draw.view[12], 0.0f);
    // The status is read only after the frame has ended, with one draw moved and one left.
    camera::free_camera_frame_end(g.runtime);
    EXPECT_EQ(camera::free_camera_status().draws_moved, 1u);
    EXPECT_EQ(camera::free_camera_status().draws_left, 1u);

    out.clear();
    g.update(camera::FreeCameraRequest{.photo = true, .fly = {}});
    EXPECT_TRUE(camera::free_camera_status().photo_mode);
    // Photo is a toggle, so this second request ends photo mode. The reset in the same request is
    // reported first, as the expected text shows.
    g.update(camera::FreeCameraRequest{.photo = true, .reset = true, .fly = {}});
    EXPECT_FALSE(camera::free_camera_status().photo_mode);
    EXPECT_EQ(out.text(),
              "[freecam] photo mode: the game stands still\n"
              "[freecam] back to the game's camera at (100.0, 200.0, -300.0), yaw 30.0, pitch -10.0, 400.0 units/s\n"
              "[freecam] photo mode off\n");
}

TEST(FreeCameraUpdate, SpeedClampsAndIsStoredWhenLeaving) {
    FreeGuest g;
    g.folder.settings().free_camera_speed = 10.0f;
    Capture out(std::cout);
    g.toggle();
    g.update(camera::FreeCameraRequest{.speed_steps = -1, .fly = {}});
    EXPECT_EQ(camera::free_camera_status().speed, 10.0f);
    // Each step multiplies the speed by 1.25, so 40 steps from 10 would give about 75000; the
    // result is held at 20000.
    g.update(camera::FreeCameraRequest{.speed_steps = 40, .fly = {}});
    EXPECT_EQ(camera::free_camera_status().speed, 20000.0f);
    g.toggle();
    EXPECT_FALSE(camera::free_camera_active());
    EXPECT_EQ(g.folder.settings().free_camera_speed, 20000.0f);
    EXPECT_NE(out.text().find("[freecam] off: the game's camera again\n"), std::string::npos);
    // 16000 with two steps up is 25000: held at 20000.
    g.folder.settings().free_camera_speed = 16000.0f;
    // The setting is written before this toggle because a flight takes its speed from the settings
    // when it starts.
    g.toggle();
    g.update(camera::FreeCameraRequest{.speed_steps = 2, .fly = {}});
    EXPECT_EQ(camera::free_camera_status().speed, 20000.0f);
    // The setting switched off leaves the free camera.
    g.folder.settings().free_camera = false;
    // An empty request is enough, since the setting is looked at on every update and not just on a
    // toggle.
    g.update(camera::FreeCameraRequest{});
    EXPECT_FALSE(camera::free_camera_active());
}

TEST(FreeCameraUpdate, NoGameCameraMeansNoFreeCamera) {
    FreeGuest g;
    store_float(g.memory, record + 0xC, 5.0f);  // an implausible field of view
    Capture out(std::cout);
    g.toggle();
    EXPECT_FALSE(camera::free_camera_active());
    EXPECT_EQ(out.text(), "[freecam] no game camera to start from here\n");
    // Holds only while views are not traced in this process; the trace cases set their variable in
    // child processes.
    EXPECT_FALSE(camera::free_camera_view_hook(g.memory));  // neither flying nor tracing: no hook
}

// Outlives a single case, so the case that uses it clears it first.
std::vector<bool> flights;
void record_flight(bool flying) { flights.push_back(flying); }

// Of the calls below, only the first toggle, the second, the third and the first update with the
// setting off change whether the camera flies, which gives true, false, true, false.
TEST(FreeCameraUpdate, TheListenerHearsEachStartAndStopOnce) {
    FreeGuest g;
    flights.clear();
    camera::set_free_camera_flying_listener(record_flight);
    Capture out(std::cout);
    g.toggle();
    g.update(camera::FreeCameraRequest{.photo = true, .fly = {.forward = 1.0f}}, 0.1f);  // flying on: no news
    g.toggle();
    g.toggle();
    // The setting switched off lands the camera, and a failed start says nothing.
    g.folder.settings().free_camera = false;
    g.update(camera::FreeCameraRequest{});
    g.update(camera::FreeCameraRequest{});
    g.folder.settings().free_camera = true;
    store_float(g.memory, record + 0xC, 5.0f);
    g.toggle();
    // The camera is already down, so this must add no second false.
    camera::free_camera_leave();
    // The listener is shared by the whole process; taking it out keeps later cases from recording
    // flights here.
    camera::set_free_camera_flying_listener(nullptr);
    EXPECT_EQ(flights, (std::vector<bool>{true, false, true, false}));
}

// The trace switch is read once a run: each value runs in a process of its own.
int trace_lines_in_60_frames(const char* value) {
    // Has to come before the first use of the camera, or the value would be read too late to
    // count.
    setenv("ZORVIK_TRACE_VIEWS", value, 1);
    FreeGuest g;
    Capture out(std::cout);
    for (int frame = 0; frame < 60; ++frame) {
        auto hook = camera::free_camera_view_hook(g.memory);
        zorvik::gpu::DrawCall draw;
        // The hook is empty when there is neither a flight nor a trace, and calling an empty one
        // would fail.
        if (hook) hook(draw);
        camera::free_camera_frame_end(g.runtime);
    }
    int frames = 0;
    const std::string text = out.text();
    // The search goes on one character after each hit, so a header is counted once.
    for (std::size_t at = text.find("[views] frame "); at != std::string::npos; at = text.find("[views] frame ", at + 1)) {
        ++frames;
    }
    return frames;
}

TEST(FreeCameraTrace, TheIntervalComesFromTheVariable) {
    // This style starts the test program afresh for each child, so the switch is not inherited as
    // already read. The frame count comes back as the exit code, which has room for 60.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(trace_lines_in_60_frames("1")), ::testing::ExitedWithCode(60), "");
    // 0 traces every frame, just as 1 does; an interval of 30 gives 60 / 30 = 2 records.
    EXPECT_EXIT(std::exit(trace_lines_in_60_frames("0")), ::testing::ExitedWithCode(60), "");
    EXPECT_EXIT(std::exit(trace_lines_in_60_frames("30")), ::testing::ExitedWithCode(2), "");
}

// 0 when the trace of one frame with two draws of the game's view reads as
// it should; otherwise the trace goes to standard error.
int traced_record_mismatches() {
    setenv("ZORVIK_TRACE_VIEWS", "1", 1);
    FreeGuest g;
    std::string text;
    {
        Capture out(std::cout);
        auto hook = camera::free_camera_view_hook(g.memory);
        if (!hook) return 1;
        zorvik::gpu::DrawCall draw;
        const auto view = *camera::game_view(g.memory);
        std::copy(view.begin(), view.end(), draw.view.begin());
        // Six vertices in each of two draws make the verts=12 of the trace. Both draws carry the
        // same view, so they share one record.
        draw.vertices.resize(6);
        draw.target.fb_address = 0x04088000;
        hook(draw);
        hook(draw);
        camera::free_camera_frame_end(g.runtime);
        // The text is copied out while the Capture still exists, because its buffer goes away with
        // the block.
        text = out.text();
    }
    // rfind from position 0 asks whether the trace starts with this line. The camera object is the
    // record's address, and +0xf50 is the offset within it at which the view was found.
    const bool good =
        text.rfind("[views] frame 0: 1 views, camera object 0x9a00000\n", 0) == 0 &&
        text.find("[views]   draws=2 verts=12 zwrite=2 eye=(100.0000,200.0000,-300.0000) yaw=30.0000 pitch=-10.0000") !=
            std::string::npos &&
        text.find(" targets= 0x4400 in-camera +0xf50\n") != std::string::npos;
    if (!good) std::cerr << text;
    return good ? 0 : 1;
}

TEST(FreeCameraTrace, ARecordListsItsViewAndWhereTheCameraHoldsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(traced_record_mismatches()), ::testing::ExitedWithCode(0), "");
}

TEST(FrameStep, ThePressThenAfter400MillisecondsThenEvery100) {
    using std::chrono::milliseconds;
    // Time is passed in, so the case runs without sleeping and each limit can be tested to the
    // millisecond.
    const std::chrono::steady_clock::time_point t0{};
    camera::FrameStepRepeat r;
    EXPECT_TRUE(r.update(true, t0));
    EXPECT_FALSE(r.update(true, t0 + milliseconds(399)));
    EXPECT_TRUE(r.update(true, t0 + milliseconds(400)));
    EXPECT_FALSE(r.update(true, t0 + milliseconds(499)));
    EXPECT_TRUE(r.update(true, t0 + milliseconds(500)));
    // Late by 250 ms: one step, and the next 100 ms after this call.
    EXPECT_TRUE(r.update(true, t0 + milliseconds(850)));
    // After the late step at 850 the next is due at 950; the steps missed in between are not made
    // up.
    EXPECT_FALSE(r.update(true, t0 + milliseconds(949)));
    EXPECT_TRUE(r.update(true, t0 + milliseconds(950)));
    // Letting go resets the repeat, so the press at 970 counts at once instead of waiting for
    // 1050.
    EXPECT_FALSE(r.update(false, t0 + milliseconds(960)));
    EXPECT_TRUE(r.update(true, t0 + milliseconds(970)));
}

}  // namespace

namespace {

TEST(FreeCameraUpdate, AStartPoseFromTheEnvironmentAndItsMalformedForm) {
    FreeGuest g;
    Capture out(std::cout);
    // Takes the place of the game camera's pose; the pitch of 120 is held at 89.
    setenv("ZORVIK_FREE_CAMERA_POSE", "1,2,3,45,120", 1);
    g.toggle();
    EXPECT_EQ(out.text(), "[freecam] on at (1.0, 2.0, 3.0), yaw 45.0, pitch 89.0, 400.0 units/s\n");
    // Lands the camera so that the next toggle is a new start, which reads the variable again.
    g.toggle();
    out.clear();
    // A malformed pose is reported and the flight still starts, from the game's camera.
    setenv("ZORVIK_FREE_CAMERA_POSE", "1,2,three", 1);
    g.toggle();
    EXPECT_EQ(out.text(),
              "[freecam] ZORVIK_FREE_CAMERA_POSE wants x,y,z,yaw,pitch\n"
              "[freecam] on at (100.0, 200.0, -300.0), yaw 30.0, pitch -10.0, 400.0 units/s\n");
    // Later cases in this process expect to start at the game's camera.
    unsetenv("ZORVIK_FREE_CAMERA_POSE");
}

}  // namespace
