// Game code hooks: the word check and the host-function convention.
#include "profiles/zorvik/game/code_check.h"
#include "profiles/zorvik/game/game_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace {

using zorvik::camera::CodeWord;

constexpr std::uint32_t base = 0x08810000;

const std::array<CodeWord, 3> table{{
    {base + 0, 0x27BDFFF0, "addiu sp, sp, -16: the helper's frame"},
    {base + 4, 0x0E21E2DC, "jal 0x08878B70: the camera update calls the rotation helper"},
    {base + 8, 0x3C013E00, "0.125: that filter's coefficient"},
}};

int previous_calls = 0;
void previous(kestle::Runtime&, kestle::AllegrexContext& ctx) {
    ++previous_calls;
    ctx.set_gpr(3, 0x77);
}

zorvik::camera::Hook hook{base};
void host(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    if (zorvik::camera::pass_on_if_elsewhere(hook, runtime, ctx)) return;
    zorvik::camera::answer(ctx, 1);
}

void store_table(kestle::GuestMemory& memory) {
    for (const CodeWord& row : table) memory.store32(row.address, row.expected);
}

TEST(CodeCheck, OneBitFlipInTheLastRowGivesOneLineAndNoHook) {
    kestle::Runtime runtime(32u << 20);
    store_table(runtime.memory());
    runtime.memory().store32(base + 8, 0x3C013E01);
    runtime.register_function(base, previous, "recomp_unit_0003");
    std::ostringstream log;
    zorvik::camera::Hook h{base};
    EXPECT_FALSE(zorvik::camera::install_checked_hook(runtime, h, table, host, "zorvik_test", "camera",
                                                      "analog camera unavailable", log));
    EXPECT_EQ(log.str(),
              "[camera] game code differs at 0x08810008: 0x3C013E01, expected 0x3C013E00 (0.125: that filter's "
              "coefficient); analog camera unavailable\n");
    EXPECT_EQ(runtime.function_at(base), &previous);
    // Checked once: a second attempt neither logs nor installs.
    EXPECT_FALSE(zorvik::camera::install_checked_hook(runtime, h, table, host, "zorvik_test", "camera", "x", log));
    EXPECT_EQ(log.str().find('\n'), log.str().size() - 1);
}

TEST(CodeCheck, AFlipInTheFirstRowStopsTheReadsThere) {
    kestle::Runtime runtime(32u << 20);
    store_table(runtime.memory());
    runtime.memory().store32(base, 0x27BDFFF1);
    runtime.memory().store32(base + 4, 0);  // would give a second line if it were read
    std::ostringstream log;
    EXPECT_FALSE(zorvik::camera::check_code(runtime.memory(), table, "aspect", "aspect fill unavailable", log));
    EXPECT_EQ(log.str(),
              "[aspect] game code differs at 0x08810000: 0x27BDFFF1, expected 0x27BDFFF0 (addiu sp, sp, -16: the "
              "helper's frame); aspect fill unavailable\n");
}

TEST(CodeCheck, PlainFormAndUnmappedRows) {
    kestle::Runtime runtime(32u << 20);
    runtime.memory().store32(base, 0xA);
    const std::array<zorvik::camera::PlainWord, 1> plain{{{base, 0x1B}}};
    std::ostringstream log;
    EXPECT_FALSE(zorvik::camera::check_code(runtime.memory(), plain, "hud", "HUD hiding unavailable", log));
    EXPECT_EQ(log.str(), "[hud] game code differs at 0x8810000: 0xa, expected 0x1b; HUD hiding unavailable\n");
    // A row outside guest memory fails quietly instead of throwing.
    const std::array<zorvik::camera::PlainWord, 1> outside{{{0x0A000000, 0}}};
    std::ostringstream quiet;
    EXPECT_FALSE(zorvik::camera::check_code(runtime.memory(), outside, "hud", "x", quiet));
    EXPECT_EQ(quiet.str(), "");
}

TEST(CodeCheck, MissingPreviousFunctionRegistersNothing) {
    kestle::Runtime runtime(32u << 20);
    store_table(runtime.memory());
    std::ostringstream log;
    zorvik::camera::Hook h{base};
    EXPECT_FALSE(zorvik::camera::install_checked_hook(runtime, h, table, host, "zorvik_test", "camera", "x", log));
    EXPECT_FALSE(runtime.has_function(base));
    EXPECT_EQ(log.str(), "");
}

TEST(CodeCheck, DispatchPassesOnElsewhereAndAnswersAtItsAddress) {
    kestle::Runtime runtime(32u << 20);
    store_table(runtime.memory());
    runtime.register_function(base, previous, "recomp_unit_0003");
    std::ostringstream log;
    ASSERT_TRUE(zorvik::camera::install_checked_hook(runtime, hook, table, host, "zorvik_test", "camera", "x", log));
    EXPECT_EQ(runtime.function_at(base), &host);

    kestle::AllegrexContext elsewhere;
    elsewhere.pc = base + 0x40;
    elsewhere.gpr[2] = 5;
    elsewhere.gpr[31] = 0x08900000;
    previous_calls = 0;
    host(runtime, elsewhere);
    EXPECT_EQ(previous_calls, 1);
    EXPECT_EQ(elsewhere.pc, base + 0x40u);
    EXPECT_EQ(elsewhere.gpr[2], 5u);
    EXPECT_EQ(elsewhere.gpr[3], 0x77u);

    kestle::AllegrexContext here;
    here.pc = base;
    here.gpr[31] = 0x08900000;
    host(runtime, here);
    EXPECT_EQ(previous_calls, 1);
    EXPECT_EQ(here.gpr[2], 1u);
    EXPECT_EQ(here.pc, 0x08900000u);
}

}  // namespace

namespace {

TEST(GameMemory, ReadNeedsAnAttachedRuntime) {
    EXPECT_FALSE(zorvik::game::read([](const zorvik::game::Ram&) { FAIL() << "called without a runtime"; }));
    kestle::Runtime runtime(32u << 20);
    runtime.memory().store32(0x08900000, 0xCAFEF00D);
    zorvik::game::attach(runtime);
    std::uint32_t seen = 0;
    bool outside = true;
    EXPECT_TRUE(zorvik::game::read([&](const zorvik::game::Ram& ram) {
        seen = ram.load32(0x08900000);
        outside = ram.contains(0x0A000000, 4);
    }));
    EXPECT_EQ(seen, 0xCAFEF00Du);
    EXPECT_FALSE(outside);
    EXPECT_THROW(zorvik::game::read({}), std::bad_function_call);
}

}  // namespace
