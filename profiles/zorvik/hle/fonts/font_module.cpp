/*
 * Answers the game's sceLibFont calls from a single host font. Each handler reads its arguments
 * from guest registers, fills guest structures where the call has them, and ends through finish.
 * No state is kept per library or per opened font. The glyph image handler also recognises the
 * game's own glyph cache and remembers where it lies, so that the reload hook can make the game
 * request its glyphs again.
 */
#include "profiles/zorvik/hle/fonts/font_module.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr u32 reg_s1 = 17, reg_ra = 31;
// Both handles are fixed markers. The handlers do not look up or check the handle a game passes
// back, so each call acts on the current host font.
constexpr u32 library_handle = 0x00F0F000;
constexpr u32 font_handle = 0x00F0F100;
// Where the game's own glyph-cache routine calls in from; s1 then holds
// its cache record.
constexpr u32 cache_drawing_return = 0x088EA3A4;
// Reaches exactly to the end of the code table: 22168 + 65520 * 2 = 153208. Change these three
// constants together, since redraw_game_text relies on the span having been checked.
constexpr u32 cache_record_span = 153208;
constexpr u32 cache_cell_width = 276, cache_cell_height = 277, cache_cell_count = 286;
constexpr u32 cache_code_table = 22168;
constexpr u32 cache_code_entries = 65520;
constexpr u16 cache_cells = 1056;
constexpr u8 cache_cell_pixels = 20;

// Guest address of the recognised cache record, 0 until one is found. It is not looked for again
// afterwards.
u32 glyph_cache = 0;
// Not owned. The reload hook receives no Runtime, so the glyph image handler leaves the memory
// here for it.
GuestMemory* seen_memory = nullptr;

// Looked up once and kept; the variable's presence counts, not its value.
bool tracing() {
    static const bool on = std::getenv("ZORVIK_TRACE_FONT") != nullptr;
    return on;
}

[[gnu::format(printf, 1, 2)]] void trace(const char* format, ...) {
    if (!tracing()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A line longer than 511 characters has been cut by vsnprintf. The text may hold strings from
    // guest memory, hence printable.
    std::cerr << "[font] " << printable(line) << "\n";
}

void finish(AllegrexContext& ctx, u32 value) { kernel().finish(ctx, value); }

// Guest address 0 means the game passed no place for an error code.
void clear_error(GuestMemory& memory, u32 address) {
    if (address != 0) memory.store32(address, 0);
}

float load_float(const GuestMemory& memory, u32 address) { return std::bit_cast<float>(memory.load32(address)); }

// Stores little-endian bytes whatever the host's order: 0x10000 becomes 00 00 01 00. The caller
// must make sure four bytes fit at offset.
void put32(std::vector<u8>& bytes, std::size_t offset, u32 value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<u8>(value >> (8 * i));
}
void put16(std::vector<u8>& bytes, std::size_t offset, u16 value) {
    bytes[offset] = static_cast<u8>(value);
    bytes[offset + 1] = static_cast<u8>(value >> 8);
}

void new_lib(Runtime& rt, AllegrexContext& ctx) {
    const u32 params = arg(ctx, 0);
    // The parameters are read for the trace alone; the answer does not depend on them.
    if (params != 0 && tracing()) {
        const GuestMemory& m = rt.memory();
        trace("NewLib params=%08X userData=%08X numFonts=%u cache=%08X alloc=%08X free=%08X ra=%08X", params,
              m.load32(params), m.load32(params + 4), m.load32(params + 8), m.load32(params + 12),
              m.load32(params + 16), ctx.gpr[reg_ra]);
    }
    clear_error(rt.memory(), arg(ctx, 1));
    finish(ctx, library_handle);
}

void done_lib(Runtime&, AllegrexContext& ctx) {
    trace("DoneLib lib=%08X", arg(ctx, 0));
    finish(ctx, 0);
}

void get_num_font_list(Runtime& rt, AllegrexContext& ctx) {
    trace("GetNumFontList lib=%08X", arg(ctx, 0));
    clear_error(rt.memory(), arg(ctx, 1));
    // One font is on offer, which find_optimum_font then reports as index 0.
    finish(ctx, 1);
}

void find_optimum_font(Runtime& rt, AllegrexContext& ctx) {
    const u32 style = arg(ctx, 1);
    if (style != 0 && tracing()) {
        const GuestMemory& m = rt.memory();
        // The two 64-byte names fill offsets 32 to 159, which puts the attribute word at 160.
        const std::string name = read_cstring(m, style + 32, 64);
        const std::string file = read_cstring(m, style + 96, 64);
        trace("FindOptimumFont style=%08X h=%g v=%g hres=%g vres=%g weight=%g family=%u style=%u sub=%u lang=%u "
              "region=%u country=%u name='%s' file='%s' attr=%08X ra=%08X",
              style, double{load_float(m, style)}, double{load_float(m, style + 4)}, double{load_float(m, style + 8)},
              double{load_float(m, style + 12)}, double{load_float(m, style + 16)}, unsigned{m.load16(style + 20)},
              unsigned{m.load16(style + 22)}, unsigned{m.load16(style + 24)}, unsigned{m.load16(style + 26)},
              unsigned{m.load16(style + 28)}, unsigned{m.load16(style + 30)}, name.c_str(), file.c_str(),
              m.load32(style + 160), ctx.gpr[reg_ra]);
    }
    clear_error(rt.memory(), arg(ctx, 2));
    // Index 0 whatever style was asked for; the style is only traced.
    finish(ctx, 0);
}

void open_font(Runtime& rt, AllegrexContext& ctx) {
    trace("Open lib=%08X index=%u mode=%u ra=%08X", arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), ctx.gpr[reg_ra]);
    clear_error(rt.memory(), arg(ctx, 3));
    // Index and mode are ignored. Without a host font the game gets handle 0.
    finish(ctx, fonts::ready() ? font_handle : 0);
}

void close_font(Runtime&, AllegrexContext& ctx) {
    trace("Close font=%08X", arg(ctx, 0));
    finish(ctx, 0);
}

// Ten 26.6 values, the same as floats, the largest bitmap and the map sizes.
void get_font_info(Runtime& rt, AllegrexContext& ctx) {
    const u32 info = arg(ctx, 1);
    if (info != 0 && fonts::ready()) {
        // Each value is stored twice: 20 as 20 * 64 = 1280 at offset 0 and as the float 20 at
        // offset 40. A negative value wraps into the unsigned word, so -5 becomes -320, or
        // FFFFFEC0.
        constexpr int values[10] = {20, 20, 15, -5, 0, 15, 10, 15, 20, 20};
        std::vector<u8> record(92, 0);
        for (std::size_t i = 0; i < 10; ++i) {
            put32(record, 4 * i, static_cast<u32>(values[i] * 64));
            put32(record, 40 + 4 * i, std::bit_cast<u32>(static_cast<float>(values[i])));
        }
        put16(record, 80, 20);
        put16(record, 82, 20);
        put32(record, 84, 0x10000);
        put32(record, 88, 0);
        rt.memory().copy_in(info, record);
    }
    trace("GetFontInfo font=%08X info=%08X max=%dx%d ascender=%d ra=%08X", arg(ctx, 0), info, 20, 20, 15,
          ctx.gpr[reg_ra]);
    finish(ctx, 0);
}

void get_char_info(Runtime& rt, AllegrexContext& ctx) {
    const u32 code = arg(ctx, 1);
    const u32 info = arg(ctx, 2);
    if (info != 0) {
        // Without a host font the glyph's own metrics are zero, but the record is still written.
        const fonts::GlyphMetrics m = fonts::ready() ? fonts::metrics(code) : fonts::GlyphMetrics{};
        std::vector<u8> record(60, 0);
        // Products are formed in 64 bits and then cut to 32, so multiplying by 64 cannot overflow
        // an int.
        const auto s32 = [](std::int64_t v) { return static_cast<u32>(static_cast<std::int32_t>(v)); };
        put32(record, 0, s32(m.width));
        put32(record, 4, s32(m.height));
        put32(record, 8, s32(m.left));
        put32(record, 12, s32(m.top));
        put32(record, 16, s32(std::int64_t{m.width} * 64));
        put32(record, 20, s32(std::int64_t{m.height} * 64));
        // The constants repeat font-wide values from get_font_info in 26.6 form: 960 is 15 * 64,
        // -320 is -5 * 64, and 1280 below is 20 * 64.
        put32(record, 24, s32(960));
        put32(record, 28, s32(-320));
        put32(record, 32, s32(std::int64_t{m.left} * 64));
        put32(record, 36, s32(std::int64_t{m.top} * 64));
        put32(record, 40, 0);
        put32(record, 44, s32(std::int64_t{m.top} * 64));
        // The fraction beyond 1/64 is dropped towards zero: an advance of 10.3 gives 659.
        put32(record, 48, s32(static_cast<std::int64_t>(std::trunc(double{m.advance} * 64.0))));
        put32(record, 52, s32(1280));
        rt.memory().copy_in(info, record);
        trace("GetCharInfo code=%04X w=%d h=%d left=%d top=%d adv=%.2f%s ra=%08X", code, m.width, m.height, m.left,
              m.top, double{m.advance}, m.found ? "" : " missing", ctx.gpr[reg_ra]);
    }
    finish(ctx, 0);
}

// One pixel of coverage v into the buffer row, by pixel format; drawing
// keeps the larger value so that passes of a glyph accumulate.
void put_pixel(GuestMemory& memory, u32 row, u32 format, u32 x, u8 v) {
    switch (format) {
        case 0:
        case 1: {
            const u32 address = row + x / 2;
            const u8 old = memory.load8(address);
            // Two pixels share a byte. Format 0 puts odd x in the high half, format 1 puts even x
            // there. In format 0, x 5 with v B7 over an old byte 35 at row + 2 gives B5.
            const bool high = (x % 2 == 1) == (format == 0);
            const u8 nibble = static_cast<u8>(v >> 4);
            if (high) {
                memory.store8(address, static_cast<u8>((old & 0x0F) | (std::max<u8>(old >> 4, nibble) << 4)));
            } else {
                memory.store8(address, static_cast<u8>((old & 0xF0) | std::max<u8>(old & 0x0F, nibble)));
            }
            break;
        }
        case 2:
            memory.store8(row + x, std::max(memory.load8(row + x), v));
            break;
        case 3: {
            const u8 m = std::max(memory.load8(row + 3 * x), v);
            for (u32 i = 0; i < 3; ++i) memory.store8(row + 3 * x + i, m);
            break;
        }
        default: {
            const u32 old = memory.load32(row + 4 * x);
            // Coverage goes into the top byte and the colour bytes become white. Any format above
            // 3 also lands here.
            memory.store32(row + 4 * x, (u32{std::max<u8>(static_cast<u8>(old >> 24), v)} << 24) | 0xFFFFFF);
            break;
        }
    }
}

void write_glyph(GuestMemory& memory, u32 code, u32 request) {
    const u32 format = memory.load32(request);
    const auto pen_x = static_cast<std::int32_t>(memory.load32(request + 4));
    const auto pen_y = static_cast<std::int32_t>(memory.load32(request + 8));
    const int width = memory.load16(request + 12);
    const int height = memory.load16(request + 14);
    const u32 bytes_per_line = memory.load16(request + 16);
    const u32 buffer = memory.load32(request + 20);
    if (buffer == 0) return;
    // Arithmetic shifts round toward minus infinity.
    const std::int32_t px = pen_x >> 6;
    const std::int32_t py = pen_y >> 6;
    // The remainder is always from 0 up to but not including 1, also left of the origin: pen_x -10
    // gives px -1 and fx 54 / 64 = 0.84375.
    const float fx = static_cast<float>(pen_x - 64 * px) / 64.0f;
    const float fy = static_cast<float>(pen_y - 64 * py) / 64.0f;
    const fonts::GlyphBitmap bitmap = fonts::render(code, fx, fy);
    for (int j = 0; j < bitmap.height; ++j) {
        // The pen position is any 32-bit value the game supplies, so the sum is made in 64 bits
        // before it is clipped to the buffer.
        const long long y = static_cast<long long>(py) + bitmap.top + j;
        if (y < 0 || y >= height) continue;
        const u32 row = buffer + bytes_per_line * static_cast<u32>(y);
        for (int i = 0; i < bitmap.width; ++i) {
            const u8 v = bitmap.pixels[static_cast<std::size_t>(j) * bitmap.width + i];
            const long long x = static_cast<long long>(px) + bitmap.left + i;
            // Skipping zero coverage also leaves the colour bytes of untouched pixels alone, which
            // the 32-bit format would turn white.
            if (v == 0 || x < 0 || x >= width) continue;
            put_pixel(memory, row, format, static_cast<u32>(x), v);
        }
    }
}

bool is_glyph_cache(const GuestMemory& memory, u32 candidate) {
    // The span test comes first so that the loads after it stay inside guest memory.
    return memory.contains(candidate, cache_record_span) &&
           memory.load8(candidate + cache_cell_width) == cache_cell_pixels &&
           memory.load8(candidate + cache_cell_height) == cache_cell_pixels &&
           memory.load16(candidate + cache_cell_count) == cache_cells;
}

void get_char_glyph_image(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory& memory = rt.memory();
    const u32 code = arg(ctx, 1);
    const u32 request = arg(ctx, 2);
    const u32 ra = ctx.gpr[reg_ra];
    if (request != 0 && tracing()) {
        trace("GetCharGlyphImage code=%04X fmt=%u x64=%d y64=%d buf=%ux%u bpl=%u at=%08X ra=%08X", code,
              memory.load32(request), static_cast<std::int32_t>(memory.load32(request + 4)),
              static_cast<std::int32_t>(memory.load32(request + 8)), unsigned{memory.load16(request + 12)},
              unsigned{memory.load16(request + 14)}, unsigned{memory.load16(request + 16)}, memory.load32(request + 20),
              ra);
    }
    seen_memory = &memory;
    // s1 is trusted as a cache record only for calls returning to this one address, and the
    // candidate must still match the expected cell sizes and count.
    if (glyph_cache == 0 && ra == cache_drawing_return) {
        const u32 candidate = ctx.gpr[reg_s1];
        if (is_glyph_cache(memory, candidate)) {
            glyph_cache = candidate;
            fonts::set_game_atlas(candidate);
            trace("game glyph cache at %08X", candidate);
        }
    }
    if (request != 0 && fonts::ready()) {
        fonts::note_glyph_pass(code, static_cast<std::int32_t>(memory.load32(request + 4)),
                               static_cast<std::int32_t>(memory.load32(request + 8)), ra == cache_drawing_return);
        write_glyph(memory, code, request);
    }
    // Answers 0 even when no glyph was drawn.
    finish(ctx, 0);
}

// Marks every code point of the game's cache as not drawn, so the game asks
// for each glyph again in the new font.
void redraw_game_text() {
    if (seen_memory == nullptr || glyph_cache == 0) {
        std::cout << "[font] the game has not drawn any text yet; nothing to redraw\n";
        return;
    }
    // The whole span was checked when the address was stored, so the writes are not checked again.
    // The last one lands at offset 22168 + 2 * 65519 = 153206.
    for (u32 i = 0; i < cache_code_entries; ++i) {
        seen_memory->store16(glyph_cache + cache_code_table + 2 * i, 0xFFFF);
    }
    std::cout << "[font] the game redraws its text with the new font\n";
}

}  // namespace

void register_font(HleRegistrar& registrar) {
    fonts::ready();
    // The hook may run before the game has drawn text; it then finds no cache and just prints a
    // message.
    fonts::set_reload_hook(redraw_game_text);
    constexpr const char* module = "sceLibFont";
    registrar.add(module, "sceFontNewLib", new_lib);
    registrar.add(module, "sceFontDoneLib", done_lib);
    registrar.add(module, "sceFontGetNumFontList", get_num_font_list);
    registrar.add(module, "sceFontFindOptimumFont", find_optimum_font);
    registrar.add(module, "sceFontOpen", open_font);
    registrar.add(module, "sceFontClose", close_font);
    registrar.add(module, "sceFontGetFontInfo", get_font_info);
    registrar.add(module, "sceFontGetCharInfo", get_char_info);
    registrar.add(module, "sceFontGetCharGlyphImage", get_char_glyph_image);
}

}  // namespace zorvik
