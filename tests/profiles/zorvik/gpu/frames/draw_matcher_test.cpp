/*
 * Feeds pairs of small made-up frames to a Matcher and checks which draws it pairs, what camera
 * motion it reads from them and when it declares a cut. Draws are built with mesh_draw, summarized
 * as they enter a Frame and marked eligible by finished(), which has to run before match. In the
 * result, pairs is indexed by the older draw and holds the newer draw's index, -1 for no partner
 * or -2 for a pair the guard refused. A Matcher carries motion over to its next call and writes
 * into the same result again.
 */
#include "profiles/zorvik/gpu/frames/draw_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/profiles/zorvik/gpu/frames/matrix_fixtures.h"

namespace zorvik::gpu::interpolation {
namespace {

using namespace zorvik::gpu::testing_matrices;

// Draws whose target is the first address can become eligible; the second is a render target that
// the presented picture does not come from.
constexpr u32 shown_frame = 0x04000000;
constexpr u32 off_screen = 0x04088000;

// Index 11 sends -z into w, so the draw counts as projected. identity() has 0 there and serves as
// the orthographic projection.
Matrix perspective() {
    Matrix m{};
    m[0] = m[5] = 1.0f;
    m[10] = -1.0f;
    m[11] = -1.0f;
    m[14] = -0.1f;
    return m;
}

// The mesh number spreads out the vertex, index and texture addresses, so two draws built here
// share a key exactly when their mesh numbers are equal. Position and view stay out of the key,
// which lets one mesh appear as several instances.
DrawCall mesh_draw(u32 mesh, Point position, const Matrix& view) {
    DrawCall d;
    d.prim = PrimitiveType::Triangles;
    d.vertex_address = 0x08900000 + mesh * 0x400;
    d.index_address = 0x08A00000 + mesh * 0x100;
    d.vertex_type = 0x0011A3;
    d.count = 36;
    d.texture.enabled = 1;
    d.texture.address = 0x09000000 + mesh * 0x8000;
    d.target.fb_address = shown_frame;
    d.world = translation(position[0], position[1], position[2]);
    d.view = view;
    d.projection = perspective();
    return d;
}

// One frame: the draws, summarized and marked as the renderer does when it
// presents `shown_frame`.
struct Frame {
    std::vector<DrawSummary> draws;
    void add(u32 mesh, Point position, const Matrix& view = identity()) { add(mesh_draw(mesh, position, view)); }
    void add(const DrawCall& d) { draws.push_back(summarize(d)); }
    // Marks the draws in place on each call, so a test can read `eligible` from `draws` after
    // matching.
    std::vector<DrawSummary>& finished() {
        mark_eligible(draws, shown_frame);
        return draws;
    }
};

// A scene of still meshes in front of the camera.
void scenery(Frame& frame, u32 count, const Matrix& view, u32 first_mesh = 1000) {
    // A grid five wide that recedes by one unit a draw: i = 7 gives x = 0, y = 5, z = -107. Every
    // draw has its own mesh number, so scenery has no repeated instances and gives the matcher
    // unambiguous partners.
    for (u32 i = 0; i < count; ++i) {
        frame.add(first_mesh + i, {float(i % 5) * 10.0f - 20.0f, float(i / 5) * 5.0f, -100.0f - float(i)}, view);
    }
}

TEST(DrawMatching, SummariesKeepTheKeyAndOnlyProjectedShownDrawsAreEligible) {
    DrawCall d = mesh_draw(3, {1, 2, 3}, translation(0, 0, -10));
    d.vertex_type |= 0x200;
    DrawSummary s = summarize(d);
    EXPECT_EQ(s.vertex_address, d.vertex_address);
    EXPECT_EQ(s.index_address, d.index_address);
    EXPECT_EQ(s.texture_address, d.texture.address);
    EXPECT_EQ(s.vertex_count, 36u);
    EXPECT_EQ(s.primitive, 3);
    EXPECT_TRUE(s.derived && s.projected && s.skinned);
    EXPECT_FALSE(s.eligible);
    EXPECT_EQ(s.hash, Matcher::hash_of(s));
    EXPECT_EQ(s.hash, Matcher::KeyHash{}(Matcher::key_of(s)));
    // The mesh origin in eye space: the world puts it at (1, 2, 3) and the view moves z by -10.
    EXPECT_EQ(s.eye, (std::array<float, 3>{1, 2, -7}));

    // Every key field counts; where and how the mesh is drawn does not.
    const auto changed = [&](auto change) {
        DrawCall other = d;
        change(other);
        return summarize(other).hash != s.hash;
    };
    EXPECT_TRUE(changed([](DrawCall& o) { o.vertex_address += 4; }));
    EXPECT_TRUE(changed([](DrawCall& o) { o.index_address = 0; }));
    EXPECT_TRUE(changed([](DrawCall& o) { o.vertex_type ^= 0x4; }));
    EXPECT_TRUE(changed([](DrawCall& o) { o.texture.enabled = 0; }));
    EXPECT_TRUE(changed([](DrawCall& o) { o.count = 35; }));
    EXPECT_TRUE(changed([](DrawCall& o) { o.prim = PrimitiveType::TriangleStrip; }));
    EXPECT_FALSE(changed([](DrawCall& o) { o.world = translation(50, 0, 0); }));
    EXPECT_FALSE(changed([](DrawCall& o) { o.target.fb_address = off_screen; }));

    struct Case {
        const char* what;
        void (*change)(DrawCall&);
        bool eligible;
    };
    // The same altered draw goes into both frames, so the keys agree and eligibility alone decides
    // whether the pair is made.
    const Case cases[] = {
        {"a perspective draw into the shown frame", [](DrawCall&) {}, true},
        {"an off-screen target", [](DrawCall& o) { o.target.fb_address = off_screen; }, false},
        {"through mode", [](DrawCall& o) { o.through = 1; }, false},
        {"clear mode", [](DrawCall& o) { o.clear_mode = 1; }, false},
        {"orthographic", [](DrawCall& o) { o.projection = identity(); }, false},
    };
    for (const Case& c : cases) {
        DrawCall other = d;
        c.change(other);
        Frame older, newer;
        older.add(other);
        newer.add(other);
        Matcher matcher;
        const Matching& m = matcher.match(older.finished(), newer.finished(), CutThresholds{});
        EXPECT_EQ(older.draws[0].eligible, c.eligible) << c.what;
        EXPECT_EQ(m.pairs[0], c.eligible ? 0 : -1) << c.what;
        if (!c.eligible) {
            EXPECT_STREQ(m.cut, "nothing to blend") << c.what;
        }
    }
    DrawCall through = d;
    through.through = 1;
    EXPECT_FALSE(summarize(through).skinned) << "weights do nothing in through mode";
}

TEST(DrawMatching, IdenticalFramesPairEveryDrawWithAStillCamera) {
    Frame older, newer;
    scenery(older, 40, translation(0, -3, 0));
    scenery(newer, 40, translation(0, -3, 0));
    // Two instances of one mesh, in the same places in both frames.
    older.add(7, {0, 0, -50});
    older.add(7, {30, 0, -50});
    newer.add(7, {0, 0, -50});
    newer.add(7, {30, 0, -50});
    Matcher matcher;
    const Matching& m = matcher.match(older.finished(), newer.finished(), CutThresholds{});
    for (std::size_t j = 0; j < m.pairs.size(); ++j) EXPECT_EQ(m.pairs[j], static_cast<kestle::s32>(j));
    EXPECT_EQ(m.matched, 42u);
    EXPECT_EQ(m.older_eligible, 42u);
    EXPECT_EQ(m.newer_eligible, 42u);
    EXPECT_TRUE(m.camera_valid);
    EXPECT_NEAR(m.camera_angle, 0.0f, 0.01f);
    EXPECT_NEAR(m.camera_distance, 0.0f, 1e-4f);
    EXPECT_LT(largest_difference(m.camera, identity()), 1e-5f);
    EXPECT_EQ(m.cut, nullptr);
    EXPECT_FALSE(m.continued);
    EXPECT_EQ(m.repaired, 0u);
    EXPECT_EQ(m.rejected, 0u);
}

TEST(DrawMatching, NothingToBlendWithoutSharedEligibleDraws) {
    // `newer` gets no draws and stands for an empty frame. The draw in `hud` uses the mesh of a
    // scenery draw but is in through mode, so it is not eligible.
    Frame older, newer, strangers, hud;
    scenery(older, 10, identity());
    scenery(strangers, 10, identity(), 5000);
    DrawCall flat = mesh_draw(1000, {0, 0, -100}, identity());
    flat.through = 1;
    hud.add(flat);
    Matcher matcher;
    EXPECT_STREQ(matcher.match(older.finished(), strangers.finished(), CutThresholds{}).cut, "nothing to blend");
    EXPECT_STREQ(matcher.match(older.finished(), hud.finished(), CutThresholds{}).cut, "nothing to blend");
    EXPECT_STREQ(matcher.match(older.finished(), newer.finished(), CutThresholds{}).cut, "nothing to blend");
    EXPECT_FALSE(matcher.match(older.finished(), newer.finished(), CutThresholds{}).camera_valid);
}

TEST(DrawMatching, HalfTheDrawsMustMatch) {
    // Both frames have 100 eligible draws, so 49 matches fall just short of half and 50 reach it:
    // the limit itself is still accepted.
    for (const u32 shared : {49u, 50u}) {
        Frame older, newer;
        scenery(older, 100, identity());
        scenery(newer, shared, identity());
        scenery(newer, 100 - shared, identity(), 9000);
        Matcher matcher;
        const Matching& m = matcher.match(older.finished(), newer.finished(), CutThresholds{});
        EXPECT_EQ(m.matched, shared);
        if (shared == 49) {
            EXPECT_STREQ(m.cut, "few draws match");
        } else {
            EXPECT_EQ(m.cut, nullptr);
        }
    }
}

// Two frames of a still scene seen by a camera whose motion between them is
// `camera` (older eye space to newer eye space).
const Matching& match_camera(Matcher& matcher, const Matrix& camera) {
    // The frames are static and cleared per call; the returned result belongs to the matcher and
    // is overwritten by its next match.
    static Frame older, newer;
    older.draws.clear();
    newer.draws.clear();
    const Matrix view = translation(0, -2, 0);
    scenery(older, 30, view);
    scenery(newer, 30, multiply(camera, view));
    return matcher.match(older.finished(), newer.finished(), CutThresholds{});
}

TEST(DrawMatching, ContinuedMotionWidensTheLimitsAndACutResetsThem) {
    const Point up{0, 1, 0};
    struct Step {
        Matrix camera;
        const char* cut;
        // True on the steps that pass only because of the motion before them, those larger than
        // the base limits allow.
        bool continued;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // A turn of 29.9 passes at first sight and 40 does not, so the base limit lies between them.
    // After 29.9 the limit is 50.85: 50 passes and raises it far enough for 74, while 76 is over
    // the ceiling of 75. The 40 that follows is cut too, although it passes right after 29.9,
    // because the cut threw the widened limit away.
    const Case cases[] = {
        {"a sudden turn is a cut", {{rotation(40.0f, up), "camera turned", false}}},
        {"a sudden move is a cut", {{translation(0, 0, 250), "camera moved", false}}},
        {"a turn after a turn of 29.9 degrees is blended (limit 50.85)",
         {{rotation(29.9f, up), nullptr, false}, {rotation(40.0f, up), nullptr, true}, {rotation(40.0f, up), nullptr, true}}},
        {"the grown limit has a ceiling of 75 degrees",
         {{rotation(29.9f, up), nullptr, false},
          {rotation(50.0f, up), nullptr, true},
          {rotation(74.0f, up), nullptr, true},
          {rotation(76.0f, up), "camera turned", false},
          {rotation(40.0f, up), "camera turned", false}}},
        {"a move after a move of 150 is blended (limit 285)",
         {{translation(150, 0, 0), nullptr, false}, {translation(280, 0, 0), nullptr, true}, {translation(0, 0, 500), "camera moved", false}}},
        {"a still frame brings the base limits back",
         {{rotation(29.9f, up), nullptr, false}, {identity(), nullptr, false}, {rotation(40.0f, up), "camera turned", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One matcher per case: its steps must share state, and the next case must not inherit it.
        Matcher matcher;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Matching& m = match_camera(matcher, c.steps[i].camera);
            // The camera is known even when the step is a cut, as the cut is judged from it.
            ASSERT_TRUE(m.camera_valid) << "step " << i;
            if (c.steps[i].cut) {
                EXPECT_STREQ(m.cut, c.steps[i].cut) << "step " << i;
            } else {
                EXPECT_EQ(m.cut, nullptr) << "step " << i << ": " << m.cut;
            }
            EXPECT_EQ(m.continued, c.steps[i].continued) << "step " << i;
        }
    }

    Matcher matcher;
    EXPECT_NEAR(match_camera(matcher, rotation(29.9f, up)).camera_angle, 29.9f, 0.01f);
    // Without this call 40 degrees would pass, as the table shows for a turn right after 29.9.
    matcher.forget_motion();
    EXPECT_STREQ(match_camera(matcher, rotation(40.0f, up)).cut, "camera turned");
}

TEST(DrawMatching, TheCameraIsTheMedianMotionNotTheMovingFew) {
    Frame older, newer;
    // Turns by 5 degrees, then shifts by (3, 0, 1), whose length sqrt(10) is the distance expected
    // below.
    const Matrix camera = multiply(translation(3, 0, 1), rotation(5.0f, {0, 1, 0}));
    scenery(older, 20, identity());
    scenery(newer, 20, camera);
    for (u32 i = 0; i < 6; ++i) {
        older.add(i, {float(i) * 8, 0, -60});
        // The newer place is 40 units aside in the older space and then carried by the camera. A
        // rigid camera keeps that distance, so 40 is the mesh's own motion, and 6 such draws
        // against 20 still ones cannot pull the median.
        newer.add(i, transform(camera, {float(i) * 8 + 40, 0, -60}), identity());
    }
    Matcher matcher;
    const Matching& m = matcher.match(older.finished(), newer.finished(), CutThresholds{});
    EXPECT_TRUE(m.camera_valid);
    EXPECT_LT(largest_difference(m.camera, camera), 1e-4f);
    EXPECT_NEAR(m.camera_angle, 5.0f, 0.01f);
    EXPECT_NEAR(m.camera_distance, std::sqrt(10.0f), 1e-4f);
    EXPECT_EQ(m.rejected, 0u) << "single instances are never rejected";
    EXPECT_NEAR(m.kept_up_to, 40.0f, 1e-3f);
}

TEST(DrawMatching, InstancesArePairedAgainByNearness) {
    Frame older, newer;
    scenery(older, 10, identity());
    scenery(newer, 10, identity());
    // Three instances in the older frame, two in the newer, in another order.
    older.add(7, {0, 0, -50});
    older.add(7, {150, 0, -50});
    older.add(7, {300, 0, -50});
    newer.add(7, {300.5f, 0, -50});
    newer.add(7, {0.5f, 0, -50});
    Matcher matcher;
    const Matching& m = matcher.match(older.finished(), newer.finished(), CutThresholds{});
    // Drawing order would have paired 0 with 300.5 and 150 with 0.5 and left 300 alone. Nearness
    // changes the outcome for these three draws, hence 3 repaired, while 10 scenery pairs and 2
    // instances make 12 matched.
    EXPECT_EQ(m.pairs[10], 11) << "the first instance to its nearest";
    EXPECT_EQ(m.pairs[11], -1) << "the one without a partner";
    EXPECT_EQ(m.pairs[12], 10);
    EXPECT_EQ(m.repaired, 3u);
    EXPECT_EQ(m.matched, 12u);
    EXPECT_EQ(m.rejected, 0u);

    CutThresholds in_order;
    in_order.pair_nearest = false;
    // The result is the same object as `m`, so the checks on `m` have to come before this call.
    const Matching& plain = matcher.match(older.finished(), newer.finished(), in_order);
    EXPECT_EQ(plain.pairs[10], -2) << "drawing order pairs it 300 units away: the guard rejects it";
    EXPECT_EQ(plain.pairs[11], -2);
    EXPECT_EQ(plain.pairs[12], -1);
    EXPECT_EQ(plain.rejected, 2u);
    EXPECT_EQ(plain.rejected_shared, 2u);
    // The larger of the two refused distances: 300.5, against 149.5 for the second instance.
    EXPECT_NEAR(plain.rejected_up_to, 300.5f, 0.01f);
    EXPECT_EQ(plain.matched, 12u) << "rejections do not count against the match";
}

TEST(DrawMatching, AnInstanceGivenAPartnerByNearnessIsStillGuarded) {
    Frame older, newer;
    scenery(older, 10, identity());
    scenery(newer, 10, identity());
    older.add(7, {0, 0, -50});
    older.add(7, {10, 0, -50});
    older.add(7, {1000, 0, -50});
    newer.add(7, {5, 0, -50});
    newer.add(7, {1500, 0, -50});
    Matcher matcher;
    const Matching& m = matcher.match(older.finished(), newer.finished(), CutThresholds{});
    // 5 is equally far from 0 and 10; the earlier of the two draws gets it.
    EXPECT_EQ(m.pairs[10], 10);
    EXPECT_EQ(m.pairs[11], -1);
    EXPECT_EQ(m.pairs[12], -2) << "its mesh has two newer instances, so 500 units may be a mix-up";
    EXPECT_EQ(m.rejected_shared, 1u);
}

TEST(DrawMatching, TheGuardSparesUniqueMeshesAndRespectsItsSwitches) {
    struct Case {
        const char* what;
        bool swap;  // two instances trade places; otherwise one unique mesh jumps 500
        bool pair_nearest;
        // Largest distance an instance of a shared mesh may move beyond the camera; 0 switches the
        // guard off.
        float max_own_motion;
        // A mesh with more instances than this keeps its drawing order; the two instances here
        // exceed a limit of 1, and the guard then refuses them.
        u32 max_instances;
        std::vector<kestle::s32> pairs;  // of the last two older draws
        u32 rejected;
        u32 repaired;
    };
    const Case cases[] = {
        {"a unique mesh moving 500 stays paired", false, true, 120.0f, 64, {10, 11}, 0, 0},
        {"swapped instances are re-paired before the guard", true, true, 120.0f, 64, {11, 10}, 0, 2},
        {"without nearest pairing the guard rejects them", true, false, 120.0f, 64, {-2, -2}, 2, 0},
        {"with the guard off they stay as drawn", true, false, 0.0f, 64, {10, 11}, 0, 0},
        {"above the instance limit there is no re-pairing", true, true, 120.0f, 1, {-2, -2}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame older, newer;
        scenery(older, 10, identity());
        scenery(newer, 10, identity());
        if (c.swap) {
            older.add(7, {0, 0, -50});
            older.add(7, {300, 0, -50});
            newer.add(7, {300, 0, -50});
            newer.add(7, {0, 0, -50});
        } else {
            older.add(7, {0, 0, -50});
            older.add(8, {0, 0, -60});
            newer.add(7, {500, 0, -50});
            newer.add(8, {0, 0, -60});
        }
        CutThresholds t;
        t.pair_nearest = c.pair_nearest;
        t.max_own_motion = c.max_own_motion;
        t.max_instances = c.max_instances;
        Matcher matcher;
        const Matching& m = matcher.match(older.finished(), newer.finished(), t);
        EXPECT_EQ(std::vector<kestle::s32>(m.pairs.begin() + 10, m.pairs.end()), c.pairs);
        EXPECT_EQ(m.rejected, c.rejected);
        EXPECT_EQ(m.repaired, c.repaired);
        EXPECT_EQ(m.cut, nullptr);
    }
}

TEST(DrawMatching, EqualCountsThatStayPutKeepDrawingOrder) {
    Frame older, newer;
    scenery(older, 10, identity());
    scenery(newer, 10, identity());
    for (Frame* f : {&older, &newer}) {
        f->add(7, {0, 0, -50});
        f->add(7, {0.5f, 0, -50});  // within 1 unit of its neighbour
    }
    Matcher matcher;
    const Matching& m = matcher.match(older.finished(), newer.finished(), CutThresholds{});
    // Both frames list the same two places in the same order, so each instance already has a
    // partner at distance 0.
    EXPECT_EQ(m.pairs[10], 10);
    EXPECT_EQ(m.pairs[11], 11);
    EXPECT_EQ(m.repaired, 0u);
}

TEST(DrawMatching, StorageIsReusedAcrossFrames) {
    Frame older, newer;
    scenery(older, 200, identity());
    scenery(newer, 150, identity());
    Matcher matcher;
    const Matching& first = matcher.match(older.finished(), newer.finished(), CutThresholds{});
    const Matching* address = &first;
    const kestle::s32* storage = first.pairs.data();
    const Matching& again = matcher.match(older.finished(), newer.finished(), CutThresholds{});
    EXPECT_EQ(&again, address);
    // The second call needs no more room than the first, so the array must not have moved.
    EXPECT_EQ(again.pairs.data(), storage);
    EXPECT_EQ(again.matched, 150u);
    EXPECT_EQ(again.pairs[199], -1);
}

}  // namespace
}  // namespace zorvik::gpu::interpolation
