/*
 * Exercises the host side of the fonts directly, without a guest: choosing and opening a face,
 * measuring and rendering glyphs, and building cache cells. Most tests set the probe's settings
 * and then reload, because a new setting takes effect only at a reload. Several compare the state
 * before and after a second reload, so the order of setting, reloading and querying matters. The
 * expected text names real installed fonts, which have to be present at the paths in the support
 * header.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/fonts/font_face.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "tests/profiles/zorvik/hle/fonts/font_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {
namespace {

using vosk::testing::TempFolder;

// Applies the settings chosen last and returns what the reload printed. Calling it before a
// capture of its own also keeps the start line out of that capture.
std::string reload_output() {
    ::testing::internal::CaptureStdout();
    fonts::reload();
    return ::testing::internal::GetCapturedStdout();
}

// Opens the face straight from the file, independent of the active font, so tests can build their
// expected names from it. The name is empty if the face cannot be opened.
std::string face_name_of(const std::string& path, int face) {
    fonts::OpenedFace opened = fonts::open_face(path, face);
    return opened.face ? opened.face->name : "";
}

// The digits must follow the last hash and run to the end of the text. In "/fonts/a#1/b.ttc#12"
// only #12 is the face and the earlier #1 stays in the path; without a valid suffix the whole text
// is the path and the face is 0.
TEST(HostFontsTest, ParseValueTakesOnlyATrailingRunOfDigitsAsTheFace) {
    struct Case {
        std::string value, path;
        int face;
    } cases[] = {
        {"/fonts/a.ttc#2", "/fonts/a.ttc", 2},
        {"/fonts/a#1/b.ttc#12", "/fonts/a#1/b.ttc", 12},
        {"/fonts/a.ttc#", "/fonts/a.ttc#", 0},
        {"/fonts/my#dir/b.ttf", "/fonts/my#dir/b.ttf", 0},
        {"/fonts/a.ttc#2a", "/fonts/a.ttc#2a", 0},
        {"/fonts/a.ttf", "/fonts/a.ttf", 0},
        {"#3", "", 3},
    };
    for (const Case& c : cases) {
        // Both outputs start with wrong values, so the cases without a suffix also prove that path
        // and face are written.
        std::string path = "stale";
        int face = -7;
        fonts::parse_value(c.value, path, face);
        EXPECT_EQ(path, c.path) << c.value;
        EXPECT_EQ(face, c.face) << c.value;
    }
}

TEST(HostFontsTest, AFaceIndexAfterTheHashOpensThatFaceOfACollection) {
    use_test_font_settings(noto_cjk + "#2", 1);
    const std::string output = reload_output();
    const std::string face2 = face_name_of(noto_cjk, 2);
    const std::string face0 = face_name_of(noto_cjk, 0);
    ASSERT_FALSE(face2.empty());
    // The two faces need different names, or the checks below could not tell face 2 from the
    // fallback's face 0.
    ASSERT_NE(face2, face0);
    EXPECT_EQ(fonts::active_name(), face2);
    EXPECT_EQ(fonts::fallback_name(), face0);
    EXPECT_EQ(fonts::problem(), "");
    const std::regex start("Fonts: game text from " + face2 + " \\(" + noto_cjk +
                           "\\), [0-9.]+ px em, baseline 1[0-7]; missing glyphs from " + face0 + "\n");
    EXPECT_TRUE(std::regex_search(output, start)) << output;
}

TEST(HostFontsTest, MalformedFaceSuffixesOpenTheWholeTextAsAPath) {
    TempFolder folder;
    const std::string bytes = vosk::testing::read_test_file(dejavu_sans);
    ASSERT_FALSE(bytes.empty());
    // The same font bytes are stored under each awkward name, so success depends only on how the
    // name is read.
    for (const std::string name : {"my#dir/DejaVuSans.ttf", "DejaVuSans.ttf#", "DejaVuSans.ttf#2a", "Dejavu#x.ttf"}) {
        const std::string path = (folder / name).string();
        vosk::testing::write_test_file(path, bytes);
        use_test_font_settings(path, 1);
        const std::string output = reload_output();
        EXPECT_EQ(fonts::problem(), "") << name;
        EXPECT_EQ(fonts::active_name(), "DejaVu Sans") << name;
        EXPECT_NE(output.find("Fonts: game text from DejaVu Sans (" + path + "), "), std::string::npos) << output;
    }
}

TEST(HostFontsTest, AFontThatCannotBeOpenedLeavesTheDefaultAndSaysWhy) {
    TempFolder folder;
    const std::string text_file = (folder / "notes.ttf").string();
    // Long enough to hold a font header but without any valid content.
    vosk::testing::write_test_file(text_file, std::string(4096, 'x'));
    const std::string tiny = (folder / "tiny.ttf").string();
    // Only the four-byte tag of a font collection, so the file ends before the face count that
    // should follow it.
    vosk::testing::write_test_file(tiny, "ttcf");
    const std::string missing = (folder / "missing.ttf").string();
    // Holds an escape and a bell character. The problem text keeps them raw, while the log line
    // shows them as \x1B and \x07 so they cannot act on a terminal.
    const std::string odd = (folder / "mis\x1bsing\a.ttf").string();
    struct Case {
        std::string value, problem;
        // Defaults to the problem text; only the case with control characters has to give its own.
        std::string shown = problem;  // in the log line
    } cases[] = {
        {missing, "cannot open " + missing},
        {odd, "cannot open " + odd, "cannot open " + (folder / "mis\\x1Bsing\\x07.ttf").string()},
        {dejavu_sans + "#1", dejavu_sans + " has no face 1"},
        {noto_cjk + "#99", noto_cjk + " has no face 99"},
        {text_file, text_file + " is not a TrueType or OpenType font stb_truetype can read"},
        {tiny, tiny + " is not a TrueType or OpenType font stb_truetype can read"},
    };
    for (const Case& c : cases) {
        use_test_font_settings(c.value, 1);
        const std::string output = reload_output();
        EXPECT_EQ(fonts::problem(), c.problem);
        EXPECT_NE(output.find("[font] " + c.shown + "; using the default font\n"), std::string::npos) << output;
        EXPECT_TRUE(fonts::ready());
        // The refused choice is not kept as the active font: the default takes its place and the
        // fonts stay usable.
        EXPECT_EQ(fonts::active_name(), fonts::fallback_name());
    }
}

TEST(HostFontsTest, ChoosingTheDefaultFontLeavesOnlyTheDefault) {
    use_test_font_settings(noto_cjk, 1);
    const std::string output = reload_output();
    const std::regex start("^Fonts: game text from " + face_name_of(noto_cjk, 0) + " \\(" + noto_cjk +
                           "\\), [0-9.]+ px em, baseline 1[0-7]\n$");
    // Matches the whole output, so a part about missing glyphs coming from a second font would
    // fail here.
    EXPECT_TRUE(std::regex_match(output, start)) << output;
}

TEST(HostFontsTest, ACodePointNoFontHasIsBlankAndLoggedOnce) {
    use_test_font_settings(dejavu_sans, 1);
    reload_output();
    ::testing::internal::CaptureStdout();
    const fonts::GlyphMetrics first = fonts::metrics(0x10FFFD);
    // Rendering asks for the same missing code point again, yet the captured output must hold a
    // single line.
    const fonts::GlyphBitmap bitmap = fonts::render(0x10FFFD, 0.5f, 0.5f);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "[font] no font has U+10fffd; it is left blank\n");
    EXPECT_FALSE(first.found);
    EXPECT_EQ(first.width + first.height + first.left + first.top, 0);
    EXPECT_EQ(first.advance, 0.0f);
    EXPECT_TRUE(bitmap.pixels.empty());
    // A reload forgets the layouts but not which code points were missing.
    const std::string again = reload_output();
    ::testing::internal::CaptureStdout();
    fonts::metrics(0x10FFFD);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(HostFontsTest, GlyphsFitTheCellAndASpaceOnlyAdvances) {
    // Weight 2 widens the glyphs, so the limits below have to hold with the extra columns
    // included.
    for (const int weight : {0, 2}) {
        use_test_font_settings("", weight);
        reload_output();
        for (const std::uint32_t code : {0x41u, 0x57u, 0x67u, 0x7Eu, 0x40u, 0x3042u, 0x9F8Du, 0x2014u, 0x300Cu}) {
            const fonts::GlyphMetrics m = fonts::metrics(code);
            ASSERT_TRUE(m.found) << code;
            EXPECT_GT(m.width, 0) << code;
            // With at least one column free on the left and the ink ending by column 19, 18
            // columns remain of a 20 pixel cell.
            EXPECT_LE(m.width, 18) << code;
            EXPECT_LE(m.height, 20) << code;
            EXPECT_GE(m.left, 1) << code;
            EXPECT_LE(m.left + m.width, 19) << code;
            // The advance reaches at least to the right edge of the ink, so the next glyph does
            // not start on top of it.
            EXPECT_GE(m.advance, static_cast<float>(m.left + m.width)) << code;
        }
        const fonts::GlyphMetrics space = fonts::metrics(' ');
        EXPECT_TRUE(space.found);
        // A space counts as found but has no ink, unlike a missing code point, which has no
        // advance either.
        EXPECT_EQ(space.width + space.height + space.left + space.top, 0);
        EXPECT_GT(space.advance, 0.0f);
        EXPECT_TRUE(fonts::render(' ', 0.0f, 0.0f).pixels.empty());
    }
}

TEST(HostFontsTest, WeightWidensEveryGlyphByItsPixels) {
    use_test_font_settings(dejavu_sans, 0);
    reload_output();
    std::vector<fonts::GlyphMetrics> thin_metrics;
    std::vector<fonts::GlyphBitmap> thin;
    const std::vector<std::uint32_t> codes = {'H', 'i', 'o', '1'};
    for (const std::uint32_t code : codes) {
        thin_metrics.push_back(fonts::metrics(code));
        thin.push_back(fonts::render(code, 0.25f, 0.5f));
    }
    use_test_font_settings(dejavu_sans, 2);
    // Has to be read before the reload, which raises the generation by exactly one.
    const std::uint64_t before = fonts::generation();
    reload_output();
    EXPECT_EQ(fonts::generation(), before + 1);
    for (std::size_t n = 0; n < codes.size(); ++n) {
        EXPECT_EQ(fonts::metrics(codes[n]).width, thin_metrics[n].width + 2);
        const fonts::GlyphBitmap bold = fonts::render(codes[n], 0.25f, 0.5f);
        const fonts::GlyphBitmap& t = thin[n];
        ASSERT_EQ(bold.width, t.width + 2);
        ASSERT_EQ(bold.height, t.height);
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < bold.width; ++x) {
                int expected = 0;
                for (int k = 0; k <= 2; ++k) {
                    // Each bold pixel is the strongest of the thin pixels at x, x - 1 and x - 2,
                    // which smears the glyph to the right. A thin row of 0, 200, 50 becomes 0,
                    // 200, 200, 200, 50.
                    if (x - k >= 0 && x - k < t.width) expected = std::max<int>(expected, t.pixels[y * t.width + x - k]);
                }
                ASSERT_EQ(bold.pixels[y * bold.width + x], expected) << codes[n] << " at " << x << "," << y;
            }
        }
    }
}

TEST(HostFontsTest, RenderClampsThePenFractionToSixtyFourths) {
    use_test_font_settings(dejavu_sans, 1);
    reload_output();
    struct Case {
        float given, same_as;
    } cases[] = {{1.0f, 63.0f / 64.0f}, {-0.3f, 0.0f}, {0.51f, 32.0f / 64.0f}, {7.5f, 63.0f / 64.0f}};
    for (const Case& c : cases) {
        // The fraction is cut down to whole 64ths and held between 0 and 63: 0.51 * 64 is 32.64
        // and gives 32, 7.5 gives 63 and -0.3 gives 0.
        const fonts::GlyphBitmap a = fonts::render('A', c.given, c.given);
        const fonts::GlyphBitmap b = fonts::render('A', c.same_as, c.same_as);
        EXPECT_EQ(a.pixels, b.pixels) << c.given;
        EXPECT_EQ(a.left, b.left) << c.given;
        EXPECT_EQ(a.top, b.top) << c.given;
    }
    // A shift moves coverage: a half pixel gives other pixels than none.
    EXPECT_NE(fonts::render('A', 0.5f, 0.0f).pixels, fonts::render('A', 0.0f, 0.0f).pixels);
}

TEST(HostFontsTest, GlyphCellsKeepAtMostFourPassesAndCacheScalesOneToFour) {
    use_test_font_settings(dejavu_sans, 1);
    reload_output();
    const std::uint32_t code = 'M';
    // Without a recorded pass there is nothing to draw, so the cell is empty.
    EXPECT_TRUE(fonts::glyph_cell(code, 1).empty());
    // The position is in 64ths of a pixel, and the last argument marks the first pass of a new
    // glyph.
    fonts::note_glyph_pass(code, 64, 0, true);
    EXPECT_TRUE(fonts::glyph_cell(code, 0).empty());
    ASSERT_EQ(fonts::glyph_cell(code, 1).size(), 400u);
    // Three more passes, at x = 80, 96 and 112, fill the four that are kept.
    for (int i = 1; i < 4; ++i) fonts::note_glyph_pass(code, 64 + 16 * i, 8 * i, false);
    const std::vector<std::uint8_t> four = fonts::glyph_cell(code, 2);
    ASSERT_EQ(four.size(), 1600u);
    fonts::note_glyph_pass(code, 64 * 8, 64 * 8, false);  // a fifth pass
    EXPECT_EQ(fonts::glyph_cell(code, 2), four);
    // A cell is 20 * scale pixels on each side, so scale 3 gives 3600 bytes and scale 5 gives
    // 10000. The values stay within four bits at any of these sizes.
    for (const int scale : {1, 3, 5}) {
        const std::vector<std::uint8_t> cell = fonts::glyph_cell(code, scale);
        ASSERT_EQ(cell.size(), static_cast<std::size_t>(400 * scale * scale));
        EXPECT_LE(*std::max_element(cell.begin(), cell.end()), 15);
        EXPECT_GT(*std::max_element(cell.begin(), cell.end()), 0);
    }
    // A new first pass starts over: the far pass is drawn now.
    fonts::note_glyph_pass(code, 64 * 8, 64 * 8, true);
    EXPECT_NE(fonts::glyph_cell(code, 2), four);
    // A reload with another weight redraws the cached cells.
    const std::vector<std::uint8_t> regular = fonts::glyph_cell(code, 1);
    use_test_font_settings(dejavu_sans, 0);
    reload_output();
    EXPECT_NE(fonts::glyph_cell(code, 1), regular);
}

TEST(HostFontsTest, FaceNamesDecodeBigEndianUtf16) {
    struct Case {
        std::string bytes, utf8;
    } cases[] = {
        {std::string("\0A\0b", 4), "Ab"},
        {std::string("\x30\x42\0", 3), "\xE3\x81\x82"},                     // odd trailing byte dropped
        {std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},           // a surrogate pair
        {std::string("\xDC\x00", 2), "\xEF\xBF\xBD"},                       // a lone low surrogate
        {std::string("\xDB\xFF\xFF\xFF", 4), "\xEF\xBF\xBD"},               // past U+10FFFF
        {std::string("\xD8\x00", 2), "\xEF\xBF\xBD"},                       // a high surrogate at the end
    };
    for (const Case& c : cases) {
        // The length is passed along because the text contains zero bytes. The surrogate pair D83D
        // DE00 combines to U+1F600, and a broken sequence becomes a single U+FFFD.
        EXPECT_EQ(fonts::utf16be_to_utf8(c.bytes.data(), static_cast<int>(c.bytes.size())), c.utf8);
    }
}

}  // namespace
}  // namespace zorvik::testing
