// Better Shop over a synthetic lobby module, and key-quest stars over
// quest-list files built here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/shop_and_quest_lists.h"
#include "runtime/runtime.h"

namespace {

using zorvik::game::BetterShop;
using zorvik::game::mark_key_quest_titles;

constexpr std::uint32_t lists[5][3] = {{0x09B015E8, 53, 43},
                                       {0x09B01658, 31, 164},
                                       {0x09B01698, 31, 25},
                                       {0x09B016D8, 27, 163},
                                       {0x09B01710, 27, 163}};

struct Lobby {
    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();
    std::vector<std::uint8_t> original;

    Lobby() {
        memory.store32(0x09A5A580, 0x336F574D);
        memory.store32(0x09A5A588, 0x09A5A580);
        const char name[] = "lobby_task.ovl";
        for (std::uint32_t i = 0; i < sizeof name; ++i) memory.store8(0x09A5A5A0 + i, name[i]);
        memory.store32(0x09A7B530, 0x3C02089C);
        memory.store32(0x09A7B534, 0x8C427508);
        memory.store32(0x09A7B558, 0x24421D08);
        memory.store32(0x09A7B564, 0x8C420000);
        // Distinct items 200, 201, ... after each list's first; the padding
        // between lists carries bytes that must come back too.
        for (std::uint32_t a = 0x09B015E8; a < 0x09B015E8 + 352; ++a) memory.store8(a, 0xA5);
        std::uint16_t next = 200;
        for (int l = 0; l < 5; ++l) {
            memory.store32(0x09B01D08 + 4 * l, lists[l][0]);
            memory.store16(lists[l][0], static_cast<std::uint16_t>(lists[l][2]));
            for (std::uint32_t i = 1; i < lists[l][1]; ++i) memory.store16(lists[l][0] + 2 * i, next++);
            memory.store16(lists[l][0] + 2 * lists[l][1], 0xFFFF);
        }
        original = area();
    }
    std::vector<std::uint8_t> area() const {
        const std::uint8_t* p = memory.raw_pointer(0x09B015E8, 352);
        return {p, p + 352};
    }
    std::vector<std::uint16_t> list_at(std::uint32_t address) const {
        std::vector<std::uint16_t> items;
        for (std::uint16_t v; (v = memory.load16(address)) != 0xFFFF; address += 2) items.push_back(v);
        return items;
    }
};

TEST(BetterShop, MergesTheFiveListsAndRestoresThemExactly) {
    Lobby lobby;
    BetterShop shop;
    shop.update(lobby.memory, true);
    ASSERT_TRUE(shop.applied());
    for (int l = 0; l < 5; ++l) EXPECT_EQ(lobby.memory.load32(0x09B01D08 + 4 * l), 0x09B015E8u);
    const std::vector<std::uint16_t> merged = lobby.list_at(0x09B015E8);
    // 169 entries, 163 opening lists 4 and 5, and the three extra items.
    EXPECT_EQ(merged.size(), 171u);
    EXPECT_EQ(std::set<std::uint16_t>(merged.begin(), merged.end()).size(), merged.size());
    EXPECT_EQ(merged.front(), 43);
    EXPECT_EQ(std::vector<std::uint16_t>(merged.end() - 3, merged.end()), (std::vector<std::uint16_t>{8, 65, 66}));
    shop.update(lobby.memory, true);  // stays as it is
    EXPECT_TRUE(shop.applied());

    shop.update(lobby.memory, false);
    EXPECT_FALSE(shop.applied());
    EXPECT_EQ(lobby.area(), lobby.original);
    for (int l = 0; l < 5; ++l) EXPECT_EQ(lobby.memory.load32(0x09B01D08 + 4 * l), lists[l][0]);
}

TEST(BetterShop, AListThatIsNotTheGamesIsLeftAlone) {
    struct Case {
        const char* what;
        std::uint32_t address;
        std::uint16_t value;
    };
    for (const Case& c : {Case{"item 0", 0x09B01658 + 10, 0}, Case{"item 1400", 0x09B01710 + 4, 1400},
                          Case{"another first item", 0x09B01698, 26},
                          Case{"no terminator", 0x09B016D8 + 54, 300}}) {
        SCOPED_TRACE(c.what);
        Lobby lobby;
        lobby.memory.store16(c.address, c.value);
        const std::vector<std::uint8_t> before = lobby.area();
        BetterShop shop;
        shop.update(lobby.memory, true);
        EXPECT_FALSE(shop.applied());
        EXPECT_EQ(lobby.area(), before);
    }
    // A shop that is busy, or another module in the region.
    Lobby busy;
    busy.memory.store32(0x09995250, 1);
    BetterShop shop;
    shop.update(busy.memory, true);
    EXPECT_FALSE(shop.applied());
    Lobby other;
    other.memory.store8(0x09A5A5A0, 'g');
    shop.update(other.memory, true);
    EXPECT_FALSE(shop.applied());
}

TEST(BetterShop, AReloadOfTheListsIsNoticedAndAppliedAgain) {
    Lobby lobby;
    BetterShop shop;
    shop.update(lobby.memory, true);
    // The game loads its own lists again.
    for (std::uint32_t i = 0; i < 352; ++i) lobby.memory.store8(0x09B015E8 + i, lobby.original[i]);
    for (int l = 0; l < 5; ++l) lobby.memory.store32(0x09B01D08 + 4 * l, lists[l][0]);
    shop.update(lobby.memory, true);
    EXPECT_TRUE(shop.applied());
    EXPECT_EQ(lobby.list_at(0x09B015E8).size(), 171u);
    shop.update(lobby.memory, false);
    EXPECT_EQ(lobby.area(), lobby.original);

    // Half a reload: either sign alone means the merged list is gone, and
    // neither half is a state that can take the merged list again.
    for (const bool lists_back : {true, false}) {
        SCOPED_TRACE(lists_back ? "the lists reloaded" : "the pointers reloaded");
        Lobby half;
        BetterShop merged;
        merged.update(half.memory, true);
        ASSERT_TRUE(merged.applied());
        if (lists_back) {
            for (std::uint32_t i = 0; i < 352; ++i) half.memory.store8(0x09B015E8 + i, half.original[i]);
        } else {
            for (int l = 0; l < 5; ++l) half.memory.store32(0x09B01D08 + 4 * l, lists[l][0]);
        }
        merged.update(half.memory, true);
        EXPECT_FALSE(merged.applied());
    }
}

// A quest list: a table of record offsets closed by 0, then the records,
// each 52 bytes of fields and its title with `spare` zero bytes after it.
std::vector<std::uint8_t> quest_file(const std::vector<std::pair<bool, std::string>>& quests, int spare = 1) {
    const std::uint32_t n = static_cast<std::uint32_t>(quests.size() + 1) * 4;
    std::vector<std::uint8_t> bytes(n, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    for (std::size_t k = 0; k < quests.size(); ++k) {
        put32(4 * k, static_cast<std::uint32_t>(bytes.size()));
        std::vector<std::uint8_t> record(52, 0);
        record[3] = quests[k].first ? 0x04 : 0x00;
        record.insert(record.end(), quests[k].second.begin(), quests[k].second.end());
        record.insert(record.end(), static_cast<std::size_t>(1 + spare), 0);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

std::string title(const std::vector<std::uint8_t>& bytes, std::size_t k) {
    const std::uint32_t o = bytes[4 * k] | bytes[4 * k + 1] << 8 | bytes[4 * k + 2] << 16 | bytes[4 * k + 3] << 24;
    return reinterpret_cast<const char*>(bytes.data() + o + 52);
}

TEST(KeyQuestStars, KeyQuestTitlesGetAStarOnce) {
    std::vector<std::uint8_t> bytes = quest_file({{true, "Big Hunt"}, {false, "Gather"}, {true, "Last"}});
    const std::size_t size = bytes.size();
    EXPECT_EQ(mark_key_quest_titles(bytes), 2u);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_EQ(title(bytes, 0), "*Big Hunt");
    EXPECT_EQ(title(bytes, 1), "Gather");
    EXPECT_EQ(title(bytes, 2), "*Last");
    const std::vector<std::uint8_t> marked = bytes;
    EXPECT_EQ(mark_key_quest_titles(bytes), 0u);
    EXPECT_EQ(bytes, marked);
}

TEST(KeyQuestStars, AnyTitleWithoutRoomMarksNothing) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The second key quest has no spare NUL: the first is not marked either.
    {
        std::vector<std::uint8_t> b = quest_file({{true, "First"}, {true, "Second"}});
        b[b.size() - 1] = 'x';
        cases.push_back({"no spare NUL", b});
    }
    // The title's NUL is the last byte of the record: the byte after it
    // belongs to the next record (here: the end of the data).
    cases.push_back({"NUL at the record's end", quest_file({{true, "First"}, {true, "Tight"}}, 0)});
    {
        std::vector<std::uint8_t> b = quest_file({{true, "Tight"}, {false, "Next"}}, 0);
        cases.push_back({"NUL at the end of a middle record", b});
    }
    {
        std::vector<std::uint8_t> b = quest_file({{true, "Runs"}});
        b.resize(b.size() - 2);  // no NUL before the end at all
        cases.push_back({"no NUL", b});
    }
    {
        std::vector<std::uint8_t> b = quest_file({{true, ""}});
        cases.push_back({"empty title", b});
    }
    {
        std::vector<std::uint8_t> b = quest_file({{true, "Bad\x01"}});
        cases.push_back({"unprintable", b});
    }
    {
        std::vector<std::uint8_t> b = quest_file({{true, "A"}, {true, "B"}});
        b[4] = 2;  // the second record starts inside the table
        cases.push_back({"offset inside the table", b});
    }
    {
        std::vector<std::uint8_t> b = quest_file({{true, "A"}, {true, "B"}});
        b[5] = 0x10;  // the first record ends past the data
        cases.push_back({"end past the data", b});
    }
    cases.push_back({"table not closed by 0", [] {
                         std::vector<std::uint8_t> b = quest_file({{true, "A"}});
                         b[4] = 1;
                         return b;
                     }()});
    cases.push_back({"too short", std::vector<std::uint8_t>{8, 0, 0, 0}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> before = c.bytes;
        EXPECT_EQ(mark_key_quest_titles(c.bytes), 0u);
        EXPECT_EQ(c.bytes, before);
    }
}

}  // namespace
