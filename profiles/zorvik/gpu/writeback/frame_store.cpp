/*
 * Packs 480 x 272 RGBA8 pictures into guest frame buffers and works out where a processor-drawn
 * frame lands in a render target. store_frame_pixels picks between a byte-wise path that works on
 * any host and a row-wise path for little-endian hosts, and both must give identical bytes. The
 * row-wise path converts eight pixels at a time where SSE2 exists and falls back to the scalar
 * converters elsewhere. A change to a channel mask or shift therefore has to be made in the scalar
 * and the vector converter alike.
 */
#include "profiles/zorvik/gpu/writeback/frame_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "profiles/zorvik/game/perf/perf_counters.h"

namespace zorvik::gpu {
namespace {

constexpr u32 row_pixels = 480;
constexpr u32 rows = 272;

// Red stays in the low bits. For p = 0xFF4080FF red gives 0x001F, green 0x0400 and blue 0x4000, so
// the result is 0x441F; alpha is dropped.
inline u16 to_565(u32 p) { return u16(((p >> 3) & 0x001F) | ((p >> 5) & 0x07E0) | ((p >> 8) & 0xF800)); }
// Alpha keeps only its top bit: 0x80 and above become 1, 0x7F and below become 0.
inline u16 to_5551(u32 p) {
    return u16(((p >> 3) & 0x001F) | ((p >> 6) & 0x03E0) | ((p >> 9) & 0x7C00) | ((p >> 16) & 0x8000));
}
inline u16 to_4444(u32 p) {
    return u16(((p >> 4) & 0x000F) | ((p >> 8) & 0x00F0) | ((p >> 12) & 0x0F00) | ((p >> 16) & 0xF000));
}

inline u16 convert(u32 format, u32 p) {
    switch (format) {
    case 0: return to_565(p);
    case 1: return to_5551(p);
    default: return to_4444(p);
    }
}

void store_plain(u8* frame, u32 stride, u32 format, const u32* pixels) {
    const u32 bpp = format == 3 ? 4 : 2;
    for (u32 y = 0; y < rows; ++y) {
        u8* row = frame + std::size_t{y} * stride * bpp;
        const u32* src = pixels + std::size_t{y} * row_pixels;
        for (u32 x = 0; x < row_pixels; ++x) {
            const u32 p = src[x];
            if (format == 3) {
                // Storing byte by byte fixes the order as little-endian whatever the host's own
                // order is.
                row[x * 4 + 0] = u8(p);
                row[x * 4 + 1] = u8(p >> 8);
                row[x * 4 + 2] = u8(p >> 16);
                row[x * 4 + 3] = u8(p >> 24);
            } else {
                const u16 v = convert(format, p);
                row[x * 2 + 0] = u8(v);
                row[x * 2 + 1] = u8(v >> 8);
            }
        }
    }
}

#if defined(__SSE2__)
// Four pixels to four 16-bit values in the low halves of 32-bit lanes.
inline __m128i convert4(u32 format, __m128i p) {
    // Shifts the four pixels right and keeps one channel's bits, as the scalar converters do for
    // one pixel.
    const auto field = [&](int shift, u32 mask) {
        return _mm_and_si128(_mm_srli_epi32(p, shift), _mm_set1_epi32(int(mask)));
    };
    switch (format) {
    case 0: return _mm_or_si128(_mm_or_si128(field(3, 0x001F), field(5, 0x07E0)), field(8, 0xF800));
    case 1:
        return _mm_or_si128(_mm_or_si128(field(3, 0x001F), field(6, 0x03E0)),
                            _mm_or_si128(field(9, 0x7C00), field(16, 0x8000)));
    default:
        return _mm_or_si128(_mm_or_si128(field(4, 0x000F), field(8, 0x00F0)),
                            _mm_or_si128(field(12, 0x0F00), field(16, 0xF000)));
    }
}

// Sign-extends the low halves so that the saturating pack keeps them exactly.
inline __m128i low_halves(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// Takes eight pixels a step with no tail loop, which works because 480 is a multiple of 8. Loads
// and stores are the unaligned kind, so neither pointer needs 16-byte alignment.
void convert_row(u32 format, const u32* src, u16* out) {
    for (u32 x = 0; x < row_pixels; x += 8) {
        const __m128i a = convert4(format, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
        const __m128i b = convert4(format, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4)));
        // The pack clamps signed values: 0xF800 taken as 63488 would become 0x7FFF, while
        // sign-extended to -2048 it packs back to 0xF800. `a` goes in the low half, which keeps
        // the pixels in order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(low_halves(a), low_halves(b)));
    }
}
#else
void convert_row(u32 format, const u32* src, u16* out) {
    for (u32 x = 0; x < row_pixels; ++x) out[x] = convert(format, src[x]);
}
#endif

void store_fast(u8* frame, u32 stride, u32 format, const u32* pixels) {
    if (format == 3) {
        for (u32 y = 0; y < rows; ++y) {
            // Copies 1920 bytes a row, not the whole stride, so guest data beyond the 480th pixel
            // survives.
            std::memcpy(frame + std::size_t{y} * stride * 4, pixels + std::size_t{y} * row_pixels, row_pixels * 4);
        }
        return;
    }
    // Converted rows pass through this array and are then copied as bytes, so `frame` needs no
    // 16-bit alignment.
    std::array<u16, row_pixels> row{};
    for (u32 y = 0; y < rows; ++y) {
        convert_row(format, pixels + std::size_t{y} * row_pixels, row.data());
        std::memcpy(frame + std::size_t{y} * stride * 2, row.data(), row_pixels * 2);
    }
}

}  // namespace

// The product is 64-bit, so a large stride cannot wrap. A stride of 512 gives 557056 bytes in
// format 3 and 278528 in the others.
u64 frame_bytes(u32 stride, u32 format) { return u64{stride} * (format == 3 ? 1088 : 544); }

void store_frame_pixels(u8* frame, u32 stride, u32 format, const u32* pixels, bool fast) {
    // The row copies write host-order words and halves: guest memory is little-endian.
    if (fast && std::endian::native == std::endian::little) {
        store_fast(frame, stride, format, pixels);
    } else {
        store_plain(frame, stride, format, pixels);
    }
}

bool fast_frame_store() {
    static const bool allowed = std::getenv("ZORVIK_NO_FAST_STORE") == nullptr;
    return allowed && !perf::alternate_off(perf::NewPath::store);
}

UploadRect upload_rect(u32 width, u32 height, u32 aspect) {
    UploadRect rect{0, 0, std::int32_t(width), std::int32_t(height), false};
    if (aspect != 2 || width == 0 || height == 0) return rect;
    const float sy = float(height) / 272.0f;
    const float sx = float(width) / 480.0f;
    // The smaller scale fits the picture inside the target. For 1920 x 1080, sx = 4 and sy =
    // 3.9706, so ex = 0.9926 and ey = 1; mx rounds 7.06 to 7 and the rectangle is (7, 0) to (1913,
    // 1080).
    const float s = std::min(sx, sy);
    const float ex = s / sx;
    const float ey = s / sy;
    if (ex >= 0.999f && ey >= 0.999f) return rect;
    // std::lround rounds halves away from zero.
    const auto mx = std::int32_t(std::lround((1.0f - ex) * 0.5f * float(width)));
    const auto my = std::int32_t(std::lround((1.0f - ey) * 0.5f * float(height)));
    return UploadRect{mx, my, std::int32_t(width) - mx, std::int32_t(height) - my, true};
}

}  // namespace zorvik::gpu
