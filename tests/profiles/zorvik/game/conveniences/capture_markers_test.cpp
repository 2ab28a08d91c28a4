// Capture markers: the capture test and the replaced marker function.
#include "profiles/zorvik/game/conveniences/capture_markers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "tests/profiles/zorvik/game/conveniences/hook_fixture.h"
#include "tests/runtime/runtime_internals.h"

namespace {

using namespace zorvik::game;
using zorvik::game::hook_testing::call_at;
using zorvik::game::hook_testing::live_settings;
using zorvik::game::hook_testing::unit_calls;

// Tests the capture decision on hand-made states first, then through the hook on guest memory. The
// state built here is capturable at up to half health, so a case can change one field and show its
// effect. Quest lays out comparable data in a runtime: capture_marker_frame installs the hook,
// marker imitates the game's draw call, and the next capture_marker_frame makes the recorded
// marker visible in capture_markers. A call that the hook leaves to the game reaches the fake unit
// and raises unit_calls.
CaptureState weak(std::int16_t health, std::uint8_t monster_class = 0) {
    CaptureState c;
    c.kind = 12;
    c.health = health;
    c.maximum_health = 1000;
    c.monster_class = monster_class;
    c.capture_fraction = 0.4f;  // with the 0.1 added: half of the maximum
    c.marked = true;
    return c;
}

TEST(CaptureReady, TheThresholdCounts) {
    struct Case {
        CaptureState state;
        bool ready;
    };
    // Takes the state by value, so each change stays within its own row.
    auto with = [](CaptureState c, auto change) {
        change(c);
        return c;
    };
    // The base threshold is (0.4 + 0.1) * 1000 = 500, and exactly 500 is ready. Class 24 halves it
    // to 250, and classes 16 and 23 bring it to 300. The rows with a health of 100 are far below
    // that, so the changed field alone decides them.
    const Case cases[] = {
        {weak(500), true},
        {weak(501), false},
        {weak(250, 24), true},  // above class 23: half the fraction
        {weak(251, 24), false},
        {weak(300, 16), true},  // class 16 to 23: 0.6 of it
        {weak(301, 23), false},
        {with(weak(100), [](CaptureState& c) { c.marked = false; }), false},
        {with(weak(100), [](CaptureState& c) { c.marked = false, c.monster_map = true; }), true},
        {weak(0), false},
        {with(weak(100), [](CaptureState& c) { c.maximum_health = 0; }), false},
        {with(weak(100), [](CaptureState& c) { c.health = 1001; }), false},
        {with(weak(100), [](CaptureState& c) { c.capture_fraction = 0.81f; }), false},
        {with(weak(100), [](CaptureState& c) { c.capture_fraction = 0; }), false},
        {with(weak(100), [](CaptureState& c) { c.capture_fraction = NAN; }), false},
        {with(weak(100), [](CaptureState& c) { c.kind = 60; }), false},
        {with(weak(100), [](CaptureState& c) { c.kind = 88; }), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(capture_ready(cases[i].state), cases[i].ready) << i;
}

// A quest with one monster that is ready for capture, built in guest memory. The settings and
// markers live outside the object, so the constructor sets them and the destructor turns the
// setting off and clears the markers for the next case.
struct Quest {
    static constexpr std::uint32_t monster = 0x09500000;
    kestle::Runtime runtime{32u << 20};
    // Bound to the runtime above, which therefore has to be declared first.
    kestle::GuestMemory& memory = runtime.memory();
    kestle::AllegrexContext ctx;

    Quest() {
        reset_capture_markers();
        live_settings().capture_skull = true;
        live_settings().monster_map = false;
        memory.store32(0x09A5A580, 0x336F574D);
        // The block stores its own address 8 bytes in.
        memory.store32(0x09A5A588, 0x09A5A580);
        const char name[] = "game_task.ovl";
        // sizeof counts the closing zero too, so 14 bytes are written and the name ends properly
        // in guest memory.
        for (std::uint32_t i = 0; i < sizeof name; ++i) memory.store8(0x09A5A5A0 + i, name[i]);
        // The first word of the marker function. The last test overwrites it with 0, and the hook
        // then stays out.
        memory.store32(0x088446F4, 0x27BDFF70);
        memory.store32(0x088446F8, 0xAFBF001C);
        memory.store32(0x09AD3620, 0x27BDFFE0);
        memory.store32(0x09AD3630, 0x908501E8);
        runtime.register_function(0x088446F4, zorvik::game::hook_testing::fake_unit, "recomp_unit_0016");
        monster_of_kind(12, 400);
    }
    ~Quest() {
        live_settings().capture_skull = false;
        reset_capture_markers();
    }
    // Writes the fraction into the row of the given kind, 464 bytes per row: kind 12 lies 5568
    // bytes into the table, at 0x09BB52E8. Kind 60 gets a valid fraction as well, so a refusal
    // there is due to the kind itself. The maximum of 1000 puts the usual threshold at 500.
    void monster_of_kind(std::uint8_t kind, std::int16_t health) {
        memory.store8(monster + 0x1E8, kind);
        memory.store16(monster + 0x2E4, static_cast<std::uint16_t>(health));
        memory.store16(monster + 0x41E, 1000);
        memory.store8(monster + 0x3D0, 1);
        memory.store32(0x09BB3D28 + 464u * kind, std::bit_cast<std::uint32_t>(0.4f));
    }
    // The game draws the monster's marker at (x, y, depth).
    void marker(float x, float y = 100, float depth = 4) {
        // The monster is the second argument, a1, and the position travels in f12 to f14 as raw
        // float bits.
        ctx.gpr[5] = monster;
        ctx.set_fpr_bits(12, std::bit_cast<std::uint32_t>(x));
        ctx.set_fpr_bits(13, std::bit_cast<std::uint32_t>(y));
        ctx.set_fpr_bits(14, std::bit_cast<std::uint32_t>(depth));
        call_at(runtime, ctx, 0x088446F4, 0x08850000);
    }
};

TEST(CaptureMarkers, TheHookIsInstalledOnceAndMarkersShowAFrameLater) {
    Quest q;
    ::testing::internal::CaptureStdout();
    capture_marker_frame(q.runtime);
    // The second frame finds the hook in place and must not print the line again.
    capture_marker_frame(q.runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[qol] capture map marker hook installed\n");
    EXPECT_EQ(kestle::RuntimeInspector(q.runtime).entry_name(0x088446F4), "zorvik_capture_map_marker");
    unit_calls() = 0;
    q.marker(240.5f, 136, 2);
    EXPECT_EQ(unit_calls(), 0);  // the game's marker is not drawn
    EXPECT_EQ(q.ctx.pc, 0x08850000u);
    // The draw call only records the marker; it becomes visible with the next frame call.
    EXPECT_TRUE(capture_markers().empty());
    capture_marker_frame(q.runtime);
    ASSERT_EQ(capture_markers().size(), 1u);
    EXPECT_EQ(capture_markers()[0].x, 240.5f);
    // No draw call came since the last frame, so the old marker must go and not linger on the map.
    capture_marker_frame(q.runtime);
    EXPECT_TRUE(capture_markers().empty());
}

TEST(CaptureMarkers, TheScreensEdgesAreOnTheMap) {
    struct Case {
        float x, y, depth;
    };
    // Both ends of 0 to 480 and 0 to 272 belong to the map, and so does depth 16. Depth has no
    // such lower end: 0.01 is accepted here, while 0 is refused in the next test.
    for (const Case& c : {Case{0, 0, 16}, Case{480, 272, 0.01f}, Case{0, 272, 4}, Case{480, 0, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " at depth " << c.depth);
        Quest q;
        ::testing::internal::CaptureStdout();
        capture_marker_frame(q.runtime);
        ::testing::internal::GetCapturedStdout();
        unit_calls() = 0;
        q.marker(c.x, c.y, c.depth);
        EXPECT_EQ(unit_calls(), 0);
        capture_marker_frame(q.runtime);
        ASSERT_EQ(capture_markers().size(), 1u);
        EXPECT_EQ(capture_markers()[0].y, c.y);
    }
}

TEST(CaptureMarkers, OtherCallsDrawTheGamesMarker) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        float x, y, depth;
        bool setting;
    };
    // Each row departs in one value from a call that the hook would take over, the positions by
    // only half a unit past the edge.
    for (const Case& c : {Case{"kind 60", 60, 100, 100, 4, true}, Case{"x = 480.5", 12, 480.5f, 100, 4, true},
                          Case{"y = 272.5", 12, 100, 272.5f, 4, true}, Case{"depth 16.5", 12, 100, 100, 16.5f, true},
                          Case{"depth 0", 12, 100, 100, 0, true}, Case{"y NaN", 12, 100, NAN, 4, true},
                          Case{"setting off", 12, 100, 100, 4, false}}) {
        SCOPED_TRACE(c.what);
        Quest q;
        ::testing::internal::CaptureStdout();
        capture_marker_frame(q.runtime);
        ::testing::internal::GetCapturedStdout();
        // 100 of 1000 is well below the threshold, so health cannot be what refuses the marker.
        q.monster_of_kind(c.kind, 100);
        // Switched after the hook was installed: the hook stays in place and has to pass the call
        // on.
        live_settings().capture_skull = c.setting;
        unit_calls() = 0;
        q.marker(c.x, c.y, c.depth);
        EXPECT_EQ(unit_calls(), 1);
        capture_marker_frame(q.runtime);
        EXPECT_TRUE(capture_markers().empty());
    }
    // Outside the quest nothing is installed or marked until the site matches.
    Quest q;
    q.memory.store32(0x088446F4, 0);
    ::testing::internal::CaptureStdout();
    capture_marker_frame(q.runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The entry still carries the name it was registered with, so the function was not replaced.
    EXPECT_EQ(kestle::RuntimeInspector(q.runtime).entry_name(0x088446F4), "recomp_unit_0016");
}

}  // namespace
