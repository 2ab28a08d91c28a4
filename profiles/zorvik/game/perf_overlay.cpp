/*
 * Paints the performance overlay into the caller's pixel buffer: text lines at the top, or a
 * single notice until the summary is valid, and a bar graph of frame times below. The long
 * draw_overlay works from its arguments alone; the short one fetches them from the statistics. The
 * background is refilled on each call, so nothing of the last picture remains. Text is cut at the
 * right edge, but rows are not checked, so a caller must choose a y that leaves room for 7 rows.
 */
#include "profiles/zorvik/game/perf_overlay.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace zorvik::perf {

namespace {

// Colours keep alpha in the top byte and red in the lowest: 0xFF3C46EB is red EB, green 46, blue
// 3C.
constexpr std::uint32_t background = 0xFF101010;
constexpr std::uint32_t text_colour = 0xFFEBEBEB;
constexpr std::uint32_t guide_colour = 0xFF464646;
constexpr std::uint32_t green = 0xFF5AD250;
constexpr std::uint32_t yellow = 0xFF3CC8EB;
constexpr std::uint32_t red = 0xFF3C46EB;
// With 30 rows above this one the graph covers rows 39 to 69, clear of the last text line, which
// ends at row 35.
constexpr int graph_bottom = 69;
constexpr float graph_ms = 50.0f;
constexpr float graph_rows = 30.0f;

struct Glyph {
    char c;
    std::uint8_t rows[7];
};

// 5 x 7 cells; bit 4 of a row is its leftmost column.
constexpr Glyph glyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
};

// Lower case is folded to capitals because the table has no small letters. Null means no glyph, as
// for a space; draw_text then leaves the cell blank but still advances.
const Glyph* glyph_of(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : glyphs) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

void draw_text(std::uint32_t* pixels, int x, int y, std::string_view text) {
    for (const char c : text) {
        // Stops before a glyph would run over into the next pixel row. From x = 2 in steps of 6, a
        // width of 196 holds 32 characters.
        if (x + 5 > static_cast<int>(overlay_width)) return;
        if (const Glyph* g = glyph_of(c)) {
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if ((g->rows[row] >> (4 - col) & 1) != 0) pixels[(y + row) * overlay_width + x + col] = text_colour;
                }
            }
        }
        x += 6;
    }
}

template <typename... Args>
void draw_line(std::uint32_t* pixels, int y, const char* format, Args... args) {
    // snprintf cuts longer text at 47 characters, which is more than a row can show.
    char text[48];
    std::snprintf(text, sizeof text, format, args...);
    draw_text(pixels, 2, y, text);
}

// Rows of the graph above its bottom for a time; single precision on purpose,
// so the guide rows fall where the picture has always had them.
int graph_height(float t) {
    // Times over 50 ms stop at the graph's top: 25 ms gives 25 / 50 * 30 = 15 rows, 80 ms gives
    // 30.
    const float clamped = std::min(std::max(t, 0.0f), graph_ms);
    return static_cast<int>(clamped / graph_ms * graph_rows);
}

}  // namespace

void draw_overlay(std::uint32_t* pixels, const Summary& s, const std::array<float, history_size>& history,
                  std::uint64_t cursor) {
    std::fill(pixels, pixels + overlay_width * overlay_height, background);
    if (s.valid) {
        // Speed is a fraction of real time, so 1.0 prints as 100%.
        draw_line(pixels, 2, "FPS %.1f GAME %.1f SPD %.0f%%", s.fps, s.game_fps, s.speed * 100);
        if (s.gpu_shown) {
            draw_line(pixels, 11, "FRAME %.1f MAX %.1f GPU %.1f", s.present_avg_ms, s.present_max_ms, s.gpu_avg_ms);
        } else {
            draw_line(pixels, 11, "FRAME %.1f MAX %.1f MS", s.present_avg_ms, s.present_max_ms);
        }
        draw_line(pixels, 20, "GUEST %.1f RENDER %.1f WAIT %.1f", s.guest_ms, s.render_ms, s.wait_ms);
        if (s.refresh_hz > 0) {
            draw_line(pixels, 29, "%s %.0fHZ %uX%u", s.display_name.c_str(), static_cast<double>(s.refresh_hz),
                      s.display_width, s.display_height);
        } else {
            draw_line(pixels, 29, "%s %uX%u", s.display_name.c_str(), s.display_width, s.display_height);
        }
    } else {
        draw_text(pixels, 2, 2, "MEASURING");
    }
    // Dotted guides at the frame times of 60 and 30 frames per second. They are drawn before the
    // bars, which cover them.
    for (const float guide : {16.666666f, 33.333332f}) {
        const int y = graph_bottom - graph_height(guide);
        for (int x = 2; x <= 192; x += 2) pixels[y * overlay_width + x] = guide_colour;
    }
    for (std::size_t i = 0; i < history_size; ++i) {
        // Starts at the cursor's slot and wraps around, so the slot just before the cursor lands
        // in the rightmost column.
        const float t = history[(cursor + i) % history_size];
        // Written as a negated test so that NaN is skipped along with empty slots; it would pass
        // through graph_height's clamp and has no int value.
        if (!(t > 0)) continue;
        // The limit of 34 lets a steady 33.3 ms frame stay green. Red starts above 50 ms, where
        // the height is clamped, so red bars always have full height.
        const std::uint32_t colour = t <= 34 ? green : t <= 50 ? yellow : red;
        const int h = graph_height(t);
        // Both ends are drawn, so a 1 ms frame with height 0 still shows one pixel.
        for (int y = graph_bottom - h; y <= graph_bottom; ++y) pixels[y * overlay_width + i + 2] = colour;
    }
}

void draw_overlay(std::uint32_t* pixels) {
    Statistics& m = statistics();
    draw_overlay(pixels, m.last_second(), m.frame_history(), m.history_cursor());
}

// Whole steps only: a height of 1080 gives 3 and 720 gives 2, while 272 would give 0 and is raised
// to 1.
std::uint32_t overlay_scale(std::uint32_t screen_height) { return std::max<std::uint32_t>(1, screen_height / 360); }

}  // namespace zorvik::perf
