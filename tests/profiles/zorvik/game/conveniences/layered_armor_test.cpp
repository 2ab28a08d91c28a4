// Layered armor over a synthetic hunter: the code checks, the hooks coming
// and going with the setting, the model answers and the reload of a look.
#include "profiles/zorvik/game/conveniences/layered_armor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/game/conveniences/hook_fixture.h"
#include "tests/profiles/zorvik/game/conveniences/hunter_scene.h"
#include "tests/runtime/runtime_internals.h"

namespace {

namespace layered = zorvik::game::layered;
using zorvik::game::hook_testing::call_at;
using zorvik::game::hook_testing::fake_unit;
using zorvik::game::hook_testing::live_settings;
using zorvik::game::hook_testing::unit_calls;

// Address and word pairs that Village writes into guest memory so that the code check passes. One
// changed pair is enough to fail it: the mismatch test stores 0x94A20031 at 0x088697C8, where
// 0x94A20030 is expected, and the hook is not installed.
constexpr std::uint32_t lookup_words[10][2] = {
    {0x08869778, 0x00051200}, {0x0886977C, 0x00052880}, {0x08869780, 0x00451023}, {0x08869784, 0x24420030},
    {0x08869788, 0x2CC30007}, {0x088697C8, 0x94A20030}, {0x08869800, 0x94A2001C}, {0x08869858, 0x94A20044},
    {0x08869890, 0x94A2003A}, {0x088698C8, 0x94A20026}};
constexpr std::uint32_t load_words[9][2] = {
    {0x088A5598, 0x8E230B80}, {0x088A55BC, 0xAE320B80}, {0x088A5610, 0x8E250B84},
    {0x088A5618, 0x8C6200A8}, {0x088A5638, 0x8C430B8C}, {0x088A53DC, 0x28420003},
    {0x088A5404, 0xAE000B84}, {0x088A5408, 0xAE000B80}, {0x088BD258, 0x8C620094}};

constexpr std::uint32_t hunter = 0x09600000;
// Records are 40 bytes apart, so piece 3 starts at 0x08985A7C + 120 = 0x08985AF4.
constexpr std::uint32_t chest_records = 0x08985A7C;

// Guest memory with matching code words, two fake game units and one hunter. The settings and the
// module's state outlive a Village, so both its constructor and its destructor put them back;
// without that, one test's look would carry over into the next.
struct Village {
    kestle::Runtime runtime{32u << 20};
    // Bound to the runtime above, so it has to stay declared after it: members are initialised in
    // declaration order.
    kestle::GuestMemory& memory = runtime.memory();
    kestle::AllegrexContext ctx;

    explicit Village(const char* trace = nullptr) {
        if (trace) setenv("ZORVIK_TRACE_LAYERED_ARMOR", trace, 1);
        else unsetenv("ZORVIK_TRACE_LAYERED_ARMOR");
        layered::reset_state();
        set_look(false, {-1, -1, -1, -1, -1});
        for (const auto& w : lookup_words) memory.store32(w[0], w[1]);
        for (const auto& w : load_words) memory.store32(w[0], w[1]);
        // The hooks take over these same two addresses. The names given here are what name_at
        // compares to tell the game's own unit from a hook.
        runtime.register_function(0x08869778, fake_unit, "recomp_unit_0025");
        runtime.register_function(0x088A5564, fake_unit, "recomp_unit_0040");
        // The player's own hunter, female, models loaded.
        memory.store32(0x08AB3640, hunter);
        // The hunter's first word points to a second block, whose word at +0xA8 is filled in next.
        memory.store32(hunter, 0x09700000);
        memory.store32(0x09700000 + 0xA8, 0x088A58DC);
        memory.store32(hunter + 0x38, 1);
        // These two words start at nonzero values so that a reload shows: it sets both to 0, and a
        // load step without a reload leaves them alone.
        memory.store32(hunter + 0xB80, 3);
        memory.store32(hunter + 0xB84, 7);
        // Chest pieces: 0 the bare model, 3 wearable by both, 4 male only.
        chest(0, 10, 11, 3);
        chest(3, 30, 31, 3);
        chest(4, 40, 41, 1);
    }
    ~Village() {
        set_look(false, {-1, -1, -1, -1, -1});
        unsetenv("ZORVIK_TRACE_LAYERED_ARMOR");
        layered::reset_state();
    }
    // Writes one record: the male model at +0, the female model at +2 and the mask of who may wear
    // it at +4. A mask of 1 leaves out the female hunter, 3 admits both.
    void chest(std::uint16_t id, std::uint16_t male, std::uint16_t female, std::uint8_t sexes) {
        memory.store16(chest_records + 40u * id, male);
        memory.store16(chest_records + 40u * id + 2, female);
        memory.store8(chest_records + 40u * id + 4, sexes);
    }
    // The choices are in part order, 0 for the chest to 4 for the head. A negative choice keeps
    // the real equipment, 0 shows nothing worn and a larger number is a piece id. The new look
    // takes effect through a later layered::frame, not here.
    static void set_look(bool on, layered::Choices c) {
        zorvik::settings::Settings& s = live_settings();
        s.layered_armor = on;
        s.layered_chest = c[0], s.layered_arms = c[1], s.layered_waist = c[2], s.layered_legs = c[3],
        s.layered_head = c[4];
    }
    std::optional<std::string> name_at(std::uint32_t address) {
        return kestle::RuntimeInspector(runtime).entry_name(address);
    }
    // The game asks for the model of `part` of hunter a0.
    std::uint32_t lookup(std::uint32_t part, std::uint32_t who = hunter, std::uint32_t second = 0) {
        // The MIPS argument registers a0 to a2 carry the hunter, the second argument and the part;
        // the answer comes back in v0, which is gpr[2].
        ctx.gpr[4] = who;
        ctx.gpr[5] = second;
        ctx.gpr[6] = part;
        // Cleared so that the answer of an earlier lookup can't pass for this one's.
        ctx.gpr[2] = 0;
        call_at(runtime, ctx, 0x08869778, 0x08870000);
        return ctx.gpr[2];
    }
    void load_step() {
        ctx.gpr[4] = hunter;
        call_at(runtime, ctx, 0x088A5564, 0x08870000);
    }
};

TEST(LayeredArmor, OffFromTheStartChecksNothing) {
    Village v;
    // This word would fail the code check, so the silence below shows that the check does not run
    // while the setting is off.
    v.memory.store32(0x088697C8, 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    layered::frame(v.runtime);
    layered::frame(v.runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(layered::installed());
}

TEST(LayeredArmor, ADifferentLookupWordGivesOneLineAndNoHook) {
    Village v;
    Village::set_look(true, {0, -1, -1, -1, -1});
    v.memory.store32(0x088697C8, 0x94A20031);
    v.memory.store32(0x08869890, 0);  // a later difference is not reported
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Three frames but one expected line: the mismatch is reported once, not on each frame.
    for (int i = 0; i < 3; ++i) layered::frame(v.runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[layered] game code differs at 0x88697c8: 0x94a20031, expected 0x94a20030; layered armor "
              "unavailable\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(layered::installed());
    EXPECT_EQ(v.name_at(0x08869778), "recomp_unit_0025");
}

TEST(LayeredArmor, OnAndOffReRegisterTheUnit) {
    Village v;
    // The setting alone brings the hooks in, even with no part replaced.
    Village::set_look(true, {-1, -1, -1, -1, -1});
    ::testing::internal::CaptureStdout();
    layered::frame(v.runtime);
    layered::frame(v.runtime);
    EXPECT_EQ(v.name_at(0x08869778), "zorvik_layered_armor");
    EXPECT_EQ(v.name_at(0x088A5564), "zorvik_layered_armor_load");
    // All choices real: every lookup is the game's own, and nothing reloads.
    unit_calls() = 0;
    // 0x600D is the fake unit's answer, so seeing it means the call went through to the game's own
    // code.
    EXPECT_EQ(v.lookup(0), 0x600Du);
    v.load_step();
    // One call from the lookup and one from the load step: with real equipment both hooks pass the
    // call on.
    EXPECT_EQ(unit_calls(), 2);
    EXPECT_EQ(v.memory.load32(hunter + 0xB80), 3u);
    Village::set_look(false, {-1, -1, -1, -1, -1});
    layered::frame(v.runtime);
    layered::frame(v.runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[layered] on\n[layered] off\n");
    EXPECT_EQ(v.name_at(0x08869778), "recomp_unit_0025");
    EXPECT_EQ(v.name_at(0x088A5564), "zorvik_layered_armor_load");  // stays
    // installed() follows the lookup hook alone; the load hook is still registered at this point.
    EXPECT_FALSE(layered::installed());
}

TEST(LayeredArmor, AChangedChestReloadsTheHunterOnce) {
    Village v("1");
    Village::set_look(true, {-1, -1, -1, -1, -1});
    ::testing::internal::CaptureStdout();
    // This frame takes in the look with real equipment, so that the choice set next counts as a
    // change.
    layered::frame(v.runtime);
    Village::set_look(true, {0, -1, -1, -1, -1});
    layered::frame(v.runtime);
    v.load_step();
    // The step after the change sets both words to 0, from 3 and 7, which makes the hunter load
    // its models again.
    EXPECT_EQ(v.memory.load32(hunter + 0xB80), 0u);
    EXPECT_EQ(v.memory.load32(hunter + 0xB84), 0u);
    v.load_step();  // loading: the look is taken as applied
    // Stands in for the game finishing the load. The next step must leave the 3 in place, or the
    // hunter would reload without end.
    v.memory.store32(hunter + 0xB80, 3);
    v.load_step();
    EXPECT_EQ(v.memory.load32(hunter + 0xB80), 3u);
    // The chest shows the bare model of the female hunter.
    EXPECT_EQ(v.lookup(0), 11u);
    // A replaced answer has to return to the caller itself, as the game's unit does not run to do
    // so.
    EXPECT_EQ(v.ctx.pc, 0x08870000u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[layered] on\n[layered] the look changed: the hunter loads its models again\n"
              "[layered] Chest: model 11 instead of the worn piece's (hunter 0, from 0x8870000)\n");
}

TEST(LayeredArmor, OnlyUsableChoicesReplaceTheGamesAnswer) {
    struct Case {
        const char* what;
        std::int32_t chest;
        std::uint32_t who, second;
        std::uint32_t answer;
        std::uint8_t nothing_sexes = 3;  // who may wear the bare model's record
    };
    // Choice 3 gives 31, the female model of record 3. Choice 4 has mask 1, so the female hunter
    // keeps the game's answer. Choice 0 gives 11 even with mask 0, because the bare model is not
    // held to the mask.
    for (const Case& c : {Case{"wearable piece", 3, hunter, 0, 31}, Case{"male-only piece", 4, hunter, 0, 0x600D},
                          Case{"nothing, its record worn by no one", 0, hunter, 0, 11, 0},
                          Case{"real equipment", -1, hunter, 0, 0x600D},
                          Case{"another hunter", 3, hunter + 0x1000, 0, 0x600D},
                          Case{"second argument", 3, hunter, 1, 0x600D}}) {
        SCOPED_TRACE(c.what);
        Village v;
        v.chest(0, 10, 11, c.nothing_sexes);
        Village::set_look(true, {c.chest, -1, -1, -1, -1});
        ::testing::internal::CaptureStdout();
        // The hook is installed by this frame, so it must come before the lookup. The capture only
        // keeps its output out of the test log.
        layered::frame(v.runtime);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(v.lookup(0, c.who, c.second), c.answer);
    }
}

using OfferScene = zorvik::game::testing::HunterScene;

TEST(LayeredArmor, OffersListWornAndBoxedPiecesTheHunterCanWear) {
    OfferScene scene;
    const zorvik::game::GuestRam ram(scene.memory);
    auto ids = [&](bool all) {
        std::vector<std::uint16_t> list;
        for (const layered::Offer& o : layered::offers(ram, 0, all)) list.push_back(o.id);
        return list;
    };
    // Without `all`, the list holds what is worn or owned: 2 is worn, 3 is owned but not worn.
    // With `all`, pieces 1 and 5 join, and the ids stay in rising order.
    EXPECT_EQ(ids(false), (std::vector<std::uint16_t>{2, 3}));
    EXPECT_EQ(ids(true), (std::vector<std::uint16_t>{1, 2, 3, 5}));
    const std::vector<layered::Offer> owned = layered::offers(ram, 0, false);
    // ASSERT, not EXPECT: a shorter list would make the indexing below read past its end.
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_EQ(owned[0].name, "Bone");
    EXPECT_TRUE(owned[0].worn);
    EXPECT_TRUE(owned[1].owned);
    EXPECT_FALSE(owned[1].worn);
    EXPECT_EQ(layered::choice_name(&ram, 0, 3), "Steel");
    // Parts run from 0 to 4, so part 5 gives an empty list.
    EXPECT_TRUE(layered::offers(ram, 5, true).empty());
}

TEST(LayeredArmor, ChoiceNamesAndLabels) {
    EXPECT_EQ(layered::choice_name(nullptr, 0, -5), "Real equipment");
    EXPECT_EQ(layered::choice_name(nullptr, 2, 0), "Nothing");
    EXPECT_EQ(layered::choice_name(nullptr, 4, 7), "Piece 7");
    // Only the low 16 bits of a choice name a piece: 0x10007 is cut to 7.
    EXPECT_EQ(layered::choice_name(nullptr, 1, 0x10007), "Piece 7");
    Village v;
    const zorvik::game::GuestRam ram(v.memory);
    EXPECT_EQ(layered::choice_name(&ram, 3, 7), "Piece 7");  // no name text in memory
    EXPECT_STREQ(layered::part_label(0), "Chest");
    EXPECT_STREQ(layered::part_label(4), "Head");
    EXPECT_STREQ(layered::part_label(5), "?");
}

}  // namespace
