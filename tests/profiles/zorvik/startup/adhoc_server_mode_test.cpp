/*
 * Checks the ad hoc server mode at two levels. Port parsing, the stop flag set by the signal
 * handler and the announcement are tested directly in the test process. The whole mode runs in a
 * process forked inside a network namespace, with its output sent to files in a temporary folder,
 * and is judged by exit code and text. Where a run needs stopping, the test waits for the banner's
 * last line before it sends the signal.
 */
#include "profiles/zorvik/startup/adhoc_server_mode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "profiles/zorvik/adhoc/server.h"
#include "tests/support/network_namespace.h"
#include "tests/support/temp_folder.h"

namespace zorvik::startup {
namespace {

// Digits are read in base 10 after optional spaces and a plus sign, up to the first other
// character. So "2000x" gives 2000, while "20 00" gives 20 and "0x7000" gives 0, both below the
// lowest port, 1024. The highest is 65534 because the server also takes the port after it.
TEST(AdhocServerMode, PortArgumentReadsLikeStrtoul) {
    const std::pair<const char*, int> cases[] = {
        {"1024", 1024}, {"27312", 27312}, {"65534", 65534}, {"02000", 2000}, {"2000x", 2000}, {"  3000", 3000},
        {"+2000", 2000}, {"", 0},         {"1023", 0},      {"65535", 0},    {"99999", 0},    {"123456789012", 0},
        {"-2000", 0},   {"20 00", 0},     {"0x7000", 0},    {"abc", 0},
    };
    for (const auto& [text, port] : cases) {
        const auto parsed = parse_adhoc_port(text);
        // 0 in the table stands for a refused text; it cannot clash with a real result, since
        // accepted ports start at 1024.
        EXPECT_EQ(parsed.value_or(0), port) << text;
    }
}

TEST(AdhocServerMode, StopSignalsSetTheFlagAndEndTheWait) {
    ASSERT_FALSE(stop_requested.load());
    vosk::platform::handle_stop_signals(on_stop_signal);
    std::raise(SIGINT);  // without the handler the default action would end this test
    // raise returns only after the handler has run, so the flag can be read at once.
    EXPECT_TRUE(stop_requested.load());
    // Cleared so that the next check can pass only through SIGTERM.
    stop_requested = false;
    std::raise(SIGTERM);
    EXPECT_TRUE(stop_requested.load());
    wait_for_stop_signal();  // returns at once: the stop was already asked for
}

TEST(AdhocServerMode, AnnouncementWithNobodyLoggedIn) {
    adhoc::Server server;
    const adhoc::Announcement a = server_announcement(server, "Box");
    EXPECT_EQ(a.name, "Box");
    EXPECT_EQ(a.product, "TQRZ04172");
    EXPECT_EQ(a.players, 0u);
}

// The mode runs in a forked child inside its own network namespace, its
// output in files; the test sends the signal.
class AdhocServerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = vosk::testing::network_namespace_unavailable();
        // An empty reason means namespaces work here. A skip in SetUp also keeps the test body
        // from running.
        if (!reason.empty()) GTEST_SKIP() << reason;
    }

    struct Run {
        int code = -1;
        std::string out;
        std::string err;
    };

    // Runs the mode with the arguments; with `stop`, sends SIGINT once the
    // last banner line is out. `hold` binds that TCP port first.
    Run run(std::vector<std::string> arguments, bool stop, int hold = 0) {
        const std::string out_path = (folder_.path() / "out.txt").string();
        const std::string err_path = (folder_.path() / "err.txt").string();
        // One test may call run several times on the same folder. A banner left by the previous
        // run could end the wait below before the new mode is serving.
        std::filesystem::remove(out_path);
        std::filesystem::remove(err_path);
        Run result;
        result.code = vosk::testing::run_in_network_namespace([&]() -> int {
            if (hold != 0) {
                // This socket stays open, so the port is still taken when the forked mode tries to
                // listen on it. Code 90 marks a failed set-up, apart from the 0, 1 and 2 expected
                // of the mode.
                const int s = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<std::uint16_t>(hold));
                if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) return 90;
            }
            // Text still buffered at the fork would be copied into the child, whose own flush
            // would then write it into out.txt and spoil the exact comparisons.
            std::fflush(nullptr);
            const pid_t mode = fork();
            if (mode == 0) {
                const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(out, 1);
                dup2(err, 2);
                std::vector<char*> argv;
                for (std::string& argument : arguments) argv.push_back(argument.data());
                // The terminating null is not counted in argc: three arguments give argc 3 and
                // four pointers.
                argv.push_back(nullptr);
                const int code = run_adhoc_server(static_cast<int>(arguments.size()), argv.data());
                // _exit does not flush stdio, so without this the end of the redirected output
                // could be lost.
                std::fflush(nullptr);
                _exit(code);
            }
            if (stop) {
                const bool banner = vosk::testing::eventually(
                    [&] { return vosk::testing::read_test_file(out_path).find("Ctrl+C stops it.\n") != std::string::npos; },
                    std::chrono::milliseconds(10000));
                // If no banner came within 10 s, SIGKILL makes sure the waitpid below ends; the
                // exit code checks then fail instead of the test hanging.
                kill(mode, banner ? SIGINT : SIGKILL);
            }
            int status = 0;
            waitpid(mode, &status, 0);
            return vosk::testing::exit_code_of(status);
        });
        result.out = vosk::testing::read_test_file(out_path);
        result.err = vosk::testing::read_test_file(err_path);
        return result;
    }

    vosk::testing::TempFolder folder_;
};

TEST_F(AdhocServerProgram, ServesUntilInterruptedAndPrintsItsBanner) {
    const Run plain = run({"Vosk", "--adhoc-server"}, true);
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(plain.out.find("Ad hoc server on TCP 27312 and 27313, announced on the local network as \""),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("\".\nPlayers join with one of:\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Ctrl+C stops it.\n"), std::string::npos);
    EXPECT_NE(plain.err.find("stopped; everyone was disconnected"), std::string::npos) << plain.err;

    // The upper limit: 65534 leaves 65535, the last TCP port, for the second listener. The extra
    // argument must not disturb the run.
    const Run last = run({"Vosk", "--adhoc-server", "65534", "ignored"}, true);
    EXPECT_EQ(last.code, 0) << last.err;
    EXPECT_NE(last.out.find("Ad hoc server on TCP 65534 and 65535,"), std::string::npos) << last.out;

    const Run lettered = run({"Vosk", "--adhoc-server", "2000x"}, true);
    EXPECT_EQ(lettered.code, 0) << lettered.err;
    EXPECT_NE(lettered.out.find("Ad hoc server on TCP 2000 and 2001,"), std::string::npos) << lettered.out;
}

TEST_F(AdhocServerProgram, AddressLinesCarryTheJoinSuffix) {
    // A namespace with one local-network link of its own.
    const std::string out_path = (folder_.path() / "lines.txt").string();
    const int code = vosk::testing::run_in_network_namespace([&]() -> int {
        // Both ends are brought up because a veth interface has a carrier only while its peer is
        // up too.
        if (!vosk::testing::run_command("ip link add vq type veth peer name vr && ip addr add 192.168.77.5/24 dev vq && "
                                        "ip link set vr up && ip link set vq up")) {
            return 90;
        }
        vosk::testing::eventually([] { return vosk::testing::run_command("ip link show vq | grep -q LOWER_UP"); });
        std::fflush(nullptr);
        const pid_t mode = fork();
        if (mode == 0) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            std::string a0 = "Vosk", a1 = "--adhoc-server", a2 = "28000";
            char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
            const int result = run_adhoc_server(3, argv);
            std::fflush(nullptr);
            _exit(result);
        }
        vosk::testing::eventually(
            [&] { return vosk::testing::read_test_file(out_path).find("Ctrl+C") != std::string::npos; });
        // run() stops the mode with SIGINT; here SIGTERM must lead to the same exit code 0.
        kill(mode, SIGTERM);
        int status = 0;
        waitpid(mode, &status, 0);
        return vosk::testing::exit_code_of(status);
    });
    EXPECT_EQ(code, 0);
    const std::string out = vosk::testing::read_test_file(out_path);
    EXPECT_NE(out.find("Players join with one of:\n  192.168.77.5:28000   (Local network, v"), std::string::npos) << out;
}

TEST_F(AdhocServerProgram, BadPortsAndAHeldPort) {
    for (const char* port : {"1023", "65535", "abc"}) {
        // No signal is sent for these runs, so the mode has to return by itself.
        const Run bad = run({"Vosk", "--adhoc-server", port}, false);
        EXPECT_EQ(bad.code, 2) << port;
        EXPECT_EQ(bad.err, "Project Vosk: --adhoc-server takes a port from 1024 to 65534\n");
        EXPECT_EQ(bad.out, "");
    }
    // Code 1 tells a port that cannot be opened from a badly written one, code 2. The empty output
    // shows that no banner appears unless the server started.
    const Run held = run({"Vosk", "--adhoc-server", "27400"}, false, 27400);
    EXPECT_EQ(held.code, 1);
    EXPECT_NE(held.err.find("Cannot start the ad hoc server: TCP port 27400 is in use by another program\n"),
              std::string::npos)
        << held.err;
    EXPECT_EQ(held.out, "");
}

}  // namespace
}  // namespace zorvik::startup
