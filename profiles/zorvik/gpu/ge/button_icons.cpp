/*
 * Finds the game's button glyph texture by its pixels, repaints its symbols as Xbox buttons when
 * the switch is on, and keeps a copy of its top strip for other code. apply_button_icons runs
 * match, repaint and capture in that order: the repaint alters the rows the match reads, and the
 * capture must hold what is shown. button_icons hands out the strip with a counter that tells a
 * caller whether it changed.
 */
#include "profiles/zorvik/gpu/ge/button_icons.h"

#include <atomic>
#include <mutex>
#include <string_view>

namespace zorvik::gpu {
namespace {

constexpr u32 side = 256;
constexpr u32 strip_width = 112;
constexpr u32 strip_height = 16;
constexpr u32 transparent_alpha = 0x28;

// Pixel classes of rows 4 and 7 of the game's glyph texture, columns 0-103.
constexpr std::string_view signature_row4 =
    ".xoo##ooo##xxx...xo#oxxxxxo#xx...xoxxxx#xxxxxx...xoo#######oxx...#oooooxxooooooooox..#ooooo"
    "xxxxxoooooox.";
constexpr std::string_view signature_row7 =
    "xx#oxxxxxxxo#xx.xxxxxo###oxxxxx.xxxxx#oxo#xxxxx.xxx#oxxxxxo#xxx..ooooooxxooooooooox..oooooo"
    "xxxxxoooooox.";
static_assert(signature_row4.size() == 104 && signature_row7.size() == 104);

using Glyph = std::array<kestle::u8, 7>;  // rows top to bottom, bit 0x10 leftmost
// Five columns use the low five bits: 0x0E is 01110, the three middle pixels.
constexpr Glyph glyph_a{0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
constexpr Glyph glyph_b{0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E};
constexpr Glyph glyph_x{0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11};
constexpr Glyph glyph_y{0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04};
constexpr Glyph glyph_l{0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F};
constexpr Glyph glyph_r{0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11};

// A round button in a 16-pixel cell starting at column x0. Colours have alpha in the top byte and
// red in the lowest.
struct Disc {
    u32 x0;
    u32 colour;
    const Glyph* glyph;
};

// The PSP's circle, cross, triangle and square become the Xbox buttons in
// the same places: B, A, Y, X.
constexpr std::array<Disc, 4> discs{{
    {0, 0xFF2828BE, &glyph_b},
    {16, 0xFF328C28, &glyph_a},
    {32, 0xFF0096C8, &glyph_y},
    {48, 0xFFBE5A28, &glyph_x},
}};

// A shoulder label; repaint puts this letter and a B side by side, giving LB and RB.
struct Shoulder {
    u32 x0;
    const Glyph* glyph;
};
constexpr std::array<Shoulder, 2> shoulders{{{65, &glyph_l}, {85, &glyph_r}}};

constexpr u32 label_fill = 0xFFC3C3C3;
constexpr u32 label_ink = 0xFF393939;
constexpr u32 disc_ink = 0xFFFFFFFF;

std::atomic<bool> xbox_switch{false};

// The mutex guards both the image and the counter, so a reader never pairs a strip with another
// strip's number.
struct Capture {
    std::mutex mutex;
    std::array<u32, strip_width * strip_height> image{};
    u64 counter = 0;  // 0: nothing captured yet
};

Capture& capture() {
    static Capture c;
    return c;
}

u32 alpha_of(u32 pixel) { return pixel >> 24; }

// Sorts a pixel by alpha, then by the sum of its three colour bytes. The limits are exclusive: 200
// + 200 + 200 = 600 is still 'o'.
char classify(u32 pixel) {
    if (alpha_of(pixel) < transparent_alpha) {
        return '.';
    }
    const u32 s = (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF);
    return s > 600 ? '#' : s > 300 ? 'o' : 'x';
}

// Reads up to row 7, so the caller must have checked the size. The first mismatch ends the
// comparison, which keeps it cheap for other textures.
bool matches(std::span<const u32> pixels) {
    for (u32 i = 0; i < signature_row4.size(); ++i) {
        if (classify(pixels[4 * side + i]) != signature_row4[i] ||
            classify(pixels[7 * side + i]) != signature_row7[i]) {
            return false;
        }
    }
    return true;
}

// Has no bounds check; the caller keeps all 7 rows and 5 columns inside the texture.
void draw_glyph(std::span<u32> pixels, const Glyph& glyph, u32 top, u32 left, u32 colour) {
    for (u32 row = 0; row < glyph.size(); ++row) {
        for (u32 column = 0; column < 5; ++column) {
            if ((glyph[row] & (0x10u >> column)) != 0) {
                pixels[(top + row) * side + left + column] = colour;
            }
        }
    }
}

void repaint(std::span<u32> pixels) {
    for (const Disc& disc : discs) {
        for (u32 row = 1; row <= 15; ++row) {
            for (u32 column = disc.x0; column <= disc.x0 + 14; ++column) {
                // Distances are signed and taken from the centre at column 7, row 8. An offset of
                // (6, 2) gives 40 and is filled, (6, 3) gives 45 and is cleared.
                const int dx = static_cast<int>(column - disc.x0) - 7;
                const int dy = static_cast<int>(row) - 8;
                u32& pixel = pixels[row * side + column];
                // The game's own anti-aliased outline decides what stays see-through.
                pixel = (dx * dx + dy * dy > 42 || alpha_of(pixel) < transparent_alpha) ? 0 : disc.colour;
            }
        }
        // Drawn after the fill, which would cover it; rows 5 to 11 and columns 5 to 9 centre the
        // letter.
        draw_glyph(pixels, *disc.glyph, 5, disc.x0 + 5, disc_ink);
    }
    for (const Shoulder& label : shoulders) {
        for (u32 row = 4; row <= 11; ++row) {
            for (u32 column = label.x0 + 2; column <= label.x0 + 15; ++column) {
                pixels[row * side + column] = label_fill;
            }
        }
        // For x0 = 65 the fill covers columns 67 to 80, the first letter 68 to 72 and the B 74 to
        // 78.
        draw_glyph(pixels, *label.glyph, 4, label.x0 + 3, label_ink);
        draw_glyph(pixels, glyph_b, 4, label.x0 + 9, label_ink);
    }
}

void store_capture(std::span<const u32> pixels) {
    std::array<u32, strip_width * strip_height> strip;
    for (u32 row = 0; row < strip_height; ++row) {
        for (u32 column = 0; column < strip_width; ++column) {
            strip[row * strip_width + column] = pixels[row * side + column];
        }
    }
    // The strip is gathered before locking to keep the lock short. An identical strip leaves the
    // counter alone, so uploading the same texture again does not look like a change.
    Capture& c = capture();
    std::lock_guard lock(c.mutex);
    if (c.counter == 0 || c.image != strip) {
        c.image = strip;
        ++c.counter;
    }
}

}  // namespace

// Affects textures that arrive later; pixels already handled are not touched.
void set_xbox_button_icons(bool on) { xbox_switch.store(on, std::memory_order_relaxed); }

void apply_button_icons(u32 width, u32 height, std::span<u32> pixels) {
    if (width != side || height != side || pixels.size() < std::size_t{side} * side) {
        return;
    }
    if (!matches(pixels)) {
        return;
    }
    if (xbox_switch.load(std::memory_order_relaxed)) {
        repaint(pixels);
    }
    store_capture(pixels);
}

// The array size is 112 * 16. A result of 0 means nothing has been captured, and `out` is left as
// it was.
u64 button_icons(std::array<u32, 1792>& out) {
    Capture& c = capture();
    std::lock_guard lock(c.mutex);
    if (c.counter != 0) {
        out = c.image;
    }
    return c.counter;
}

}  // namespace zorvik::gpu
