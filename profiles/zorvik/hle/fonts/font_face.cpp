/*
 * Maps a font file, checks its structure against the file size, and lets stb_truetype read one
 * face of it. open_face runs the whole sequence: font_count limits the index, init_face validates
 * and initialises, and face_name reads the name. init_face has to succeed before the functions
 * that take a const stbtt_fontinfo are used, because they read through the pointer and offsets it
 * holds.
 */
#include "profiles/zorvik/hle/fonts/font_face.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/text_encoding.h"
#include "platform/text_helpers.h"

namespace zorvik::fonts {

namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

constexpr u64 offset_table_size = 12;
constexpr u64 table_record_size = 16;
constexpr u64 collection_header_size = 12;
constexpr u64 head_units_per_em = 18;
constexpr int full_name_id = 4;
constexpr int windows_platform = 3, windows_unicode_bmp = 1;
constexpr int mac_platform = 1, mac_roman = 0;
constexpr int name_languages[] = {0x0409, 0x0411, 0x0804, 0x0404, 0x0412};

// Results are 64-bit so that sums of offsets and sizes taken from the file cannot wrap.
u64 be16(const u8* p) { return (u64{p[0]} << 8) | p[1]; }
u64 be32(const u8* p) { return (u64{p[0]} << 24) | (u64{p[1]} << 16) | (u64{p[2]} << 8) | p[3]; }

bool is_collection(const u8* data, u64 size) {
    return size >= 4 && data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f';
}

// Every table the directory names lies inside the data.
bool tables_inside(const u8* data, u64 size, u64 offset) {
    // Written as a subtraction after the first test, so no sum can run past the range.
    if (offset > size || size - offset < offset_table_size) {
        return false;
    }
    const u64 tables = be16(data + offset + 4);
    // The 16-bit table count puts the directory's end at most 12 + 65535 * 16 = 1048572 bytes
    // after offset.
    const u64 directory_end = offset + offset_table_size + tables * table_record_size;
    if (directory_end > size) {
        return false;
    }
    for (u64 i = 0; i < tables; ++i) {
        const u8* record = data + offset + offset_table_size + i * table_record_size;
        // Table offsets count from the start of the file, not from the face, which lets faces of a
        // collection share tables.
        const u64 start = be32(record + 8);
        const u64 length = be32(record + 12);
        if (start > size || length > size - start) {
            return false;
        }
    }
    return true;
}

// For example, U+3042 takes the three-byte branch and gives E3 81 82.
void append_utf8(std::string& out, std::uint32_t code) {
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A name record's bytes, when they lie inside the font data.
const char* name_record(const stbtt_fontinfo& info, u64 data_size, int& length, int platform, int encoding,
                        int language) {
    const char* bytes = stbtt_GetFontNameString(&info, &length, platform, encoding, language, full_name_id);
    if (bytes == nullptr || length < 0) {
        return nullptr;
    }
    // The string's offset and length come from the name table's records, which the directory check
    // does not cover. A pointer before the data turns into a huge unsigned start and is refused
    // too.
    const u64 start = static_cast<u64>(reinterpret_cast<const u8*>(bytes) - info.data);
    if (start > data_size || static_cast<u64>(length) > data_size - start) {
        return nullptr;
    }
    return bytes;
}

}  // namespace

int font_count(const u8* data, u64 size) {
    // Data too short for a tag or a collection header still counts as one face, and init_face then
    // refuses it. stb_truetype reads those bytes without knowing the size, so the lengths are
    // tested first.
    if (data == nullptr || size < 4) {
        return 1;
    }
    if (is_collection(data, size) && size < collection_header_size) {
        return 1;
    }
    return std::max(1, stbtt_GetNumberOfFonts(data));
}

bool init_face(stbtt_fontinfo& info, const u8* data, u64 size, int index) {
    if (data == nullptr || index < 0) {
        return false;
    }
    if (is_collection(data, size)) {
        // Each face has a 4-byte offset after the 12-byte header. A 20-byte collection has room
        // for (20 - 12) / 4 = 2 offsets, so index 2 is refused before stb_truetype reads past the
        // end.
        if (size < collection_header_size || u64(index) >= (size - collection_header_size) / 4) {
            return false;
        }
    } else if (size < 4) {
        return false;
    }
    const int offset = stbtt_GetFontOffsetForIndex(data, index);
    if (offset < 0 || !tables_inside(data, size, static_cast<u64>(offset))) {
        return false;
    }
    if (stbtt_InitFont(&info, data, offset) == 0) {
        return false;
    }
    // A zero or truncated em would make every scale infinite.
    if (info.head <= 0 || u64(info.head) + head_units_per_em + 2 > size) {
        return false;
    }
    // Must follow the bounds test above, as units_per_em reads without one of its own.
    return units_per_em(info) > 0;
}

int units_per_em(const stbtt_fontinfo& info) {
    return static_cast<int>(be16(info.data + info.head + head_units_per_em));
}

std::string utf16be_to_utf8(const char* bytes, int length) {
    std::string out;
    const auto* p = reinterpret_cast<const u8*>(bytes);
    int i = 0;
    while (length - i >= 2) {
        std::uint32_t unit = (std::uint32_t{p[i]} << 8) | p[i + 1];
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && length - i >= 2) {
            const std::uint32_t next = (std::uint32_t{p[i]} << 8) | p[i + 1];
            i += 2;
            // Joins a surrogate pair in one step: 0x35FDC00 is 0xD800 * 1024 + 0xDC00 - 0x10000.
            // The pair D83D DE00 gives U+1F600.
            unit = unit * 1024 + next - 0x35FDC00;
        }
        append_utf8(out, unit);
    }
    return out;
}

// The first language with a record wins, even if that record is empty, so callers must cope with
// an empty name: the catalog skips the face and open_face uses the file name.
std::string face_name(const stbtt_fontinfo& info, u64 data_size) {
    int length = 0;
    for (const int language : name_languages) {
        if (const char* bytes = name_record(info, data_size, length, windows_platform, windows_unicode_bmp, language)) {
            return utf16be_to_utf8(bytes, length);
        }
    }
    if (const char* bytes = name_record(info, data_size, length, mac_platform, mac_roman, 0)) {
        return std::string(bytes, static_cast<std::size_t>(length));
    }
    return {};
}

PixelBox pixel_box(const stbtt_fontinfo& info, int glyph, float scale_x, float scale_y, float shift_x,
                   float shift_y) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (stbtt_GetGlyphBox(&info, glyph, &x0, &y0, &x1, &y1) == 0) {
        return {};
    }
    // Font y grows upwards, so the top edge y1 is negated into the smaller pixel y. Edges round
    // outwards to keep partly covered pixels: at scale 0.25 without shift, x 10 to 30 becomes 2 to
    // 8 and y -6 to 50 becomes -13 to 2.
    const double box[4] = {std::floor(x0 * double{scale_x} + shift_x), std::floor(-y1 * double{scale_y} + shift_y),
                           std::ceil(x1 * double{scale_x} + shift_x), std::ceil(-y0 * double{scale_y} + shift_y)};
    for (const double v : box) {
        // Converting a double outside the int range is undefined. The negated form also catches
        // NaN, which fails both comparisons.
        if (!(v >= -2147483648.0 && v <= 2147483647.0)) {
            return {};
        }
    }
    return PixelBox{static_cast<int>(box[0]), static_cast<int>(box[1]), static_cast<int>(box[2]),
                    static_cast<int>(box[3])};
}

OpenedFace open_face(const std::string& path_text, std::int32_t face) {
    OpenedFace result;
    auto file = std::make_shared<vosk::platform::MappedFile>();
    std::filesystem::path path;
    try {
        path = path_from_utf8(path_text);
    } catch (const std::system_error&) {
        // A path that cannot be converted ends in the same "cannot open" error as a missing file.
        path.clear();
    }
    if (path.empty() || !file->open(path)) {
        result.error = "cannot open " + path_text;
        return result;
    }
    const int faces = font_count(file->data(), file->size());
    // font_count is at least 1, so face 0 of a file that is not a font passes here and fails in
    // init_face with the other message.
    if (face < 0 || face >= faces) {
        result.error = path_text + " has no face " + std::to_string(face);
        return result;
    }
    auto opened = std::make_unique<FontFace>();
    if (!init_face(opened->info, file->data(), file->size(), face)) {
        result.error = path_text + " is not a TrueType or OpenType font stb_truetype can read";
        return result;
    }
    opened->name = face_name(opened->info, file->size());
    if (opened->name.empty()) {
        // A file name need not be valid UTF-8, while the name field is.
        opened->name = vosk::platform::sanitize_utf8(path.filename().string());
    }
    // info points into the mapped bytes, so the face keeps the mapping alive. scale and em stay 0
    // here for the caller to set.
    opened->file = std::move(file);
    opened->path = path_text;
    opened->face = face;
    result.face = std::move(opened);
    return result;
}

}  // namespace zorvik::fonts
