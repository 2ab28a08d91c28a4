// The game's look of text: a line rendered glyph by glyph from the game's
// font into a strip, cached per slot until the text, height or font changes.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "profiles/zorvik/ui/menu/game_text.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {

namespace {

// Glyphs are first gathered as coverage from 0 to 1 in a square cell of this size, then scaled to
// the wanted height and written into a strip texture. draw_game_text renders a slot again only
// when its text, height or font generation differs, and otherwise just draws the strip.
constexpr int cell = 20;
// Row of the cell on which letters stand: a glyph whose top is 14 starts at row 2.
constexpr int baseline = 16;

using Cell = std::array<float, cell * cell>;

std::uint64_t renders = 0;

// Latin and half-width forms take half the height's advance; the game
// squeezes them into half a cell.
bool half_width(char32_t c) { return c < 0x250 || (c >= 0xFF61 && c <= 0xFF9F); }

void place(Cell& out, const fonts::GlyphBitmap& bitmap, int column, int row) {
    for (int y = 0; y < bitmap.height; ++y) {
        // The bitmap's offsets can put pixels outside the cell; those are dropped.
        const int cy = row + bitmap.top + y;
        if (cy < 0 || cy >= cell) continue;
        for (int x = 0; x < bitmap.width; ++x) {
            const int cx = column + bitmap.left + x;
            if (cx < 0 || cx >= cell) continue;
            float& v = out[static_cast<std::size_t>(cy * cell + cx)];
            // Keeps the stronger value where two passes overlap: 0.6 and 0.7 give 0.7, so coverage
            // stays within 1.
            v = std::max(v, bitmap.pixels[static_cast<std::size_t>(y * bitmap.width + x)] / 255.0f);
        }
    }
}

void build_cell(Cell& out, char32_t c) {
    out.fill(0.0f);
    const fonts::GlyphMetrics m = fonts::metrics(c);
    // A missing or zero-width glyph leaves the cell blank, yet render_strip still advances past
    // it.
    if (!m.found || m.width <= 0) return;
    const int row = baseline - m.top;
    if (half_width(c)) {
        // Centred in the cell and not placed by its left bearing: a width of 9 starts at column 5.
        const int column = (cell - m.width) / 2;
        place(out, fonts::render(c, 0.0f, 0.0f), column, row);
        // A second pass with a fractional offset, one column to the left, is merged into the first
        // by place.
        place(out, fonts::render(c, 0.515625f, 0.0f), column - 1, row);
    } else {
        place(out, fonts::render(c, 0.0f, 0.0f), m.left, row);
    }
}

float at(const Cell& c, int x, int y) {
    // Reading as empty outside the cell lets resample blend past the edges and reach the two extra
    // rows.
    if (x < 0 || y < 0 || x >= cell || y >= cell) return 0.0f;
    return c[static_cast<std::size_t>(y * cell + x)];
}

// 20 cell columns across the advance, 22 rows (the cell and two empty ones)
// down the height, blended bilinearly.
void resample(const Cell& c, std::uint32_t* pixels, int pen, int w, int h) {
    for (int j = 0; j < h; ++j) {
        // Maps pixel centres: at h = 22 each row falls exactly on a cell row, while at h = 56 the
        // first lies at -0.30.
        const float sy = (j + 0.5f) * 22.0f / static_cast<float>(h) - 0.5f;
        // Must be floor, since a plain cast would turn -0.30 into 0 and make the blend weight
        // negative.
        const int y0 = static_cast<int>(std::floor(sy));
        const float fy = sy - static_cast<float>(y0);
        for (int k = 0; k < w; ++k) {
            const float sx = (k + 0.5f) * 20.0f / static_cast<float>(w) - 0.5f;
            const int x0 = static_cast<int>(std::floor(sx));
            const float fx = sx - static_cast<float>(x0);
            const float top = at(c, x0, y0) * (1 - fx) + at(c, x0 + 1, y0) * fx;
            const float bottom = at(c, x0, y0 + 1) * (1 - fx) + at(c, x0 + 1, y0 + 1) * fx;
            const float v = std::clamp(top * (1 - fy) + bottom * fy, 0.0f, 1.0f);
            const auto alpha = static_cast<std::uint32_t>(v * 255.0f + 0.5f);
            // White with the coverage as alpha, so the colour passed to AddImage tints it.
            pixels[static_cast<std::size_t>(j * strip_width + pen + k)] = (alpha << 24) | 0xFFFFFFu;
        }
    }
}

struct Slot {
    TextStrip strip;
    std::u32string text;
};

// Each slot holds one texture, so lines shown in the same frame need different slots; with a
// shared one, all would show the text rendered last.
std::array<Slot, 8> slots;

}  // namespace

void render_strip(TextStrip& strip, int h, const char32_t* text) {
    ++renders;
    if (strip.texture == nullptr) {
        strip.texture = IM_NEW(ImTextureData)();
        strip.texture->Create(ImTextureFormat_RGBA32, strip_width, strip_height);
        ImGui::RegisterUserTexture(strip.texture);
    }
    auto* pixels = static_cast<std::uint32_t*>(strip.texture->GetPixels());
    // Clears what a longer earlier line left behind.
    std::memset(pixels, 0, static_cast<std::size_t>(strip_width) * strip_height * 4);
    Cell c{};
    int x = 0;
    for (const char32_t* p = text; *p != 0; ++p) {
        const int w = half_width(*p) ? h / 2 : h;
        // Stops at the first character that would cross the right edge, which also keeps resample
        // inside its row. At h = 56, two Latin letters and a kanji take 28 + 28 + 56 = 112 pixels.
        if (x + w > strip_width) break;
        if (*p != U' ') {
            build_cell(c, *p);
            resample(c, pixels, x, w, h);
        }
        x += w;
    }
    strip.width = static_cast<std::uint32_t>(x);
    strip.height = static_cast<std::uint32_t>(h);
    strip.generation = fonts::generation();
    ImTextureData* t = strip.texture;
    // A texture the backend has yet to create is uploaded whole anyway; only an existing one needs
    // an update queued.
    if (t->Status == ImTextureStatus_OK || t->Status == ImTextureStatus_WantUpdates) {
        const ImTextureRect all{0, 0, strip_width, strip_height};
        t->Updates.push_back(all);
        t->UpdateRect = all;
        t->SetStatus(ImTextureStatus_WantUpdates);
    }
}

std::uint64_t game_text_renders() { return renders; }

void draw_game_text(ImDrawList* list, ImVec2 at, float size, const char32_t* text, ImU32 colour, int slot) {
    Slot& s = slots[static_cast<std::size_t>(std::clamp(slot, 0, 7))];
    // The line is drawn at this rounded height, not at size: 20.4 becomes 20, so strip pixels
    // match screen pixels one to one.
    const int h = static_cast<int>(std::clamp(std::round(size), 8.0f, 64.0f));
    if (s.strip.generation != fonts::generation() || s.strip.height != static_cast<std::uint32_t>(h) ||
        s.text != text) {
        render_strip(s.strip, h, text);
        s.text = text;
    }
    const auto w = static_cast<float>(s.strip.width);
    list->AddImage(s.strip.texture->GetTexRef(), at, {at.x + w, at.y + static_cast<float>(h)}, {0, 0},
                   {w / strip_width, static_cast<float>(h) / strip_height}, colour);
}

}  // namespace zorvik::ui
