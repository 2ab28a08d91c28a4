// Hosting, stopping and joining through the session control. Hosting
// announces on the local network, so every case runs in a namespace.

#include "profiles/zorvik/hle/network/session_control.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "profiles/zorvik/adhoc/discovery.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_module.h"
#include "tests/profiles/zorvik/hle/network/network_fixture.h"
#include "tests/support/network_namespace.h"

namespace zorvik::testing {
namespace {

// Each case hands a lambda to run_in_network_namespace and expects the 0 it returns at its end,
// with VOSK_CHILD_CHECK testing conditions on the way. A case writes the settings, calls start,
// stop or join, and reads the settings and the session state back, because these calls work on
// both. Counting log lines tells a call that acted from one that changed nothing; lines are
// matched by their ending, so a prefix is ignored but trailing text is not. Every case finishes
// with adhoc_shutdown.
std::size_t log_count(const std::string& line) {
    const std::vector<std::string> lines = adhoc::network_log_lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(line); }));
}

class SessionControlTest : public NetworkTest {
protected:
    void SetUp() override {
        const std::string reason = vosk::testing::network_namespace_unavailable();
        // The skip returns from SetUp, so neither the data folder override nor the handlers are
        // set up and the test body does not run.
        if (!reason.empty()) GTEST_SKIP() << reason;
        NetworkTest::SetUp();
        bind_network();
    }
};

TEST_F(SessionControlTest, HostingSetsTheServerAddressAndStopsCleanly) {
    EXPECT_EQ(vosk::testing::run_in_network_namespace([]() -> int {
        settings::Settings& s = settings::current();
        s.adhoc = false;
        s.server = "example.net:3000";
        s.host_port = 27312;
        install_network_module();
        VOSK_CHILD_CHECK(!ad_hoc_running());
        VOSK_CHILD_CHECK(adhoc_host_start());
        VOSK_CHILD_CHECK(adhoc_hosting() && adhoc_session_active());
        // The kernel's pacing sees the session although the game has not
        // started its networking.
        VOSK_CHILD_CHECK(!adhoc_networking_on() && ad_hoc_running());
        VOSK_CHILD_CHECK(adhoc_server_address() == "127.0.0.1");
        VOSK_CHILD_CHECK(settings::current().adhoc);
        VOSK_CHILD_CHECK(adhoc_host_status().port == 27312);
        // Announcing begins some time after the start call returns, so it is polled; the end of it
        // is polled in the same way.
        VOSK_CHILD_CHECK(vosk::testing::eventually([] { return adhoc::Discovery::get().status().announcing; }));
        VOSK_CHILD_CHECK(log_count("[adhoc] hosting a session") == 1);
        VOSK_CHILD_CHECK(adhoc_host_start());  // already hosting: nothing more
        VOSK_CHILD_CHECK(log_count("[adhoc] hosting a session") == 1);
        VOSK_CHILD_CHECK(hosted_announcement().product == "TQRZ04172" && hosted_announcement().players == 0);

        adhoc_host_stop();
        VOSK_CHILD_CHECK(!adhoc_hosting() && !adhoc_session_active() && !ad_hoc_running());
        // Hosting hides the configured server address without losing it: once hosting stops, the
        // earlier value is back.
        VOSK_CHILD_CHECK(adhoc_server_address() == "example.net:3000");
        VOSK_CHILD_CHECK(log_count("[adhoc] stopped hosting") == 1);
        adhoc_host_stop();  // not hosting: no line
        VOSK_CHILD_CHECK(log_count("[adhoc] stopped hosting") == 1);
        VOSK_CHILD_CHECK(vosk::testing::eventually([] { return !adhoc::Discovery::get().status().announcing; }));

        // A changed port applies from the next start, so it is set while nothing is hosted.
        settings::current().host_port = 28000;
        VOSK_CHILD_CHECK(adhoc_host_start());
        VOSK_CHILD_CHECK(adhoc_server_address() == "127.0.0.1:28000");
        // Ends hosting without a call to adhoc_host_stop before it.
        adhoc_shutdown();
        VOSK_CHILD_CHECK(!adhoc_hosting());
        return 0;
    }), 0);
}

TEST_F(SessionControlTest, ATakenPortFailsAndLeavesTheSettings) {
    EXPECT_EQ(vosk::testing::run_in_network_namespace([]() -> int {
        const int holder = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(28100);
        // The address is left zero, which binds the port on every interface, so the host's own
        // server cannot listen on it.
        VOSK_CHILD_CHECK(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(holder, 1) == 0);
        settings::Settings& s = settings::current();
        s.adhoc = false;
        s.host_port = 28100;
        VOSK_CHILD_CHECK(!adhoc_host_start());
        VOSK_CHILD_CHECK(adhoc_host_error() == "TCP port 28100 is in use by another program");
        // The failed start must not leave ad hoc switched on, which a successful one does.
        VOSK_CHILD_CHECK(!settings::current().adhoc && !adhoc_hosting());
        VOSK_CHILD_CHECK(log_count("[adhoc] hosting a session") == 0);
        ::close(holder);
        // The same call works once the port is free, and its success clears the earlier error
        // text.
        VOSK_CHILD_CHECK(adhoc_host_start());
        VOSK_CHILD_CHECK(adhoc_host_error().empty());
        adhoc_shutdown();
        return 0;
    }), 0);
}

TEST_F(SessionControlTest, JoiningRecordsRecentAddressesAndEndsHosting) {
    EXPECT_EQ(vosk::testing::run_in_network_namespace([]() -> int {
        settings::Settings& s = settings::current();
        s.adhoc = false;
        s.recent.clear();
        // An empty address is ignored: ad hoc stays off and nothing is recorded.
        adhoc_join("");
        VOSK_CHILD_CHECK(!settings::current().adhoc && settings::current().recent.empty());
        // The newest address goes first and five are kept, so the sixth join pushes out a1.
        for (const char* address : {"a1", "a2", "a3", "a4", "a5", "a6"}) adhoc_join(address);
        VOSK_CHILD_CHECK((settings::current().recent == std::vector<std::string>{"a6", "a5", "a4", "a3", "a2"}));
        // A known address moves to the front instead of appearing twice. The log count of 2 is one
        // join from the loop and this one.
        adhoc_join("a3");
        VOSK_CHILD_CHECK((settings::current().recent == std::vector<std::string>{"a3", "a6", "a5", "a4", "a2"}));
        VOSK_CHILD_CHECK(settings::current().server == "a3" && settings::current().adhoc);
        VOSK_CHILD_CHECK(log_count("[adhoc] joining the session at a3") == 2);

        settings::current().host_port = 28300;
        VOSK_CHILD_CHECK(adhoc_host_start());
        // Joining elsewhere ends hosting by itself, and without the "stopped hosting" line that
        // adhoc_host_stop writes.
        adhoc_join("friend.example:4000");
        VOSK_CHILD_CHECK(!adhoc_hosting());
        VOSK_CHILD_CHECK(adhoc_server_address() == "friend.example:4000");
        VOSK_CHILD_CHECK(log_count("[adhoc] stopped hosting") == 0);
        VOSK_CHILD_CHECK(vosk::testing::eventually([] { return !adhoc::Discovery::get().status().announcing; }));
        // Saves finish in the background, so the file is read only after they are done.
        settings::wait_for_saves();
        const std::string ini = vosk::testing::read_test_file(install::user_data_directory() / "settings.ini");
        VOSK_CHILD_CHECK(ini.find("friend.example:4000") != std::string::npos);
        adhoc_shutdown();
        return 0;
    }), 0);
}

}  // namespace
}  // namespace zorvik::testing
