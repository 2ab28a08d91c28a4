/*
 * Turns one PNG or KTX2 file into RGBA8 pixels, refusing it by size and header before the costly
 * steps. `read_replacement_file` looks at the first bytes and loads the rest only when they pass;
 * `decode_replacement_image` then probes the loaded bytes, applies the side limit and hands them
 * to the KTX2 transcoder or to stb_image. `check_ktx2_header` stands in front of each KTX2 path,
 * so the code after it can read header fields and level offsets without checking them again. The
 * only state kept between calls is the transcoder's global tables, built on first use.
 */
#include "profiles/zorvik/gpu/texture_packs/replacement_decode.h"

#include <basisu_transcoder.h>
#include <stb_image.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>

namespace zorvik::gpu {
namespace {

constexpr std::uint8_t ktx2_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The identifier (12), nine 32-bit fields (36), two 32-bit offset and length pairs (16) and one
// 64-bit pair (16) make 80 bytes; the level index follows directly.
constexpr std::size_t ktx2_header_size = 80;
// Three 64-bit values for each level: offset, stored length and unpacked length.
constexpr std::size_t ktx2_level_size = 24;
// A full mip chain at the side limit: 8192 down to 1 is 14 levels.
constexpr std::uint32_t ktx2_max_levels = 14;
constexpr std::uint32_t ktx2_zstd_scheme = 2;

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of `p`. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32; }

bool is_png(const ImageBytes& bytes) {
    // The length comes first, so a short or empty buffer is never compared past its end.
    return bytes.size() >= sizeof png_signature && std::memcmp(bytes.data(), png_signature, sizeof png_signature) == 0;
}

// stb_image's text for its last failure; some failures leave it empty.
std::string stb_reason(const char* otherwise) {
    const char* why = stbi_failure_reason();
    return why && *why ? why : otherwise;
}

// Reads `count` bytes from the start of the file; fewer when it is shorter.
ImageBytes read_start(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    ImageBytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // Reading a file shorter than `count` sets the stream's failure flags but still delivers its
    // bytes; `gcount` tells how many, and the zero-filled rest is cut off.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// The transcoder reads level 0's blocks in place as structures of 32-bit
// words, but the container allows a level at any offset. A file whose level 0
// is off a 16-byte boundary is copied into `holder` shifted so that it sits on
// one; zstd levels are unpacked into the transcoder's own buffer and stay.
const std::uint8_t* level_zero_aligned(const ImageBytes& bytes, ImageBytes& holder) {
    // Needs bytes that passed `check_ktx2_header`. The result points into `bytes` or into
    // `holder`, so both must stay alive and unchanged while it is used.
    constexpr std::uintptr_t alignment = 16;
    const std::uint64_t offset = le64(bytes.data() + ktx2_header_size);
    const auto misalignment = [&](const std::uint8_t* file) {
        return (reinterpret_cast<std::uintptr_t>(file) + static_cast<std::uintptr_t>(offset)) % alignment;
    };
    if (le32(bytes.data() + 44) == ktx2_zstd_scheme || misalignment(bytes.data()) == 0) return bytes.data();
    // 15 spare bytes cover the largest shift. With level 0 at offset 232 and `holder` on a 16-byte
    // boundary, the misalignment is 8, the file is shifted by 8 and the level starts at byte 240.
    // The outer remainder turns a shift of 16 into 0 when the buffer already fits.
    holder.assign(bytes.size() + alignment - 1, 0);
    std::uint8_t* file = holder.data() + (alignment - misalignment(holder.data())) % alignment;
    std::memcpy(file, bytes.data(), bytes.size());
    return file;
}

}  // namespace

bool is_ktx2(const ImageBytes& bytes) {
    return bytes.size() >= sizeof ktx2_identifier &&
           std::memcmp(bytes.data(), ktx2_identifier, sizeof ktx2_identifier) == 0;
}

// `size` is the length of the whole file and `available` how much of it is in memory, so the same
// checks serve the first bytes of a file and a fully loaded one. Offsets are judged against
// `size`, reads against `available`. Width and height are written only on success.
bool check_ktx2_header(const std::uint8_t* b, std::size_t available, std::uint64_t size, std::uint32_t& width,
                       std::uint32_t& height, std::string& error) {
    if (size < 12 || available < 12 || std::memcmp(b, ktx2_identifier, sizeof ktx2_identifier) != 0 ||
        size < ktx2_header_size + ktx2_level_size || size > replacement_file_limit ||
        available < ktx2_header_size + ktx2_level_size) {
        error = "invalid or oversized KTX2 file";
        return false;
    }
    const std::uint32_t w = le32(b + 20), h = le32(b + 24), depth = le32(b + 28), layers = le32(b + 32),
                        faces = le32(b + 36), levels = le32(b + 40);
    // Depth and layer count may be 0, which is how KTX2 marks a texture that is neither 3D nor an
    // array.
    if (w == 0 || h == 0 || w > replacement_side_limit || h > replacement_side_limit || depth > 1 || layers > 1 ||
        faces != 1 || levels < 1 || levels > ktx2_max_levels) {
        error = "KTX2 must be a 2D texture no larger than 8192 pixels per side";
        return false;
    }
    // The descriptor, key/value and global data must lie inside the file;
    // the transcoder adds these 32-bit offsets without a check for wrapping.
    const std::uint64_t ranges[3][2] = {
        {le32(b + 48), le32(b + 52)}, {le32(b + 56), le32(b + 60)}, {le64(b + 64), le64(b + 72)}};
    for (const auto& [offset, length] : ranges) {
        // Comparing with `size - offset` after `offset > size` was ruled out cannot wrap, as
        // `offset + length` could. For a 1000-byte file, offset 900 with length 200 is refused
        // because 200 > 100. A range of length 0 is absent, whatever its offset says.
        if (length != 0 && (offset > size || length > size - offset)) {
            error = "invalid KTX2 data offsets";
            return false;
        }
    }
    // The first check covered an index of one level only. `levels` is at most 14 by now, so the
    // index ends at byte 416 at the latest.
    const std::size_t index_end = ktx2_header_size + ktx2_level_size * levels;
    if (size < index_end || available < index_end) {
        error = "truncated KTX2 level index";
        return false;
    }
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint8_t* level = b + ktx2_header_size + ktx2_level_size * i;
        const std::uint64_t offset = le64(level), length = le64(level + 8), uncompressed = le64(level + 16);
        // The unpacked length is capped too, since a small compressed level could otherwise ask
        // for a huge buffer.
        if (offset > size || length > size - offset || uncompressed > replacement_file_limit) {
            error = "invalid or oversized KTX2 level";
            return false;
        }
    }
    width = w;
    height = h;
    return true;
}

bool decode_ktx2(const ImageBytes& bytes, ImageBytes& pixels, int& width, int& height, std::string& error) {
    std::uint32_t w = 0, h = 0;
    if (!check_ktx2_header(bytes.data(), bytes.size(), bytes.size(), w, h, error)) return false;
    // Level 0 must hold as many bytes as it says it unpacks to: the
    // transcoder only asserts that (a debug build would stop on such a file).
    {
        const std::uint32_t scheme = le32(bytes.data() + 44);
        const std::uint64_t offset = le64(bytes.data() + 80), length = le64(bytes.data() + 88),
                            unpacked = le64(bytes.data() + 96);
        // For zstd the size is taken from the frame header. The library's values for an unknown
        // size and for an error are close to the 64-bit maximum, so they cannot equal `unpacked`,
        // which the header check has capped.
        const bool consistent =
            scheme == 0   ? length == unpacked
            : scheme == ktx2_zstd_scheme ? ZSTD_getFrameContentSize(bytes.data() + offset, length) == unpacked
                          : true;
        if (!consistent) {
            error = "unsupported or damaged KTX2 Basis texture";
            return false;
        }
    }
    // The library's global tables, built once before any transcoding.
    static std::once_flag tables;
    std::call_once(tables, [] { basist::basisu_transcoder_init(); });
    // Declared beside the transcoder because that keeps a pointer to the file data, which has to
    // last until the level is transcoded.
    ImageBytes aligned;
    const std::uint8_t* file = level_zero_aligned(bytes, aligned);
    basist::ktx2_transcoder transcoder;
    if (!transcoder.init(file, static_cast<std::uint32_t>(bytes.size())) || !transcoder.start_transcoding()) {
        error = "unsupported or damaged KTX2 Basis texture";
        return false;
    }
    // `pixels` is sized from the header's width and height, so the transcoder has to agree before
    // it writes there.
    if (transcoder.get_width() != w || transcoder.get_height() != h) {
        error = "inconsistent KTX2 dimensions";
        return false;
    }
    // The product is widened before it is multiplied; at the side limit it is 8192 * 8192 * 4 =
    // 268435456 bytes.
    pixels.assign(std::size_t{w} * h * 4, 0);
    // For an uncompressed target format the transcoder takes the buffer size in pixels, not in
    // bytes or blocks.
    if (!transcoder.transcode_image_level(0, 0, 0, pixels.data(), w * h,
                                          basist::transcoder_texture_format::cTFRGBA32)) {
        pixels.clear();
        error = "KTX2 transcoding failed";
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

ImageBytes read_whole_file(const std::filesystem::path& path) {
    // Opened at the end, so that `tellg` gives the size; a failed `tellg` returns -1 and is
    // treated like an empty file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff end = in.tellg();
    if (end <= 0) return {};
    in.seekg(0);
    ImageBytes bytes(static_cast<std::size_t>(end));
    in.read(reinterpret_cast<char*>(bytes.data()), end);
    // A short read gives nothing rather than a buffer with a zero-filled tail.
    if (in.gcount() != end) return {};
    return bytes;
}

ImageBytes read_replacement_file(const std::filesystem::path& path, std::string& refusal) {
    refusal.clear();
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return {};
    // The header and the whole level index, at most.
    const ImageBytes start = read_start(path, ktx2_header_size + ktx2_level_size * ktx2_max_levels);
    // The KTX2 check includes the file size limit; files of other kinds are held to it in the
    // branch below.
    if (is_ktx2(start)) {
        std::uint32_t w = 0, h = 0;
        if (!check_ktx2_header(start.data(), start.size(), size, w, h, refusal)) return {};
    } else if (size > replacement_file_limit) {
        refusal = "too large";
        return {};
    }
    return read_whole_file(path);
}

bool probe_replacement_image(const ImageBytes& bytes, std::uint32_t& width, std::uint32_t& height,
                             std::string& reason) {
    if (is_ktx2(bytes)) return check_ktx2_header(bytes.data(), bytes.size(), bytes.size(), width, height, reason);
    // Only PNG is taken, whatever else the image library could read.
    if (!is_png(bytes)) {
        reason = "unknown image type";
        return false;
    }
    // stb_image takes the length as an `int`, so a longer buffer cannot be passed on.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        reason = "too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        reason = stb_reason("unknown image type");
        return false;
    }
    // Keeps a negative size from becoming a huge unsigned one. A size of 0 still counts as probed;
    // `decode_replacement_image` refuses it.
    width = static_cast<std::uint32_t>(std::max(w, 0));
    height = static_cast<std::uint32_t>(std::max(h, 0));
    return true;
}

bool decode_replacement_image(const ImageBytes& bytes, ImageBytes& pixels, std::uint32_t& width, std::uint32_t& height,
                              std::string& reason) {
    std::uint32_t w = 0, h = 0;
    if (!probe_replacement_image(bytes, w, h, reason)) return false;
    // Checked before either decoder allocates for the image, because the pixel memory grows with
    // width times height.
    if (w == 0 || h == 0 || w > replacement_side_limit || h > replacement_side_limit) {
        reason = "too large";
        return false;
    }
    if (is_ktx2(bytes)) {
        int iw = 0, ih = 0;
        if (!decode_ktx2(bytes, pixels, iw, ih, reason)) return false;
        width = static_cast<std::uint32_t>(iw);
        height = static_cast<std::uint32_t>(ih);
        return true;
    }
    int iw = 0, ih = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count
    // and is not used.
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &iw, &ih, &channels, 4);
    if (!decoded) {
        reason = stb_reason("damaged PNG file");
        return false;
    }
    // The header said the size already; a decoder that disagrees is not trusted.
    if (static_cast<std::uint32_t>(iw) != w || static_cast<std::uint32_t>(ih) != h) {
        // From here to the copy, each way out has to free stb_image's buffer.
        stbi_image_free(decoded);
        reason = "too large";
        return false;
    }
    pixels.assign(decoded, decoded + std::size_t{w} * h * 4);
    stbi_image_free(decoded);
    width = w;
    height = h;
    return true;
}

// Scales the image side by the share of the texture that the key covers. For a 512-row texture
// with 128 hashed rows, a 256-row image gets 512 * 256 / 128 = 1024 rows; a 4096-row one would get
// 16384 and is cut to 8192. With `hashed` 0, or not below `texture`, the image keeps its side. The
// product is 64-bit and is limited before it is narrowed.
std::uint32_t replacement_canvas_side(std::uint32_t image, std::uint32_t texture, std::uint32_t hashed) {
    std::uint32_t side = image;
    if (hashed != 0 && hashed < texture)
        side = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{texture} * image / hashed, replacement_side_limit));
    return std::min(side, replacement_side_limit);
}

}  // namespace zorvik::gpu
