// The on-screen keyboard dialog: its own status machine mirrored into the
// game's block, the fixed and the keyboard answers, and the limits of the
// game's output buffer.

#include "profiles/zorvik/hle/utility/osk_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/text_input.h"
#include "tests/profiles/zorvik/hle/utility/utility_fixture.h"

namespace zorvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The five areas all lie within the 0x800 bytes that layout() clears.
constexpr u32 block = scratch;
constexpr u32 record = scratch + 0x100;
constexpr u32 description = scratch + 0x200;
constexpr u32 initial = scratch + 0x300;
constexpr u32 output = scratch + 0x400;

class OskDialogTest : public UtilityTest {
protected:
    void SetUp() override {
        UtilityTest::SetUp();
        // Settings are shared by the whole process, so each test starts again from the fixed name.
        // The keyboard test switches the mode itself.
        settings::current().name_entry = settings::NameEntry::fixed;
        settings::current().name = "Hunter";
    }

    // Writes the units as given, surrogates included, and adds a terminator; an empty list
    // therefore stores an empty string.
    void put_utf16(u32 address, const std::vector<std::uint16_t>& units) {
        for (std::size_t i = 0; i < units.size(); ++i) runtime.memory().store16(address + 2 * u32(i), units[i]);
        runtime.memory().store16(address + 2 * u32(units.size()), 0);
    }
    // Reads a fixed number of units and does not stop at a terminator, so the untouched filler
    // behind the text can be checked too.
    std::vector<std::uint16_t> units(u32 address, u32 count) {
        std::vector<std::uint16_t> out;
        for (u32 i = 0; i < count; ++i) out.push_back(runtime.memory().load16(address + 2 * i));
        return out;
    }
    void layout(u32 capacity, u32 limit, std::vector<std::uint16_t> initial_text = {}) {
        fill(block, 0x800, 0);
        // Must follow the clearing above, which covers this area as well. The 0xEEEE units left
        // here mark what the dialog did not write.
        fill(output, 64, 0xEE);
        set_word(block + 0, 60);
        // One data record, whose address goes in the next word. The record holds pointers to the
        // texts and the output, the capacity and the limit; its word at 44 receives the result.
        set_word(block + 48, 1);
        set_word(block + 52, record);
        set_word(record + 28, description);
        set_word(record + 32, initial);
        set_word(record + 36, capacity);
        set_word(record + 40, output);
        set_word(record + 48, limit);
        put_utf16(initial, initial_text);
    }
    // InitStart and the two polls that deliver a ready answer.
    void run_to_answer() {
        EXPECT_EQ(call("OskInitStart", block), 0u);
        EXPECT_EQ(call("OskGetStatus"), 1u);
        // This poll still returns 2, but it also takes the ready answer: the output is written and
        // the mirror word already reads 3.
        EXPECT_EQ(call("OskGetStatus"), 2u);
    }
};

// Widens byte by byte, which is right for plain ASCII only.
std::vector<std::uint16_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(OskDialogTest, AFixedAnswerRunsTheWholeSequenceWithItsMirror) {
    layout(17, 0);
    std::vector<u32> answers, mirror;
    answers.push_back(call("OskInitStart", block));
    mirror.push_back(word(block + 56));
    for (int i = 0; i < 3; ++i) {
        answers.push_back(call("OskGetStatus"));
        mirror.push_back(word(block + 56));
    }
    answers.push_back(call("OskShutdownStart"));
    mirror.push_back(word(block + 56));
    for (int i = 0; i < 2; ++i) {
        answers.push_back(call("OskGetStatus"));
        mirror.push_back(word(block + 56));
    }
    // A poll returns the status it found and then moves on, so the mirror runs one step ahead: the
    // first poll returns 1 and leaves 2 in the block. Status 3 stays until the shutdown, which
    // sets 4; the next poll returns 4 and leaves 0.
    EXPECT_EQ(answers, (std::vector<u32>{0, 1, 2, 3, 0, 4, 0}));
    EXPECT_EQ(mirror, (std::vector<u32>{1, 2, 3, 3, 4, 0, 0}));
    EXPECT_EQ(units(output, 8), (std::vector<std::uint16_t>{'H', 'u', 'n', 't', 'e', 'r', 0, 0xEEEE}));
    // 2 means a text was entered; a cancelled dialog leaves 1 here.
    EXPECT_EQ(word(record + 44), 2u);
    EXPECT_EQ(word(block + 28), 0u);
    // Once finished, the dialog forgets the block, so it keeps no address of memory the game may
    // use again.
    EXPECT_EQ(osk_dialog().block, 0u);
}

TEST_F(OskDialogTest, TheAnswerIsCutToTheRecordsLimitAndCapacity) {
    const std::u16string long_name = u"Abcdefghijklmnopqrst";  // 20 characters
    struct Case {
        const char* name;
        u32 capacity;
        u32 limit;
        std::string fixed_name;
        std::vector<std::uint16_t> initial_text;
        std::vector<std::uint16_t> written;  // up to and with the terminator
    };
    std::vector<std::uint16_t> sixteen = ascii("Abcdefghijklmnop");
    sixteen.push_back(0);
    // The capacity counts the terminator and the limit does not, and a limit of 0 means none.
    // Capacity 17 with limit 10 gives 10 units, capacity 5 with limit 10 gives 4. With capacity 4
    // there is room for three units: after "Ab" one is left, too few for a pair.
    const Case cases[] = {
        {"capacity 17, no limit", 17, 0, "Abcdefghijklmnopqrst", {}, sixteen},
        {"capacity 17, limit 10", 17, 10, "Abcdefghijklmnopqrst", {}, {'A', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0}},
        {"capacity 5, limit 10", 5, 10, "Abcdefghijklmnopqrst", {}, {'A', 'b', 'c', 'd', 0}},
        {"capacity 1: the terminator alone", 1, 0, "Abc", {}, {0}},
        {"capacity 0: nothing", 0, 0, "Abc", {}, {}},
        {"the initial text wins", 17, 0, "Hunter", ascii("Abc"), {'A', 'b', 'c', 0}},
        {"a pair that does not fit is dropped whole", 4, 0, "Ab\xF0\x9F\x98\x80", {}, {'A', 'b', 0}},
        {"a pair that fits", 5, 0, "Ab\xF0\x9F\x98\x80", {}, {'A', 'b', 0xD83D, 0xDE00, 0}},
        {"a surrogate pair in the initial text", 17, 0, "x", {'A', 0xD83D, 0xDE00}, {'A', 0xD83D, 0xDE00, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings::current().name = c.fixed_name;
        layout(c.capacity, c.limit, c.initial_text);
        run_to_answer();
        EXPECT_EQ(call("OskGetStatus"), 3u);
        std::vector<std::uint16_t> expected = c.written;
        // The unit after the terminator must still be filler. For capacity 0 this is the only unit
        // compared, so nothing at all may be written.
        expected.push_back(0xEEEE);
        EXPECT_EQ(units(output, u32(expected.size())), expected);
        EXPECT_EQ(word(record + 44), 2u);
        // The shutdown and a poll bring the status back to 0; otherwise the next case's InitStart
        // would be refused.
        call("OskShutdownStart");
        call("OskGetStatus");
        call("OskGetStatus");
    }
}

TEST_F(OskDialogTest, TheKeyboardGetsTheRequestAndItsAnswerArrivesLater) {
    settings::current().name_entry = settings::NameEntry::keyboard;
    std::optional<ui::TextInputRequest> opened;
    ui::TextInputAnswer answer;
    bool keyboard_present = true;
    // Plays the keyboard: it keeps the request and the reply function for the test to use later.
    // Returning false says that no keyboard could open.
    ui::set_game_text_input_opener([&](ui::TextInputRequest request, ui::TextInputAnswer reply) {
        if (!keyboard_present) return false;
        opened = std::move(request);
        answer = std::move(reply);
        return true;
    });

    layout(17, 12, ascii("Ann"));
    put_utf16(description, ascii("Your name?"));
    ::testing::internal::CaptureStdout();
    // The helper's two polls also pass with a keyboard open, but here they deliver nothing, and
    // the status stays at 2 until a reply comes.
    run_to_answer();
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->title, "Your name?");
    EXPECT_EQ(opened->description, "");
    EXPECT_EQ(opened->initial, "Ann");
    // The limit 12 is below the 16 units that capacity 17 leaves beside the terminator, so it is
    // the one that counts.
    EXPECT_EQ(opened->limit, 12u);
    ASSERT_TRUE(opened->accepts);
    EXPECT_TRUE(opened->accepts('~'));
    EXPECT_FALSE(opened->accepts('%'));
    EXPECT_EQ(call("OskGetStatus"), 2u);  // still typing
    // While the player is typing, both a shutdown and a second start are refused with the same
    // error, and the open keyboard is left as it is.
    EXPECT_EQ(call("OskShutdownStart"), 0x80110001u);
    EXPECT_EQ(call("OskInitStart", block), 0x80110001u);
    answer(std::string("Bob"));
    // Update delivers a waiting answer just as a status poll does: the mirror reads 3 afterwards.
    EXPECT_EQ(call("OskUpdate"), 0u);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("[osk] on-screen keyboard open, up to 12 characters\n"));
    EXPECT_THAT(log, HasSubstr("[osk] entered \"Bob\"\n"));
    EXPECT_EQ(word(block + 56), 3u);
    EXPECT_EQ(units(output, 5), (std::vector<std::uint16_t>{'B', 'o', 'b', 0, 0xEEEE}));
    EXPECT_EQ(call("OskShutdownStart"), 0u);
    call("OskGetStatus");

    // Cancelled: the buffer keeps what it had; both result words say so.
    opened.reset();
    layout(17, 0);
    run_to_answer();
    ASSERT_TRUE(opened.has_value());
    // layout() cleared the description, so the dialog falls back to its own title.
    EXPECT_EQ(opened->title, "Enter a name");
    // The reply is only stored at this point. The capture begins after it and still catches the
    // log line, so the next poll is what handles the answer.
    answer(std::nullopt);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("OskGetStatus"), 2u);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[osk] cancelled\n"));
    EXPECT_EQ(call("OskGetStatus"), 3u);
    EXPECT_EQ(units(output, 2), (std::vector<std::uint16_t>{0xEEEE, 0xEEEE}));
    EXPECT_EQ(word(record + 44), 1u);
    EXPECT_EQ(word(block + 28), 1u);
    call("OskShutdownStart");
    call("OskGetStatus");

    // No keyboard could open: the fixed name answers.
    keyboard_present = false;
    layout(17, 0);
    run_to_answer();
    EXPECT_EQ(units(output, 7), (std::vector<std::uint16_t>{'H', 'u', 'n', 't', 'e', 'r', 0}));
    // The opener refers to locals of this test and must be removed before they go out of scope.
    ui::set_game_text_input_opener({});
}

TEST_F(OskDialogTest, WithoutADataRecordOnlyTheResultAndTheMirrorAreWritten) {
    layout(17, 0);
    // The record's address stays in the block; the count of 0 alone must keep the dialog from
    // using it.
    set_word(block + 48, 0);
    // A marker that is neither of the two result values, so any write to this word would show.
    set_word(record + 44, 0x5555);
    run_to_answer();
    EXPECT_EQ(word(block + 56), 3u);
    EXPECT_EQ(word(block + 28), 0u);
    EXPECT_EQ(word(record + 44), 0x5555u);
    EXPECT_EQ(units(output, 1), (std::vector<std::uint16_t>{0xEEEE}));
}

TEST_F(OskDialogTest, TheTraceDumpReadsOnlyGuestMemory) {
    setenv("ZORVIK_TRACE_OSK", "", 1);
    layout(17, 0);
    put_utf16(description, ascii("Hi"));
    set_word(record + 0, 0x18FFFFF0);  // looks like RAM, lies outside the 32 MiB
    // The dump prints 16 bytes a row, so a size of 0x100 gives rows +0 to +f0 and none at +100.
    set_word(block + 0, 0x100);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("OskInitStart", block), 0u);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("[osk-trace] InitStart 0x08B00000, status 0\n"));
    EXPECT_THAT(log, HasSubstr("[osk-trace]   params +0: 0x00000100 0x00000000 0x00000000 0x00000000\n"));
    EXPECT_THAT(log, HasSubstr("[osk-trace]   params +f0:"));
    EXPECT_THAT(log, Not(HasSubstr("params +100:")));
    // The address is named but no data follows, because it cannot be read.
    EXPECT_THAT(log, HasSubstr("[osk-trace]   field+0 -> @0x18FFFFF0:\n"));
    // The units are printed in hex up to and with the terminator: 48 and 69 are "Hi".
    EXPECT_THAT(log, HasSubstr("[osk-trace]   field+28 -> @0x08B00200: 48 69 0\n"));

    // A block whose dump would run off the end of guest memory.
    const u32 last = 0x09FFFFC0;
    // The first dialog is taken through its remaining steps to status 0, since a new start is
    // refused while one is active.
    call("OskGetStatus");
    call("OskGetStatus");
    call("OskShutdownStart");
    call("OskGetStatus");
    fill(last, 64, 0);
    set_word(last, 256);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("OskInitStart", last), 0u);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[osk-trace]   params +30:"));
    EXPECT_EQ(word(last + 56), 1u);
}

}  // namespace
}  // namespace zorvik::testing
