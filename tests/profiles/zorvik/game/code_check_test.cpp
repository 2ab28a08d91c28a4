// Game code hooks: the word check.
#include "profiles/zorvik/game/code_check.h"
#include "profiles/zorvik/game/game_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace {

using zorvik::camera::CodeWord;

// Tests two ways of looking at game memory: check_code, which compares guest words with a table
// and logs the first difference, and game::read, which passes the attached runtime's memory to a
// callback. The word tests store matching values in a runtime of their own and then change some,
// so the expected line points to a known row. The read test needs its first call to come before
// anything in the process attaches a runtime.
constexpr std::uint32_t base = 0x08810000;

// The text of a row ends up in the log line, in brackets after the expected word. In the second
// row the low 26 bits of the word, 0x221E2DC, times 4 give the jump target 0x08878B70.
const std::array<CodeWord, 3> table{{
    {base + 0, 0x27BDFFF0, "addiu sp, sp, -16: the helper's frame"},
    {base + 4, 0x0E21E2DC, "jal 0x08878B70: the camera update calls the rotation helper"},
    {base + 8, 0x3C013E00, "0.125: that filter's coefficient"},
}};

void store_table(kestle::GuestMemory& memory) {
    for (const CodeWord& row : table) memory.store32(row.address, row.expected);
}

TEST(CodeCheck, OneBitFlipInTheLastRowGivesOneLine) {
    kestle::Runtime runtime(32u << 20);
    store_table(runtime.memory());
    std::ostringstream log;
    // A full match must write nothing, since the same stream is compared as a whole after the
    // failing check.
    EXPECT_TRUE(zorvik::camera::check_code(runtime.memory(), table, "camera", "analog camera unavailable", log));
    EXPECT_EQ(log.str(), "");
    runtime.memory().store32(base + 8, 0x3C013E01);
    EXPECT_FALSE(zorvik::camera::check_code(runtime.memory(), table, "camera", "analog camera unavailable", log));
    EXPECT_EQ(log.str(),
              "[camera] game code differs at 0x08810008: 0x3C013E01, expected 0x3C013E00 (0.125: that filter's "
              "coefficient); analog camera unavailable\n");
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
    // Rows of this form carry no text, and their numbers are logged in lower case without leading
    // zeros: 0x8810000 and 0xa.
    const std::array<zorvik::camera::PlainWord, 1> plain{{{base, 0x1B}}};
    std::ostringstream log;
    EXPECT_FALSE(zorvik::camera::check_code(runtime.memory(), plain, "hud", "HUD hiding unavailable", log));
    EXPECT_EQ(log.str(), "[hud] game code differs at 0x8810000: 0xa, expected 0x1b; HUD hiding unavailable\n");
    // A row outside guest memory fails quietly instead of throwing.
    const std::array<zorvik::camera::PlainWord, 1> outside{{{0x0A000000, 0}}};
    std::ostringstream quiet;
    // Main memory starts at 0x08000000 on the PSP, so 0x0A000000 is the first address after its 32
    // MiB.
    EXPECT_FALSE(zorvik::camera::check_code(runtime.memory(), outside, "hud", "x", quiet));
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace

namespace {

TEST(GameMemory, ReadNeedsAnAttachedRuntime) {
    EXPECT_FALSE(zorvik::game::read([](const zorvik::game::Ram&) { FAIL() << "called without a runtime"; }));
    kestle::Runtime runtime(32u << 20);
    runtime.memory().store32(0x08900000, 0xCAFEF00D);
    zorvik::game::attach(runtime);
    std::uint32_t seen = 0;
    // Starts as true, so the false expected below can only come from the callback.
    bool outside = true;
    EXPECT_TRUE(zorvik::game::read([&](const zorvik::game::Ram& ram) {
        seen = ram.load32(0x08900000);
        outside = ram.contains(0x0A000000, 4);
    }));
    EXPECT_EQ(seen, 0xCAFEF00Du);
    EXPECT_FALSE(outside);
    // With a runtime attached the empty function really is called, and its exception reaches the
    // caller of read.
    EXPECT_THROW(zorvik::game::read({}), std::bad_function_call);
}

}  // namespace
