// The Network tab and its hosting and joining rows on headless frames.
// Whatever starts the client, the in-game server or discovery runs in a
// network namespace of the test's own, with one made-up local network.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/discovery.h"
#include "profiles/zorvik/adhoc/server.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/menu/hosting_rows.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/network_overlay.h"
#include "profiles/zorvik/ui/menu/network_page.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"
#include "tests/support/network_namespace.h"

namespace zorvik::ui::testing {
namespace {

using vosk::testing::eventually;
using vosk::testing::run_command;

// Draws the network page on headless frames and compares the text it puts out with the settings,
// clipboard and hosting state that its rows change. The helpers rest on draw: page reads the text
// back, while choose and type_into activate a row by its ImGui identity and run the extra frames
// the result needs. Bodies that touch the network go through in_namespace, check with
// VOSK_CHILD_CHECK and report success by returning 0. The plain TEST cases need no frame and call
// the label and row functions with made-up records.
class NetworkPage : public WidgetTest {
protected:
    void SetUp() override {
        // The base comes first because ImGui::GetIO needs a current context.
        WidgetTest::SetUp();
        // A display as tall as the page, since rows below the display draw
        // nothing; its font is then 3.6 times as large, and so is its width.
        ImGui::GetIO().DisplaySize = {3600, 40000};
    }
    void TearDown() override {
        ::unsetenv("ZORVIK_ADHOC_SERVER");
        WidgetTest::TearDown();
    }
    // The whole page in one window far taller than the display, so that
    // every row draws without scrolling.
    void draw(const std::function<void()>& before = {}) {
        layer().begin_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
        // Runs inside the open window, so that ImGui::GetID in the callback starts from the same
        // ID stack as the rows network_page adds below. Called outside Begin and End it would give
        // other identities and activate nothing here.
        if (before) before();
        network_page(menu_);
        ImGui::End();
        layer().end_frame();
    }
    std::string page() {
        // The text returned is that of the second frame, which can use the sizes measured in the
        // first.
        draw();
        draw();
        return drawn_text();
    }
    // Chooses the row of that label (its identity after any "###").
    void choose(const std::string& label) {
        // ImGui only queues this activation and carries it out when the item is met again in the
        // next frame, hence the draws that follow. ImGui hashes a label with "###" from that mark
        // on, so "Host a session###hosting" and "###hosting" reach the same row.
        draw([&] { ImGui::ActivateItemByID(ImGui::GetID(label.c_str())); });
        draw();
        draw();
    }
    // Types into a text row and confirms with Enter.
    void type_into(const char* id, const std::string& text) {
        // ImGui hides what follows "##" but still hashes it, so this is the identity of a text box
        // without a visible label.
        const std::string box = std::string("##") + id;
        draw([&] { ImGui::ActivateItemByID(ImGui::GetID(box.c_str())); });
        draw();
        // An active box alone takes typed characters, and ImGui drops unread ones at the end of
        // the frame. The draw above must therefore have activated the box already.
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        draw();
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
        draw();
        // Without the release the key would stay down, and the Enter of a later type_into would
        // not count as a new press.
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
        draw();
        draw();
    }
    static bool has(const std::string& text, const std::string& part) {
        // The drawn text comes without spaces, so the part sought is squeezed alike. A row's label
        // and value run together in it, which is why the tests look for joined strings such as
        // "Hosting0 players connected.".
        return text.find(squeezed(part)) != std::string::npos;
    }
    // The body in a namespace of its own with 10.77.0.1 on a local network.
    static void in_namespace(const std::function<int()>& body) {
        // GTEST_SKIP returns from this helper alone. A caller that loops over cases goes on to its
        // next case, which is skipped in the same way.
        const std::string unavailable = vosk::testing::network_namespace_unavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
        const int result = vosk::testing::run_in_network_namespace([&]() -> int {
            // Both ends of a veth pair have to be up before either has a carrier, so vb is raised
            // too although it gets no address.
            if (!run_command("ip link add va type veth peer name vb && ip addr add 10.77.0.1/24 dev va && "
                             "ip link set va up && ip link set vb up")) {
                // Tells a network that could not be built from a body that ran; the comparison
                // below prints the number.
                return 98;
            }
            return body();
        });
        EXPECT_EQ(result, 0);
    }

    // As a member it is constructed before SetUp runs, so changes made in SetUp come too late for
    // the settings it loads.
    Menu menu_{true};
};

// Forced keys are read with the settings, which the menu loads when it is
// made: the variable comes first.
struct ForcedServerVariable {
    ForcedServerVariable() { ::setenv("ZORVIK_ADHOC_SERVER", "forced.example", 1); }
    // After the fixture, which puts back the environment it was made in.
    ~ForcedServerVariable() { ::unsetenv("ZORVIK_ADHOC_SERVER"); }
    // Destroying a copy would unset the variable while the original still counts on it.
    ForcedServerVariable(const ForcedServerVariable&) = delete;
    ForcedServerVariable& operator=(const ForcedServerVariable&) = delete;
};
// Bases are constructed in the order written and destroyed in reverse. The variable is thus set
// before menu_ loads the settings and removed after the fixture is gone; with the two bases
// swapped, the forced server would be missed.
class ForcedServer : private ForcedServerVariable, public NetworkPage {};

TEST(NetworkPageTexts, HallsAreAskedOfTheHostAloneAndReadAsTheCountSays) {
    const struct {
        const char* server;
        const char* host;
    } hosts[] = {{"example.org", "example.org"},
                 {"example.org:27400", "example.org"},
                 {"10.0.0.2:1", "10.0.0.2"},
                 {"[fd00::1]:27400", "fd00::1"},
                 {"[fd00::1]", "fd00::1"}};
    // The port is cut off and the brackets of an IPv6 address are dropped. The colons inside the
    // brackets must not be taken for a port: "[fd00::1]:27400" gives "fd00::1".
    for (const auto& h : hosts) EXPECT_EQ(halls_host(h.server), h.host) << h.server;

    adhoc::Diagnostics in_hall;
    in_hall.group = "VXRAQ000";
    adhoc::Diagnostics joining;
    joining.joining = "VXRAQ000";
    // Being in the group earns "(yours)"; still joining it does not. The hall number is the
    // trailing number plus one, so VXRAQ001 reads "Hall 2", and a name of another form is shown
    // unchanged.
    EXPECT_EQ(hall_label("VXRAQ000", in_hall), "Hall 1 (yours)");
    EXPECT_EQ(hall_label("VXRAQ001", in_hall), "Hall 2");
    EXPECT_EQ(hall_label("VXRAQ000", joining), "Hall 1");
    EXPECT_EQ(hall_label("OTHER", adhoc::Diagnostics{}), "OTHER");
    const struct {
        std::uint64_t players;
        std::vector<std::string> names;
        const char* value;
    } halls[] = {{1, {}, "1 player"},
                 {3, {"Ana", "Bo", "Cy"}, "3 players:  Ana, Bo, Cy"},
                 {4, {}, "4 players, full"},
                 {5, {"Ana"}, "5 players, full:  Ana"}};
    // Four players make a hall full, and a count above that still reads as full. The count does
    // not depend on the names: five players with one known name read "5 players, full:  Ana".
    for (const auto& h : halls) EXPECT_EQ(hall_value(h.players, h.names), h.value);

    adhoc::PeerSummary peer;
    peer.mac = {2, 0, 0, 0, 0, 0x1a};
    EXPECT_EQ(peer_value(peer), "02:00:00:00:00:1a   not heard yet");
    // An age of 0 is a real value and differs from the unset age above, which reads "not heard
    // yet".
    peer.heard_ms = 0;
    EXPECT_EQ(peer_value(peer), "02:00:00:00:00:1a   heard 0 s ago");
    adhoc::SocketSummary socket{"PTP open", 1, 5, "established"};
    EXPECT_EQ(socket_value(socket), "established");
    // The peer's address and port are shown only once this is set; before that the text is the
    // state alone.
    socket.has_peer = true;
    socket.peer_mac = peer.mac;
    socket.peer_port = 7;
    EXPECT_EQ(socket_value(socket), "established   02:00:00:00:00:1a port 7");
}

TEST(HostingRows, ARecentAddressAlsoHeardIsListedOnceAsTheHeardSession) {
    adhoc::FoundHost ana;
    ana.name = "Ana";
    ana.address = "10.77.0.5";
    ana.port = 27312;
    ana.players = 1;
    ana.instance_id = 7;
    adhoc::FoundHost bo;
    bo.name = "Bo";
    bo.address = "10.77.0.6";
    bo.port = 27400;
    bo.players = 2;
    bo.instance_id = 9;
    const std::vector<std::string> recent = {"10.77.0.6:27400", "host.example", "10.77.0.5"};
    // The last three arguments are hosting, ad hoc play and the server set now. That server is
    // host.example, so its row reads "Joined" and the two heard ones "Join".
    const std::vector<JoinRow> rows = join_rows({ana, bo}, recent, false, true, "host.example");
    std::vector<std::string> labels;
    for (const JoinRow& r : rows) labels.push_back(r.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Join Ana   10.77.0.5, 1 player###found 7",
                                                "Join Bo   10.77.0.6:27400, 2 players###found 9",
                                                "Joined host.example   recent###recent host.example"}));
    // Hosting, or with ad hoc play off, nothing reads "Joined ".
    const struct {
        bool hosting, adhoc_on;
        const char* first;
    } cases[] = {{false, true, "Joined Ana"}, {true, true, "Join Ana"}, {false, false, "Join Ana"}};
    for (const auto& c : cases) {
        const std::vector<JoinRow> r = join_rows({ana}, {}, c.hosting, c.adhoc_on, "10.77.0.5");
        // rfind with position 0 tests only the start of the label, and at throws on an empty list
        // where an index would be undefined.
        EXPECT_EQ(r.at(0).label.rfind(c.first, 0), 0u) << r.at(0).label;
    }
    // A heard name cannot hide the address a join shows and confirms.
    adhoc::FoundHost spoof = ana;
    // ImGui draws nothing of a label after "##", so this name unchanged would cut off the address.
    // A space put between the two signs keeps it visible, and the row's own "###found 7" still
    // gives the identity.
    spoof.name = "Trusted##";
    EXPECT_EQ(join_rows({spoof}, {}, false, false, "").at(0).label, "Join Trusted# #   10.77.0.5, 1 player###found 7");
    const std::string refused = " /";
    for (const char c : refused) EXPECT_FALSE(address_character(static_cast<unsigned char>(c))) << c;
    // These cover host names, IPv4 addresses and bracketed IPv6 addresses with a port.
    for (const char c : std::string("aZ9-.:[]")) EXPECT_TRUE(address_character(static_cast<unsigned char>(c))) << c;
}

TEST_F(NetworkPage, HallsAreListedOnlyWithAdHocPlayOnAndAServerWhileNotHosting) {
    in_namespace([this]() -> int {
        const struct {
            bool adhoc_on;
            const char* server;
            bool shown;
        } cases[] = {{true, "", false}, {false, "example.invalid", false}, {true, "example.invalid", true}};
        // The one case that shows the section comes last, so the hosting check after the loop
        // starts from a state in which the section was drawn.
        for (const auto& c : cases) {
            settings::current().adhoc = c.adhoc_on;
            settings::current().server = c.server;
            const std::string text = page();
            VOSK_CHILD_CHECK(has(text, "Halls on the server") == c.shown);
            // Names under .invalid never resolve, but the failure may arrive before or after the
            // frame that is read, so either text is accepted.
            VOSK_CHILD_CHECK(!c.shown || has(text, "Asking the server...") || has(text, "Not available: "));
        }
        // Hosting leaves the section out even with a server set.
        VOSK_CHILD_CHECK(adhoc_host_start());
        VOSK_CHILD_CHECK(!has(page(), "Halls on the server"));
        return 0;
    });
}

TEST_F(NetworkPage, TheHostedAddressIsCopiedBareOnlyOnTheDefaultPortAndStopHostingClearsIt) {
    const struct {
        std::uint32_t port;
        const char* copied;
    } cases[] = {{27312, "10.77.0.1"}, {27400, "10.77.0.1:27400"}};
    for (const auto& c : cases) {
        in_namespace([&]() -> int {
            // SDL picks its video driver in SDL_Init, so the variable has to be set first. The
            // clipboard belongs to the video subsystem, and the dummy driver offers that without a
            // display.
            set_variable("SDL_VIDEO_DRIVER", "dummy");
            VOSK_CHILD_CHECK(SDL_Init(SDL_INIT_VIDEO));
            settings::current().host_port = c.port;
            VOSK_CHILD_CHECK(has(page(), "Host a session"));
            choose("Host a session###hosting");
            VOSK_CHILD_CHECK(adhoc_hosting());
            // Ad hoc play was not switched on by the test: hosting does it.
            VOSK_CHILD_CHECK(settings::current().adhoc);
            const std::string hosting = page();
            VOSK_CHILD_CHECK(has(hosting, "Hosting0 players connected."));
            VOSK_CHILD_CHECK(has(hosting, std::string(c.copied) + "   Local network (va)"));
            VOSK_CHILD_CHECK(!has(hosting, "Copied"));
            // The row's identity holds the address without the port, so the same string serves
            // both cases; the port appears only in what is copied.
            choose("###address 10.77.0.1");
            VOSK_CHILD_CHECK(copied_address() == c.copied);
            char* clipboard = SDL_GetClipboardText();
            VOSK_CHILD_CHECK(std::string(clipboard) == c.copied);
            // SDL allocated the string, so it goes back through SDL_free.
            SDL_free(clipboard);
            VOSK_CHILD_CHECK(has(page(), std::string("Copied") + c.copied));
            // The same identity that started hosting now stops it, as the part before "###" does
            // not count.
            choose("Stop hosting###hosting");
            VOSK_CHILD_CHECK(!adhoc_hosting());
            VOSK_CHILD_CHECK(copied_address().empty());
            const std::string stopped = page();
            VOSK_CHILD_CHECK(!has(stopped, "Copied") && has(stopped, "Host a session"));
            return 0;
        });
    }
}

TEST_F(NetworkPage, AServerThatCannotStartKeepsTheHostButtonAndSaysWhy) {
    in_namespace([this]() -> int {
        // Another program holds the port.
        adhoc::Server other;
        adhoc::ServerConfig config;
        config.port = 27312;
        config.log_to_console = false;
        VOSK_CHILD_CHECK(other.start(config));
        // Checked before the attempt, so that the message found later must come from it.
        VOSK_CHILD_CHECK(!has(page(), "Cannot host"));
        choose("Host a session###hosting");
        VOSK_CHILD_CHECK(!adhoc_hosting() && !adhoc_host_error().empty());
        const std::string text = page();
        VOSK_CHILD_CHECK(has(text, "Host a session") && has(text, "Cannot host" + adhoc_host_error()));
        return 0;
    });
}

TEST_F(NetworkPage, ASessionHeardOnTheNetworkIsJoinedOnlyAfterAYes) {
    in_namespace([this]() -> int {
        // A second Discovery beside the one the page reads through Discovery::get(). It announces
        // from the same namespace, so the page hears it at 10.77.0.1.
        adhoc::Discovery other(adhoc::steady_now);
        other.start_announcing(27400, [] {
            adhoc::Announcement a;
            a.name = "Ana";
            a.product = "TQRZ04172";
            a.players = 1;
            return a;
        });
        std::string text;
        // Announcements arrive in their own time, so the page is drawn anew on each try until the
        // row is there.
        VOSK_CHILD_CHECK(eventually([&] {
            text = page();
            return has(text, "Join Ana   10.77.0.1:27400, 1 player");
        }));
        // The announcer's number is not known beforehand, and the row's identity is built from it.
        const std::uint32_t id = adhoc::Discovery::get().hosts().at(0).instance_id;
        choose("###found " + std::to_string(id));
        // Chosen once, nothing is joined yet.
        VOSK_CHILD_CHECK(settings::current().server.empty() && !settings::current().adhoc);
        VOSK_CHILD_CHECK(has(page(), "Yes, join Ana at 10.77.0.1:27400"));
        // Going back must take away the question and leave the server unset, so that choosing the
        // row again starts afresh.
        choose("###cancel found");
        VOSK_CHILD_CHECK(!has(page(), "Yes, join") && settings::current().server.empty());
        choose("###found " + std::to_string(id));
        choose("###confirm found");
        VOSK_CHILD_CHECK(settings::current().server == "10.77.0.1:27400" && settings::current().adhoc);
        // Joining also puts the address on the recent list, port included, because 27400 is not
        // the default.
        VOSK_CHILD_CHECK(settings::current().recent == std::vector<std::string>{"10.77.0.1:27400"});
        VOSK_CHILD_CHECK(has(page(), "Joined Ana"));
        return 0;
    });
}

TEST_F(NetworkPage, ATypedAddressJoinsAtOnceAndAChatLineIsKeptAsMe) {
    in_namespace([this]() -> int {
        type_into("join_address", "10.77.0.9:27400");
        // Unlike a heard session, an address the player typed needs no confirming step.
        VOSK_CHILD_CHECK(settings::current().server == "10.77.0.9:27400" && settings::current().adhoc);
        VOSK_CHILD_CHECK(typed_address().empty());
        // The address is now recent and, joined, reads so.
        VOSK_CHILD_CHECK(has(page(), "Joined 10.77.0.9:27400   recent"));
        // Enter in an empty box must not add a line to the history.
        type_into("chat", "");
        VOSK_CHILD_CHECK(chat_history().empty());
        type_into("chat", "hello there");
        VOSK_CHILD_CHECK(chat_history().size() == 1 && chat_history().back().text == "Me: hello there");
        return 0;
    });
}

TEST_F(ForcedServer, RestoringTheDefaultsSkipsAForcedServerAndKeepsTheAddress) {
    in_namespace([this]() -> int {
        // A reference, so the checks below see what the restore wrote and not an earlier copy.
        settings::Settings& s = settings::current();
        s.adhoc = true;
        s.nickname = "Ana";
        s.mac = "02:00:00:00:00:01";
        s.recent = {"10.77.0.9"};
        choose("Restore network defaults");
        VOSK_CHILD_CHECK(!s.adhoc && s.nickname.empty());
        VOSK_CHILD_CHECK(s.server == "forced.example");
        // The MAC address and the recent list outlast the restore, while the nickname and ad hoc
        // play go back to their defaults.
        VOSK_CHILD_CHECK(s.mac == "02:00:00:00:00:01" && s.recent == std::vector<std::string>{"10.77.0.9"});
        return 0;
    });
}

TEST_F(NetworkPage, TheOverlayToggleAndTheSavedLogFollowTheTroubleshootingRows) {
    in_namespace([this]() -> int {
        VOSK_CHILD_CHECK(!network_overlay_shown());
        choose("Network overlay");
        VOSK_CHILD_CHECK(network_overlay_shown());
        ::testing::internal::CaptureStdout();
        choose("Save network log");
        const std::string out = ::testing::internal::GetCapturedStdout();
        // After a successful save the message is the path of the file itself, which is why it can
        // be tested as a path and sought in both the console line and the page.
        const std::string message = network_log_message();
        VOSK_CHILD_CHECK(std::filesystem::is_regular_file(message));
        VOSK_CHILD_CHECK(out.find("[adhoc] network log: " + message + "\n") != std::string::npos);
        VOSK_CHILD_CHECK(has(page(), "Saved" + message));
        return 0;
    });
}

}  // namespace
}  // namespace zorvik::ui::testing
