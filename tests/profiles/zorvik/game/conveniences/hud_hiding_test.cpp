// HUD hiding over a synthetic guest image: the code check, the lazy install,
// the stack walk that marks HUD packets, and the trace switch.
#include "profiles/zorvik/game/conveniences/hud_hiding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/hud_filter.h"
#include "tests/profiles/zorvik/game/conveniences/hook_fixture.h"
#include "tests/runtime/runtime_internals.h"

namespace {

namespace hud = zorvik::gpu::hud;
using zorvik::game::hook_testing::call_at;
using zorvik::game::hook_testing::fake_unit;
using zorvik::game::hook_testing::unit_calls;

constexpr std::array<std::uint32_t, 15> sites{0x08876874, 0x088EA9B0, 0x088EB07C, 0x088EBF0C, 0x088EC060,
                                              0x088EC0F8, 0x088EC1F0, 0x088EC2EC, 0x088EC3E0, 0x088EC63C,
                                              0x088ECB74, 0x088ECC38, 0x088ECCE4, 0x088ECD9C, 0x088ECE58};

constexpr std::array<std::array<std::uint32_t, 2>, 21> words{{
    {0x08876874, 0x00073880}, {0x088768B8, 0xACE20144}, {0x08945D78, 0x27BDFFE0}, {0x08945D9C, 0xAFBF0010},
    {0x088ED984, 0x27BDFFC0}, {0x088ED9AC, 0xAFBF0034}, {0x088ED9C4, 0xAFB3001C}, {0x088EDB10, 0x0E21DA1D},
    {0x088EE2AC, 0x0E23B661}, {0x088E8818, 0x8E440C28}, {0x088EE2C4, 0x0E23AA6C}, {0x088EE370, 0x344263F0},
    {0x088EE32C, 0x92B1013B}, {0x088ED434, 0x0E24025C}, {0x0890097C, 0x27BDFFD0}, {0x08900988, 0xAFBF0028},
    {0x089009A0, 0xAFB00020}, {0x08900A1C, 0x0E240196}, {0x08900658, 0x27BDFFD0}, {0x08900674, 0xAFBF0024},
    {0x0890077C, 0x0E21DA1D},
}};

// A plain guest function that keeps no return address: the walk stops there.
constexpr std::uint32_t plain_function = 0x08880000;

struct Game {
    kestle::Runtime runtime{32u << 20};
    kestle::AllegrexContext ctx;

    explicit Game(const char* hide = nullptr, const char* trace = nullptr) {
        (void)zorvik::game::hook_testing::live_settings();
        set_or_unset("ZORVIK_HIDE_HUD", hide);
        set_or_unset("ZORVIK_TRACE_HUD", trace);
        hud::reset_state();
        for (const auto& [address, word] : words) runtime.memory().store32(address, word);
        runtime.memory().store32(plain_function, 0x27BDFFF0);
        for (std::uint32_t site : sites) runtime.register_function(site, fake_unit, "recomp_unit_0058");
        ctx.gpr[29] = 0x09F00000;
    }
    ~Game() {
        unsetenv("ZORVIK_HIDE_HUD");
        unsetenv("ZORVIK_TRACE_HUD");
        hud::reset_state();
        zorvik::gpu::hud::set_hides_test(nullptr);
    }
    static void set_or_unset(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    int hud_registrations() {
        kestle::RuntimeInspector inspect(runtime);
        int n = 0;
        for (std::uint32_t site : sites) n += inspect.entry_name(site) == std::optional<std::string>("zorvik_hud");
        return n;
    }
    // The game appends a packet of `count` words at `packet`, called from `ra`.
    void packet(std::uint32_t packet, std::uint32_t count, std::uint32_t ra) {
        ctx.gpr[4] = 0x09200000;
        ctx.gpr[5] = packet;
        ctx.gpr[6] = count;
        ctx.gpr[7] = 3;
        call_at(runtime, ctx, sites[0], ra);
    }
};

TEST(HudHiding, AGameOfAnotherBuildIsLeftUnwrapped) {
    Game game("1");
    game.runtime.memory().store32(0x08876874, 0x00073881);
    testing::internal::CaptureStdout();
    hud::frame(game.runtime, 1);
    hud::frame(game.runtime, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[hud] game code differs at 0x8876874: 0x73881, expected 0x73880; hiding the HUD is unavailable\n");
    EXPECT_FALSE(hud::available());
    EXPECT_FALSE(hud::active());
    EXPECT_EQ(game.hud_registrations(), 0);
}

TEST(HudHiding, TheEnvironmentHidesAtStartOnlyWithALeadingOne) {
    struct Case {
        const char* value;
        bool hidden;
    };
    for (const Case& c : {Case{"1", true}, Case{"1yes", true}, Case{"0", false}, Case{"yes", false},
                          Case{"", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        Game game(c.value);
        testing::internal::CaptureStdout();
        hud::frame(game.runtime, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(hud::hidden(), c.hidden);
        EXPECT_EQ(game.hud_registrations(), c.hidden ? 15 : 0);
        EXPECT_EQ(out, c.hidden ? "[hud] watching the game's 2D draws\n" : "");
    }
}

TEST(HudHiding, AMissingUnitLeavesTheFeatureUnavailable) {
    Game game("1");
    game.runtime.unregister_functions(sites[14], sites[14] + 4);
    testing::internal::CaptureStdout();
    hud::frame(game.runtime, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[hud] the game's 2D functions are not in the generated code; hiding the HUD is unavailable\n");
    EXPECT_FALSE(hud::available());
    EXPECT_EQ(game.hud_registrations(), 0);
}

// The hide-HUD key says what it did: hidden, or unavailable when the
// game's code was not found (at the check, or when the wrappers are put in).
TEST(HudHiding, TheKeySaysWhenHidingIsUnavailable) {
    struct Case {
        const char* why;
        bool other_build;
        bool missing_unit;
        std::string note;
        std::string out;
    };
    const std::string unavailable = "Hiding the HUD is unavailable";
    const std::vector<Case> cases = {
        {"found", false, false, "HUD hidden", "[hud] hidden\n[hud] watching the game's 2D draws\n"},
        {"another build", true, false, unavailable,
         "[hud] game code differs at 0x8876874: 0x73881, expected 0x73880; hiding the HUD is unavailable\n"
         "[hud] hiding the HUD is unavailable\n"},
        {"a missing unit", false, true, unavailable,
         "[hud] hidden\n[hud] the game's 2D functions are not in the generated code; hiding the HUD is "
         "unavailable\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Game game;
        if (c.other_build) game.runtime.memory().store32(0x08876874, 0x00073881);
        if (c.missing_unit) game.runtime.unregister_functions(sites[14], sites[14] + 4);
        testing::internal::CaptureStdout();
        hud::frame(game.runtime, 1);
        hud::toggle();  // the key, after the frame's own step
        hud::frame(game.runtime, 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(hud::note_text(), c.note);
        EXPECT_GT(hud::note_seconds_left(), 1.0);
        const bool found = c.note != unavailable;
        EXPECT_EQ(hud::hidden(), found);
        if (found) continue;
        // A second press asks again; it never claims to show a HUD it never hid.
        testing::internal::CaptureStdout();
        hud::toggle();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[hud] hiding the HUD is unavailable\n");
        EXPECT_EQ(hud::note_text(), unavailable);
        EXPECT_FALSE(hud::hidden());
    }
}

TEST(HudHiding, APacketFromTheHudFunctionIsHiddenUntilAnotherCallerReusesIt) {
    Game game("1");
    testing::internal::CaptureStdout();
    hud::frame(game.runtime, 1);
    testing::internal::GetCapturedStdout();
    unit_calls() = 0;
    // Called from inside the HUD function, whose frame saves ra at +16.
    game.packet(0x09100000, 16, 0x08945DC0);
    EXPECT_EQ(unit_calls(), 1);  // the game's own code still runs
    EXPECT_TRUE(hud::hides(0x09100000, 0));
    EXPECT_TRUE(hud::hides(0x0910003C, 0));
    EXPECT_FALSE(hud::hides(0x09100040, 0));  // the range is half-open
    EXPECT_FALSE(hud::hides(0x090FFFFC, 0));
    EXPECT_TRUE(hud::hides(0x08000000, 0x09100020));  // by the call's return address
    EXPECT_FALSE(hud::hides(0, 0));

    // Shown: nothing is dropped, but the ranges are kept for the next hide.
    hud::set_hidden(false);
    EXPECT_FALSE(hud::hides(0x09100000, 0));
    hud::set_hidden(true);
    EXPECT_TRUE(hud::hides(0x09100000, 0));

    // The same words appended again by a caller that is not the HUD.
    game.packet(0x09100008, 2, plain_function + 0x40);
    EXPECT_FALSE(hud::hides(0x09100000, 0));
    EXPECT_FALSE(hud::hides(0x09100020, 0));
}

TEST(HudHiding, TheStackWalkSurvivesGarbageReturnAddresses) {
    Game game("1");
    testing::internal::CaptureStdout();
    hud::frame(game.runtime, 1);
    testing::internal::GetCapturedStdout();
    kestle::GuestMemory& memory = game.runtime.memory();
    // A function that saves ra at +20 of a 32-byte frame; its caller's
    // return address on the stack lies far beyond the 32 MiB of RAM, then one
    // just below the end of RAM with nothing readable before it to scan.
    constexpr std::uint32_t f = 0x08890000;
    memory.store32(f, 0x27BDFFE0);
    memory.store32(f + 4, 0xAFBF0014);
    for (std::uint32_t garbage : {0x0BF00000u, 0x0A000004u, 0x00000004u, 0x09FFFFFCu}) {
        SCOPED_TRACE(garbage);
        memory.store32(0x09F00000 + 20, garbage);
        EXPECT_NO_THROW(game.packet(0x09300000, 4, f + 0x20));
        EXPECT_FALSE(hud::hides(0x09300000, 0));
    }
    // A return address beyond RAM at the first frame too.
    EXPECT_NO_THROW(game.packet(0x09300000, 4, 0x0A100000));
    EXPECT_FALSE(hud::hides(0x09300000, 0));
}

TEST(HudHiding, AQueuedTextOfTheHudMarksThePacketThatDrawsIt) {
    Game game("1");
    ::testing::internal::CaptureStdout();
    hud::frame(game.runtime, 1);
    ::testing::internal::GetCapturedStdout();
    kestle::GuestMemory& memory = game.runtime.memory();
    constexpr std::uint32_t queue = 0x09E00000;
    constexpr std::uint32_t entries = 0x09D00000;
    memory.store32(0x09FF0C28, queue);
    memory.store32(queue + 324, entries);  // slot 0's text entries
    // The HUD function queues a text; the entry shows up by the next call.
    game.ctx.gpr[29] = 0x09F00000;
    call_at(game.runtime, game.ctx, sites[2], 0x08945DC0);
    memory.store8(queue + 308, 1);
    // The text is drawn later by the queue's own drawing function, whose
    // frame holds the record.
    game.ctx.gpr[29] = 0x09F10000;
    memory.store32(0x09F10000 + 52, 0x088EE2B4);
    memory.store32(0x09F10000 + 28, entries);
    game.packet(0x09400000, 8, 0x088EDB18);
    EXPECT_TRUE(hud::hides(0x09400010, 0));
    // The same drawing function with a text the HUD did not queue.
    memory.store32(0x09F10000 + 28, entries + 12);
    game.packet(0x09400100, 8, 0x088EDB18);
    EXPECT_FALSE(hud::hides(0x09400110, 0));
    // The slot emptied: its entries are forgotten.
    memory.store8(queue + 308, 0);
    memory.store32(0x09F10000 + 28, entries);
    game.packet(0x09400200, 8, 0x088EDB18);
    EXPECT_FALSE(hud::hides(0x09400210, 0));
}

TEST(HudHiding, ItemsOfAHudTextMarkThePacketsThatDrawThem) {
    Game game("1");
    ::testing::internal::CaptureStdout();
    hud::frame(game.runtime, 1);
    ::testing::internal::GetCapturedStdout();
    kestle::GuestMemory& memory = game.runtime.memory();
    constexpr std::uint32_t queue = 0x09E00000;
    constexpr std::uint32_t entries = 0x09D00000;
    constexpr std::uint32_t items = queue + 0x263F8;  // slot 0's item area
    memory.store32(0x09FF0C28, queue);
    memory.store32(queue + 324, entries);
    game.ctx.gpr[29] = 0x09F00000;
    call_at(game.runtime, game.ctx, sites[2], 0x08945DC0);  // the HUD queues a text
    memory.store8(queue + 308, 1);
    // Another text call sees the entry and counts it as the HUD's.
    call_at(game.runtime, game.ctx, sites[3], plain_function + 0x40);
    // The text gets two items; the item function runs for that text.
    memory.store8(queue + 315, 2);
    game.ctx.gpr[19] = entries;
    call_at(game.runtime, game.ctx, sites[1], 0x088EE2CC);
    // An item is drawn by the item drawing path, whose frames hold it.
    auto draw_item = [&](std::uint32_t item, std::uint32_t packet) {
        game.ctx.gpr[29] = 0x09F20000;
        memory.store32(0x09F20000 + 36, 0x08900A24);
        memory.store32(0x09F20000 + 88, 0x088ED43C);
        memory.store32(0x09F20000 + 80, item);
        game.packet(packet, 4, 0x08900784);
    };
    draw_item(items + 8, 0x09500000);
    EXPECT_TRUE(hud::hides(0x09500000, 0));
    draw_item(items + 16, 0x09500100);  // a third item the text does not have
    EXPECT_FALSE(hud::hides(0x09500100, 0));
    // A new frame starts the items again.
    hud::frame(game.runtime, 2);
    memory.store8(queue + 315, 1);
    game.ctx.gpr[19] = entries + 12;  // another text, not the HUD's
    game.ctx.gpr[29] = 0x09F00000;
    call_at(game.runtime, game.ctx, sites[1], 0x088EE2CC);
    draw_item(items + 8, 0x09500200);
    EXPECT_FALSE(hud::hides(0x09500200, 0));
}

TEST(HudHiding, TheTraceSwitchPicksFramesAndIntervals) {
    struct Case {
        const char* value;
        std::array<bool, 6> traced;  // frames 299, 300, 301, 330, 360, 420
    };
    const std::array<std::uint64_t, 6> frames{299, 300, 301, 330, 360, 420};
    for (const Case& c : {Case{"300/60", {false, true, false, false, true, true}},
                          Case{"300", {false, true, false, false, false, false}}}) {
        SCOPED_TRACE(c.value);
        Game game(nullptr, c.value);
        testing::internal::CaptureStdout();
        hud::frame(game.runtime, 1);  // tracing alone installs the wrappers
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[hud] watching the game's 2D draws\n");
        for (std::size_t i = 0; i < frames.size(); ++i) {
            hud::frame(game.runtime, frames[i]);
            testing::internal::CaptureStdout();
            game.packet(0x09100000, 16, 0x08945DC0);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(!out.empty(), c.traced[i]) << frames[i];
            if (c.traced[i]) {
                EXPECT_EQ(out.rfind("[hud] f=" + std::to_string(frames[i]) +
                                        " packet=09100000 words=16 bucket=3 list=09200000 HUD | 08945DC0@08945D78",
                                    0),
                          0u)
                    << out;
            }
        }
    }
}

TEST(HudHiding, ShowingTheHudInAFlightLastsUntilTheFlightEnds) {
    Game game;
    zorvik::game::hook_testing::live_settings().free_camera_hide_hud = true;
    testing::internal::CaptureStdout();
    hud::frame(game.runtime, 1);
    EXPECT_FALSE(hud::hidden());
    hud::set_free_camera(true);
    EXPECT_TRUE(hud::hidden());
    hud::frame(game.runtime, 2);  // the flight wants the wrappers
    EXPECT_EQ(game.hud_registrations(), 15);
    hud::toggle();
    EXPECT_FALSE(hud::hidden());
    EXPECT_EQ(hud::note_text(), "HUD shown");
    EXPECT_GT(hud::note_seconds_left(), 1.0);
    hud::set_free_camera(false);
    hud::set_free_camera(true);
    EXPECT_TRUE(hud::hidden());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[hud] watching the game's 2D draws\n[hud] shown\n");
}

}  // namespace
