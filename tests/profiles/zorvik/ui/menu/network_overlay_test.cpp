// The network panel and the chat over the game on headless frames: the
// panel's switch from the environment, the texts made of the client's
// snapshot, the history's limit and how long a closed chat window shows.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/server.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/network_overlay.h"
#include "profiles/zorvik/ui/menu/network_texts.h"
#include "profiles/zorvik/ui/menu/over_game.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

using namespace std::chrono_literals;

// Checks the network panel and the chat in two ways. The text functions get snapshots filled in by
// hand, with peer() setting a nickname and the milliseconds since that peer was heard, and their
// results are compared as strings, with no connection or frame. The chat tests add lines or send
// key events, draw over the game and read the glyphs back, moving the menu clock by hand to age
// the lines. connection_text also reads settings::current().adhoc, so that has to be set before a
// text is made.
adhoc::PeerSummary peer(const char* name, std::optional<std::uint64_t> heard) {
    adhoc::PeerSummary p;
    p.nickname = name;
    p.heard_ms = heard;
    return p;
}

TEST(NetworkOverlaySwitch, OnlyTheSingleCharacterZeroOrNothingLeavesItOff) {
    const struct {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", true}, {"false", true}, {"no", true}, {"1", true}};
    // Only the exact "0" counts as off among the values that are not empty. Words are not
    // interpreted, so "false" and "no" switch the panel on.
    for (const auto& c : cases) {
        // The switch is read once per process.
        const pid_t child = ::fork();
        // Each value gets its own child, which sets the variable before its first call and answers
        // through its exit code, 1 for shown. _exit skips the exit handlers and the flushing of
        // output buffers copied from the parent, so no test output appears twice.
        if (child == 0) {
            if (c.value) {
                ::setenv("ZORVIK_ADHOC_OVERLAY", c.value, 1);
            } else {
                ::unsetenv("ZORVIK_ADHOC_OVERLAY");
            }
            ::_exit(network_overlay_shown() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal has no exit code, so the comparison below would mean nothing.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) == 1, c.on) << (c.value ? c.value : "unset");
    }
}

TEST(NetworkOverlayTexts, ConnectionAndGroupFollowTheSnapshot) {
    settings::current().adhoc = true;
    adhoc::Diagnostics off;
    adhoc::Diagnostics off_configured;
    off_configured.server = "example.org";
    adhoc::Diagnostics connecting;
    connecting.state = adhoc::ServerState::connecting;
    // The snapshots are built by copying and adding to the one before, so a wrong text points to
    // the field that was added.
    adhoc::Diagnostics retry = connecting;
    // The text names the attempt now running, not the failures so far: one failure reads "attempt
    // 2".
    retry.failed_attempts = 1;
    adhoc::Diagnostics retry_error = retry;
    retry_error.last_error = "refused";
    adhoc::Diagnostics online;
    online.state = adhoc::ServerState::online;
    adhoc::Diagnostics online_timed = online;
    // 61000 ms reads "1 min 1 s", and the 12.4 below is rounded to 12 ms.
    online_timed.online_ms = 61000;
    online_timed.round_trip_ms = 12.4;
    adhoc::Diagnostics alone;
    alone.group = "VXRAQ000";
    adhoc::Diagnostics pair = alone;
    // The player counts as well, so one peer makes "2 players" and an empty list "1 player".
    pair.peers.push_back(peer("Bo", 100));
    adhoc::Diagnostics rejoining = pair;
    // The expected text says 6 s for a stored 4000, so the number shown is not simply this value
    // in seconds.
    rejoining.group_lost_ms = 4000;
    adhoc::Diagnostics joining;
    joining.joining = "VXRAQ003";
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {connection_text(off), "Off line"},
        {connection_text(off_configured), "Off line (the game is not on line)"},
        {connection_text(connecting), "Connecting\u2026"},
        {connection_text(retry), "Reconnecting, attempt 2"},
        {connection_text(retry_error), "Reconnecting, attempt 2 (refused)"},
        {connection_text(online), "On line"},
        {connection_text(online_timed), "On line for 1 min 1 s, 12 ms round trip"},
        {group_text(off), "None"},
        {group_text(alone), "VXRAQ000, 1 player"},
        {group_text(pair), "VXRAQ000, 2 players"},
        {group_text(rejoining), "VXRAQ000, 2 players, rejoining for 6 s"},
        {group_text(joining), "Joining VXRAQ003\u2026"},
    };
    // The texts were made when the table was initialised, while adhoc was still true, so changing
    // the setting afterwards cannot affect them.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
    // With ad hoc play off a configured server is simply off line.
    settings::current().adhoc = false;
    EXPECT_EQ(connection_text(off_configured), "Off line");
}

TEST(NetworkOverlayTexts, ThePanelShowsTheRawGroupPeersLinksAndProblemsOnlyWhenThereAreAny) {
    adhoc::Diagnostics d;
    d.state = adhoc::ServerState::online;
    d.group.emplace("VXRAQ000");
    // A peer never heard from has no value and shows "-" instead of a number of seconds.
    d.peers = {peer("Bo", 3000), peer("Cy", std::nullopt)};
    d.linked_sockets = 1;
    d.open_sockets = 2;
    adhoc::SocketSummary pdp{"PDP", 1, 1, "established"};
    adhoc::SocketSummary stream{"PTP open", 2, 2, "established"};
    adhoc::SocketSummary waiting{"PTP open", 3, 3, "connecting"};
    // Of these three only the second counts as a stream: the first is established but is a PDP
    // socket, and the third is still connecting. "Links 1/2" comes from the two counters above,
    // not from this list.
    d.sockets = {pdp, stream, waiting};
    d.packets_in_per_s = 3;
    d.bytes_in_per_s = 120;
    adhoc::ServerStatus hosted;
    hosted.players.resize(1);
    EXPECT_EQ(network_overlay_lines(d, hosted),
              (std::vector<std::string>{"On line", "Hosting: 1 player", "Group: VXRAQ000, 3 players", "  Bo  3 s", "  Cy  -",
                                        "Links 1/2, streams 1", "/s in 3 (120 B), out 0 (0 B)"}));
    // The list above ended with the traffic rates because nothing was dropped or timed out. One
    // counter above zero is enough to add the last line, which then shows both.
    d.timeouts = 2;
    const std::vector<std::string> lines = network_overlay_lines(d, std::nullopt);
    EXPECT_EQ(lines.back(), "Dropped 0, timeouts 2");
    // Without a hosted server the "Hosting" line is left out, so the group moves up from index 2
    // to 1.
    EXPECT_EQ(lines[1], "Group: VXRAQ000, 3 players");
}

TEST(NetworkOverlayTexts, TheChatHeaderMarksAPeerSilentForMoreThanFiveSeconds) {
    adhoc::Diagnostics d;
    EXPECT_EQ(chat_header_lines(d), std::vector<std::string>{"Not in a hall"});
    d.group = "VXRAQ000";
    d.round_trip_ms = 12.5;
    // The limit itself still counts as heard: 5000 ms leaves the name unmarked, 5001 marks it, and
    // so does having no value at all. Three peers and the player make the 4, and the 12.5 ms above
    // is rounded up to 13.
    d.peers = {peer("Bo", 5000), peer("Cy", 5001), peer("Di", std::nullopt)};
    EXPECT_EQ(chat_header_lines(d),
              (std::vector<std::string>{"Hall 1  -  4 players  -  ping 13 ms", "  Hunter (you)", "  Bo",
                                        "  Cy  (no data from them)", "  Di  (no data from them)"}));
    // With no nickname set the header calls the player "Hunter".
    d.nickname = "Ana";
    EXPECT_EQ(chat_header_lines(d)[1], "  Ana (you)");
}

class ChatOverGame : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        headless_context(480, 272);
        MenuClock::install();
        // With the menu hint marked as seen, it cannot add its own text to what the chat draws.
        settings::current().menu_hint_seen = true;
    }
    // Two frames over the game (auto-sized windows show from their second);
    // the text drawn, or no value when nothing was drawn.
    std::optional<std::string> over_game() {
        // The first frame also decides whether there is anything to read; when it draws nothing,
        // the second is not made and the caller gets no value.
        if (!draw_over_game_with(OverGameView{})) return std::nullopt;
        draw_over_game_with(OverGameView{});
        return drawn_text();
    }
};

TEST_F(ChatOverGame, TheNinthLineDropsTheOldest) {
    // The history keeps eight lines, so adding nine leaves 2 to 9. Name and text are joined with
    // ": " when a line is stored.
    for (int i = 1; i <= 9; ++i) add_chat_line("Bo", "line " + std::to_string(i));
    ASSERT_EQ(chat_history().size(), 8u);
    EXPECT_EQ(chat_history().front().text, "Bo: line 2");
    EXPECT_EQ(chat_history().back().text, "Bo: line 9");
}

TEST_F(ChatOverGame, AClosedWindowShowsFifteenSecondsAfterTheNewestLine) {
    // The clock is shared and not set back between tests, so times are counted from its present
    // value.
    const auto start = MenuClock::now;
    add_chat_line("Bo", "ready");
    MenuClock::now = start + 15000ms;
    const std::optional<std::string> shown = over_game();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, "Bo:ready");
    // Fifteen seconds exactly still shows the line; one millisecond more hides it.
    MenuClock::now = start + 15001ms;
    EXPECT_FALSE(over_game());
}

TEST_F(ChatOverGame, PageUpOpensAllLinesRegardlessOfAgeAndClosesAgain) {
    for (int i = 1; i <= 8; ++i) add_chat_line("Bo", "l" + std::to_string(i));
    // Every line is now far past the fifteen seconds, so whatever is drawn after Page Up is there
    // because the window is open.
    MenuClock::now += 2min;
    EXPECT_FALSE(over_game());
    send(key(true, SDL_SCANCODE_PAGEUP));
    send(key(false, SDL_SCANCODE_PAGEUP));
    const std::optional<std::string> open = over_game();
    ASSERT_TRUE(open);
    EXPECT_NE(open->find("NotinahallBo:l1Bo:l2Bo:l3Bo:l4Bo:l5Bo:l6Bo:l7Bo:l8PgDn:typePgUp:close"), std::string::npos) << *open;
    // The window closes on the key going down; no release is sent before the check.
    send(key(true, SDL_SCANCODE_PAGEUP));
    EXPECT_FALSE(over_game());
}

TEST_F(ChatOverGame, ALineTypedOverTheGameIsSentAndKeptAsMe) {
    // Page Down opens the window; without a window to type in, the test
    // starts the typing itself.
    send(key(true, SDL_SCANCODE_PAGEDOWN));
    // The open window is drawn even with an empty history, unlike a closed one.
    ASSERT_TRUE(over_game());
    LayerAccess::start_chat(layer());
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    // The event holds only a pointer; a string literal stays valid for as long as the event is
    // used.
    text.text.text = "hi all";
    send(text);
    ASSERT_TRUE(over_game());
    // Text still being typed stands after a ">" and enters the history only with Return.
    EXPECT_NE(drawn_text().find(">hiall"), std::string::npos) << drawn_text();
    send(key(true, SDL_SCANCODE_RETURN));
    const std::optional<std::string> after = over_game();
    ASSERT_TRUE(after);
    ASSERT_EQ(chat_history().size(), 1u);
    EXPECT_EQ(chat_history().back().text, "Me: hi all");
    // The hint to press Page Down is back after the line, so Return has ended the typing but left
    // the window open.
    EXPECT_NE(after->find("NotinahallMe:hiallPgDn:type"), std::string::npos) << *after;
}

}  // namespace
}  // namespace zorvik::ui::testing
