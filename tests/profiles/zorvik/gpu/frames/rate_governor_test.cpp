/*
 * Feeds the rate governor made-up seconds of statistics and checks which present rate it settles
 * on. set_requested() builds a ladder of rates from 30 up to the request and starts at its top;
 * update() then takes one second at a time and returns whether the rate changed. Bad seconds in a
 * row move it down, and good ones move it up again after a quiet period and a bar on the rate that
 * was left. The outcome depends on the order of the seconds, so most cases use a fresh governor or
 * put it into a known state first.
 */
#include "profiles/zorvik/gpu/frames/rate_governor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::gpu::pacing {
namespace {

// Present costs of 2 ms blended and 1 ms plain give each rate's cost per
// game frame: 30 -> 0, 45 -> 2.5, 60 -> 3, 90 -> 5, 120 -> 7 ms. Each
// update() stands for one second of the renderer's statistics.
Second with_costs(Second s) {
    s.blended_ms = 2.0;
    s.plain_ms = 1.0;
    return s;
}

Second good() { return with_costs(Second{1.0, 10.0, 0, 0, 1.0, 120, 0, 0}); }
Second no_spare_time() { return with_costs(Second{1.0, 0.9, 0, 0, 7.0, 120, 0, 0}); }
Second behind() { return with_costs(Second{0.9, 0.5, 0, 0, 7.0, 120, 0, 0}); }
// 8 and 4 make 12 missed presents against 100 made, which is 12 in 112 or 10.7 percent, just over
// the tenth that is still accepted.
Second late() { return with_costs(Second{1.0, 10.0, 0, 0, 1.0, 100, 8, 4}); }

TEST(RateGovernor, LadderUpToTheRequestedRate) {
    struct Case {
        double requested;
        std::vector<double> ladder;
    };
    // A request below 30 is raised to 30. A fixed rung that is almost the request gives way to it,
    // so 60.2 replaces 60, while 121 is far enough from 120 to keep both.
    const Case cases[] = {
        {20, {30}},
        {30, {30}},
        {60.2, {30, 45, 60.2}},
        {75, {30, 45, 60, 75}},
        {120, {30, 45, 60, 90, 120}},
        {121, {30, 45, 60, 90, 120, 121}},
    };
    for (const Case& c : cases) {
        RateGovernor governor;
        governor.set_requested(c.requested);
        EXPECT_EQ(governor.ladder(), c.ladder) << c.requested;
        EXPECT_EQ(governor.rate(), c.ladder.back()) << "starts at the top";
        EXPECT_EQ(governor.requested(), c.ladder.back());
        EXPECT_STREQ(governor.reason(), "");
    }
    RateGovernor fresh;
    EXPECT_EQ(fresh.rate(), 30.0);
    EXPECT_FALSE(fresh.update(behind())) << "the one-entry ladder never steps";
}

TEST(RateGovernor, CostOfEachRate) {
    const Second s = good();
    struct Case {
        double rate;
        double cost;
    };
    // Plain presents cost 1 ms and the rest 2 ms. 45 Hz has 0.5 plain and 1 blended a frame: 0.5 +
    // 2 = 2.5. 144 Hz has 0.2 plain and 4.6 blended: 0.2 + 9.2 = 9.4. 30 Hz is the base the others
    // are compared with and costs 0.
    for (const Case& c : {Case{30, 0}, Case{45, 2.5}, Case{60, 3}, Case{90, 5}, Case{120, 7}, Case{144, 9.4}}) {
        EXPECT_NEAR(RateGovernor::cost_ms(c.rate, s), c.cost, 1e-9) << c.rate;
    }
}

TEST(RateGovernor, StepsDownAfterTwoBadSeconds) {
    struct Case {
        const char* what;
        std::vector<Second> seconds;
        double rate;  // after the last second
        const char* reason;
    };
    // Without spare time the sum is 7 ms for 120 Hz plus the 0.9 left, 7.9 in all. 90 Hz would
    // leave 2.9, under the 3 required, and 60 Hz leaves 4.9, so two rungs go at once. For the
    // seconds that fall behind, spare time alone would also allow 60; the speed of 0.9 is what
    // takes them to 30.
    const Case cases[] = {
        {"one bad second does nothing", {no_spare_time()}, 120, ""},
        {"bad seconds must follow each other", {no_spare_time(), good(), no_spare_time()}, 120, ""},
        {"no time to spare: down to what fits, with 3 ms to spare", {no_spare_time(), no_spare_time()}, 60,
         "the game had no time to spare"},
        {"falling behind: down as far as needed", {behind(), behind()}, 30, "the game fell behind real time"},
        {"late presents: one step", {late(), late()}, 90, "presents were late"},
        {"late presents must follow each other", {late(), good(), late()}, 120, ""},
        {"exactly a tenth dropped is not late",
         {with_costs(Second{1.0, 10.0, 0, 0, 1.0, 90, 10, 0}), with_costs(Second{1.0, 10.0, 0, 0, 1.0, 90, 0, 10})}, 120, ""},
    };
    for (const Case& c : cases) {
        RateGovernor governor;
        governor.set_requested(120);
        bool changed = false;
        // Just the last result is kept, which is enough because no row changes the rate before its
        // final second.
        for (const Second& s : c.seconds) changed = governor.update(s);
        EXPECT_EQ(governor.rate(), c.rate) << c.what;
        EXPECT_STREQ(governor.reason(), c.reason) << c.what;
        EXPECT_EQ(changed, c.rate != 120) << c.what;
    }

    RateGovernor bottom;
    bottom.set_requested(120);
    bottom.update(behind());
    ASSERT_TRUE(bottom.update(behind()));
    ASSERT_EQ(bottom.rate(), 30.0);
    // At the bottom there is no lower rung, so even seconds that are bad in every way must not
    // report a change.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(bottom.update(behind())) << "index 0 never steps down";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(bottom.update(late()));
}

TEST(RateGovernor, StepsBackUpAfterTheQuietPeriodAndTheBar) {
    RateGovernor governor;
    governor.set_requested(120);
    governor.update(no_spare_time());
    ASSERT_TRUE(governor.update(no_spare_time()));
    ASSERT_EQ(governor.rate(), 60.0);

    // 90 fits and is not barred, but nothing moves up for ten seconds, and
    // then only after three good seconds in a row.
    std::vector<int> changes;
    // Seconds count toward the three good ones once the wait is over: 10, 11 and 12 lead to 90.
    // 120 would fit the spare time as well, but its bar lasts to second 30, so 30, 31 and 32 bring
    // it back. 90 was passed over on the way down, not left, and is not barred.
    for (int second = 1; second <= 40; ++second) {
        if (governor.update(good())) changes.push_back(second);
        if (second == 12) {
            EXPECT_EQ(governor.rate(), 90.0);
            EXPECT_STREQ(governor.reason(), "there was time to spare");
        }
        if (second == 29) {
            EXPECT_EQ(governor.rate(), 90.0) << "120 was left downward: barred for 30 s";
        }
    }
    EXPECT_EQ(changes, (std::vector<int>{12, 32}));
    EXPECT_EQ(governor.rate(), 120.0);

    // Leaving 120 again bars it for twice as long.
    governor.update(late());
    ASSERT_TRUE(governor.update(late()));
    ASSERT_EQ(governor.rate(), 90.0);
    changes.clear();
    // The second bar on 120 lasts 60 seconds, and 60, 61 and 62 are then the three good ones.
    for (int second = 1; second <= 70; ++second) {
        if (governor.update(good())) changes.push_back(second);
    }
    EXPECT_EQ(changes, (std::vector<int>{62}));
}

TEST(RateGovernor, StepsUpOnlyAsFarAsTheSpareTimeReaches) {
    RateGovernor governor;
    governor.set_requested(120);
    governor.update(behind());
    ASSERT_TRUE(governor.update(behind()));
    ASSERT_EQ(governor.rate(), 30.0);
    // At 30 (cost 0) with 5.5 ms to spare: 45 (2.5 + 3), 60 (3 + 3) fit, 90 (5 + 3) does not.
    Second some = good();
    // 60 Hz needs exactly the 6 ms there are, so a rate that just fits is accepted. The move goes
    // from 30 to 60 in one step, past 45.
    some.spare_ms = 6.0;
    for (int second = 1; second < 12; ++second) EXPECT_FALSE(governor.update(some)) << second;
    EXPECT_TRUE(governor.update(some));
    EXPECT_EQ(governor.rate(), 60.0);

    Second slow = good();
    slow.speed = 0.98;
    // A speed of 0.98 is in between: too low to step up despite the spare time, yet not low enough
    // to count as falling behind and step down.
    for (int second = 0; second < 40; ++second) EXPECT_FALSE(governor.update(slow)) << "below full speed no step up";
}

TEST(RateGovernor, ManualChoiceKeepsTheRequestedRate) {
    RateGovernor governor;
    governor.set_requested(90);
    governor.set_automatic(false);
    // With the automatic choice off, update() ignores seconds that would otherwise send the rate
    // to the bottom.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(governor.update(behind()));
    EXPECT_EQ(governor.rate(), 90.0);

    governor.set_automatic(true);
    governor.update(late());
    ASSERT_TRUE(governor.update(late()));
    EXPECT_EQ(governor.rate(), 60.0);
    // Repeating the current setting must not restart the ladder, or a caller that sets it over and
    // over would undo each step down.
    governor.set_automatic(true);
    EXPECT_EQ(governor.rate(), 60.0) << "no change, no rebuild";
    governor.set_automatic(false);
    EXPECT_EQ(governor.rate(), 90.0) << "toggling returns to the top";
    EXPECT_STREQ(governor.reason(), "");
    governor.set_requested(45);
    EXPECT_EQ(governor.ladder(), (std::vector<double>{30, 45}));
}

}  // namespace
}  // namespace zorvik::gpu::pacing
