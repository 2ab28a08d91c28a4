// Two processes, each a kernel with the network modules and a scripted
// guest, exchange datagrams and a stream through the server on 127.0.0.1.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "profiles/zorvik/adhoc/server.h"
#include "tests/profiles/zorvik/adhoc/adhoc_test_support.h"
#include "tests/profiles/zorvik/hle/network/network_fixture.h"
#include "tests/support/temp_folder.h"

// Runs the peer program twice, as role a and role b, against a server the test itself starts, and
// judges the run from outside. Each child writes to its own folder, so the parent works from two
// things: the exit code and the text of output.txt. The server must be up before the first spawn,
// because its port is passed on the command line, and the output is read after both children have
// been waited for.
extern char** environ;

namespace zorvik::testing {
namespace {

// Starts the peer program with its output in <folder>/output.txt.
pid_t spawn_peer(const std::string& role, std::uint16_t port, const vosk::testing::TempFolder& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (folder / "output.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 2 is copied from 1 after 1 has been opened on the file, so errors and normal
    // output share output.txt. The actions run in the order they were added; the other way round,
    // stderr would stay with the parent's.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string port_text = std::to_string(port);
    const std::string folder_text = folder.path().string();
    char* argv[] = {const_cast<char*>(NETWORK_EXCHANGE_PEER), const_cast<char*>(role.c_str()),
                    const_cast<char*>(port_text.c_str()), const_cast<char*>(folder_text.c_str()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, NETWORK_EXCHANGE_PEER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly; pid is meaningful only when that is 0.
    return error == 0 ? pid : -1;
}

// The exit status, or -1 when the process did not end within the limit (it
// is then killed).
int wait_for(pid_t pid, std::chrono::steady_clock::time_point limit) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise remain as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NetworkExchange, TwoConsolesTradeDatagramsAndAStreamThroughTheServer) {
    clear_network_environment();
    adhoc::testing::TestServer server;
    ASSERT_TRUE(server.start());
    vosk::testing::TempFolder a_folder("vosk-exchange-a"), b_folder("vosk-exchange-b");
    const pid_t a = spawn_peer("a", server.port, a_folder);
    ASSERT_GT(a, 0);
    const pid_t b = spawn_peer("b", server.port, b_folder);
    ASSERT_GT(b, 0);
    // One deadline serves both waits, so together they get 120 seconds, not 120 each.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const int a_code = wait_for(a, limit);
    const int b_code = wait_for(b, limit);
    const std::string a_output = vosk::testing::read_test_file(a_folder / "output.txt");
    const std::string b_output = vosk::testing::read_test_file(b_folder / "output.txt");
    EXPECT_EQ(a_code, 0) << a_output;
    EXPECT_EQ(b_code, 0) << b_output;
    EXPECT_NE(a_output.find("[exchange] a got \"ping from b\""), std::string::npos) << a_output;
    EXPECT_NE(a_output.find("[exchange] a read 5000 stream bytes"), std::string::npos) << a_output;
    EXPECT_NE(b_output.find("[exchange] b got \"pong from a\""), std::string::npos) << b_output;
    EXPECT_NE(b_output.find("[exchange] b read the echo of 5000 bytes"), std::string::npos) << b_output;
}

}  // namespace
}  // namespace zorvik::testing
