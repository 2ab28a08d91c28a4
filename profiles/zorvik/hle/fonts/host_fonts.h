#pragma once

// The host font that draws the game's text: the face chosen in the settings
// with a default font behind it for the characters it lacks, every glyph
// fitted into the game's 20 by 20 pixel cell and rasterised at sub-pixel
// pen positions, and the record of where the game placed each glyph so that
// a cell can be drawn again at a larger size. Emulation thread only, except
// generation(), which any thread may read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::fonts {

struct GlyphMetrics {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    float advance = 0.0f;
    bool found = false;
};

// 8-bit coverage, width × height, row-major; left and top offset the bitmap
// from the glyph box corner of the code point's layout.
struct GlyphBitmap {
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
};

// What the fonts read of the rest of the program; the settings and the data
// folder sit above this library, so start-up installs the answers. Not
// installed: the font named by ZORVIK_FONT (else the default) at weight 1,
// and no data folder.
struct FontSettings {
    std::string font;          // text.font: a path, optionally "#" and a face index
    std::int32_t weight = 1;   // text.weight: emboldening in pixels, 0 to 2
};
struct FontProbes {
    FontSettings (*settings)() = nullptr;
    std::filesystem::path (*user_data_directory)() = nullptr;  // may throw
};
FontProbes& font_probes();

bool ready();
std::string active_name();
std::string fallback_name();
std::string problem();
GlyphMetrics metrics(std::uint32_t code);
GlyphBitmap render(std::uint32_t code, float fx, float fy);

// Where the game drew the glyph into its cache, in 1/64 pixel; `first`
// starts the code point's passes over.
void note_glyph_pass(std::uint32_t code, int x64, int y64, bool first);
// The code point's cell drawn again at scale × 20 pixels square, 4-bit
// values (0 to 15) a byte; empty without passes or for a scale below 1.
std::vector<std::uint8_t> glyph_cell(std::uint32_t code, int scale);

void reload();
std::uint64_t generation();

std::uint32_t game_atlas();
void set_game_atlas(std::uint32_t address);
void set_reload_hook(void (*hook)());

// A text.font value: the path and the face after a final "#" of digits.
void parse_value(const std::string& value, std::string& path, int& face);

}  // namespace zorvik::fonts
