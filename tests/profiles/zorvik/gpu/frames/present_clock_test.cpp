/*
 * Drives the present clock with invented times and checks which present it hands out, when, and
 * with which blend weight. Each flip gives the clock a game moment and the time it was seen; the
 * difference is a lateness sample, and the moment either fits the current grid or becomes a new
 * anchor. Presents are numbered from the anchor at even steps, and each falls due a fixed delay
 * after its own moment. take() then hands out the newest present that is due and moves past it.
 * The rate has to be set before flips for the due times to follow it.
 */
#include "profiles/zorvik/gpu/frames/present_clock.h"

#include <gtest/gtest.h>

namespace zorvik::gpu::pacing {
namespace {

using kestle::s64;

// Moments are plain numbers of microseconds: the clock never reads time
// itself, so these tests drive it with made-up flips and "now"s.
constexpr s64 frame = 33366;
constexpr s64 start = 50'000'000;

TEST(PresentClock, PresentsPerFrameSnapToWholeNumbers) {
    struct Case {
        double rate;
        double presents;
        double plain;
    };
    // The plain column is the share of game frames that have a present exactly on them. 45 Hz
    // makes 3 presents in 2 frames, so every second frame has one: 0.5. 144 Hz makes 24 in 5
    // frames, giving 0.2. 59.94 / 30 is 1.998, close enough to be taken as 2, while 31 / 30 stays
    // as it is and counts no plain presents.
    const Case cases[] = {
        {30.0, 1.0, 1.0},  {45.0, 1.5, 0.5},       {60.0, 2.0, 1.0},  {59.94, 2.0, 1.0}, {90.0, 3.0, 1.0},
        {120.0, 4.0, 1.0}, {144.0, 4.8, 0.2},      {20.0, 2.0 / 3.0, 1.0}, {31.0, 31.0 / 30.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(presents_per_frame(c.rate), c.presents) << c.rate;
        EXPECT_DOUBLE_EQ(plain_presents_per_frame(c.rate), c.plain) << c.rate;
    }
}

TEST(PresentClock, MinimumPhaseOfEachRate) {
    struct Case {
        double rate;
        s64 phase;
    };
    // The phase is the shortest distance from a flip to a present after it, where a present on a
    // flip counts as a whole frame. At 45 Hz the step is 22,244 us, so presents lie 22,244 and
    // then 44,488 - 33,366 = 11,122 us past a flip. At 120 Hz 8,341.5 is rounded up to 8,342.
    for (const Case& c : {Case{30, 33366}, Case{45, 11122}, Case{60, 16683}, Case{90, 11122}, Case{120, 8342}}) {
        PresentClock clock;
        clock.set_presents_per_frame(presents_per_frame(c.rate));
        EXPECT_EQ(clock.min_phase(), c.phase) << c.rate;
        // A present between two flips needs the later one, which comes frame - phase after it in
        // the worst case. The 1000 is the work allowance before any flip has been measured.
        EXPECT_EQ(clock.delay_us(), frame - c.phase + 1000) << c.rate;
    }
    PresentClock clock;
    clock.set_presents_per_frame(4.0);
    // A minimum carried over from 4 presents a frame would stay at 8,342 and delay every present
    // longer than 2 a frame needs.
    clock.set_presents_per_frame(2.0);
    EXPECT_EQ(clock.min_phase(), 16683) << "a new rate starts its phase over";
}

TEST(PresentClock, NothingIsDueWithoutFlipsOrAbove30) {
    PresentClock fresh;
    EXPECT_FALSE(fresh.next_due());
    EXPECT_FALSE(fresh.take(start));
    EXPECT_EQ(fresh.blend_at(start), 1.0f);

    PresentClock plain;
    plain.set_presents_per_frame(1.0);
    // The flips are regular, so it is the rate of one present a frame that keeps the clock from
    // handing anything out.
    for (int i = 0; i < 4; ++i) plain.flip(start + i * frame, start + i * frame);
    EXPECT_FALSE(plain.next_due());
    EXPECT_FALSE(plain.take(start + 10 * frame));
}

TEST(PresentClock, DueTimesAt60) {
    PresentClock clock;
    clock.set_presents_per_frame(presents_per_frame(60.0));
    clock.flip(start, start);
    EXPECT_EQ(clock.work_us(), 1000);
    // The delay at 60 Hz is 33,366 - 16,683 + 1,000 = 17,683 us, the same for every present, so
    // the due times keep the even spacing of the moments.
    for (s64 i = 0; i < 6; ++i) EXPECT_EQ(clock.due(i), start + 16683 * i + 16683 + 1000) << i;
    ASSERT_TRUE(clock.next_due());
    EXPECT_EQ(*clock.next_due(), start + 17683);

    EXPECT_FALSE(clock.take(start + 17682));
    auto first = clock.take(start + 17683);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->moment, start);
    EXPECT_EQ(first->blend, 1.0f) << "one flip: nothing to blend toward";
    EXPECT_EQ(first->skipped, 0);
    EXPECT_EQ(*clock.next_due(), start + 2 * 16683 + 1000);

    clock.flip(start + frame, start + frame);
    EXPECT_EQ(clock.anchor(), start) << "a flip on the grid keeps the anchor";
    // This is exactly when present 1 falls due: 16,683 + 17,683 = 34,366 = frame + 1,000. Its
    // moment lies halfway between the two flips, hence the blend of 0.5.
    auto second = clock.take(start + frame + 1000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->moment, start + 16683);
    EXPECT_FLOAT_EQ(second->blend, 0.5f);
    EXPECT_EQ(second->skipped, 0);
    EXPECT_FALSE(clock.take(start + frame + 1000)) << "each present is handed out once";
}

TEST(PresentClock, FlipsOffTheGrid) {
    struct Case {
        s64 off;
        bool keeps;
    };
    // The last: 110,000 us past the anchor, 3 frames and 10,902 us.
    for (const Case& c : {Case{1900, true}, Case{-1900, true}, Case{2000, true}, Case{2100, false}, Case{-2100, false},
                          Case{110000 - 2 * frame, false}}) {
        PresentClock clock;
        clock.set_presents_per_frame(2.0);
        clock.flip(start, start);
        clock.flip(start + frame, start + frame);
        // Presents 0 and 1 are both due by now, so the next number is 2. That lets the checks
        // below tell a kept grid, still at 2, from a new one, back at 0.
        ASSERT_TRUE(clock.take(start + frame + 1000));
        const s64 t = start + 2 * frame + c.off;
        clock.flip(t, t);
        // A flip up to and including 2,000 us off the grid, early or late, is treated as jitter.
        // Beyond that the grid restarts at the flip itself.
        if (c.keeps) {
            EXPECT_EQ(clock.anchor(), start) << c.off;
            EXPECT_EQ(clock.next_present(), 2) << c.off;
        } else {
            EXPECT_EQ(clock.anchor(), t) << c.off;
            EXPECT_EQ(clock.next_present(), 0) << c.off;
            EXPECT_EQ(clock.moment(1), t + 16683) << c.off;
        }
    }
}

TEST(PresentClock, BrokenHistoryStartsOver) {
    // A flip that goes back in time, repeats the last moment or comes 11 frames later cannot be
    // blended with the one before it, so the history is dropped and just the new flip remains.
    for (const s64 gap : {-frame, s64{0}, 11 * frame}) {
        PresentClock clock;
        clock.set_presents_per_frame(2.0);
        clock.flip(start, start);
        clock.flip(start + frame, start + frame);
        EXPECT_FLOAT_EQ(clock.blend_at(start + 16683), 0.5f);
        const s64 t = start + frame + gap;
        clock.flip(t, t);
        EXPECT_EQ(clock.anchor(), t) << gap;
        EXPECT_EQ(clock.blend_at(t - 5000), 1.0f) << "one flip again: " << gap;
    }
    PresentClock clock;
    clock.set_presents_per_frame(2.0);
    clock.flip(start, start);
    clock.flip(start + 10 * frame, start + 10 * frame);
    EXPECT_FLOAT_EQ(clock.blend_at(start + 5 * frame), 0.5f) << "ten frames later is still the same history";
}

TEST(PresentClock, ABusySpellShowsOnlyTheNewestDuePresent) {
    PresentClock clock;
    clock.set_presents_per_frame(4.0);
    clock.flip(start, start);
    clock.flip(start + frame, start + frame);
    const s64 step = frame / 4;
    // Three present steps (and a little) after the first present fell due.
    const s64 now = clock.due(0) + 3 * step + 10;
    auto present = clock.take(now);
    ASSERT_TRUE(present);
    EXPECT_EQ(present->skipped, 3);
    EXPECT_EQ(present->moment, clock.moment(3));
    EXPECT_EQ(clock.next_present(), 4);
    EXPECT_FALSE(clock.take(now));
    EXPECT_GT(clock.due(4), now);

    auto far = clock.take(now + 1000 * step);
    ASSERT_TRUE(far);
    EXPECT_GT(far->skipped, 990);
    // Together these two checks fix the number: the present handed out was due and the one after
    // it is not, however long the gap was.
    EXPECT_LE(clock.due(clock.next_present() - 1), now + 1000 * step);
    EXPECT_GT(clock.due(clock.next_present()), now + 1000 * step);
    EXPECT_EQ(far->blend, 1.0f) << "past the newest flip the newer frame is shown";
}

TEST(PresentClock, WorkIsAHighQuantileOfLateness) {
    PresentClock clock;
    clock.set_presents_per_frame(2.0);
    s64 t = start;
    // Seven flips late by 700, 100, 600, 200, 500, 300, 400: the largest rules.
    for (const s64 late : {700, 100, 600, 200, 500, 300, 400}) {
        clock.flip(t, t + late);
        t += frame;
    }
    EXPECT_EQ(clock.work_us(), 1700);
    EXPECT_EQ(clock.due(0) - clock.moment(0), frame - 16683 + 1700);

    // 60 samples late by 0, 100, ... 5900 (in a shuffled order): the ninth largest.
    PresentClock full;
    t = start;
    for (s64 i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so i * 37 % 60 takes each value from 0 to 59 once.
        full.flip(t, t + ((i * 37) % 60) * 100);
        t += frame;
    }
    EXPECT_EQ(full.work_us(), 5100 + 1000);
    // The ring then forgets the oldest: eight very late frames push the quantile up.
    for (int i = 0; i < 8; ++i) {
        // A lateness of 100,000 us is cut to one frame. These eight samples replace the eight
        // oldest, none of which was the 5,900, so the ninth largest is now 5,900. One more late
        // flip makes the ninth a clamped one too.
        full.flip(t, t + 100000);
        t += frame;
    }
    EXPECT_EQ(full.work_us(), 5900 + 1000) << "the eight clamped ones, then the largest left";
    full.flip(t, t + 100000);
    EXPECT_EQ(full.work_us(), frame + 1000) << "lateness counts at most one frame";
    full.flip(t + frame, t);  // early: counts as on time
    EXPECT_EQ(full.work_us(), frame + 1000);

    full.reset();
    EXPECT_FALSE(full.next_due());
    // The flips and the anchor are gone, but the measured lateness still sets the delay for the
    // next history.
    EXPECT_EQ(full.work_us(), frame + 1000) << "reset keeps the samples";
}

TEST(PresentClock, ANewRateReanchorsOnTheLastFlip) {
    PresentClock clock;
    clock.set_presents_per_frame(2.0);
    clock.flip(start, start);
    clock.flip(start + frame, start + frame);
    // Two presents are taken first, so that the number going back to 0 shows the restart.
    ASSERT_TRUE(clock.take(start + frame + 1000));
    clock.set_presents_per_frame(4.0);
    EXPECT_TRUE(clock.is_anchored());
    EXPECT_EQ(clock.anchor(), start + frame);
    EXPECT_EQ(clock.next_present(), 0);
    EXPECT_EQ(*clock.next_due(), start + frame + frame - 8342 + 1000);
    // Setting the rate it already has must leave the running grid alone.
    clock.set_presents_per_frame(4.0);
    EXPECT_EQ(clock.anchor(), start + frame);

    PresentClock unflipped;
    unflipped.set_presents_per_frame(3.0);
    EXPECT_FALSE(unflipped.is_anchored());
}

}  // namespace
}  // namespace zorvik::gpu::pacing
