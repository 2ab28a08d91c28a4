/*
 * Drives the resolver step by step and checks which bound chords are in force, what they output
 * and which events they raise. Each test sets the held codes and calls update through the fixture
 * with a made-up time. The resolver remembers chords and used inputs between these calls, so the
 * order of the steps is part of each case. A longer chord takes precedence over a shorter one
 * inside it, which may make the shorter one wait. The last test covers the reading functions that
 * keep no such memory.
 */
#include "profiles/zorvik/input/resolver.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace zorvik::input {
namespace {

constexpr std::uint16_t E = 8, Q = 20, X = 27;
constexpr std::uint16_t L3 = 776, R3 = 777;

using Kind = Resolver::EventKind;

// The parts of an event that the tests compare, in a form with ==, so that a whole list can be
// checked in one line.
struct Seen {
    Kind kind;
    Chord chord;
    std::uint64_t age;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets a failed comparison print the events in words.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << name(s.kind) << ' ' << format(s.chord) << " age " << s.age;
}

// The clock is the test's own `now`; inputs are a set of held codes.
class ResolverTest : public ::testing::Test {
protected:
    // If add() refuses the chord, ASSERT_TRUE records the failure but leaves only this helper, and
    // the test itself runs on.
    void bind(Action action, Chord chord) { ASSERT_TRUE(add(actions[static_cast<std::size_t>(action)], chord)); }

    PadState at(std::uint64_t now) {
        // Leaves in polls only the codes asked for by the update that follows.
        polls.clear();
        // The table points into the fixture, so it is built anew for each call: a push_back may
        // have moved the combos since the last one.
        const Table table{&actions, combos.data(), combos.size(), gamepad};
        return resolver.update(
            table,
            [this](std::uint16_t code) {
                polls.push_back(code);
                return down.count(code) != 0;
            },
            now, window, reserved);
    }

    std::vector<Seen> events() const {
        std::vector<Seen> seen;
        // The resolver keeps the events of its latest update only, so a test has to look at them
        // before the next at().
        for (const Resolver::Event& e : resolver.events()) seen.push_back({e.kind, e.chord, e.age});
        return seen;
    }

    ActionSlots actions{};
    std::vector<Combo> combos;
    bool gamepad = false;
    std::set<std::uint16_t> down;
    std::uint32_t window = 250;
    std::vector<Chord> reserved;
    std::vector<std::uint16_t> polls;
    Resolver resolver;
};

TEST_F(ResolverTest, ChordGrowsAndFallsBack) {
    bind(Action::l, chord(Q));
    bind(Action::item_left, chord(Q, E));

    down = {Q};
    EXPECT_EQ(at(0).buttons, 0x0100u);  // L is inside L + square: no wait
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q), 0}}));

    down = {Q, E};
    // The longer chord outputs 0x8000 and 0x0100 together, so L stays down throughout. No release
    // of the short chord is reported when it grows.
    EXPECT_EQ(at(60).buttons, 0x8100u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q, E), 0}}));
    EXPECT_EQ(resolver.targets(), (std::vector<std::uint64_t>{25}));

    down = {Q};
    // Letting go of E brings Q back, because Q was in force before the chord grew. Only the
    // release of the longer chord is reported.
    EXPECT_EQ(at(90).buttons, 0x0100u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::released, chord(Q, E), 0}}));

    down = {};
    EXPECT_EQ(at(120).buttons, 0u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::released, chord(Q), 0}}));
}

TEST_F(ResolverTest, ShortChordWaitsForTheWindow) {
    bind(Action::triangle, chord(Q));
    bind(Action::circle, chord(Q, E));

    down = {Q};
    // Triangle is 0x1000 and circle 0x2000. Firing triangle at once would be wrong if E followed,
    // so Q gives nothing until the window has passed.
    EXPECT_EQ(at(1000).buttons, 0u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::waiting, chord(Q), 0}}));
    EXPECT_EQ(at(1100).buttons, 0u);
    EXPECT_TRUE(events().empty());  // the waiting event comes once
    // Q went down at 1000 and the window is 250, so 1249 is the last moment of waiting and 1250
    // the first press. The age of 250 in that event is the time spent waiting.
    EXPECT_EQ(at(1249).buttons, 0u);
    EXPECT_EQ(at(1250).buttons, 0x1000u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q), 250}}));
    EXPECT_EQ(at(1400).buttons, 0x1000u);
    EXPECT_TRUE(events().empty());
}

TEST_F(ResolverTest, WaitingChordCompletesIntoLongerOne) {
    bind(Action::triangle, chord(Q));
    bind(Action::circle, chord(Q, E));

    down = {Q};
    at(0);
    down = {Q, E};
    // E arrives within the window, so triangle is never output. The age belongs to the new chord
    // and starts at 0.
    EXPECT_EQ(at(100).buttons, 0x2000u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q, E), 0}}));
}

TEST_F(ResolverTest, ReleaseWhileWaitingTaps) {
    bind(Action::triangle, chord(Q));
    bind(Action::circle, chord(Q, E));

    down = {Q};
    at(0);
    down = {};
    // Q was let go before its window ran out, so the press is made up for now. It lasts 40 clock
    // steps, from 100 to 139, which gives the game time to see it although no input is held.
    EXPECT_EQ(at(100).buttons, 0x1000u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::tapped, chord(Q), 0}}));
    EXPECT_EQ(at(139).buttons, 0x1000u);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(at(140).buttons, 0u);
    EXPECT_TRUE(resolver.targets().empty());
}

TEST_F(ResolverTest, WindowZeroNeverWaits) {
    window = 0;
    bind(Action::triangle, chord(Q));
    bind(Action::circle, chord(Q, E));

    down = {Q, E};
    // Without a window the longest chord still wins if all its inputs are down in the same update.
    // Pressed alone, Q fires at once.
    EXPECT_EQ(at(0).buttons, 0x2000u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q, E), 0}}));
    down = {};
    at(10);
    down = {Q};
    EXPECT_EQ(at(20).buttons, 0x1000u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q), 0}}));
}

TEST_F(ResolverTest, InputsOfAnEndedChordStayUsed) {
    bind(Action::triangle, chord(Q));
    bind(Action::circle, chord(Q, E));

    down = {Q, E};
    EXPECT_EQ(at(0).buttons, 0x2000u);
    down = {Q};
    // Q was never in force by itself here, unlike in ChordGrowsAndFallsBack. What is left of the
    // ended chord must not turn into a triangle press, however long it is held.
    EXPECT_EQ(at(50).buttons, 0u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::released, chord(Q, E), 0}}));
    EXPECT_EQ(at(1000).buttons, 0u);
    EXPECT_TRUE(events().empty());

    down = {};
    at(1100);
    down = {Q};
    at(1200);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::waiting, chord(Q), 0}}));
    // Once released, Q counts as new and waits its full window again: 1200 + 250 = 1450.
    EXPECT_EQ(at(1450).buttons, 0x1000u);
}

TEST_F(ResolverTest, GrowOnlyTakesFreeInputs) {
    window = 0;
    bind(Action::l, chord(Q));
    bind(Action::r, chord(E));
    down = {Q, E};
    EXPECT_EQ(at(0).buttons, 0x0300u);

    // E is in force in a chord of its own: Q cannot grow over it.
    bind(Action::circle, chord(Q, E));
    // The longer chord is bound while both inputs are already held. Neither chord in force gives
    // way, so l and r (0x0300) stay as they were.
    EXPECT_EQ(at(10).buttons, 0x0300u);
    EXPECT_TRUE(events().empty());

    // E left over from an ended chord is used: Q cannot grow over it either.
    actions = {};
    bind(Action::l, chord(Q));
    bind(Action::circle, chord(Q, E));
    bind(Action::square, chord(X, E));
    down = {X, E};
    at(100);
    down = {E};
    at(110);
    down = {Q, E};
    EXPECT_EQ(at(120).buttons, 0x0100u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q), 0}}));
}

TEST_F(ResolverTest, NoWaitForChordWhoseRestIsAlreadyDown) {
    bind(Action::triangle, chord(Q));
    bind(Action::circle, chord(Q, E));
    bind(Action::square, chord(X, E));
    down = {X, E};
    at(0);
    down = {E};
    at(300);  // E stays down, used
    down = {Q, E};
    // Q with E cannot complete, because E is used until it is let go. Waiting would be pointless,
    // so triangle fires at once with age 0.
    EXPECT_EQ(at(310).buttons, 0x1000u);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q), 0}}));
}

TEST_F(ResolverTest, SameChordFiresEveryItemBoundToIt) {
    bind(Action::triangle, chord(Q));
    combos.push_back({0x10100, {chord(Q)}, {}});  // a bit outside the PSP buttons

    down = {Q};
    // The bit 0x10000 is masked off, and 0x0100 from the combo joins triangle's 0x1000. Both
    // items, 4 and 28, are targets, but one chord makes one event.
    EXPECT_EQ(at(0).buttons, 0x1100u);
    EXPECT_EQ(resolver.targets(), (std::vector<std::uint64_t>{4, 28}));
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(ResolverTest, DirectionsBecomeAnalogValues) {
    bind(Action::stick_left, chord(Q));
    bind(Action::stick_right, chord(E));
    bind(Action::stick_up, chord(X));
    bind(Action::camera_right, chord(4));
    bind(Action::hide_hud, chord(5));

    down = {Q, E, X, 4, 5};
    const PadState state = at(0);
    // Left and right are both held and cancel out. Up is negative, right is positive, and a full
    // push is 127.
    EXPECT_EQ(state.stick_x, 0);
    EXPECT_EQ(state.stick_y, -127);
    EXPECT_EQ(state.camera_x, 127);
    EXPECT_EQ(state.camera_y, 0);
    EXPECT_TRUE(state.hide_hud);
    EXPECT_FALSE(state.lock_on);
    EXPECT_EQ(state.buttons, 0u);
}

TEST_F(ResolverTest, ReservedChordBlocksItsInputs) {
    gamepad = true;
    bind(Action::cross, chord(L3));
    reserved = {chord(L3, R3)};

    down = {L3, R3};
    // The reserved chord claims both inputs, so cross does not fire from L3. It is reported as an
    // event, yet it has no target and no output.
    EXPECT_EQ(at(0), PadState{});
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(L3, R3), 0}}));
    EXPECT_TRUE(resolver.targets().empty());
    EXPECT_EQ(at(500), PadState{});
}

TEST_F(ResolverTest, LockOnWaitsForReservedChord) {
    gamepad = true;
    bind(Action::lock_on, chord(R3));
    reserved = {chord(L3, R3)};

    down = {R3};
    // A reserved chord makes shorter ones wait just as a bound one does, since L3 may still
    // follow.
    EXPECT_FALSE(at(0).lock_on);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::waiting, chord(R3), 0}}));
    EXPECT_TRUE(at(250).lock_on);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(R3), 250}}));

    down = {L3, R3};
    // The reserved chord grows over R3 and takes lock_on away while it is held. When L3 is let go,
    // R3 falls back to lock_on without a second wait.
    EXPECT_FALSE(at(300).lock_on);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(L3, R3), 0}}));
    EXPECT_TRUE(resolver.targets().empty());

    down = {R3};
    EXPECT_TRUE(at(350).lock_on);
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::released, chord(L3, R3), 0}}));
}

TEST_F(ResolverTest, PollsEachCodeOnceAndFollowsRebinding) {
    bind(Action::triangle, chord(Q));
    bind(Action::circle, chord(Q, E));
    window = 0;

    down = {Q};
    at(0);
    // Q is part of two chords but is asked for once, so all chords in an update see the same state
    // of it.
    EXPECT_EQ(polls, (std::vector<std::uint16_t>{Q, E}));

    // Q loses its binding while held: it ends and stays used.
    actions = {};
    bind(Action::square, chord(X));
    EXPECT_EQ(at(10).buttons, 0u);
    // Q is no longer bound but still polled after the table's codes. Without that its release
    // would go unnoticed and it would stay used.
    EXPECT_EQ(polls, (std::vector<std::uint16_t>{X, Q}));
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::released, chord(Q), 0}}));

    bind(Action::triangle, chord(Q));
    // A new binding does not fire for an input that is already held and used. Q has to go up
    // first.
    EXPECT_EQ(at(20).buttons, 0u);
    down = {};
    at(30);
    down = {Q};
    EXPECT_EQ(at(40).buttons, 0x1000u);
}

TEST_F(ResolverTest, ResetForgetsEverything) {
    bind(Action::triangle, chord(Q));
    down = {Q};
    at(0);
    resolver.reset();
    EXPECT_TRUE(resolver.events().empty());
    EXPECT_TRUE(resolver.targets().empty());
    at(10);
    // Q was held all along. After a reset it is neither in force nor used, so it counts as a fresh
    // press.
    EXPECT_EQ(events(), (std::vector<Seen>{{Kind::pressed, chord(Q), 0}}));
}

TEST(ResolverReadTest, StatelessReadingAndStateOf) {
    ActionSlots actions{};
    actions[static_cast<std::size_t>(Action::triangle)] = {chord(Q)};
    actions[static_cast<std::size_t>(Action::circle)] = {chord(Q, E)};
    actions[static_cast<std::size_t>(Action::cross)] = {chord(X)};
    const std::set<std::uint16_t> down = {Q, E, X};
    const auto is_down = [&](std::uint16_t c) { return down.count(c) != 0; };

    // Circle takes Q and E and cross takes X, 0x2000 + 0x4000. There is no time here, so nothing
    // waits.
    EXPECT_EQ(read(actions, is_down).buttons, 0x6000u);  // longest first, Q is taken
    const Table table{&actions, nullptr, 0, false};
    EXPECT_EQ(read(table, is_down).buttons, 0x6000u);

    // Items 4 and 27 are triangle and lock_on. This table has no combos, so 28 and 999 name
    // nothing and are skipped.
    const std::uint64_t items[] = {4, 27, 28, 999};
    const PadState state = state_of(table, items);
    EXPECT_EQ(state.buttons, 0x1000u);
    EXPECT_TRUE(state.lock_on);
    EXPECT_EQ(name(Kind::waiting), "waiting");
    EXPECT_EQ(name(Kind::released), "released");
}

}  // namespace
}  // namespace zorvik::input
