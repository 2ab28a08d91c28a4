// The process-wide network log: ring bound, echo rules and the tracing flag.
// Every case runs in a process of its own, so each starts with an empty ring
// and the flag read fresh from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "profiles/zorvik/adhoc/network_log.h"

namespace zorvik::adhoc {
namespace {

TEST(AdhocNetworkLog, RingKeepsTheLastLinesStamped) {
    for (int i = 1; i <= 6001; ++i) network_log("line " + std::to_string(i), false);
    const auto lines = network_log_lines();
    ASSERT_EQ(lines.size(), 6000u);
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d line 2)"))) << lines.front();
    EXPECT_NE(lines.back().find(" line 6001"), std::string::npos);
}

TEST(AdhocNetworkLog, EchoFollowsForceAndTracing) {
    ::unsetenv("ZORVIK_TRACE_ADHOC");
    ::testing::internal::CaptureStderr();
    log_forced("forced one");
    log_trace("quiet one");
    set_tracing(true);
    log_trace("traced one");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[adhoc] forced one\n"), std::string::npos);
    EXPECT_EQ(err.find("quiet one"), std::string::npos);
    EXPECT_NE(err.find("[adhoc] tracing on\n"), std::string::npos);
    EXPECT_NE(err.find("[adhoc-net] traced one\n"), std::string::npos);
    const auto lines = network_log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("[adhoc-net] quiet one"), std::string::npos);
}

TEST(AdhocNetworkLog, ControlBytesAreEscapedEverywhere) {
    ::testing::internal::CaptureStderr();
    network_log("[adhoc-server] Eve\n12:00:00.000 [adhoc-server] fake joined", true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[adhoc-server] Eve\\x0A12:00:00.000 [adhoc-server] fake joined\n");
    EXPECT_NE(network_log_lines().at(0).find("Eve\\x0A12"), std::string::npos);
}

struct TraceCase {
    const char* value;  // nullptr: unset
    bool on;
};

class AdhocTraceVariable : public ::testing::TestWithParam<TraceCase> {};

TEST_P(AdhocTraceVariable, SetsTheFlagOnFirstUse) {
    if (GetParam().value == nullptr) {
        ::unsetenv("ZORVIK_TRACE_ADHOC");
    } else {
        ::setenv("ZORVIK_TRACE_ADHOC", GetParam().value, 1);
    }
    EXPECT_EQ(tracing(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Values, AdhocTraceVariable,
                         ::testing::Values(TraceCase{nullptr, false}, TraceCase{"", false}, TraceCase{"0", false},
                                           TraceCase{"1", true}, TraceCase{"yes", true}, TraceCase{"00", true}),
                         [](const ::testing::TestParamInfo<TraceCase>& info) {
                             return std::string(info.param.value == nullptr ? "unset" : "value") +
                                    std::to_string(info.index);
                         });

}  // namespace
}  // namespace zorvik::adhoc
