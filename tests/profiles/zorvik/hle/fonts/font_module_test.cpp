/*
 * Calls the guest font library through its imports and compares what lands in guest memory with
 * what the host font code reports for the same glyph. The fixture chooses the font before it
 * registers the module and keeps the start-up output for the first test. Drawing tests store a
 * request record, invoke the glyph image call and read the pixel buffer back. The cell and redraw
 * tests also vary the return address and s1, because those are what tie a glyph request to the
 * game's own glyph cache.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/fonts/font_module.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "runtime/guest_memory.h"
#include "tests/profiles/zorvik/hle/fonts/font_test_support.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {
namespace {

// Index of s1 among the guest's general registers. The redraw test passes the address of the cache
// record in it.
constexpr u32 s1 = 17;
// A glyph request returning to this address counts as coming from the game's cache routine; one
// returning to call_return does not.
constexpr u32 cache_caller = 0x088EA3A4;
constexpr u32 request = scratch;
constexpr u32 buffer = scratch + 0x100;
// Placed well above the request and the pixel buffer, so filling the large record cannot overwrite
// either of them.
constexpr u32 record = scratch + 0x10000;
// Byte offset of the record's table of 16-bit entries. With 65520 entries it ends at 22168 + 2 *
// 65520 = 153208, which is record_span.
constexpr u32 code_table = 22168;
constexpr u32 record_span = 153208;

class FontModuleTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        // Must come before register_font: registration already loads the font and prints its name,
        // and that text is captured into start_output.
        use_test_font_settings(dejavu_sans, 1);
        ::testing::internal::CaptureStdout();
        HleRegistrar registrar(runtime);
        register_font(registrar);
        start_output = ::testing::internal::GetCapturedStdout();
    }

    kestle::GuestMemory& memory() { return runtime.memory(); }

    // Lays out the request as the call reads it: format at 0, pen x and y in 64ths of a pixel at 4
    // and 8, then 16-bit width, height and bytes per line at 12, 14 and 16, and the buffer pointer
    // at 20. A negative pen position is stored as two's complement, so -1 becomes 0xFFFFFFFF.
    void put_request(u32 format, int x64, int y64, u32 width, u32 height, u32 bytes_per_line) {
        memory().store32(request, format);
        memory().store32(request + 4, static_cast<u32>(x64));
        memory().store32(request + 8, static_cast<u32>(y64));
        memory().store16(request + 12, static_cast<kestle::u16>(width));
        memory().store16(request + 14, static_cast<kestle::u16>(height));
        memory().store16(request + 16, static_cast<kestle::u16>(bytes_per_line));
        memory().store32(request + 20, buffer);
    }

    // A glyph image request called from `from`, with s1 as the game leaves it.
    void draw(u32 code, u32 from, u32 s1_value = 0) {
        kestle::AllegrexContext& ctx = runtime.cpu();
        ctx.gpr[a0] = 0x00F0F100;
        ctx.gpr[a1] = code;
        ctx.gpr[a2] = request;
        ctx.gpr[s1] = s1_value;
        ctx.gpr[ra] = from;
        // The registers are filled by hand and the import invoked directly, so that each test can
        // pick its own ra and s1.
        runtime.invoke_import("sceLibFont", nid("sceLibFont", "sceFontGetCharGlyphImage"), ctx);
        EXPECT_EQ(ctx.gpr[v0], 0u);
    }

    std::vector<kestle::u8> bytes(u32 address, std::size_t count) {
        std::vector<kestle::u8> out(count);
        memory().copy_out(address, out);
        return out;
    }

    void clear(u32 address, std::size_t count) { memory().copy_in(address, std::vector<kestle::u8>(count, 0)); }

    // The game's glyph cache record, with every code point drawn.
    void put_cache_record(u32 address, kestle::u16 cells) {
        memory().store8(address + 276, 20);
        memory().store8(address + 277, 20);
        memory().store16(address + 286, cells);
        // Entries hold their own index, 65519 at most, so a 0xFFFF found later can only have been
        // written by a reload.
        for (u32 i = 0; i < 65520; ++i) memory().store16(address + code_table + 2 * i, static_cast<kestle::u16>(i));
        // Marker words directly before and after the table show whether a reload writes outside
        // it.
        memory().store16(address + code_table - 2, 0x1234);
        memory().store16(address + record_span, 0x5678);
    }

    std::string start_output;
};

TEST_F(FontModuleTest, LibraryCallsAnswerFixedHandlesAndClearTheErrorAddresses) {
    EXPECT_NE(start_output.find("Fonts: game text from DejaVu Sans"), std::string::npos) << start_output;
    const u32 error = scratch + 0x40;
    struct Case {
        const char* name;
        std::initializer_list<u32> args;
        u32 v0;
    } cases[] = {
        {"sceFontNewLib", {0, error}, 0x00F0F000},
        {"sceFontGetNumFontList", {0x00F0F000, error}, 1},
        {"sceFontFindOptimumFont", {0x00F0F000, 0, error}, 0},
        {"sceFontOpen", {0x00F0F000, 0, 0, error}, 0x00F0F100},
        {"sceFontClose", {0x00F0F100}, 0},
        {"sceFontDoneLib", {0x00F0F000}, 0},
    };
    for (const Case& c : cases) {
        // A non-zero filler, so that a zero read afterwards proves the call cleared the word.
        memory().store32(error, 0xDEADBEEF);
        EXPECT_EQ(invoke("sceLibFont", c.name, c.args), c.v0) << c.name;
        // Calls with a single argument are given no error address, so there is nothing to check
        // for them.
        if (c.args.size() > 1 && std::string(c.name) != "sceFontClose") {
            EXPECT_EQ(memory().load32(error), std::string(c.name) == "sceFontDoneLib" ? 0xDEADBEEF : 0u) << c.name;
        }
    }
}

TEST_F(FontModuleTest, FontAndCharacterInformationRecords) {
    const u32 info = scratch + 0x200;
    EXPECT_EQ(invoke("sceLibFont", "sceFontGetFontInfo", {0x00F0F100, info}), 0u);
    const int values[10] = {20, 20, 15, -5, 0, 15, 10, 15, 20, 20};
    for (u32 i = 0; i < 10; ++i) {
        // The ten values are stored twice: first as integers in 64ths, then 40 bytes further on as
        // floats. The third one, 15, reads back as 960 and as 15.0f.
        EXPECT_EQ(static_cast<int>(memory().load32(info + 4 * i)), values[i] * 64);
        EXPECT_EQ(std::bit_cast<float>(memory().load32(info + 40 + 4 * i)), static_cast<float>(values[i]));
    }
    EXPECT_EQ(memory().load16(info + 80), 20);
    EXPECT_EQ(memory().load16(info + 82), 20);
    EXPECT_EQ(memory().load32(info + 84), 0x10000u);
    EXPECT_EQ(memory().load32(info + 88), 0u);

    // One code point the font has and one that it lacks; the call must succeed for both.
    for (const u32 code : {u32{'g'}, u32{0x10FFFD}}) {
        const fonts::GlyphMetrics m = fonts::metrics(code);
        ASSERT_EQ(invoke("sceLibFont", "sceFontGetCharInfo", {0x00F0F100, code, info}), 0u);
        const auto s32 = [&](u32 offset) { return static_cast<int>(memory().load32(info + offset)); };
        // The constants repeat the font-wide values in 64ths: 960 is 15 * 64, -320 is -5 * 64 and
        // 1280 is 20 * 64. The rest follows from the host metrics of the glyph.
        const int expected[14] = {m.width,      m.height,     m.left,   m.top,   m.width * 64,
                                  m.height * 64, 960,         -320,     m.left * 64, m.top * 64,
                                  0,            m.top * 64,   static_cast<int>(m.advance * 64), 1280};
        for (u32 i = 0; i < 14; ++i) EXPECT_EQ(s32(4 * i), expected[i]) << code << " field " << i;
        EXPECT_EQ(memory().load32(info + 56), 0u);
        EXPECT_EQ(code == 'g', m.found);
        if (!m.found) {
            // Offset 48 is field 12, the advance, so a missing glyph has neither size nor advance.
            EXPECT_EQ(m.width + m.height + m.left + m.top + s32(48), 0);
        }
    }
}

// The whole pixel is rounded down, not towards zero, so the fraction is never negative. For -130
// that gives pixel -3 and a remainder of -130 + 192 = 62 sixty-fourths.
TEST_F(FontModuleTest, PenPositionsSplitIntoWholePixelsAndSixtyFourths) {
    struct Case {
        int x64, y64, px, py;
        float fx, fy;
    } cases[] = {
        {-1, 5 * 64 + 32, -1, 5, 63.0f / 64.0f, 0.5f},
        {3 * 64 + 17, 64 * 4, 3, 4, 17.0f / 64.0f, 0.0f},
        {-130, -2, -3, -1, 62.0f / 64.0f, 62.0f / 64.0f},
    };
    constexpr u32 size = 24;
    for (const Case& c : cases) {
        clear(buffer, size * size);
        put_request(2, c.x64, c.y64, size, size, size);
        draw('W', call_return);
        const fonts::GlyphBitmap bitmap = fonts::render('W', c.fx, c.fy);
        std::vector<kestle::u8> expected(size * size, 0);
        for (int j = 0; j < bitmap.height; ++j) {
            for (int i = 0; i < bitmap.width; ++i) {
                const int x = c.px + bitmap.left + i, y = c.py + bitmap.top + j;
                // Pixels outside the buffer are dropped. Without the test on x, a glyph hanging
                // over the left edge would wrap into the end of the row above.
                if (x >= 0 && y >= 0 && x < int{size} && y < int{size}) expected[y * size + x] = bitmap.pixels[j * bitmap.width + i];
            }
        }
        EXPECT_EQ(bytes(buffer, size * size), expected) << c.x64 << "," << c.y64;
    }
}

TEST_F(FontModuleTest, PixelFormatsCarryTheSameCoverage) {
    constexpr u32 w = 20, h = 20;
    put_request(2, 64 * 2 + 20, 64, w, h, w);
    clear(buffer, w * h);
    draw('&', call_return);
    const std::vector<kestle::u8> eight = bytes(buffer, w * h);
    // Makes sure there is real coverage to compare; a blank glyph would pass all the checks below.
    ASSERT_GT(*std::max_element(eight.begin(), eight.end()), 0x80);

    std::vector<std::vector<kestle::u8>> packed;
    for (const u32 format : {0u, 1u}) {
        // Formats 0 and 1 pack two pixels into a byte, so a row of 20 pixels takes 10 bytes.
        put_request(format, 64 * 2 + 20, 64, w, h, w / 2);
        clear(buffer, w * h / 2);
        draw('&', call_return);
        packed.push_back(bytes(buffer, w * h / 2));
    }
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            const kestle::u8 byte0 = packed[0][y * w / 2 + x / 2];
            const kestle::u8 byte1 = packed[1][y * w / 2 + x / 2];
            // Format 0 keeps the even pixel in the low half of the byte, format 1 in the high
            // half. Neighbours with coverage 0xF0 and 0x30 give 0x3F in format 0 and 0xF3 in
            // format 1.
            const int nibble0 = x % 2 == 0 ? byte0 & 0x0F : byte0 >> 4;
            const int nibble1 = x % 2 == 0 ? byte1 >> 4 : byte1 & 0x0F;
            EXPECT_EQ(nibble0, eight[y * w + x] >> 4) << x << "," << y;
            EXPECT_EQ(nibble1, nibble0) << x << "," << y;
        }
    }

    put_request(3, 64 * 2 + 20, 64, w, h, 3 * w);
    clear(buffer, 3 * w * h);
    draw('&', call_return);
    const std::vector<kestle::u8> rgb = bytes(buffer, 3 * w * h);
    put_request(4, 64 * 2 + 20, 64, w, h, 4 * w);
    clear(buffer, 4 * w * h);
    draw('&', call_return);
    for (u32 p = 0; p < w * h; ++p) {
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rgb[3 * p + k], eight[p]);
        const u32 word = memory().load32(buffer + 4 * p);
        // Format 4 is white with the coverage as alpha in the top byte, so 0x80 becomes
        // 0x80FFFFFF. Uncovered pixels are not written and keep the cleared zero.
        EXPECT_EQ(word, eight[p] == 0 ? 0u : (u32{eight[p]} << 24) | 0xFFFFFF) << p;
    }
}

TEST_F(FontModuleTest, DrawingAGlyphTwiceLeavesTheBytesOfTheFirstDrawing) {
    for (const u32 format : {0u, 1u, 2u, 3u, 4u}) {
        // 80 bytes per line is exactly 20 pixels of the widest format; the narrower formats leave
        // unused bytes at the end of each row.
        put_request(format, 64 + 33, 64 + 7, 20, 20, 80);
        clear(buffer, 80 * 20);
        // Pixels the glyph does not cover keep what the buffer held.
        memory().store8(buffer + 80 * 19 + 79, 0xA5);
        draw(0x3042, call_return);
        const std::vector<kestle::u8> once = bytes(buffer, 80 * 20);
        draw(0x3042, call_return);
        EXPECT_EQ(bytes(buffer, 80 * 20), once) << format;
        EXPECT_EQ(memory().load8(buffer + 80 * 19 + 79), 0xA5) << format;
    }
}

TEST_F(FontModuleTest, GlyphCellsMatchWhatTheWriterPutIntoTheGameCache) {
    for (const u32 code : {u32{'Q'}, u32{0x88C5}, u32{'j'}}) {
        put_request(0, 64 * 1 + 10, 64 * 1 + 40, 20, 20, 10);
        clear(buffer, 200);
        draw(code, cache_caller);
        // The buffer is not cleared between the passes, so it holds both, 40 sixty-fourths of a
        // pixel apart, and the cell has to contain both as well.
        put_request(0, 64 * 1 + 50, 64 * 1 + 40, 20, 20, 10);
        draw(code, call_return);  // a second pass, as a shadow or bold copy
        const std::vector<kestle::u8> packed = bytes(buffer, 200);
        const std::vector<kestle::u8> cell = fonts::glyph_cell(code, 1);
        ASSERT_EQ(cell.size(), 400u);
        ASSERT_GT(*std::max_element(cell.begin(), cell.end()), 8) << code;
        for (u32 y = 0; y < 20; ++y) {
            for (u32 x = 0; x < 20; ++x) {
                const kestle::u8 byte = packed[y * 10 + x / 2];
                // The cell has one byte per pixel with values up to 15, while the buffer is packed
                // in format 0, even pixel low.
                EXPECT_EQ(cell[y * 20 + x], x % 2 == 0 ? byte & 0x0F : byte >> 4) << code << " " << x << "," << y;
            }
        }
    }
}

TEST_F(FontModuleTest, RedrawBeforeTheGameDrewTextOnlySaysSo) {
    ::testing::internal::CaptureStdout();
    fonts::reload();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[font] the game has not drawn any text yet; nothing to redraw\n"), std::string::npos);
    EXPECT_EQ(output.find("redraws its text"), std::string::npos);
}

TEST_F(FontModuleTest, RedrawEmptiesTheGameCacheTableOnceTheCacheIsFound) {
    put_cache_record(record, 1055);  // not the game's cell count
    put_request(0, 64, 64, 20, 20, 10);
    // Right caller but a wrong cell count: the record must not be taken for the cache.
    draw('A', cache_caller, record);
    EXPECT_EQ(fonts::game_atlas(), 0u);
    draw('A', call_return, record + 1);  // not from the cache routine
    EXPECT_EQ(fonts::game_atlas(), 0u);
    memory().store16(record + 286, 1056);
    // Only the right caller together with a count of 1056 makes the record the known cache.
    draw('A', cache_caller, record);
    EXPECT_EQ(fonts::game_atlas(), record);

    ::testing::internal::CaptureStdout();
    fonts::reload();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[font] the game redraws its text with the new font\n"), std::string::npos) << output;
    for (u32 i = 0; i < 65520; ++i) ASSERT_EQ(memory().load16(record + code_table + 2 * i), 0xFFFF) << i;
    EXPECT_EQ(memory().load16(record + code_table - 2), 0x1234);
    EXPECT_EQ(memory().load16(record + record_span), 0x5678);
}

TEST_F(FontModuleTest, TraceLinesNameTheCallsAndMissingGlyphs) {
    // Even the value 0 turns the trace on, and setting it after the module was registered is early
    // enough.
    setenv("ZORVIK_TRACE_FONT", "0", 1);
    const u32 info = scratch + 0x200;
    ::testing::internal::CaptureStderr();
    invoke("sceLibFont", "sceFontGetCharInfo", {0x00F0F100, 0x10FFFD, info});
    invoke("sceLibFont", "sceFontOpen", {0x00F0F000, 0, 1, 0});
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("[font] GetCharInfo code=10FFFD w=0 h=0 left=0 top=0 adv=0.00 missing ra=08900040\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("[font] Open lib=00F0F000 index=0 mode=1 ra=08900040\n"), std::string::npos) << trace;
}

}  // namespace
}  // namespace zorvik::testing
