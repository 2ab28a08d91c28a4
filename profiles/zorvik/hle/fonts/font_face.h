#pragma once

// One opened face of a TrueType or OpenType file (or of a collection), read
// through a shared read-only mapping, and the checked calls into
// stb_truetype that the host fonts and the font catalog share. stb_truetype
// trusts the offsets inside a font, so the table directory is checked
// against the file's size before it sees one.

#include <stb_truetype.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mapped_file.h"

namespace zorvik::fonts {

struct FontFace {
    std::shared_ptr<const vosk::platform::MappedFile> file;
    stbtt_fontinfo info{};
    std::string name;  // UTF-8
    std::string path;  // the text that was opened, without a face suffix
    std::int32_t face = 0;
    float scale = 0.0f;  // pixels per font unit
    float em = 0.0f;     // pixels per em
};

// The face, or none and the reason.
struct OpenedFace {
    std::unique_ptr<FontFace> face;
    std::string error;
};

OpenedFace open_face(const std::string& path_text, std::int32_t face);

// Faces in the data (stbtt_GetNumberOfFonts, at least 1).
int font_count(const std::uint8_t* data, std::uint64_t size);

// Initialises info on face `index`; false when the face's header, table
// directory or tables do not lie inside the data, or stb_truetype refuses it.
bool init_face(stbtt_fontinfo& info, const std::uint8_t* data, std::uint64_t size, int index);

// The head table's units per em (never 0 for a face init_face accepted).
int units_per_em(const stbtt_fontinfo& info);

// The full name (name id 4): Windows Unicode records in the preferred
// languages, else the Macintosh Roman record; empty without either.
std::string face_name(const stbtt_fontinfo& info, std::uint64_t data_size);

// Big-endian UTF-16 to UTF-8; an odd trailing byte is ignored, and a code
// that UTF-8 cannot carry (a lone surrogate, past U+10FFFF) becomes U+FFFD.
std::string utf16be_to_utf8(const char* bytes, int length);

// The pixel box of a glyph at the scales and shift, y growing downwards;
// all zero for a glyph without a box or a box outside the 32-bit range.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
PixelBox pixel_box(const stbtt_fontinfo& info, int glyph, float scale_x, float scale_y, float shift_x,
                   float shift_y);

}  // namespace zorvik::fonts
