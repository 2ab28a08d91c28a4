// The joystick list and the mapping file on SDL virtual joysticks (no
// display needed): announcements, raw snapshots, saving and removing
// mappings, and what SDL is given at start.
#include "profiles/zorvik/input/devices.h"

#include <SDL3/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace zorvik::input::devices {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using vosk::testing::read_test_file;
using vosk::testing::write_test_file;

// A controller SDL has no mapping for: what input scripts attach.
struct TestJoystick {
    // SDL_INIT_INTERFACE clears the whole description and records its size, so it has to run
    // before the fields are set. The type stays unknown because the tests count on SDL having no
    // mapping for this device.
    explicit TestJoystick(const char* name = "Unmapped test joystick", int hats = 1) {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.vendor_id = 0x0810;
        desc.product_id = 0x0001;
        desc.naxes = 4;
        desc.nbuttons = 12;
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        id = SDL_AttachVirtualJoystick(&desc);
    }
    // The object is a local of the test body, so it is detached before the fixture's TearDown
    // closes the subsystem. An id of zero means that attaching failed and there is nothing to
    // detach.
    ~TestJoystick() {
        if (id) SDL_DetachVirtualJoystick(id);
    }
    SDL_JoystickID id = 0;
};

// Gives each test its own data folder and leaves starting SDL to the test body, because several
// tests need a file, a joystick or an environment variable in place first.
class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZORVIK_DATA_DIR", folder.path().c_str(), 1);
        file = folder / "gamecontrollerdb.txt";
    }
    // A failed ASSERT here returns from start() alone; the test body goes on with the failure
    // recorded.
    void start() { ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMEPAD); }

    // Returns what f prints. Callers that also need the result of the tested call store it through
    // a captured reference, as the save and remove tests do with message.
    template <typename F>
    std::string output(F&& f) {
        ::testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // The position in the array names the gamepad control, and the first value names the source: 1
    // button, 2 hat, 3 axis. The second value is the index on the device. Positions left at zero
    // do not appear in the mapping line, so these five give a:b0,b:b1,dpup:h0.1,leftx:a0,lefty:a1.
    static mapping::Elements some_elements() {
        mapping::Elements e{};
        e[0] = {1, 0, 0, 0, false};   // a: button 0
        e[1] = {1, 1, 0, 0, false};   // b: button 1
        e[4] = {2, 0, 1, 0, false};   // dpup: hat 0 up
        e[17] = {3, 0, 0, 0, false};  // leftx: axis 0
        e[18] = {3, 1, 0, 0, false};  // lefty: axis 1
        return e;
    }

    vosk::testing::TempFolder folder{"devices"};
    std::filesystem::path file;
};

TEST_F(Devices, AnnouncesAJoystickOnceAndAgainAfterItComesBack) {
    start();
    load_mappings();
    TestJoystick joy;
    ASSERT_NE(joy.id, 0u) << SDL_GetError();
    const std::string first = output([] { list(); });
    EXPECT_THAT(first, ContainsRegex("\\[pad\\] joystick " + std::to_string(joy.id) +
                                     ": Unmapped test joystick, USB 0810:0001, GUID [0-9a-f]{32}, 12 buttons, 4 axes, "
                                     "1 hat; no gamepad mapping: set it up in the menu, Controls > Controllers\n"));
    EXPECT_EQ(output([] { list(); }), "");
    // The joystick stays attached; only the list is told that it went. That is why added() can
    // find the same id again and print the identical text.
    removed(joy.id);
    EXPECT_EQ(info(joy.id), std::nullopt);
    EXPECT_EQ(output([&] { added(joy.id); }), first);

    // Without a hat it still counts as an unmapped gamepad thanks to its axes, and the count
    // switches to the plural "0 hats".
    TestJoystick no_hat("Hatless", 0);
    EXPECT_THAT(output([&] { added(no_hat.id); }), HasSubstr("12 buttons, 4 axes, 0 hats; no gamepad mapping"));
    const std::optional<Info> i = info(joy.id);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->vendor, 0x0810);
    EXPECT_FALSE(i->gamepad);
    EXPECT_TRUE(unmapped_gamepad(*i));
}

TEST_F(Devices, SnapshotsTheRawState) {
    start();
    TestJoystick joy;
    added(joy.id);
    SDL_Joystick* j = joystick(joy.id);
    ASSERT_NE(j, nullptr);
    SDL_SetJoystickVirtualButton(j, 3, true);
    SDL_SetJoystickVirtualHat(j, 0, SDL_HAT_LEFT);
    SDL_SetJoystickVirtualAxis(j, 2, -20000);
    // Values set on a virtual joystick take effect at the next update, so a snapshot taken before
    // this call would still show the resting state.
    SDL_UpdateJoysticks();
    const mapping::Snapshot s = snapshot(joy.id);
    ASSERT_EQ(s.buttons.size(), 12u);
    ASSERT_EQ(s.hats.size(), 1u);
    ASSERT_EQ(s.axes.size(), 4u);
    EXPECT_TRUE(s.buttons[3]);
    EXPECT_FALSE(s.buttons[2]);
    EXPECT_EQ(s.hats[0], SDL_HAT_LEFT);
    EXPECT_EQ(s.axes[2], -20000);
    // An id that is not in the list gives an empty snapshot, so callers have to check sizes before
    // indexing.
    EXPECT_TRUE(snapshot(joy.id + 1000).buttons.empty());
}

TEST(DeviceRules, UnmappedGamepadsLookLikeGamepads) {
    struct Case {
        bool gamepad;
        int buttons, axes, hats;
        bool expected;
    };
    // The rule needs at least 4 buttons plus either a hat or 2 axes. Each failing case misses by
    // one step: 3 buttons, then 1 axis without a hat, then a device that already is a gamepad.
    for (const Case& c : {Case{false, 4, 0, 1, true}, Case{false, 4, 2, 0, true}, Case{false, 3, 2, 1, false},
                          Case{false, 4, 1, 0, false}, Case{true, 12, 4, 1, false}}) {
        Info i;
        i.gamepad = c.gamepad;
        i.buttons = c.buttons;
        i.axes = c.axes;
        i.hats = c.hats;
        EXPECT_EQ(unmapped_gamepad(i), c.expected) << c.buttons << " " << c.axes << " " << c.hats;
    }
}

TEST_F(Devices, SavingWritesTheHeaderAndTheLineAndSDLUsesIt) {
    start();
    TestJoystick joy;
    list();
    const std::string guid = info(joy.id)->guid;
    // This line has the same GUID but another platform, so a save that matched on the GUID alone
    // would overwrite it.
    write_test_file(file, guid + ",Elsewhere,a:b5,platform:Windows,\n");
    load_mappings();

    std::string message;
    const std::string out = output([&] { message = save_mapping(joy.id, some_elements()); });
    EXPECT_EQ(message, "");
    const std::string line = guid + ",Unmapped test joystick,a:b0,b:b1,dpup:h0.1,leftx:a0,lefty:a1,platform:Linux,";
    EXPECT_THAT(out, HasSubstr("[pad] mapping saved for Unmapped test joystick: " + line + "\n"));
    // A line of another platform keeps its place; no header is added to a file that has lines.
    EXPECT_EQ(read_test_file(file), guid + ",Elsewhere,a:b5,platform:Windows,\n" + line + "\n");
    // Read again after the save, since the info must now show that SDL treats the device as a
    // gamepad and that the file holds its line.
    std::optional<Info> i = info(joy.id);
    ASSERT_TRUE(i);
    EXPECT_TRUE(i->gamepad);
    EXPECT_TRUE(i->in_file);
    EXPECT_THAT(i->mapping, HasSubstr("a:b0"));
    // The text goes to a .tmp file that then replaces the real one, so a leftover .tmp would mean
    // the last step did not finish.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    // Saving again replaces the line.
    mapping::Elements fewer{};
    fewer[0] = {1, 7, 0, 0, false};
    EXPECT_EQ(save_mapping(joy.id, fewer), "");
    EXPECT_EQ(read_test_file(file),
              guid + ",Elsewhere,a:b5,platform:Windows,\n" + guid + ",Unmapped test joystick,a:b7,platform:Linux,\n");
}

TEST_F(Devices, TheFirstSaveIntoAMissingFileWritesTheHeader) {
    start();
    load_mappings();
    TestJoystick joy;
    list();
    EXPECT_EQ(save_mapping(joy.id, some_elements()), "");
    const std::string text = read_test_file(file);
    EXPECT_EQ(text.substr(0, mapping::file_header.size()), mapping::file_header);
    // "platform:Linux," and the newline are 15 + 1 = 16 characters, so this checks the very end of
    // the file.
    EXPECT_EQ(text.substr(text.size() - 16), "platform:Linux,\n");
}

// Saving and removing answer with a sentence for the user, and an empty string means success with
// nothing more to say. Both look for the device first, then for something to act on.
TEST_F(Devices, UserOperationsAnswerInWords) {
    start();
    load_mappings();
    EXPECT_EQ(save_mapping(12345, some_elements()), "The controller is no longer connected.");
    EXPECT_EQ(remove_mapping(12345), "The controller is no longer connected.");
    TestJoystick joy;
    list();
    // An empty recording is refused before the file is touched, so no file with a bare header
    // appears.
    EXPECT_EQ(save_mapping(joy.id, mapping::Elements{}), "Nothing was recorded.");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(remove_mapping(joy.id), "The mappings file has no line for this controller.");

    EXPECT_EQ(save_mapping(joy.id, some_elements()), "");
    std::string message;
    const std::string out = output([&] { message = remove_mapping(joy.id); });
    // SDL has no mapping of its own for this device, so there is nothing to put back and the
    // layout in use stays. Contrast the next test, where the message is empty.
    EXPECT_EQ(message, "Removed from the file. The layout stays in use until Project Vosk starts again.");
    EXPECT_THAT(out, HasSubstr("[pad] mapping removed for Unmapped test joystick; in use until the next start\n"));
    EXPECT_EQ(read_test_file(file), std::string(mapping::file_header));
}

TEST_F(Devices, RemovingGivesBackSDLsOwnMapping) {
    start();
    TestJoystick joy;
    list();
    const std::string guid = info(joy.id)->guid;
    const std::string own = guid + ",Own,a:b9,platform:Linux,";
    // Has to come before load_mappings(), so that the file's line replaces this one and removal
    // has an earlier mapping to return to: a:b9, then a:b2, then a:b9 again. SDL returns 1 for a
    // new mapping, 0 for an updated one and -1 on failure.
    ASSERT_GE(SDL_AddGamepadMapping(own.c_str()), 0) << SDL_GetError();
    write_test_file(file, guid + ",From file,a:b2,platform:Linux,\n");
    EXPECT_THAT(output([] { load_mappings(); }), HasSubstr("[pad] 1 mapping(s) for Linux from " + file.string() + "\n"));
    EXPECT_THAT(info(joy.id)->mapping, HasSubstr("a:b2"));
    std::string message;
    const std::string out = output([&] { message = remove_mapping(joy.id); });
    EXPECT_EQ(message, "");
    EXPECT_THAT(out, HasSubstr("; back to SDL's own\n"));
    EXPECT_THAT(info(joy.id)->mapping, HasSubstr("a:b9"));
}

TEST_F(Devices, LinesWithoutAPlatformReachSDLLikeThoseForThisOne) {
    TestJoystick joy("First");
    TestJoystick other("Second");
    start();
    const std::vector<Info> found = list();
    ASSERT_EQ(found.size(), 2u);
    const std::string guid = found[0].guid;
    // Both virtual joysticks share a GUID scheme; tell them apart by a made-up GUID.
    const std::string bare = "03000000ffff00000100000000000000,Bare,a:b1,";
    // Of these four lines the comment and the Windows mapping are passed over, which leaves the 2
    // that the message counts.
    write_test_file(file, "# mine\n" + guid + ",Mine,a:b3\n" + bare + "\n" +
                              "03000000eeee00000100000000000000,Win,a:b1,platform:Windows,\n");
    EXPECT_THAT(output([] { load_mappings(); }), HasSubstr("[pad] 2 mapping(s) for Linux from "));
    EXPECT_TRUE(SDL_IsGamepad(joy.id));
    EXPECT_TRUE(info(joy.id)->in_file);
    // No attached device has this GUID, so SDL is asked for the mapping directly. The returned
    // string belongs to the caller and is released with SDL_free, which accepts null as well.
    char* taken = SDL_GetGamepadMappingForGUID(SDL_StringToGUID("03000000ffff00000100000000000000"));
    EXPECT_NE(taken, nullptr);
    SDL_free(taken);
    char* skipped = SDL_GetGamepadMappingForGUID(SDL_StringToGUID("03000000eeee00000100000000000000"));
    EXPECT_EQ(skipped, nullptr);
    SDL_free(skipped);
}

TEST_F(Devices, AFailedWriteLeavesFileAndSDLAsTheyWere) {
    start();
    load_mappings();
    TestJoystick joy;
    list();
    for (const char* step : {"write", "rename"}) {
        // The hook is asked before each step and makes it fail by returning false. With "rename"
        // the write has already succeeded, so that round also proves that the finished .tmp file
        // is removed.
        vosk::platform::set_atomic_write_fault(
            [step](std::string_view s, const std::filesystem::path&) { return s != step; });
        const std::string expected = std::string(step) == "write" ? "Not saved: cannot write " + file.string() + ".tmp."
                                                                  : "Not saved: cannot replace " + file.string() + ".";
        EXPECT_EQ(save_mapping(joy.id, some_elements()), expected);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
        // SDL gets the new mapping after the file is in place; the other order would leave a
        // layout in use that the file does not hold.
        EXPECT_FALSE(info(joy.id)->gamepad);
    }
    // The hook is set outside the fixture, so it has to be cleared here or later saves would go on
    // failing.
    vosk::platform::set_atomic_write_fault({});
    EXPECT_EQ(save_mapping(joy.id, some_elements()), "");
}

TEST_F(Devices, TheMappingsFileAndTheMappingsTakenAreBounded) {
    start();
    // One mapping more than is taken: the last never reaches SDL.
    std::string text;
    // Builds 32 hex digits, 8 fixed, 8 from i and 16 zeros, plus the terminator. For i = 4096 the
    // middle part is 00001000.
    auto guid = [](std::size_t i) {
        char digits[33];
        std::snprintf(digits, sizeof digits, "03000000%08zx0000000000000000", i);
        return std::string(digits);
    };
    // The bound is inclusive, so indexes 0 to 4096 give 4097 lines: 4095 is the last one taken and
    // 4096 the first one dropped.
    for (std::size_t i = 0; i <= kMostMappings; ++i) text += guid(i) + ",Pad " + std::to_string(i) + ",a:b0,\n";
    write_test_file(file, text);
    EXPECT_THAT(output([] { load_mappings(); }),
                HasSubstr("[pad] only the first 4096 mappings for Linux in " + file.string() + " are taken\n"));
    char* last_taken = SDL_GetGamepadMappingForGUID(SDL_StringToGUID(guid(kMostMappings - 1).c_str()));
    EXPECT_NE(last_taken, nullptr);
    SDL_free(last_taken);
    char* dropped = SDL_GetGamepadMappingForGUID(SDL_StringToGUID(guid(kMostMappings).c_str()));
    EXPECT_EQ(dropped, nullptr);
    SDL_free(dropped);

    // The file's size, on both sides of the limit.
    std::string at_limit = "# " + std::string(kMappingsFileLimit - 3, 'x') + "\n";
    write_test_file(file, at_limit);
    EXPECT_THAT(output([] { load_mappings(); }), testing::Not(HasSubstr("[pad]")));
    write_test_file(file, at_limit + "#");
    EXPECT_THAT(output([] { load_mappings(); }),
                HasSubstr("[pad] " + file.string() + " holds more than 4 MiB; no mapping is taken from it"));
    TestJoystick joy;
    list();
    // A file too large to load is also too large to save into, since rewriting it without its
    // lines would lose them. The size check after this shows that it was left alone.
    EXPECT_EQ(save_mapping(joy.id, some_elements()), "Not saved: cannot read " + file.string() + ".");
    EXPECT_EQ(std::filesystem::file_size(file), kMappingsFileLimit + 1);
}

TEST_F(Devices, AFileThatCannotBeReadIsNeverOverwritten) {
    // A directory at this path fails to read for any user, while a file with its permissions
    // removed could still be read by root.
    std::filesystem::create_directories(file);  // exists, cannot be read as a file
    start();
    EXPECT_THAT(output([] { load_mappings(); }), HasSubstr("[pad] cannot read " + file.string()));
    TestJoystick joy;
    list();
    EXPECT_EQ(save_mapping(joy.id, some_elements()), "Not saved: cannot read " + file.string() + ".");
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(Devices, TheEnvironmentsMappingsWinAndSavesSayIt) {
    // Attached just to learn the GUID that SDL gives such a joystick, which the environment
    // variable needs before the real start.
    TestJoystick probe;
    start();
    list();
    std::string guid = info(probe.id)->guid;
    // SDL reads SDL_GAMECONTROLLERCONFIG when the gamepad subsystem starts, so it has to be
    // closed, the variable set, and the subsystem opened again.
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    // Upper case checks that the GUID in the variable is matched without regard to case. The cast
    // matters because toupper is undefined for negative char values.
    for (char& c : guid) c = char(std::toupper(static_cast<unsigned char>(c)));
    setenv("SDL_GAMECONTROLLERCONFIG", (guid + ",From env,a:b4,platform:Linux,").c_str(), 1);
    start();
    EXPECT_EQ(output([] { load_mappings(); }),
              "[pad] 1 mapping(s) from SDL_GAMECONTROLLERCONFIG, ahead of any other\n");
    TestJoystick joy;
    list();
    // The message is not empty although the save worked, so callers cannot treat each non-empty
    // answer as a failure.
    EXPECT_EQ(save_mapping(joy.id, some_elements()),
              "Saved, but SDL_GAMECONTROLLERCONFIG maps this controller too, and it wins while it is set.");
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace zorvik::input::devices
