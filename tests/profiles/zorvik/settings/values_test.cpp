/*
 * Checks how setting values are read from text and written back: booleans, clamped numbers, look
 * pieces and named lists. The parse functions report success through their return value and
 * deliver through a reference. The tables therefore seed that variable first and check both, since
 * refused text must leave the earlier value alone. The env_ functions return their result
 * directly, with a fallback or a default answer instead of a refusal. One test switches the locale
 * of the whole process and puts it back at its end.
 */
#include "profiles/zorvik/settings/values.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zorvik::settings {
namespace {

TEST(SettingsValues, BooleanWordsAreExact) {
    struct Case {
        // A std::string rather than a char pointer, so that the row with an embedded NUL keeps its
        // length of 2; compared as a C string it would pass for "1".
        std::string text;
        bool accepted;
        bool value;
    };
    const Case cases[] = {
        {"1", true, true},      {"true", true, true},   {"on", true, true},      {"yes", true, true},
        {"0", true, false},     {"false", true, false}, {"off", true, false},    {"no", true, false},
        {"Yes", false, false},  {"TRUE", false, false}, {" 1", false, false},    {"1 ", false, false},
        {"", false, false},     {"2", false, false},    {std::string("1\0", 2), false, false},
    };
    for (const Case& c : cases) {
        // Both starting values are needed: with false alone, a parser that cleared the output on
        // refusal would go unnoticed.
        for (const bool start : {false, true}) {
            bool out = start;
            EXPECT_EQ(parse_bool(c.text, out), c.accepted) << c.text;
            EXPECT_EQ(out, c.accepted ? c.value : start) << c.text;
        }
    }
}

TEST(SettingsValues, UnsignedFollowsStrtoulAndClamps) {
    struct Case {
        const char* text;
        bool accepted;
        std::uint32_t value;  // with the range [0, 100]
    };
    // A minus sign wraps as in strtoul, so "-5" becomes a huge number and is clamped to 100, not
    // to 0. "4294967296" also has to give 100; cut to 32 bits before the clamp it would give 0.
    // Leading white space is skipped, but anything after the digits refuses the text.
    const Case cases[] = {
        {"7", true, 7},         {"+7", true, 7},      {" 7", true, 7},       {"\t\n7", true, 7},
        {"150", true, 100},     {"-5", true, 100},    {"-0", true, 0},       {"0", true, 0},
        {"99999999999999999999999", true, 100},       {"4294967296", true, 100},
        {"7 ", false, 0},       {"", false, 0},       {"+", false, 0},       {"-", false, 0},
        {"2x", false, 0},       {"0x10", false, 0},   {"1.5", false, 0},     {" ", false, 0},
    };
    for (const Case& c : cases) {
        // 55 lies inside the range and is no row's expected value, so it can only remain if
        // nothing was written.
        std::uint32_t out = 55;
        EXPECT_EQ(parse_uint(c.text, 0, 100, out), c.accepted) << c.text;
        EXPECT_EQ(out, c.accepted ? c.value : 55u) << c.text;
    }
    // The lower bound clamps too: 0 in [1, 4] gives 1. With the full 32-bit range, one past the
    // maximum stays at the maximum instead of wrapping to 0.
    std::uint32_t out = 0;
    ASSERT_TRUE(parse_uint("0", 1, 4, out));
    EXPECT_EQ(out, 1u);
    ASSERT_TRUE(parse_uint("4294967295", 0, std::numeric_limits<std::uint32_t>::max(), out));
    EXPECT_EQ(out, 4294967295u);
    ASSERT_TRUE(parse_uint("4294967296", 0, std::numeric_limits<std::uint32_t>::max(), out));
    EXPECT_EQ(out, 4294967295u);
}

TEST(SettingsValues, FloatReadsWholeTextAndRefusesNonFinite) {
    struct Case {
        const char* text;
        bool accepted;
        float value;  // with the range [0, 0.9]
    };
    // A number too large for a float still counts as a number and is clamped, so "1e999" gives
    // 0.9, while infinity spelled as a word is refused.
    const Case cases[] = {
        {"0.3", true, 0.3f},  {" 0.3", true, 0.3f}, {"+0.3", true, 0.3f}, {"1.5", true, 0.9f},
        {"-1", true, 0.0f},   {"3e-1", true, 0.3f}, {"1e999", true, 0.9f}, {"-1e999", true, 0.0f},
        {"abc", false, 0},    {"", false, 0},       {"0.3x", false, 0},   {"0.3 ", false, 0},
        {"nan", false, 0},    {"NAN", false, 0},    {"inf", false, 0},    {"-Infinity", false, 0},
    };
    for (const Case& c : cases) {
        float out = 0.5f;
        EXPECT_EQ(parse_float(c.text, 0.0f, 0.9f, out), c.accepted) << c.text;
        EXPECT_EQ(out, c.accepted ? c.value : 0.5f) << c.text;
    }
}

// Looser than parse_float: "0.3x" yields 0.3 here but is refused there. Only text without a usable
// number gives the fallback; a number out of range is clamped.
TEST(SettingsValues, EnvironmentFloatTakesLeadingNumberOrFallback) {
    EXPECT_EQ(env_float("abc", 0.15f, 0.0f, 0.9f), 0.15f);
    EXPECT_EQ(env_float("", 0.15f, 0.0f, 0.9f), 0.15f);
    EXPECT_EQ(env_float("0.3x", 0.15f, 0.0f, 0.9f), 0.3f);
    EXPECT_EQ(env_float("-1", 0.15f, 0.0f, 0.9f), 0.0f);
    EXPECT_EQ(env_float("7", 0.15f, 0.0f, 0.9f), 0.9f);
    EXPECT_EQ(env_float("nan", 0.15f, 0.0f, 0.9f), 0.15f);
    EXPECT_EQ(env_float("inf", 0.15f, 0.0f, 0.9f), 0.15f);
    EXPECT_EQ(env_float("1e999", 0.15f, 0.0f, 0.9f), 0.9f);
}

TEST(SettingsValues, LookPieceAndBooleanEnvironment) {
    struct Case {
        const char* text;
        bool accepted;
        std::int32_t value;
    };
    // -1 stands for "real" and is reached only by that word, as the text "-1" is refused. Out of
    // range means refused here, not clamped as in parse_uint.
    const Case cases[] = {
        {"real", true, -1}, {"0", true, 0}, {"65535", true, 65535}, {"65536", false, 0},
        {"-1", false, 0},   {"Real", false, 0}, {"", false, 0},   {" 12", true, 12},
    };
    for (const Case& c : cases) {
        std::int32_t out = 9;
        EXPECT_EQ(parse_look_piece(c.text, out), c.accepted) << c.text;
        EXPECT_EQ(out, c.accepted ? c.value : 9) << c.text;
    }
    // Any negative value tried is written as the word, so -7 would read back as -1.
    EXPECT_EQ(format_look_piece(-1), "real");
    EXPECT_EQ(format_look_piece(-7), "real");
    EXPECT_EQ(format_look_piece(65535), "65535");

    // Only the exact lower-case words switch off; an empty value, "NO" and " 0" all count as on.
    for (const char* off : {"0", "no", "off", "false"}) EXPECT_FALSE(env_enabled(off)) << off;
    for (const char* on : {"", "1", "yes", "NO", "False", " 0", "anything"}) EXPECT_TRUE(env_enabled(on)) << on;
}

TEST(SettingsValues, FormatsTwoDecimals) {
    EXPECT_EQ(format_float(0.126f), "0.13");
    EXPECT_EQ(format_float(0.15f), "0.15");
    EXPECT_EQ(format_float(190.0f), "190.00");
    EXPECT_EQ(format_float(20000.0f), "20000.00");
    EXPECT_EQ(format_float(0.0f), "0.00");
}

// A process locale with a decimal comma must change neither reading nor
// writing; the files are shared between machines.
TEST(SettingsValues, IgnoresTheProcessLocale) {
#ifdef VOSK_TEST_LOCALE_PATH
    // Has to come before setlocale, which looks in LOCPATH when it loads the locale.
    setenv("LOCPATH", VOSK_TEST_LOCALE_PATH, 1);
#endif
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.25);
    ASSERT_STREQ(probe, "0,25");  // the locale really is in force
    float out = 0;
    EXPECT_TRUE(parse_float("0.25", 0.0f, 1.0f, out));
    EXPECT_EQ(out, 0.25f);
    // Under this locale strtof itself would take the comma as the decimal point, so the refusal
    // shows that the locale is not consulted.
    EXPECT_FALSE(parse_float("0,25", 0.0f, 1.0f, out));
    EXPECT_EQ(format_float(0.25f), "0.25");
    EXPECT_EQ(env_float("0.5", 0.1f, 0.0f, 1.0f), 0.5f);
    // The locale is shared by the process, so tests running later would otherwise print decimal
    // commas.
    std::setlocale(LC_ALL, "C");
}

TEST(SettingsValues, NamedListsMatchExactlyAndWriteFirstNameForStrays) {
    FrameRate rate = FrameRate::rate_30;
    EXPECT_TRUE(parse_named(frame_rate_names, "60", rate));
    EXPECT_EQ(rate, FrameRate::rate_60);
    EXPECT_FALSE(parse_named(frame_rate_names, "61", rate));
    EXPECT_FALSE(parse_named(frame_rate_names, "Display", rate));
    // Still the 60 read above: neither refusal touched it.
    EXPECT_EQ(rate, FrameRate::rate_60);
    EXPECT_EQ(format_named(frame_rate_names, FrameRate::display), "display");
    EXPECT_EQ(format_named(perf_display_names, PerfDisplay::overlay_log), "overlay+log");
    // The casts make values that no list entry has; they must still come out as a name.
    EXPECT_EQ(format_named(gpu_compat_names, static_cast<GpuCompat>(7)), "auto");
    EXPECT_EQ(format_named(aspect_names, static_cast<Aspect>(-1)), "original");
}

}  // namespace
}  // namespace zorvik::settings
