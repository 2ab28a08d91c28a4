// Memory probes: float pokes, the value searches' place choice and the
// camera search's write watch.
#include "profiles/zorvik/game/camera_search.h"
#include "profiles/zorvik/game/memory_probes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/profiles/zorvik/game/stdout_capture.h"

namespace zorvik::probe {
namespace {

using game::testing::StderrCapture;
using game::testing::StdoutCapture;

// Holds an environment variable for one scope. The destructor unsets it instead of restoring an
// earlier value, and the name is kept as a bare pointer, so pass a string literal.
struct Env {
    Env(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~Env() { ::unsetenv(name); }
    const char* name;
};

// The word's bits are reinterpreted, not converted, so 0x3FC00000 reads as 1.5.
float load_float(kestle::Runtime& runtime, std::uint32_t address) {
    return std::bit_cast<float>(runtime.memory().load32(address));
}

TEST(FloatPokes, AnEqualsSignEndsTheList) {
    // The third entry has '=' where ':' belongs. Parsing stops there, so the well-formed fourth
    // entry is lost too and two pokes remain.
    const std::vector<FloatPoke> pokes = parse_float_pokes("0x08A00000:1.5,0x08A00010:-2,0x08A00020=3,0x08A00030:4");
    ASSERT_EQ(pokes.size(), 2u);
    EXPECT_EQ(pokes[0].address, 0x08A00000u);
    EXPECT_EQ(pokes[0].value, 1.5f);
    EXPECT_EQ(pokes[1].address, 0x08A00010u);
    EXPECT_EQ(pokes[1].value, -2.0f);
    EXPECT_TRUE(parse_float_pokes("8A00000:").empty());
    // Without a 0x prefix this address is read as decimal: 150994944 is 0x09000000.
    EXPECT_EQ(parse_float_pokes("150994944:2.5")[0].address, 150994944u);
}

TEST(FloatPokes, WritesEveryFrameAndRefusesAddressesOutsideMemoryOnce) {
    const Env pokes("ZORVIK_POKE_FLOAT", "0x08A00000:1.5,0x20000000:7,0x08A00010:-2,0x08A00020=3");
    kestle::Runtime runtime(32u << 20);
    // The capture has to exist before Probes, whose constructor already prints the list of pokes.
    StdoutCapture out;
    Probes probes;
    EXPECT_EQ(out.take(),
              "[poke] 0x8a00000 <- 1.5 every frame\n[poke] 0x20000000 <- 7 every frame\n"
              "[poke] 0x8a00010 <- -2 every frame\n");
    for (int frame = 0; frame < 3; ++frame) {
        // Clearing the word each frame proves that the poke is written again; a single write in
        // the first frame would leave 0 in the second.
        runtime.memory().store32(0x08A00000, 0);
        probes.float_pokes(runtime);
        EXPECT_EQ(load_float(runtime, 0x08A00000), 1.5f);
        EXPECT_EQ(load_float(runtime, 0x08A00010), -2.0f);
        EXPECT_EQ(runtime.memory().load32(0x08A00020), 0u);
    }
    // Three frames have met the bad address, yet the refusal is printed once, and the valid poke
    // listed after it was still written.
    EXPECT_EQ(out.take(), "[poke] 0x20000000 is outside guest memory; not written\n");
}

TEST(ChosenPlaces, PokeWhichPicksOneAllOrNone) {
    const std::vector<std::uint32_t> two{0x08A00000, 0x08A00004};
    StderrCapture err;
    // Unset: nothing, and the hint once.
    EXPECT_TRUE(chosen_places(two, "the unset case").empty());
    // The second call returns nothing again but adds no second hint to the text checked below.
    EXPECT_TRUE(chosen_places(two, "the unset case").empty());
    EXPECT_EQ(err.take(),
              "[poke] the unset case matches 2 places; set ZORVIK_POKE_WHICH to an index (0-based) to write one of "
              "them, or to 'all' to write every one, which will also write whatever else holds that value\n");
    // A single place needs no choice.
    EXPECT_EQ(chosen_places({0x08A00000}, "the unset case"), std::vector<std::uint32_t>{0x08A00000});
    {
        const Env which("ZORVIK_POKE_WHICH", "1");
        EXPECT_EQ(chosen_places(two, "the index case"), std::vector<std::uint32_t>{0x08A00004});
    }
    {
        // With two places the valid indexes are 0 and 1, so 2 is the first one out of range. It
        // yields no place instead of being clamped to the last.
        const Env which("ZORVIK_POKE_WHICH", "2");
        EXPECT_TRUE(chosen_places(two, "the range case").empty());
        EXPECT_TRUE(chosen_places(two, "the range case").empty());
        EXPECT_EQ(err.take(), "[poke] ZORVIK_POKE_WHICH=2 is past the 2 places that match the range case\n");
    }
    {
        const Env which("ZORVIK_POKE_WHICH", "all");
        EXPECT_EQ(chosen_places(two, "the all case"), two);
        EXPECT_NE(err.take().find("[poke] writing all 2 places that match the all case"), std::string::npos);
    }
}

TEST(ValueSearch, TwoPlacesAreWrittenOnlyWhenChosen) {
    const Env find("ZORVIK_FIND_INT32", "0x12345");
    const Env poke("ZORVIK_POKE_INT32", "77");
    const Env which("ZORVIK_POKE_WHICH", "1");
    kestle::Runtime runtime(32u << 20);
    // 0x12345 is 74565, the decimal form that the scan line prints. Both words must be in memory
    // before the search runs.
    runtime.memory().store32(0x08B00000, 0x12345);
    runtime.memory().store32(0x08B00100, 0x12345);
    StdoutCapture out;
    Probes probes;
    probes.find_and_poke_int32(runtime);
    EXPECT_EQ(out.take(), "[find-int32] scan 0: 74565 at 2 places 0x8b00000 0x8b00100\n");
    // The match that was not chosen keeps its value although the search found and listed it.
    EXPECT_EQ(runtime.memory().load32(0x08B00000), 0x12345u);
    EXPECT_EQ(runtime.memory().load32(0x08B00100), 77u);
}

// The second argument of find_step_field is the frame's turn. A turn of 0.5 neither takes the
// snapshot nor compares with it, while 2 and -3 count as turning, so the sign does not matter.
TEST(StepSearch, KeepsTheFieldsThatMoveByTheStep) {
    const Env step("ZORVIK_FIND_STEP", "0x10");
    kestle::Runtime runtime(32u << 20);
    kestle::GuestMemory& m = runtime.memory();
    StdoutCapture out;
    Probes probes;
    probes.find_step_field(runtime, 0.5f);  // not turning: no snapshot
    probes.find_step_field(runtime, 2.0f);  // the snapshot
    m.store16(0x08A00000, 16);
    // The cast stores 0xFFF0. That is 16 down from the snapshot's 0, so a step matches in both
    // directions, while 17 in the next field does not.
    m.store16(0x08A00010, static_cast<std::uint16_t>(-16));
    m.store16(0x08A00020, 17);
    probes.find_step_field(runtime, 0.5f);  // a snapshot waits for a turning frame
    EXPECT_EQ(out.take(), "");
    probes.find_step_field(runtime, -3.0f);
    EXPECT_EQ(out.take(), "[find-step] 2 fields moved by exactly 16 0x8a00000 0x8a00010\n");
    // Unchanged or a step again: kept, turning or not; anything else: dropped.
    m.store16(0x08A00000, 32);
    // 0x08A00000 went from 16 to 32, another step, and 0x08A00010 did not move. Both stay, and a
    // frame that drops nothing prints nothing.
    probes.find_step_field(runtime, 0.0f);
    EXPECT_EQ(out.take(), "");
    m.store16(0x08A00010, 0);
    m.store16(0x08A00010, 5);
    // The search sees only what memory holds at a frame: -16 has become 5, a move of 21, so the
    // field is dropped. The 2 turning frames in the message are the turns of 2 and -3.
    probes.find_step_field(runtime, 0.0f);
    EXPECT_EQ(out.take(), "[find-step] 1 left after 2 turning frames 0x8a00000\n");
}

// A RAM of a few words, some of which follow the camera's turn.
struct TurningRam {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4096);
    void set_float(std::uint32_t offset, float value) { std::memcpy(bytes.data() + offset, &value, 4); }
    float get_float(std::uint32_t offset) const {
        float f;
        std::memcpy(&f, bytes.data() + offset, 4);
        return f;
    }
};

TEST(CameraTracker, SixOrFewerCandidatesSetAWriteWatch) {
    // Each follower is a small whole number that turns by 5 (i + 1) units a
    // degree from 0; it is seen both as an int16 and as the int32 holding it.
    struct Case {
        int followers;
        int stop_after;  // frames after which the last follower stands still; 0: never
        bool watched;
    };
    // A live follower counts twice, so 1, 3 and 4 followers give 2, 6 and 8 candidates, and only 8
    // is over the limit. In the last case the fourth follower stops after frame 3 and drops out,
    // which leaves 6 and lets the watch be set.
    const Case cases[] = {{1, 0, true}, {3, 0, true}, {4, 0, false}, {4, 3, true}};
    for (const Case& c : cases) {
        TurningRam ram;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> watched;
        const WriteWatch watch = [&](std::uint32_t address, std::uint32_t bytes) { watched.emplace_back(address, bytes); };
        FindCameraTracker tracker("yaw");
        StdoutCapture out;
        for (int frame = 0; frame < 10; ++frame) {
            if (frame > 0) {
                for (int i = 0; i < c.followers; ++i) {
                    if (c.stop_after != 0 && frame > c.stop_after && i == c.followers - 1) continue;
                    std::int16_t v;
                    std::memcpy(&v, ram.bytes.data() + 64 + 16 * i, 2);
                    // A turn of 2 degrees at 5 (i + 1) units a degree is 10 (i + 1) a frame. After
                    // nine moves the fastest follower stands at 360, so the upper half of its word
                    // stays 0 and the int32 reads the same number as the int16.
                    v = static_cast<std::int16_t>(v + 10 * (i + 1));
                    std::memcpy(ram.bytes.data() + 64 + 16 * i, &v, 2);
                }
            }
            tracker.update(ram.bytes.data(), 4096, 2.0f, 0x08000000, watch);
        }
        const std::string text = out.take();
        ASSERT_TRUE(tracker.started()) << text;
        EXPECT_EQ(tracker.candidates().size(), 2u * (c.followers - (c.stop_after ? 1 : 0))) << text;
        if (c.watched) {
            // The watch is set once in ten updates, on the first follower: offset 64 is 0x40 above
            // the base, and four bytes cover the int32.
            ASSERT_EQ(watched.size(), 1u) << text;
            EXPECT_EQ(watched[0], std::make_pair(0x08000040u, 4u));
            EXPECT_NE(text.find("[find-camera] yaw: watching guest writes to 0x8000040 (int32 angle)\n"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_TRUE(watched.empty()) << text;
        }
    }
}

TEST(CameraTracker, SmallTurnsStartNoAttempt) {
    TurningRam ram;
    FindCameraTracker tracker("yaw");
    StdoutCapture out;
    for (int frame = 0; frame < 5; ++frame) {
        // The word follows the turn exactly, 1.0 for each 0.5 degree, so only the size of the turn
        // keeps the tracker from starting.
        ram.set_float(64, ram.get_float(64) + 1.0f);
        tracker.update(ram.bytes.data(), 4096, 0.5f, 0x08000000, [](std::uint32_t, std::uint32_t) {});
    }
    EXPECT_FALSE(tracker.started());
    EXPECT_EQ(out.take(), "");
}

TEST(CameraSearch, SmallTurnsFeedTheBasisSearch) {
    TurningRam ram;
    std::array<float, 16> view{};
    view[0] = 0.8f;
    view[5] = -0.6f;
    ram.set_float(128, 0.8f);
    ram.set_float(256, -0.6f);
    std::vector<std::uint32_t> watched;
    CameraSearch search([&](std::uint32_t address, std::uint32_t) { watched.push_back(address); });
    StdoutCapture out;
    search.frame(ram.bytes.data(), 4096, 0x08000000, 0.5f, 0.0f, view);
    EXPECT_FALSE(search.yaw().started());
    // The zero entries of the view must not count, or the zero words that fill the rest of the RAM
    // would be added to these two.
    EXPECT_EQ(search.basis_entries(), 2u);
    // Both words match, but only the first, at offset 128 (0x80), is watched.
    EXPECT_EQ(watched, std::vector<std::uint32_t>{0x08000080});
    const std::string text = out.take();
    EXPECT_NE(text.find("[find-camera] basis: 2 words hold one of the camera's own numbers\n"), std::string::npos);
    EXPECT_NE(text.find("[find-camera] basis: watching guest writes to 0x8000080\n"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::probe
