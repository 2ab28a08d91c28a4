// MMPX's properties: a flat area stays flat, every output corner takes a
// colour of the pixel or one of its four direct neighbours, the result does
// not depend on the picture's orientation, and a staircase corner is cut by
// the brighter side only, transparency counting as bright.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/ui_upscale/mmpx.h"

namespace zorvik::gpu::ui {
namespace {

using u32 = std::uint32_t;

struct Image {
    unsigned width = 0, height = 0;
    std::vector<u32> pixels;
    u32 at(unsigned x, unsigned y) const { return pixels[std::size_t{y} * width + x]; }
};

Image doubled(const Image& in) {
    Image out{in.width * 2, in.height * 2, {}};
    mmpx_2x(in.pixels.data(), in.width, in.height, out.pixels);
    return out;
}

Image transposed(const Image& in) {
    Image out{in.height, in.width, std::vector<u32>(in.pixels.size())};
    for (unsigned y = 0; y < in.height; ++y)
        for (unsigned x = 0; x < in.width; ++x) out.pixels[std::size_t{x} * out.width + y] = in.at(x, y);
    return out;
}

Image mirrored(const Image& in) {
    Image out = in;
    for (unsigned y = 0; y < in.height; ++y)
        for (unsigned x = 0; x < in.width; ++x) out.pixels[std::size_t{y} * in.width + x] = in.at(in.width - 1 - x, y);
    return out;
}

Image flipped(const Image& in) {
    Image out = in;
    for (unsigned y = 0; y < in.height; ++y)
        for (unsigned x = 0; x < in.width; ++x) out.pixels[std::size_t{y} * in.width + x] = in.at(x, in.height - 1 - y);
    return out;
}

// Few colours, so that the equalities the rules look for happen often.
Image random_image(std::mt19937& random, unsigned width, unsigned height) {
    static const u32 palette[] = {0xFF000000, 0xFFFFFFFF, 0xFF2080E0, 0x00000000, 0x80FFFFFF};
    const unsigned colours = 2 + random() % 4;
    Image image{width, height, std::vector<u32>(std::size_t{width} * height)};
    for (u32& p : image.pixels) p = palette[random() % colours];
    return image;
}

TEST(Mmpx, OnePixelBecomesFourCopies) {
    for (const u32 colour : {0xFF0000FFu, 0x00000000u, 0x7F123456u}) {
        std::vector<u32> out{1, 2, 3};
        mmpx_2x(&colour, 1, 1, out);
        EXPECT_EQ(out, std::vector<u32>(4, colour)) << std::hex << colour;
    }
}

TEST(Mmpx, OneColourStaysOneColourAtEverySize) {
    const struct {
        unsigned width, height;
    } sizes[] = {{1, 1}, {2, 1}, {1, 5}, {3, 2}, {17, 5}, {64, 64}};
    for (const auto& s : sizes) {
        const Image flat{s.width, s.height, std::vector<u32>(std::size_t{s.width} * s.height, 0xFF336699)};
        const Image out = doubled(flat);
        EXPECT_EQ(out.pixels, std::vector<u32>(std::size_t{s.width} * s.height * 4, 0xFF336699))
            << s.width << "x" << s.height;
    }
    std::vector<u32> out{7};
    mmpx_2x(nullptr, 0, 0, out);
    EXPECT_TRUE(out.empty());
}

TEST(Mmpx, EveryCornerTakesThePixelOrADirectNeighbour) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const Image in = random_image(random, 1 + random() % 12, 1 + random() % 12);
        const Image out = doubled(in);
        ASSERT_EQ(out.pixels.size(), in.pixels.size() * 4);
        const auto clamped = [&](int x, int y) {
            x = std::clamp(x, 0, static_cast<int>(in.width) - 1);
            y = std::clamp(y, 0, static_cast<int>(in.height) - 1);
            return in.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
        };
        for (unsigned y = 0; y < out.height; ++y) {
            for (unsigned x = 0; x < out.width; ++x) {
                const int sx = static_cast<int>(x / 2), sy = static_cast<int>(y / 2);
                const u32 c = out.at(x, y);
                const bool allowed = c == clamped(sx, sy) || c == clamped(sx - 1, sy) || c == clamped(sx + 1, sy) ||
                                     c == clamped(sx, sy - 1) || c == clamped(sx, sy + 1);
                ASSERT_TRUE(allowed) << "round " << round << " at " << x << "," << y;
            }
        }
    }
}

// The rules come in mirrored and transposed sets; a slip in one of them
// breaks the symmetry of the whole.
TEST(Mmpx, TheResultFollowsMirroringAndTransposition) {
    std::mt19937 random(2021);
    const struct {
        const char* name;
        Image (*turn)(const Image&);
    } turns[] = {{"transposed", transposed}, {"mirrored", mirrored}, {"flipped", flipped}};
    for (int round = 0; round < 300; ++round) {
        const Image in = random_image(random, 1 + random() % 11, 1 + random() % 11);
        const Image out = doubled(in);
        for (const auto& t : turns) {
            ASSERT_EQ(doubled(t.turn(in)).pixels, t.turn(out).pixels) << t.name << ", round " << round;
        }
    }
}

TEST(Mmpx, AStaircaseCornerIsCutByTheBrighterSideOnly) {
    // d d e
    // d e e     the centre's top left corner takes d when d is not brighter
    // e e e     than e, or when it is more transparent.
    const struct {
        const char* name;
        u32 d, e;
        u32 top_left;
    } cases[] = {
        {"black step on white", 0xFF000000, 0xFFFFFFFF, 0xFF000000},
        {"white step on black", 0xFFFFFFFF, 0xFF000000, 0xFF000000},
        {"clear step on black", 0x00000000, 0xFF000000, 0xFF000000},
        {"black step on clear", 0xFF000000, 0x00000000, 0xFF000000},
        {"red step on green, as bright", 0xFF0000FF, 0xFF00FF00, 0xFF0000FF},
    };
    for (const auto& c : cases) {
        const Image in{3, 3, {c.d, c.d, c.e, c.d, c.e, c.e, c.e, c.e, c.e}};
        const Image out = doubled(in);
        EXPECT_EQ(out.at(2, 2), c.top_left) << c.name;
        EXPECT_EQ(out.at(3, 2), c.e) << c.name;
        EXPECT_EQ(out.at(2, 3), c.e) << c.name;
        EXPECT_EQ(out.at(3, 3), c.e) << c.name;
    }
}

}  // namespace
}  // namespace zorvik::gpu::ui
