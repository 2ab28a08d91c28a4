/*
 * Checks UTF-8 handling from two sides: a strict test that only accepts or rejects, and lenient
 * conversions that put U+FFFD where the input is broken. The strict cases are a table of valid and
 * malformed sequences, and the lenient ones compare exact output, so the number of replacements
 * counts too. A last pass sends the scalar values from 1 up through both directions. The wide
 * strings hold one code point per element, which needs a 32-bit wchar_t.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vosk::platform {
namespace {

TEST(TextEncodingTest, StrictValidation) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with NUL", std::string("a\0b", 3), true},
        {"two-byte", "\xC3\xBC", true},
        {"three-byte", "\xE3\x83\x87", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"lone 0xFF", "a\xFF", false},
        {"stray continuation", "\x80", false},
        {"overlong two-byte", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at the end", "ab\xE3\x83", false},
        {"lead then ascii", "\xC3" "a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.what;
}

TEST(TextEncodingTest, LenientConversionsReplaceEachBrokenSequenceOnce) {
    EXPECT_EQ(utf8_to_wide("a\xFF" "b"), L"a\uFFFDb");
    // A truncated three-byte sequence is one maximal subpart: one replacement.
    EXPECT_EQ(utf8_to_wide("\xE3\x83" "x"), L"\uFFFDx");
    // After 0xED only 0x80 to 0x9F may follow, so 0xA0 does not continue it. Each of the three
    // bytes is broken by itself: three replacements.
    EXPECT_EQ(utf8_to_wide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");
    // 0xC0 can never start a sequence and 0xAF is then a stray continuation, which gives two
    // replacements; the valid three bytes after them stay.
    EXPECT_EQ(sanitize_utf8("ok\xC0\xAF\xE3\x83\x87"), "ok\xEF\xBF\xBD\xEF\xBF\xBD\xE3\x83\x87");

    const std::string text = "Mémoire データ \xF0\x9F\x98\x80";
    EXPECT_EQ(utf8_to_wide(text), L"Mémoire データ \U0001F600");
    EXPECT_EQ(wide_to_utf8(utf8_to_wide(text)), text);
    EXPECT_EQ(sanitize_utf8(text), text);

    // A UTF-16 pair held in two elements is one code point; a lone half, or a
    // value past U+10FFFF, is replaced.
    const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes and not as two halves of
    // three.
    EXPECT_EQ(wide_to_utf8(pair), "\xF0\x9F\x98\x80");
    const std::wstring lone = {L'a', static_cast<wchar_t>(0xDC00), L'b', static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(wide_to_utf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(wide_to_utf8(L""), "");
}

TEST(TextEncodingTest, EveryScalarValueRoundTrips) {
    std::wstring all;
    // Starts at 1, which leaves out NUL, and skips the 2048 surrogates: 1,112,063 values in one
    // string.
    for (wchar_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
    }
    const std::string utf8 = wide_to_utf8(all);
    EXPECT_TRUE(is_valid_utf8(utf8));
    EXPECT_EQ(utf8_to_wide(utf8), all);
}

}  // namespace
}  // namespace vosk::platform
