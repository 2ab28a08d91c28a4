#include "profiles/zorvik/startup/adhoc_server_mode.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace zorvik::startup {
namespace {

TEST(AdhocServerMode, PortArgument) {
    EXPECT_EQ(parse_adhoc_port("1024"), 1024);
    EXPECT_EQ(parse_adhoc_port("27312"), 27312);
    EXPECT_EQ(parse_adhoc_port("65534"), 65534);
    EXPECT_EQ(parse_adhoc_port("02000"), 2000);  // decimal, whatever the zeros
    for (const char* bad : {"", "1023", "65535", "99999", "123456", "-2000", "+2000", "20 00", "0x7000", "2000x"}) {
        EXPECT_FALSE(parse_adhoc_port(bad).has_value()) << bad;
    }
}

TEST(AdhocServerMode, StopSignalsSetTheFlagAndEndTheWait) {
    ASSERT_FALSE(stop_requested.load());
    vosk::platform::handle_stop_signals(on_stop_signal);
    std::raise(SIGINT);  // without the handler the default action would end this test
    EXPECT_TRUE(stop_requested.load());
    stop_requested = false;
    std::raise(SIGTERM);
    EXPECT_TRUE(stop_requested.load());
    wait_for_stop_signal();  // returns at once: the stop was already asked for
}

TEST(AdhocServerMode, WithoutAServerTheModeFailsAfterCheckingItsArguments) {
    const auto run = [](std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        const int code = run_adhoc_server_unavailable(static_cast<int>(arguments.size()), argv.data());
        return std::make_pair(code, ::testing::internal::GetCapturedStderr());
    };
    EXPECT_EQ(run({"Vosk", "--adhoc-server", "80"}),
              std::make_pair(2, std::string("Project Vosk: --adhoc-server takes a port from 1024 to 65534\n")));
    EXPECT_EQ(run({"Vosk", "--adhoc-server", "2000", "extra"}),
              std::make_pair(2, std::string("Project Vosk: unexpected argument extra\n")));
    EXPECT_EQ(run({"Vosk", "--adhoc-server", "2000"}),
              std::make_pair(1, std::string("Cannot start the ad hoc server: this build has no ad hoc server\n")));
}

}  // namespace
}  // namespace zorvik::startup
