// The L lead-in of item shortcuts, the tap rule of release-fired binds, the
// lead request of fired items and the mouse turn.
#include "profiles/zorvik/input/lead_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/zorvik/input/layout.h"
#include "profiles/zorvik/input/preset.h"

namespace zorvik::input {
namespace {

// item_left joins the other two masks: 0x0100 | 0x8000.
constexpr std::uint32_t l = 0x0100, square = 0x8000, item_left = 0x8100;

// What `reads` counted reads send while the shortcut is requested for the
// first `held` of them.
std::vector<std::uint32_t> reads(LeadIn& lead, int held, int total) {
    std::vector<std::uint32_t> sent;
    for (int i = 0; i < total; ++i) sent.push_back(lead.apply(0, i < held ? item_left : 0, true));
    return sent;
}

// A request seen by a single read still runs its full course: reads 0 to 9 send L, 10 to 12 add
// Square, and the last three show that nothing follows.
TEST(LeadIn, AClickedItemShortcutSendsLAloneTenTimesThenThreeTimesWithSquare) {
    LeadIn lead;
    const std::vector<std::uint32_t> sent = reads(lead, 1, 16);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sent[i], l) << i;
    for (int i = 10; i < 13; ++i) EXPECT_EQ(sent[i], item_left) << i;
    for (int i = 13; i < 16; ++i) EXPECT_EQ(sent[i], 0u) << i;
}

// The request covers reads 0 to 29. Read 30 is the first without it and still sends both buttons;
// read 31 sends none.
TEST(LeadIn, AHeldShortcutStaysOnWhileHeldAndForOneReadAfter) {
    LeadIn lead;
    const std::vector<std::uint32_t> sent = reads(lead, 30, 34);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sent[i], l) << i;
    for (int i = 10; i < 31; ++i) EXPECT_EQ(sent[i], item_left) << i;
    EXPECT_EQ(sent[31], 0u);
}

TEST(LeadIn, UncountedSamplesShowTheButtonsButMoveNoCounter) {
    LeadIn lead;
    // The last argument tells whether a read counts. With false, fifty samples stay in the first
    // stage and send L alone, where ten counted ones would have ended it.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(lead.apply(0, item_left, false), l);
    EXPECT_EQ(lead.l_reads, 0u);
    // Other buttons pass; L without a request is left alone.
    LeadIn idle;
    EXPECT_EQ(idle.apply(0x4000 | l, l, true), 0x4000u | l);
    EXPECT_EQ(idle.pending, 0u);
    // Drops the request, so the Square below passes without L.
    lead.reset();
    EXPECT_EQ(lead.pending, 0u);
    EXPECT_EQ(lead.apply(square, 0, true), square);
}

// One spoiled read cancels the whole press: in the third case the next read is clean again, yet
// the release gives no tap.
TEST(TapDetector, OnlyTheReleaseOfAnUnspoiledPressIsATap) {
    struct Step {
        bool down, spoil, tap;
    };
    const std::vector<std::vector<Step>> cases = {
        {{true, false, false}, {true, false, false}, {false, false, true}},
        {{true, true, false}, {false, false, false}},                         // spoiled at the start
        {{true, false, false}, {true, true, false}, {true, false, false}, {false, false, false}},
        {{false, false, false}, {false, true, false}},                        // never down
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // A new detector for each case, so that a press does not carry over into the next one.
        TapDetector tap;
        for (std::size_t s = 0; s < cases[c].size(); ++s) {
            EXPECT_EQ(tap.update(cases[c][s].down, cases[c][s].spoil), cases[c][s].tap) << c << " " << s;
        }
    }
}

TEST(LeadRequest, OnlyEffectsHoldingLWithAnotherButtonAsk) {
    Layout layout = input::layout(Preset::default_);
    // Both combos have to be added before table is called, as it builds from the layout it is
    // given.
    layout.combos.push_back(Combo{0x1100, {}, {}});  // L + Triangle
    layout.combos.push_back(Combo{0x0300, {}, {}});  // L + R
    const Table t = table(layout, false);
    const std::vector<std::uint64_t> items = {8, 25, 26, 4, 28, 29, 1000};
    // The answer joins the masks of the matching effects, each of which holds L (0x0100) and one
    // more button. Items 8 and 4 add nothing, as the second list shows.
    EXPECT_EQ(lead_requested(t, items), 0x8100u | 0x2100u | 0x1100u | 0x0300u);
    const std::vector<std::uint64_t> plain = {8, 4};
    EXPECT_EQ(lead_requested(t, plain), 0u);
}

// Each axis is the distance times both factors, then the sign: 10 * 0.1 * 2 = 2, inverted to -2,
// while -4 * 0.1 * 2 = -0.8 keeps its sign.
TEST(MouseTurn, ScalesAndInvertsEachAxis) {
    const MouseTurn t = mouse_turn(10.0f, -4.0f, 0.1f, true, false, 2.0f);
    EXPECT_FLOAT_EQ(t.x, -2.0f);
    EXPECT_FLOAT_EQ(t.y, -0.8f);
}

}  // namespace
}  // namespace zorvik::input
