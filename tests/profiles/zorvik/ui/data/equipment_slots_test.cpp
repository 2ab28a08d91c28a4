// Equipment slots of the Mods tab's details over a synthetic game memory:
// typed file ids, fills from the hunter's armor and weapon, the buttons.
#include <gtest/gtest.h>

#include "profiles/zorvik/game/equipment_kinds.h"
#include "profiles/zorvik/game/game_memory.h"
#include "profiles/zorvik/game/game_texts.h"
#include "profiles/zorvik/ui/data/equipment_slots.h"
#include "runtime/runtime.h"
#include "tests/profiles/zorvik/game/stdout_capture.h"
#include "tests/profiles/zorvik/ui/data/mods_fixture.h"

namespace zorvik::ui::testing {
namespace {

using game::testing::StdoutCapture;

// The village with Ren (male, inner wear 0) in Leather chest armor (id 1,
// model 1) carrying great sword 3: chest models from file 0x0600, inner
// wear models 7 to 10.
struct Village {
    // Must be declared before memory, which is a reference obtained from it.
    kestle::Runtime runtime{32u << 20};
    kestle::GuestMemory& memory = runtime.memory();

    Village() {
        const std::uint32_t table = game::text_tables_base + 0x1000;
        // The entry for table 31 holds an offset from text_tables_base, not an address: here
        // 0x1000.
        memory.store32(game::text_tables_base + 31 * 4, table - game::text_tables_base);
        const char* names[] = {"", "Leather", "Bone"};
        // The texts follow four 32-bit words, the three text offsets and the end mark, so they
        // start at byte 16: "" at 16, "Leather" at 17, "Bone" at 25.
        std::uint32_t text_at = 4 * 4;
        for (std::uint32_t i = 0; i < 3; ++i) {
            memory.store32(table + i * 4, text_at);
            for (const char* c = names[i];; ++c) {
                memory.store8(table + text_at++, static_cast<std::uint8_t>(*c));
                // Checked after the store, so the terminating zero is written too and the empty
                // name still takes one byte.
                if (*c == 0) break;
            }
        }
        memory.store32(table + 3 * 4, 0xFFFFFFFF);
        // Kind 0 is the body armor. Records are 40 bytes apart and indexed by id, so the loop
        // starts with the record for id 1.
        const std::uint32_t chest = game::armor_data(0);
        for (std::uint32_t id = 1; id < 3; ++id) {
            memory.store16(chest + id * 40, static_cast<std::uint16_t>(id));      // male model
            memory.store16(chest + id * 40 + 2, static_cast<std::uint16_t>(id));  // female model
            memory.store8(chest + id * 40 + 4, 3);                                // both may wear it
        }
        for (std::uint32_t part = 0; part < 7; ++part) {
            // Two rows of seven 16-bit file bases, the second 14 bytes after the first. Ren uses
            // the first row: chest base 0x600 plus model 1 gives file 0x601.
            memory.store16(0x089E892C + part * 2, static_cast<std::uint16_t>(0x600 + part * 0x100));
            memory.store16(0x089E892C + 14 + part * 2, static_cast<std::uint16_t>(0x1000 + part * 0x100));
        }
        memory.store32(0x089E8704, 0x089E8800);
        memory.store32(0x089E8708, 0x089E8810);
        // Inner wear 0 picks the first value, 7, so an empty chest shows file 0x600 + 7 = 0x607.
        for (std::uint32_t v = 0; v < 4; ++v) memory.store16(0x089E8800 + v * 2, static_cast<std::uint16_t>(7 + v));
        game::attach(runtime);
    }
    // The destructor body runs before the members are destroyed, so the game is detached while the
    // runtime still exists. It also leaves no game attached for the tests that follow.
    ~Village() { game::detach(); }
    // A copy would detach a second time, and its memory reference would still point into the first
    // object's runtime.
    Village(const Village&) = delete;
    Village& operator=(const Village&) = delete;
    // Kept out of the constructor so that a test can have a running game with no hunter loaded.
    void load_hunter() {
        const char name[] = "Ren";
        // The name is stored as 16-bit units, one for each letter.
        for (std::uint32_t i = 0; i < 3; ++i) memory.store16(0x09F4FCAC + 2 * i, static_cast<std::uint16_t>(name[i]));
        memory.store8(0x09F4FCC7, 0);
        memory.store8(0x09F4FCC9, 0);
        memory.store8(0x09F4FCFC, 1);  // chest: worn
        memory.store8(0x09F4FCFD, 0);
        memory.store16(0x09F4FCFE, 1);
        memory.store8(0x09F4FCE4, 1);  // weapon: a great sword
        // 5 is the kind that the table of equipment types below pairs with GS.
        memory.store8(0x09F4FCE5, 5);
        memory.store16(0x09F4FCE6, 3);
    }
};

class EquipmentSlots : public ModsPageTest {
protected:
    // Gives a mod with a single slot, index 0. Add it before start(); a mod added later needs a
    // rescan, as the broken one below shows.
    void add_body_mod() {
        add_ini_mod("body", "[MOD INFO]\nName=Body\nType=EquipBODY\nFiles=body.pac\n", {"body.pac"});
    }
    void open(const char* id) {
        mods_page_state().selected = id;
        open_mods_screen(1);
        settle();
    }
    const std::string& message() const { return mods_page_state().fill_message; }
};

TEST_F(EquipmentSlots, WithoutARunningGameNothingIsSet) {
    add_body_mod();
    start();
    const mods::Mod mod = *session().library.find("body");
    StdoutCapture out;
    fill_slots(session(), mod, false);
    EXPECT_EQ(message(), "The game is not running yet.");
    EXPECT_TRUE(mods_page_state().fill_failed);
    // The printed line names the mod by its id and marks the failure with "slots not set"; a
    // successful fill prints only the message after the id.
    EXPECT_EQ(out.take(), "[mods] body: slots not set: The game is not running yet.\n");
    EXPECT_FALSE(session().library.choice("body").slots.at(0));
}

TEST_F(EquipmentSlots, OnTheTitleScreenNoHunterIsLoaded) {
    // The game is attached but load_hunter is not called, which stands for the title screen.
    Village village;
    add_body_mod();
    start();
    fill_slots(session(), *session().library.find("body"), false);
    EXPECT_EQ(message(),
              "No hunter is loaded yet. Choose your character in the game and try again once you are in the village.");
    EXPECT_TRUE(mods_page_state().fill_failed);
}

TEST_F(EquipmentSlots, WornArmorFillsTheSlotAndTurnsTheModOnOnce) {
    Village village;
    village.load_hunter();
    add_body_mod();
    start();
    const mods::Mod mod = *session().library.find("body");
    StdoutCapture out;
    fill_slots(session(), mod, false);
    // 0601 is the file id in hex, chest base 0x600 plus model 1, and "Leather" is text 1 of the
    // name table.
    EXPECT_EQ(message(), "Set to what Ren (male) wears: Body armour 0601 (Leather, male). The mod is on now.");
    EXPECT_FALSE(mods_page_state().fill_failed);
    EXPECT_EQ(out.take(), "[mods] body: " + message() + "\n");
    EXPECT_EQ(session().library.choice("body").slots.at(0), 0x601u);
    EXPECT_TRUE(session().library.choice("body").enabled);
    EXPECT_EQ(session().wanted.files.count(0x601), 1u);  // committed
    // Already on: no second note.
    fill_slots(session(), mod, false);
    EXPECT_EQ(message(), "Set to what Ren (male) wears: Body armour 0601 (Leather, male).");

    // Nothing worn: what the game shows for the empty part.
    fill_slots(session(), mod, true);
    // The last argument asks for no armor, so the worn piece is ignored and inner wear model 7
    // gives 0607.
    EXPECT_EQ(message(), "Set to no armor for Ren (male): Body armour 0607 (No armor (inner wear), male).");
    EXPECT_EQ(session().library.choice("body").slots.at(0), 0x607u);

    // A mod with a problem gets its slot but stays off. Its waist file is
    // missing; the body slot before it was read.
    add_ini_mod("broken", "[MOD INFO]\nName=Broken\nType=EquipSET\nFiles=null;null;body.pac;waist.pac;null\n",
                {"body.pac"});
    // The session has already started, so the new mod is found only after another scan.
    session().rescan();
    const mods::Mod* broken = session().library.find("broken");
    ASSERT_NE(broken, nullptr);
    ASSERT_FALSE(broken->problem.empty());
    // The null entries make no slot, so the body file, third in the list, is slot 0.
    ASSERT_EQ(broken->slots.size(), 1u);
    fill_slots(session(), *broken, false);
    EXPECT_EQ(message(), "Set to what Ren (male) wears: Body 0601 (Leather, male).");
    EXPECT_EQ(session().library.choice("broken").slots.at(0), 0x601u);
    EXPECT_FALSE(session().library.choice("broken").enabled);
}

TEST_F(EquipmentSlots, AWeaponOfAnotherClassIsNamedAndMatchingSlotsStillFill) {
    Village village;
    village.load_hunter();
    add_ini_mod("hammer", "[MOD INFO]\nName=Hammer\nType=EquipHMR\nFiles=h.pac\n", {"h.pac"});
    start();
    fill_slots(session(), *session().library.find("hammer"), false);
    // The carried weapon has kind 5 and the mod's slot kind 7. The only slot stays unfilled, so
    // the mod is not turned on either.
    EXPECT_EQ(message(), "Ren carries a Great Sword; this mod replaces a Hammer. Equip one at the item box first.");
    EXPECT_TRUE(mods_page_state().fill_failed);
    EXPECT_FALSE(session().library.choice("hammer").enabled);

    // A mixed mod: the chest fills, the hammer slot is named; "No armor"
    // skips the weapon.
    mods::Mod mixed = *session().library.find("hammer");
    // Only this local copy gets the chest slot; it goes in front, making the chest slot 0 and the
    // hammer slot 1.
    mixed.slots.insert(mixed.slots.begin(), mods::Slot{"Chest", {}, "BODY"});
    // One filled slot is enough to turn the mod on, and the note about the weapon is appended to
    // the success message.
    fill_slots(session(), mixed, false);
    EXPECT_EQ(message(),
              "Set to what Ren (male) wears: Chest 0601 (Leather, male). The mod is on now. Ren carries a Great "
              "Sword; this mod replaces a Hammer. Equip one at the item box first.");
    // The weapon is not mentioned this time, and the mod is already on, so the message ends after
    // the chest.
    fill_slots(session(), mixed, true);
    EXPECT_EQ(message(), "Set to no armor for Ren (male): Chest 0607 (No armor (inner wear), male).");
}

TEST_F(EquipmentSlots, ButtonsFollowTheSlotKinds) {
    add_body_mod();
    add_ini_mod("hammer", "[MOD INFO]\nName=Hammer\nType=EquipHMR\nFiles=h.pac\n", {"h.pac"});
    add_ini_mod("cat", "[MOD INFO]\nName=Cat\nType=EquipCATSET\nFiles=a.pac;b.pac\n", {"a.pac", "b.pac"});
    start();
    const struct {
        const char* id;
        bool armor, weapon, none;
    } cases[] = {{"body", true, false, true}, {"hammer", false, true, false}, {"cat", false, false, false}};
    // The armor and no-armor buttons appear together for the body mod, the weapon button only for
    // the hammer, and none of them for the cat set.
    for (const auto& c : cases) {
        ASSERT_NE(session().library.find(c.id), nullptr) << c.id;
        open(c.id);
        const std::string text = drawn_text();
        // The drawn text is searched without spaces, so the labels are written run together.
        EXPECT_EQ(text.find("Usemycurrentarmor") != std::string::npos, c.armor) << c.id << "\n" << text;
        EXPECT_EQ(text.find("Usemycurrentweapon") != std::string::npos, c.weapon) << c.id;
        EXPECT_EQ(text.find("Noarmor") != std::string::npos, c.none) << c.id << "\n" << text;
        page(true);
    }
}

// Every weapon and armor type a mod folder can name maps to its kind, so
// each gets its fill button.
TEST_F(EquipmentSlots, EveryEquipmentTypeOfTheModFormatHasItsKind) {
    const struct {
        const char* type;
        std::uint8_t kind;
    } cases[] = {{"GS", 5},   {"LS", 12},  {"SNS", 6},  {"DB", 16},   {"LNC", 8},   {"KV", 14},  {"HMR", 7},
                 {"HH", 17},  {"TRV", 11}, {"TRW", 9},  {"BOW", 15},  {"SAXE", 13}, {"HEAD", 4}, {"ARMS", 1},
                 {"BODY", 0}, {"WAIST", 2}, {"LEGS", 3}};
    for (const auto& c : cases) {
        const std::string id = std::string("m") + c.type;
        // The type goes into the id as well, which gives each mod a folder of its own.
        add_ini_mod(id, std::string("[MOD INFO]\nName=M\nType=Equip") + c.type + "\nFiles=f.pac\n", {"f.pac"});
    }
    start();
    for (const auto& c : cases) {
        const mods::Mod* mod = session().library.find(std::string("m") + c.type);
        ASSERT_NE(mod, nullptr) << c.type;
        ASSERT_EQ(mod->slots.size(), 1u) << c.type << ": " << mod->problem;
        // Compared with a whole one-element list, so an extra entry or a slot without a kind fails
        // too.
        EXPECT_EQ(slot_kinds(*mod), (std::vector<std::optional<std::uint8_t>>{c.kind})) << c.type;
    }
}

TEST_F(EquipmentSlots, TypedIdsAreHexOnlyFourLongAndABadAnswerClearsTheSlot) {
    Village village;
    add_body_mod();
    start();
    const mods::Mod mod = *session().library.find("body");
    mods::ModChoice choice = session().library.choice("body");
    // The last argument is the slot index. Nothing has been chosen for it yet, so the initial text
    // is empty.
    TextInputRequest request = slot_input_request(session().library, mod, choice, 0);
    EXPECT_EQ(request.title, "Replaces (Body armour)");
    EXPECT_EQ(request.description, "File id, four hex digits");
    EXPECT_EQ(request.initial, "");
    EXPECT_EQ(request.limit, 4u);
    // The first and last characters of the ranges 0-9, a-f and A-F.
    for (const std::uint32_t c : {0x30u, 0x39u, 0x61u, 0x66u, 0x41u, 0x46u}) EXPECT_TRUE(request.accepts(c)) << c;
    // Includes the neighbours just outside the ranges (/, :, @, `, g, G), digits from other
    // scripts (0660, FF10), and 0130, whose low byte is 30 and would pass as "0" if the code point
    // were cut to a byte.
    for (const std::uint32_t c : {0x67u, 0x47u, 0x78u, 0x20u, 0x2Fu, 0x3Au, 0x40u, 0x60u, 0x0660u, 0xFF10u, 0x130u})
        EXPECT_FALSE(request.accepts(c)) << c;

    // Through the menu's keyboard: only hex digits go in, four at most, and
    // the confirmed answer is taken by the next details frame.
    open("body");
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);  // "On", "Priority", then the slot
    // Makes sure the focus is on the slot row, so that Enter does not act on another one.
    ASSERT_EQ(layer().description().rfind("The file id of the piece", 0), 0u) << layer().description();
    press(ImGuiKey_Enter);
    ASSERT_TRUE(text_input_open());
    // Draws the keyboard without the page, so the confirmed answer stays in pending_slot and can
    // be inspected before a details frame takes it.
    const auto keyboard_frame = [&] {
        layer().begin_frame();
        text_input_frame();
        layer().end_frame();
    };
    // g and x are refused, leaving 6, 0, 1, 2, 3; the limit of four then drops the 3, so the text
    // is 6012.
    ImGui::GetIO().AddInputCharactersUTF8("6g01x23");
    keyboard_frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    keyboard_frame();
    // Releases the key so that Enter does not still count as held in the frames that follow.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    ASSERT_FALSE(text_input_open());
    ASSERT_TRUE(mods_page_state().pending_slot);
    EXPECT_EQ(mods_page_state().pending_slot->text, "6012");
    page();
    EXPECT_EQ(session().library.choice("body").slots.at(0), 0x6012u);

    // Answers given directly.
    mods_page_state().pending_slot = PendingSlot{0, "601"};
    // The first frame takes the answer and the second draws the page with the new value.
    page();
    page();
    EXPECT_EQ(session().library.choice("body").slots.at(0), 0x601u);
    EXPECT_FALSE(mods_page_state().pending_slot);
    EXPECT_NE(drawn_text().find(squeezed("0601 Leather, male")), std::string::npos) << drawn_text();
    // The earlier copy does not follow changes in the library, so the choice is fetched again
    // before the request is built from it.
    choice = session().library.choice("body");
    EXPECT_EQ(slot_input_request(session().library, mod, choice, 0).initial, "0601");

    for (const char* answer : {"", "zz"}) {
        mods_page_state().pending_slot = PendingSlot{0, answer};
        page();
        page();
        EXPECT_FALSE(session().library.choice("body").slots.at(0)) << answer;
        EXPECT_NE(drawn_text().find("Choose"), std::string::npos);
        // Fills the slot again so that the next bad answer has something to clear; otherwise its
        // check would pass without any clearing.
        mods_page_state().pending_slot = PendingSlot{0, "0601"};
        page();
    }
}

TEST_F(EquipmentSlots, TheLongHintHidesWhileARestartIsPending) {
    Village village;
    village.load_hunter();
    add_body_mod();
    start();
    const char* hint = "Thehuntershowsitthenexttime";
    // While the game can take changes, the fill leaves no restart pending and the hint is shown.
    live = true;
    open("body");
    fill_slots(session(), *session().library.find("body"), false);
    settle();
    EXPECT_NE(drawn_text().find(hint), std::string::npos);
    // The game cannot take the next change.
    live = false;
    // Asks for no armor this time so that the wanted file really changes, from 0x601 to 0x607, and
    // a restart becomes necessary.
    fill_slots(session(), *session().library.find("body"), true);
    ASSERT_TRUE(session().restart_pending());
    settle();
    const std::string text = drawn_text();
    EXPECT_EQ(text.find(hint), std::string::npos);
    // Only the long hint gives way to the restart button; the result of the fill stays visible.
    EXPECT_NE(text.find(squeezed("Set to no armor for Ren")), std::string::npos);
    EXPECT_NE(text.find("Restartnow"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::ui::testing
