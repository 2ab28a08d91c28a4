/*
 * Checks the hex formatter, the record of the running guest thread and the strict number parser.
 * The identity tests share process state that no fixture resets. TokensSeeEverySwitch and
 * DispatchPcIsTheLastOneBegun expect the starting values, uid -1 and pc 0, so nothing in the same
 * process may set them earlier.
 */
#include "runtime/thread_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/env_switch.h"

namespace kestle {
namespace {

TEST(Hex32, EightUpperCaseDigitsWithLeadingZeros) {
    const std::pair<u32, const char*> cases[] = {
        {0, "0x00000000"},          {0xFFFFFFFF, "0xFFFFFFFF"}, {0x08804000, "0x08804000"},
        {0xabc, "0x00000ABC"},      {0xCA04A2B9, "0xCA04A2B9"}, {0x80000000, "0x80000000"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(hex32(value), text);
    }
}

TEST(ThreadIdentity, TokensSeeEverySwitch) {
    // Before any call: uid -1, empty name, and a token that matches.
    EXPECT_EQ(runtime_thread_uid(), -1);
    EXPECT_STREQ(runtime_thread_name(), "");
    const RuntimeExecutionContextToken initial = capture_runtime_execution_context();
    EXPECT_TRUE(runtime_execution_context_matches(initial));
    EXPECT_EQ(runtime_thread_switch_generation(), 0u);

    set_runtime_thread_identity(5, "a");
    EXPECT_FALSE(runtime_execution_context_matches(initial));
    // Read after the first switch, so the later checks are relative to this value and do not
    // depend on how often the count has moved before.
    const u64 generation = runtime_thread_switch_generation();
    const RuntimeExecutionContextToken token = capture_runtime_execution_context();

    // Same uid, new name: no switch.
    set_runtime_thread_identity(5, "b");
    EXPECT_EQ(runtime_thread_switch_generation(), generation);
    EXPECT_STREQ(runtime_thread_name(), "b");
    EXPECT_TRUE(runtime_execution_context_matches(token));

    // Away and back: the uid is the same again, the token is stale.
    set_runtime_thread_identity(6, "c");
    set_runtime_thread_identity(5, "b");
    // Going from 5 to 6 and from 6 to 5 counts as two switches. Comparing uids alone would accept
    // the old token here.
    EXPECT_EQ(runtime_thread_switch_generation(), generation + 2);
    EXPECT_EQ(runtime_thread_uid(), 5);
    EXPECT_FALSE(runtime_execution_context_matches(token));
    EXPECT_FALSE(runtime_thread_switch_generation_matches(generation));
    EXPECT_TRUE(runtime_thread_switch_generation_matches(generation + 2));
}

TEST(ThreadIdentity, LongNamesKeepTheirFirst63Characters) {
    set_runtime_thread_identity(9, std::string(100, 'n'));
    EXPECT_EQ(std::string(runtime_thread_name()), std::string(63, 'n'));
    // A shorter name has to replace the long one completely, with no n left behind it.
    set_runtime_thread_identity(9, "short");
    EXPECT_STREQ(runtime_thread_name(), "short");
}

TEST(ThreadIdentity, DispatchPcIsTheLastOneBegun) {
    EXPECT_EQ(runtime_dispatch_pc(), 0u);
    set_runtime_dispatch_pc(0x08804000);
    EXPECT_EQ(runtime_dispatch_pc(), 0x08804000u);
}

TEST(EnvSwitch, NumbersNeedTheWholeText) {
    // A leading 0 means octal: 017 is 1 * 8 + 7 = 15, and 08 fails because 8 is no octal digit.
    // The last two rows lie on either side of the 64-bit limit.
    const std::pair<const char*, std::optional<u64>> cases[] = {
        {"0", 0},          {"12", 12},           {"0x20", 32},       {"0X1f", 31},
        {"017", 15},       {"08", std::nullopt}, {"12x", std::nullopt}, {"", std::nullopt},
        {"0x", std::nullopt}, {" 1", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},
        {"18446744073709551615", ~u64{0}},       {"18446744073709551616", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_unsigned(text), expected) << '"' << text << '"';
    }
    // The limit itself is accepted; one more gives nullopt, not a clamped value.
    EXPECT_EQ(parse_unsigned("0xFFFFFFFF", 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(parse_unsigned("0x100000000", 0xFFFFFFFFu), std::nullopt);
}

}  // namespace
}  // namespace kestle
