// The message dialog: logged, accepted at once, and the older short block
// left alone past its end.

#include "profiles/zorvik/hle/utility/message_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/profiles/zorvik/hle/utility/utility_fixture.h"

namespace zorvik::testing {
namespace {

using ::testing::HasSubstr;

constexpr u32 block = scratch;

class MessageDialogTest : public UtilityTest {};

TEST_F(MessageDialogTest, TheAnswerIsAlwaysTheAcceptingOne) {
    struct Case {
        const char* name;
        u32 size;
        u32 mode;
        u32 options;
        const char* line;
        bool answered;
    };
    // The 572-byte block ends just before the options word at 572 and the answer at 576, so its
    // options 0x110 have no effect on the line. In the longer block 0x10 asks for yes/no and 0x100
    // makes no the default.
    const Case cases[] = {
        {"older block", 572, 1, 0x110, "[msgdialog] \"Save your progress?\" -> ok\n", false},
        {"plain message", 580, 1, 0, "[msgdialog] \"Save your progress?\" -> ok\n", true},
        {"yes/no, no by default", 580, 1, 0x110, "[msgdialog] \"Save your progress?\" [yes/no] [default no] -> yes\n",
         true},
        {"option bits above 16 ignored", 580, 1, 0x10010, "[msgdialog] \"Save your progress?\" [yes/no] -> yes\n",
         true},
        {"error code", 580, 0, 0, "[msgdialog] error 0x80110308\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler reaches past both block sizes, so a write beyond the short block would change
        // the 24 bytes checked from offset 576.
        fill(block, 600, 0xAB);
        set_word(block + 0, c.size);
        set_word(block + 52, c.mode);
        // Set in every case but printed in mode 0 alone; mode 1 shows the text instead.
        set_word(block + 56, 0x80110308);
        put_string(block + 60, "Save your progress?");
        set_word(block + 572, c.options);
        ::testing::internal::CaptureStderr();
        // Accepted although the previous case's dialog was never shut down.
        EXPECT_EQ(call("MsgDialogInitStart", block), 0u);
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(c.line));
        EXPECT_EQ(word(block + 28), 0u);
        if (c.answered) {
            EXPECT_EQ(word(block + 576), 1u);
        } else {
            EXPECT_EQ(word(block + 572), c.options);
            EXPECT_EQ(bytes(block + 576, 24), std::vector<std::uint8_t>(24, 0xAB));
        }
        EXPECT_EQ(call("MsgDialogGetStatus"), 1u);  // every InitStart restarts at 1
    }
}

TEST_F(MessageDialogTest, ThePollingSequenceAndTheEarlyShutdownWarning) {
    fill(block, 580, 0);
    set_word(block, 580);
    set_word(block + 52, 1);
    // With no dialog started, a shutdown is refused with an error code.
    EXPECT_EQ(call("MsgDialogShutdownStart"), 0x80110001u);
    call("MsgDialogInitStart", block);
    EXPECT_EQ(call("MsgDialogUpdate"), 0u);  // 1 -> 2
    ::testing::internal::CaptureStderr();
    // At status 2 the dialog has not finished, yet the shutdown succeeds and merely warns.
    EXPECT_EQ(call("MsgDialogShutdownStart"), 0u);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[msgdialog] ShutdownStart before the dialog finished\n"));
    // Status 4 is reported once; that poll moves the dialog on to 0.
    EXPECT_EQ(call("MsgDialogGetStatus"), 4u);
    EXPECT_EQ(call("MsgDialogGetStatus"), 0u);
}

}  // namespace
}  // namespace zorvik::testing
