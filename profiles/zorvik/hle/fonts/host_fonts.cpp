/*
 * Turns code points into metrics, glyph bitmaps and enlarged cells with stb_truetype, keeping
 * caches along the way. The first query loads the fonts through loaded_state(). A code point then
 * gets one layout (face, scale, box corner), and metrics(), render() and glyph_cell() work from
 * that same layout, so their sizes and positions agree. Recorded pen positions live apart from the
 * font state and outlast a font change, which lets glyph_cell() draw old text in a new face.
 * reload() has to empty the layouts before the faces change, because layouts point into them.
 */
#include "profiles/zorvik/hle/fonts/host_fonts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>

#include "platform/executable_folders.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/hle/fonts/font_face.h"

namespace zorvik::fonts {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int cell_size = 20;
constexpr int default_baseline = 16;
// Positions kept per code point; further ones are dropped until a first pass starts the record
// over.
constexpr int max_passes = 4;
// Cells at scales 1 to 4 are kept; larger ones are drawn anew on each request.
constexpr int cached_scales = 4;
constexpr int fit_rounds = 8;

// Tried from top to bottom with face 0; the first that opens becomes the fallback, so the order is
// the preference.
constexpr const char* default_font_files[] = {
    "/System/Library/Fonts/ヒラギノ角ゴシック W4.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/System/Library/Fonts/AquaKana.ttc",
    "/Library/Fonts/Arial Unicode.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "C:/Windows/Fonts/msgothic.ttc",
    "C:/Windows/Fonts/meiryo.ttc",
};

// Letters with ascenders and descenders, digits, kana and kanji: the
// extremes the game's text reaches.
constexpr u32 extent_sample[] = {'A', 'H', 'M', 'W', 'b', 'd', 'f', 'g', 'h', 'j', 'k', 'l',
                                 'p', 'q', 'y', '0', '1', '2', '3', '4', '5', '6', '7', '8',
                                 '9', 0x3042, 0x30A2, 0x304C, 0x30AE, 0x88C5, 0x5099, 0x5263, 0x7ADC, 0x9F8D};

// How one code point is drawn at scale 1. The face is borrowed from FontState, so a layout must
// not outlive it; null means that no loaded font has the character. x0 and y0 are the corner of
// the unshifted pixel box, from which render() and glyph_cell() measure their offsets.
struct GlyphLayout {
    const FontFace* face = nullptr;
    std::int32_t glyph = 0;
    std::int32_t embolden = 0;
    float scale_x = 0.0f;
    float scale_y = 0.0f;
    GlyphMetrics metrics;
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
};

// chosen is null when no font is set, when it failed to open, or when it is the same face as the
// fallback. Once found, the fallback is kept across reloads.
struct FontState {
    bool loaded = false;
    std::unique_ptr<FontFace> chosen;
    std::unique_ptr<FontFace> fallback;
    std::string problem;
    std::int32_t embolden = 0;
    std::int32_t baseline = default_baseline;
    std::unordered_map<u32, GlyphLayout> layouts;
    std::unordered_map<u64, GlyphBitmap> bitmaps;
    // Atomic because generation() may be called from other threads; the rest of the state has no
    // lock.
    std::atomic<u64> generation{0};
};

// The first count entries of pens are valid {x, y} pairs in 1/64 pixel. cells is indexed by the
// scale itself, so slot 0 stays unused, and an empty vector means not drawn yet.
struct GlyphPasses {
    std::array<std::array<int, 2>, max_passes> pens{};
    int count = 0;
    std::array<std::vector<u8>, cached_scales + 1> cells;
    // The font generation the cells were drawn with; glyph_cell() empties them when it differs
    // from the current one.
    u64 generation = 0;
};

FontState& state() {
    static FontState s;
    return s;
}

std::map<u32, GlyphPasses>& glyph_passes() {
    static std::map<u32, GlyphPasses> passes;
    return passes;
}

// Code points already reported as missing. A reload does not empty the set, so each is logged once
// per run.
std::set<u32>& missing_codes() {
    static std::set<u32> missing;
    return missing;
}

u32 atlas_address = 0;
void (*reload_hook)() = nullptr;

FontSettings unset_settings() {
    FontSettings settings;
    if (const char* forced = std::getenv("ZORVIK_FONT")) {
        settings.font = forced;
    }
    return settings;
}

FontSettings current_settings() {
    const FontProbes& probes = font_probes();
    return probes.settings != nullptr ? probes.settings() : unset_settings();
}

struct Extents {
    float ascent = 0.0f;
    float descent = 0.0f;
};

// Takes the largest ascent and descent, as fractions of the em, over the sample characters the
// face has. Font y grows upwards, so a descender has a negative y0 and -y0 is its depth. Both stay
// 0 if no sample has an outline, so callers test them before dividing.
Extents measure_extents(const FontFace& face) {
    Extents e;
    const float units = static_cast<float>(units_per_em(face.info));
    for (const u32 code : extent_sample) {
        const int glyph = stbtt_FindGlyphIndex(&face.info, static_cast<int>(code));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (glyph == 0 || stbtt_GetGlyphBox(&face.info, glyph, &x0, &y0, &x1, &y1) == 0) {
            continue;
        }
        e.ascent = std::max(e.ascent, static_cast<float>(y1) / units);
        e.descent = std::max(e.descent, static_cast<float>(-y0) / units);
    }
    return e;
}

// Finds the largest em, at most 19 px, that keeps the sample inside the rows above and below the
// baseline with half a pixel to spare. For ascent 0.88, descent 0.22 and baseline 16 the limits
// are 15.5 / 0.88 = 17.6 and 3.5 / 0.22 = 15.9, so the em is 15.9. The floor of 8 wins over these
// limits; compute_layout() shrinks single glyphs that are still too big.
void set_face_baseline(FontFace& face, int baseline) {
    const Extents e = measure_extents(face);
    float em = 19.0f;
    if (e.ascent > 0.0f) em = std::min(em, (static_cast<float>(baseline) - 0.5f) / e.ascent);
    if (e.descent > 0.0f) em = std::min(em, (static_cast<float>(cell_size - baseline) - 0.5f) / e.descent);
    em = std::max(em, 8.0f);
    face.em = em;
    face.scale = em / static_cast<float>(units_per_em(face.info));
}

// Leaves the fallback null if nothing in either list opens.
void find_default_face(FontState& s) {
    for (const char* file : default_font_files) {
        if (OpenedFace opened = open_face(file, 0); opened.face) {
            s.fallback = std::move(opened.face);
            return;
        }
    }
    for (const std::filesystem::path& file : bundled_fonts()) {
        std::string text;
        try {
            text = path_to_utf8(file);
        } catch (const std::system_error&) {
            // A name that cannot be converted costs only that file, not the whole search.
            continue;
        }
        if (OpenedFace opened = open_face(text, 0); opened.face) {
            s.fallback = std::move(opened.face);
            return;
        }
    }
}

void load_fonts() {
    FontState& s = state();
    const FontSettings settings = current_settings();
    // Set before anything can fail, so that a missing font is not searched for again on each
    // query, only by reload().
    s.loaded = true;
    s.chosen.reset();
    s.problem.clear();
    s.embolden = std::clamp(settings.weight, 0, 2);
    if (!s.fallback) {
        find_default_face(s);
    }
    if (!settings.font.empty()) {
        std::string path;
        int face = 0;
        parse_value(settings.font, path, face);
        OpenedFace opened = open_face(path, face);
        if (opened.face) {
            // When the setting names the fallback's own file and face, chosen stays null: a second
            // copy would lack exactly the same glyphs.
            if (!(s.fallback && s.fallback->path == opened.face->path && s.fallback->face == opened.face->face)) {
                s.chosen = std::move(opened.face);
            }
        } else {
            s.problem = opened.error;
            std::cout << "[font] " << printable(opened.error) << "; using the default font\n";
        }
    }
    FontFace* face = s.chosen ? s.chosen.get() : s.fallback.get();
    if (face == nullptr) {
        std::cout << "[font] no TrueType font found; the game's text stays blank. Choose one in the menu or set "
                     "ZORVIK_FONT=<path to a .ttf, .otf or .ttc>\n";
        return;
    }
    const Extents e = measure_extents(*face);
    s.baseline = default_baseline;
    // Splits the 20 rows in the ratio of ascent to descent: 0.88 and 0.22 give 20 * 0.88 / 1.1 =
    // 16. The clamp leaves at least 10 rows above the baseline and 3 below it.
    if (e.ascent + e.descent > 0.0f) {
        const int rounded = static_cast<int>(std::lround(cell_size * e.ascent / (e.ascent + e.descent)));
        s.baseline = std::clamp(rounded, 10, 17);
    }
    // Both faces are sized for the baseline of the leading face, so that characters filled in from
    // the fallback stand on the same line.
    if (s.chosen) set_face_baseline(*s.chosen, s.baseline);
    if (s.fallback) set_face_baseline(*s.fallback, s.baseline);
    std::cout << "Fonts: game text from " << printable(face->name) << " (" << printable(face->path) << "), " << face->em
              << " px em, baseline " << s.baseline;
    if (s.chosen && s.fallback) {
        std::cout << "; missing glyphs from " << printable(s.fallback->name);
    }
    std::cout << "\n";
}

FontState& loaded_state() {
    FontState& s = state();
    if (!s.loaded) {
        load_fonts();
    }
    return s;
}

GlyphLayout compute_layout(const FontState& s, u32 code) {
    GlyphLayout layout;
    int glyph = 0;
    for (const FontFace* face : {s.chosen.get(), s.fallback.get()}) {
        if (face != nullptr) {
            // Glyph 0 is the font's own missing-character shape, so it counts as not found and the
            // next face is asked.
            glyph = stbtt_FindGlyphIndex(&face->info, static_cast<int>(code));
            if (glyph != 0) {
                layout.face = face;
                break;
            }
        }
    }
    if (layout.face == nullptr) {
        if (missing_codes().insert(code).second) {
            std::cout << "[font] no font has U+" << std::hex << code << std::dec << "; it is left blank\n";
        }
        return layout;
    }
    const stbtt_fontinfo& info = layout.face->info;
    layout.glyph = glyph;
    layout.metrics.found = true;
    layout.embolden = s.embolden;
    // Emboldening widens the glyph later, so its columns are set aside now: at weight 1 the
    // outline may be 17 wide and the finished glyph 18.
    const int widest = 18 - s.embolden;
    float scale = layout.face->scale;
    int advance_width = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance_width, nullptr);

    PixelBox box;
    int w = 0, h = 0;
    for (int round = 0; round < fit_rounds; ++round) {
        box = pixel_box(info, glyph, scale, scale, 0.0f, 0.0f);
        w = box.x1 - box.x0;
        h = box.y1 - box.y0;
        if (w <= widest && h <= cell_size) {
            break;
        }
        // Boxes are whole pixels, so the exact ratio alone might not be enough; each step
        // therefore shrinks by at least 3 percent. A box 24 wide with 17 allowed is scaled by 17 /
        // 24, about 0.71.
        scale *= std::min({0.97f, static_cast<float>(cell_size) / static_cast<float>(std::max(h, 1)),
                           static_cast<float>(widest) / static_cast<float>(std::max(w, 1))});
    }
    layout.scale_x = layout.scale_y = scale;
    layout.x0 = box.x0;
    layout.y0 = box.y0;
    GlyphMetrics& m = layout.metrics;
    m.width = std::max(w, 0);
    m.height = std::max(h, 0);
    if (m.width > 0) m.width += s.embolden;
    m.advance = static_cast<float>(advance_width) * scale;
    if (m.width != 0 && m.height != 0) {
        // Holds the height above the baseline to values that keep the glyph inside the cell, then
        // restates it for a baseline at row 16. With baseline 15, y0 -14 and height 14 this is
        // max(min(14, 15), 9) - 15 + 16 = 15; the glyph starts at row 16 - 15 = 1, the same as 15
        // - 14.
        m.top = std::max(std::min(-box.y0, s.baseline), s.baseline + m.height - cell_size) - s.baseline + 16;
        // Keeps the ink within columns 1 to 18: a glyph 17 wide with x0 3 moves to left 2.
        m.left = box.x0 > 19 - m.width ? 19 - m.width : std::max(box.x0, 1);
        // Widening and moving can carry the ink past the font's own advance, so the advance is
        // raised to the right edge.
        m.advance = std::max(static_cast<float>(m.left + m.width), m.advance);
    } else {
        // A character without ink, such as a space, keeps found and its advance.
        m.width = m.height = m.left = m.top = 0;
    }
    return layout;
}

// The reference stays valid while other layouts are added, since unordered_map does not move its
// elements, but not across reload().
const GlyphLayout& layout_for(FontState& s, u32 code) {
    auto it = s.layouts.find(code);
    if (it == s.layouts.end()) {
        it = s.layouts.emplace(code, compute_layout(s, code)).first;
    }
    return it->second;
}

// Each pixel takes the strongest of itself and the `amount` pixels to its left.
std::vector<u8> embolden_pixels(const std::vector<u8>& in, int width, int height, int amount) {
    // The glyph grows to the right only: a row {0, 9, 0} with amount 1 becomes {0, 9, 9, 0}.
    const int out_width = width + amount;
    std::vector<u8> out(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < out_width; ++x) {
            u8 best = 0;
            for (int k = 0; k <= amount; ++k) {
                const int source = x - k;
                if (source >= 0 && source < width) {
                    best = std::max(best, in[static_cast<std::size_t>(y) * width + source]);
                }
            }
            out[static_cast<std::size_t>(y) * out_width + x] = best;
        }
    }
    return out;
}

// The glyph's coverage at the scales and shift, emboldened; width and
// height include the emboldening.
struct Raster {
    PixelBox box;
    int width = 0;
    int height = 0;
    std::vector<u8> pixels;
};

// The shift is the pen's fraction of a pixel and can move the box, so the box is measured again
// here instead of taken from the layout. embolden counts output pixels, so a caller that enlarges
// the outline must enlarge it too.
Raster rasterise(const GlyphLayout& layout, float scale_x, float scale_y, float shift_x, float shift_y,
                 int embolden) {
    Raster r;
    r.box = pixel_box(layout.face->info, layout.glyph, scale_x, scale_y, shift_x, shift_y);
    r.width = std::max(r.box.x1 - r.box.x0, 0);
    r.height = std::max(r.box.y1 - r.box.y0, 0);
    r.pixels.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height), 0);
    if (r.pixels.empty()) {
        return r;
    }
    stbtt_MakeGlyphBitmapSubpixel(&layout.face->info, r.pixels.data(), r.width, r.height, r.width, scale_x, scale_y,
                                  shift_x, shift_y, layout.glyph);
    if (embolden > 0) {
        r.pixels = embolden_pixels(r.pixels, r.width, r.height, embolden);
        r.width += embolden;
    }
    return r;
}

int sixty_fourths(float fraction) {
    const float scaled = fraction * 64.0f;
    // Written as a negated test so that NaN gives 0 as well. Otherwise 0.5 gives 32, and 1.0 or
    // more stops at 63, which fits six bits.
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 63.0f ? 63 : static_cast<int>(scaled);
}

}  // namespace

FontProbes& font_probes() {
    static FontProbes probes;
    return probes;
}

bool ready() {
    const FontState& s = loaded_state();
    return s.chosen || s.fallback;
}

std::string active_name() {
    const FontState& s = loaded_state();
    if (s.chosen) return s.chosen->name;
    return s.fallback ? s.fallback->name : std::string();
}

std::string fallback_name() {
    const FontState& s = loaded_state();
    return s.fallback ? s.fallback->name : std::string();
}

std::string problem() { return loaded_state().problem; }

GlyphMetrics metrics(u32 code) {
    FontState& s = loaded_state();
    return layout_for(s, code).metrics;
}

GlyphBitmap render(u32 code, float fx, float fy) {
    FontState& s = loaded_state();
    const int dx = sixty_fourths(fx);
    const int dy = sixty_fourths(fy);
    // Six bits each for dx and dy below the code point: U+0041 at 0.5 and 0.25 is 0x41 << 12 | 32
    // << 6 | 16 = 0x41810. Rounding the fractions down to 1/64 limits the cache to 4096 bitmaps
    // per code point.
    const u64 key = (u64{code} << 12) | (u64(dx) << 6) | u64(dy);
    if (const auto cached = s.bitmaps.find(key); cached != s.bitmaps.end()) {
        return cached->second;
    }
    GlyphBitmap bitmap;
    const GlyphLayout& layout = layout_for(s, code);
    if (layout.face != nullptr && layout.metrics.width > 0) {
        Raster r = rasterise(layout, layout.scale_x, layout.scale_y, static_cast<float>(dx) / 64.0f,
                             static_cast<float>(dy) / 64.0f, layout.embolden);
        bitmap.width = r.width;
        bitmap.height = r.height;
        // The metrics describe the unshifted box; a shift can move the corner by a pixel, and this
        // difference tells the caller.
        bitmap.left = r.box.x0 - layout.x0;
        bitmap.top = r.box.y0 - layout.y0;
        bitmap.pixels = std::move(r.pixels);
    }
    // Missing and blank characters are cached too, as empty bitmaps.
    return s.bitmaps.emplace(key, std::move(bitmap)).first->second;
}

void note_glyph_pass(u32 code, int x64, int y64, bool first) {
    GlyphPasses& record = glyph_passes()[code];
    if (first) {
        record.count = 0;
        for (std::vector<u8>& cell : record.cells) cell.clear();
    }
    // glyph_cell() overlays the recorded positions; once four are held, later ones are ignored and
    // the first four stay.
    if (record.count == max_passes) {
        return;
    }
    record.pens[static_cast<std::size_t>(record.count)] = {x64, y64};
    ++record.count;
}

std::vector<u8> glyph_cell(u32 code, int scale) {
    const auto found = glyph_passes().find(code);
    if (found == glyph_passes().end() || found->second.count == 0 || scale <= 0) {
        return {};
    }
    GlyphPasses& record = found->second;
    FontState& s = loaded_state();
    const u64 current = s.generation.load(std::memory_order_relaxed);
    // The positions remain valid after a font change, but pixels drawn with the earlier fonts do
    // not.
    if (record.generation != current) {
        for (std::vector<u8>& cell : record.cells) cell.clear();
        record.generation = current;
    }
    const bool cacheable = scale <= cached_scales;
    if (cacheable && !record.cells[static_cast<std::size_t>(scale)].empty()) {
        return record.cells[static_cast<std::size_t>(scale)];
    }
    const int n = cell_size * scale;
    std::vector<u8> cell(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
    const GlyphLayout& layout = layout_for(s, code);
    // A character without ink gives a full-size cell of zeros, unlike the empty vector that means
    // nothing was recorded.
    if (layout.face == nullptr || layout.metrics.width == 0) {
        return cell;
    }
    const float c = static_cast<float>(scale);
    for (int p = 0; p < record.count; ++p) {
        const auto [x64, y64] = record.pens[static_cast<std::size_t>(p)];
        // x64 is taken as the place of the glyph's box corner, so removing layout.x0 gives the pen
        // origin, which is then enlarged. For x64 160, x0 1 and scale 3 that is (2.5 - 1) * 3 =
        // 4.5: the whole 4 moves the bitmap and the 0.5 goes to the rasteriser.
        const float px = (static_cast<float>(x64) / 64.0f - static_cast<float>(layout.x0)) * c;
        const float py = (static_cast<float>(y64) / 64.0f - static_cast<float>(layout.y0)) * c;
        const float ux = std::floor(px);
        const float uy = std::floor(py);
        const Raster r = rasterise(layout, c * layout.scale_x, c * layout.scale_y, px - ux, py - uy,
                                   scale * layout.embolden);
        if (r.width < 1 || r.height < 1) {
            continue;
        }
        const long long base_x = static_cast<long long>(ux) + r.box.x0;
        const long long base_y = static_cast<long long>(uy) + r.box.y0;
        for (int j = 0; j < r.height; ++j) {
            const long long row = base_y + j;
            // Parts of the glyph outside the cell are cut off; without the column test below they
            // would wrap onto a neighbouring row.
            if (row < 0 || row >= n) continue;
            for (int i = 0; i < r.width; ++i) {
                const long long column = base_x + i;
                if (column < 0 || column >= n) continue;
                u8& target = cell[static_cast<std::size_t>(row * n + column)];
                // Coverage drops from 8 bits to 4, so 255 becomes 15 and anything below 16 becomes
                // 0. The maximum lets overlapping passes keep the stronger value.
                target = std::max<u8>(target, r.pixels[static_cast<std::size_t>(j) * r.width + i] >> 4);
            }
        }
    }
    if (cacheable) {
        record.cells[static_cast<std::size_t>(scale)] = cell;
    }
    return cell;
}

void reload() {
    FontState& s = state();
    s.layouts.clear();
    s.bitmaps.clear();
    load_fonts();
    // Raised only after the new fonts are in place, and before the hook, so that cells requested
    // from the hook are drawn afresh.
    s.generation.fetch_add(1);
    if (reload_hook != nullptr) {
        reload_hook();
    }
}

// Reads state() directly, because loaded_state() could load the fonts on whichever thread asks.
u64 generation() { return state().generation.load(); }

u32 game_atlas() { return atlas_address; }
void set_game_atlas(u32 address) { atlas_address = address; }
void set_reload_hook(void (*hook)()) { reload_hook = hook; }

// Splits "a.ttc#2" into "a.ttc" and 2. A "#" followed by nothing, or by anything but digits,
// belongs to the file name, so "a#b.ttf" stays whole with face 0.
void parse_value(const std::string& value, std::string& path, int& face) {
    path = value;
    face = 0;
    const std::size_t hash = value.rfind('#');
    if (hash == std::string::npos || hash + 1 >= value.size()) {
        return;
    }
    const std::string digits = value.substr(hash + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return;
    }
    // Digits beyond any face count name no face; open_face reports it.
    const unsigned long long number = digits.size() > 9 ? 1000000000ULL : std::stoull(digits);
    path = value.substr(0, hash);
    face = static_cast<int>(std::min<unsigned long long>(number, 1000000000ULL));
}

}  // namespace zorvik::fonts
