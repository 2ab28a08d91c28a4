/*
 * Checks how guest vertices are laid out, scaled, coloured and skinned when they are turned into
 * Vertex records. Vertex types are composed from small bit-field helpers, and guest bytes are
 * built by a chained writer and copied into guest memory. The fixture then decodes them through
 * both decode_vertices and the general decoder and demands identical bits, so most expectations
 * cover both paths at once. A long sweep calls the fast decoders directly against the general one,
 * and the last test counts the comparisons made by the built-in check mode.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "profiles/zorvik/gpu/ge/vertex_decoder.h"
#include "runtime/error.h"

namespace zorvik::gpu {
namespace {

constexpr u32 absent = absent_offset;
constexpr u32 data = 0x08200000;
// With this bit set, integer positions and u16 texture coordinates keep their raw values and bones
// are ignored.
constexpr u32 through = 1u << 23;

// Vertex type fields.
constexpr u32 tc(u32 f) { return f; }
constexpr u32 colour(u32 f) { return f << 2; }
constexpr u32 normal(u32 f) { return f << 5; }
constexpr u32 position(u32 f) { return f << 7; }
// The count is stored minus one, so weights(3, 2) is 0x600 | 0x4000. A count of 0 would wrap
// around and set every bit from 14 up.
constexpr u32 weights(u32 f, u32 count) { return (f << 9) | ((count - 1) << 14); }
// Also stored minus one: morphs(2) is 0x40000 and morphs(1) is 0, a plain vertex.
constexpr u32 morphs(u32 count) { return (count - 1) << 18; }

// Little-endian bytes of one guest vertex, written field by field.
struct Bytes {
    std::vector<u8> b;
    // The values are int so that 0x80 or a negative number can stand in the braces without a
    // narrowing error; just the low 8 bits are kept. Returning the object lets fields be chained
    // in guest order, but alignment gaps must be written by the caller.
    Bytes& u8s(std::initializer_list<int> values) {
        for (int v : values) {
            b.push_back(static_cast<u8>(v));
        }
        return *this;
    }
    Bytes& u16s(std::initializer_list<int> values) {
        for (int v : values) {
            b.push_back(static_cast<u8>(v));
            b.push_back(static_cast<u8>(v >> 8));
        }
        return *this;
    }
    Bytes& u32s(std::initializer_list<u32> values) {
        for (u32 v : values) {
            for (int i = 0; i < 4; ++i) {
                b.push_back(static_cast<u8>(v >> (8 * i)));
            }
        }
        return *this;
    }
    Bytes& f32s(std::initializer_list<float> values) {
        for (float v : values) {
            // Going through the bit pattern keeps the sign of -0.0f, which the skinning test
            // depends on passing in.
            u32s({std::bit_cast<u32>(v)});
        }
        return *this;
    }
    Bytes& pad(std::size_t to) {
        // Fills with zeros up to the given total size; a longer buffer would be cut to it.
        b.resize(to, 0);
        return *this;
    }
};

struct FormatCase {
    u32 type;
    VertexFormat expected;
};

TEST(VertexFormatTest, OffsetsAndStrides) {
    // Expected values are the stride, then the offsets of weights, texture coordinates, colour,
    // normal and position. Each field is aligned to its own component size. In the third case
    // three u8 weights take 0 to 2, u8 coordinates 3 and 4, the 32-bit colour moves up to 8, the
    // s16 normal takes 12 to 17, and the f32 position starts at 20 and ends at 32.
    const FormatCase cases[] = {
        // u16 texture coordinates, RGB565, s16 position
        {0x112, {12, absent, 0, 4, absent, 6}},
        // two f32 weights, s8 position: 11 bytes rounded up to the 4-byte alignment
        {0x4680, {12, 0, absent, absent, absent, 8}},
        {weights(1, 3) | tc(1) | colour(7) | normal(2) | position(3), {32, 0, 3, 8, 12, 20}},
        {weights(2, 8) | position(1), {20, 0, absent, absent, absent, 16}},
        // colour formats 1-3 are absent and take no space
        {colour(2) | position(2), {6, absent, absent, absent, absent, 0}},
        {tc(3) | colour(5) | normal(1) | position(1), {16, absent, 0, 8, 10, 13}},
        {0, {0, absent, absent, absent, absent, absent}},
        // index format, morphing and through mode do not change the layout
        {0x112 | (3u << 11) | morphs(4) | through, {12, absent, 0, 4, absent, 6}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.type);
        const VertexFormat f = vertex_format(c.type);
        EXPECT_EQ(f.stride, c.expected.stride);
        EXPECT_EQ(f.weight_offset, c.expected.weight_offset);
        EXPECT_EQ(f.texcoord_offset, c.expected.texcoord_offset);
        EXPECT_EQ(f.color_offset, c.expected.color_offset);
        EXPECT_EQ(f.normal_offset, c.expected.normal_offset);
        EXPECT_EQ(f.position_offset, c.expected.position_offset);
    }
    // vertex_format gives the 12 bytes of one copy, while vertex_stride multiplies them by the
    // number of morph copies: 2 * 12 and 8 * 12.
    EXPECT_EQ(vertex_stride(0x112 | morphs(2)), 24u);
    EXPECT_EQ(vertex_stride(0x112 | morphs(8)), 96u);
}

class DecodeTest : public ::testing::Test {
protected:
    void put(u32 address, const Bytes& bytes) { memory.copy_in(address, bytes.b); }

    // Decodes through decode_vertices and the general decoder; both must agree.
    std::vector<Vertex> decode(u32 type, u32 count, const float* bones = nullptr,
                               u32 address = data) {
        std::vector<Vertex> out;
        std::vector<Vertex> general;
        // Uses EXPECT throughout, since the ASSERT macros return without a value and cannot stand
        // in a function that returns a vector.
        const u32 stride = decode_vertices(memory, address, type, count, out, bones);
        EXPECT_EQ(decode_vertices_general(memory, address, type, count, general, bones), stride);
        EXPECT_EQ(out.size(), count);
        EXPECT_EQ(general.size(), out.size());
        // Comparing bytes is stricter than comparing floats: it tells -0.0 from 0.0 and accepts
        // equal NaNs.
        EXPECT_EQ(std::memcmp(out.data(), general.data(), out.size() * sizeof(Vertex)), 0);
        return out;
    }

    kestle::GuestMemory memory{0x2000000};
};

struct ScaleCase {
    const char* name;
    u32 type;
    Bytes bytes;
    Vertex expected;
};

// The defaults are what a decoder must fill in for absent fields: zero normal and texture
// coordinates, and opaque white.
Vertex vertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 0, float u = 0,
              float v = 0, u32 color = 0xFFFFFFFF) {
    Vertex out;
    out.x = x;
    out.y = y;
    out.z = z;
    out.nx = nx;
    out.ny = ny;
    out.nz = nz;
    out.u = u;
    out.v = v;
    out.color = color;
    return out;
}

TEST_F(DecodeTest, ComponentScales) {
    const float p16 = 1.0f / 32768.0f;
    // Signed and unsigned 8-bit components are divided by 128 and 16-bit ones by 32768. Colours
    // put red in the low byte and widen each channel as value * 255 / max, rounded down: a 5-bit
    // 16 becomes 131 (0x83), where repeating the top bits would give 132. RGBA4444 simply doubles
    // each digit, so 0x1234 becomes 0x11223344.
    const ScaleCase cases[] = {
        {"u8 texture coordinates", tc(1) | position(1), Bytes().u8s({128, 64, 0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 1.0f, 0.5f)},
        {"u8 texture coordinates in through mode", tc(1) | position(1) | through,
         Bytes().u8s({128, 64, 0, 0, 0}), vertex(0, 0, 0, 0, 0, 0, 1.0f, 0.5f)},
        {"u16 texture coordinates", tc(2) | position(2), Bytes().u16s({128, 65535, 0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 1.0f / 256, 65535 * p16)},
        {"u16 texture coordinates in through mode", tc(2) | position(2) | through,
         Bytes().u16s({128, 65535, 0, 0, 0}), vertex(0, 0, 0, 0, 0, 0, 128.0f, 65535.0f)},
        {"f32 texture coordinates", tc(3) | position(3), Bytes().f32s({0.25f, -3.5f, 0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 0.25f, -3.5f)},
        {"s8 normal", normal(1) | position(1), Bytes().u8s({0x80, 64, 0xFF, 0, 0, 0}),
         vertex(0, 0, 0, -1.0f, 0.5f, -1.0f / 128)},
        {"s16 normal", normal(2) | position(2), Bytes().u16s({0x8000, 16384, 0xFFFF, 0, 0, 0}),
         vertex(0, 0, 0, -1.0f, 0.5f, -p16)},
        {"f32 normal", normal(3) | position(3), Bytes().f32s({0.1f, 0.2f, -0.3f, 0, 0, 0}),
         vertex(0, 0, 0, 0.1f, 0.2f, -0.3f)},
        {"s8 position", position(1), Bytes().u8s({64, 0x80, 0x7F}), vertex(0.5f, -1.0f, 127.0f / 128)},
        {"s8 position in through mode", position(1) | through, Bytes().u8s({64, 0x80, 0xFF}),
         vertex(64, -128, -1)},
        {"s16 position", position(2), Bytes().u16s({0xFFFF, 16384, 0x8000}),
         vertex(-p16, 0.5f, -1.0f)},
        {"s16 position in through mode reads z unsigned", position(2) | through,
         Bytes().u16s({0xFFFF, 300, 0xFFFF}), vertex(-1.0f, 300.0f, 65535.0f)},
        {"f32 position", position(3), Bytes().f32s({1.5f, -2.0f, 1e10f}), vertex(1.5f, -2.0f, 1e10f)},
        {"f32 position in through mode", position(3) | through, Bytes().f32s({1.5f, -2.0f, 3.0f}),
         vertex(1.5f, -2.0f, 3.0f)},
        {"RGB565", colour(4) | position(2), Bytes().u16s({1 | (1 << 5) | (31 << 11), 0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF0408)},
        {"RGBA5551 with alpha", colour(5) | position(2),
         Bytes().u16s({0x8000 | 16 | (31 << 5) | (2 << 10), 0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 0, 0, 0xFF10FF83)},
        {"RGBA5551 without alpha", colour(5) | position(2), Bytes().u16s({0x7FFF, 0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 0, 0, 0x00FFFFFF)},
        {"RGBA4444", colour(6) | position(2), Bytes().u16s({0x1234, 0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 0, 0, 0x11223344)},
        {"RGBA8888", colour(7) | position(1), Bytes().u32s({0x80402010}).u8s({0, 0, 0}),
         vertex(0, 0, 0, 0, 0, 0, 0, 0, 0x80402010)},
        {"colour format 3 takes no space", colour(3) | position(1), Bytes().u8s({64, 0, 0}),
         vertex(0.5f, 0, 0)},
        {"texture coordinates without a position", tc(1), Bytes().u8s({32, 16}),
         vertex(0, 0, 0, 0, 0, 0, 0.25f, 0.125f)},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is needed because pad changes its object and the case is const. Zeros up to 64
        // bytes also wipe what the previous case left behind.
        put(data, Bytes(c.bytes).pad(64));
        const std::vector<Vertex> out = decode(c.type, 1);
        ASSERT_EQ(out.size(), 1u);
        const Vertex& v = out[0];
        const Vertex& e = c.expected;
        // Exact comparison works because the scales are powers of two, so these products have no
        // rounding error.
        EXPECT_EQ(v.x, e.x);
        EXPECT_EQ(v.y, e.y);
        EXPECT_EQ(v.z, e.z);
        EXPECT_EQ(v.w, 1.0f);
        EXPECT_EQ(v.nx, e.nx);
        EXPECT_EQ(v.ny, e.ny);
        EXPECT_EQ(v.nz, e.nz);
        EXPECT_EQ(v.u, e.u);
        EXPECT_EQ(v.v, e.v);
        EXPECT_EQ(v.color, e.color) << std::hex << v.color;
    }
}

TEST_F(DecodeTest, MorphingDoublesTheStrideAndReadsTheFirstCopyOnly) {
    // Two vertices of 0x112 with two copies each; the second copies hold junk.
    Bytes b;
    for (int i = 0; i < 2; ++i) {
        // One copy is 4 bytes of texture coordinates, 2 of colour and 6 of position; the 12 junk
        // bytes make up the second copy.
        b.u16s({128 * (i + 1), 0}).u16s({0xF800}).u16s({100 * (i + 1), 0, 0});
        b.u8s({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    }
    put(data, b);
    std::vector<Vertex> out;
    EXPECT_EQ(decode_vertices(memory, data, 0x112 | morphs(2), 2, out, nullptr), 24u);
    ASSERT_EQ(out.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].u, (i + 1) / 256.0f);
        EXPECT_EQ(out[i].x, 100.0f * (i + 1) / 32768.0f);
        EXPECT_EQ(out[i].color, 0xFFFF0000u);
    }
    // The call above covers decode_vertices alone; this one also holds it against the general
    // decoder.
    decode(0x112 | morphs(2), 2);
}

// Bone j: rows of three values, the fourth row the translation.
void set_bone(std::vector<float>& bones, int j, float scale, float tx, float ty, float tz) {
    // A bone is 12 floats, so the vector must already hold 12 * (j + 1) of them; the 96 used below
    // make 8 bones. Elements 0, 4 and 8 are the diagonal of the 3 x 3 part.
    float* b = bones.data() + 12 * j;
    std::fill(b, b + 12, 0.0f);
    b[0] = b[4] = b[8] = scale;
    b[9] = tx;
    b[10] = ty;
    b[11] = tz;
}

TEST_F(DecodeTest, SkinningWithWeights) {
    std::vector<float> bones(96, 0.0f);
    set_bone(bones, 0, 1.0f, 10, 20, 30);
    set_bone(bones, 1, 2.0f, 0, 0, 0);
    const u32 type = weights(3, 2) | normal(3) | position(3);
    put(data, Bytes().f32s({0.5f, 0.5f, 0, 0, 1, 1, 2, 3}));
    Vertex v = decode(type, 1, bones.data())[0];
    // x is 0.5 * (1 + 10) + 0.5 * 2 = 6.5. The normal takes the same weighted sum without the
    // translation and is not normalised again: 0.5 * 1 + 0.5 * 2 = 1.5.
    EXPECT_EQ(v.x, 6.5f);
    EXPECT_EQ(v.y, 13.0f);
    EXPECT_EQ(v.z, 19.5f);
    EXPECT_EQ(v.nz, 1.5f);
    EXPECT_EQ(v.w, 1.0f);

    // A weight of exactly zero adds nothing, not even the NaN of its bone.
    bones[0] = std::nanf("");
    put(data, Bytes().f32s({0.0f, 1.0f, 0, 0, 1, 1, 2, 3}));
    v = decode(type, 1, bones.data())[0];
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.z, 6.0f);
    EXPECT_EQ(v.nz, 2.0f);

    // With no weight left, the vertex collapses to the origin instead of keeping its unskinned
    // position, and w stays 1.
    put(data, Bytes().f32s({0.0f, -0.0f, 0, 0, 1, 1, 2, 3}));
    v = decode(type, 1, bones.data())[0];
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.nz, 0.0f);
    EXPECT_EQ(v.w, 1.0f);

    // Integer weights: u8 128 and u16 32768 are 1.0.
    set_bone(bones, 0, 1.0f, 1, 1, 1);
    // The 0 after the weight is padding: the s16 position has to start at an even offset.
    put(data, Bytes().u8s({128, 0}).u16s({100, 200, 300}));
    v = decode(weights(1, 1) | position(2), 1, bones.data())[0];
    EXPECT_EQ(v.x, 1.0f + 100 / 32768.0f);
    put(data, Bytes().u16s({32768, 64, 0, 0}));
    v = decode(weights(2, 1) | position(1), 1, bones.data())[0];
    // The s8 position x of 64 is 0.5, and bone 0 adds its translation of 1.
    EXPECT_EQ(v.x, 1.5f);

    // No skinning without bones or in through mode.
    put(data, Bytes().f32s({0.5f, 0.5f, 0, 0, 1, 1, 2, 3}));
    EXPECT_EQ(decode(type, 1, nullptr)[0].x, 1.0f);
    EXPECT_EQ(decode(type | through, 1, bones.data())[0].x, 1.0f);
}

// Every aligned word that reads as NaN or infinity loses an exponent bit, so
// random data never depends on how NaN payloads propagate.
void make_finite(std::vector<u8>& bytes) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        u32 w;
        std::memcpy(&w, bytes.data() + i, 4);
        if ((w & 0x7F800000) == 0x7F800000) {
            // Clearing the top exponent bit turns an exponent of 255 into 127, so infinity becomes
            // 1.0. Only words at multiples of 4 are treated, so float fields must be read at such
            // offsets.
            w &= ~0x40000000u;
            std::memcpy(bytes.data() + i, &w, 4);
        }
    }
}

TEST_F(DecodeTest, FastDecodersAgreeWithTheGeneralDecoderBitForBit) {
    // A fixed seed gives the same bytes and bones on each run, so a mismatch can be reproduced.
    std::mt19937 random(12345);
    std::vector<u8> bytes(64 * 1024);
    for (u8& b : bytes) {
        b = static_cast<u8>(random());
    }
    make_finite(bytes);
    memory.copy_in(data, bytes);
    std::vector<float> bones(96);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    for (float& f : bones) {
        f = value(random);
    }

    // The largest vertex here has eight f32 weights and is 32 + 8 + 4 + 12 + 12 = 68 bytes, so 24
    // of them need 1632 bytes and fit the 4096 requested below.
    constexpr u32 count = 24;
    int members = 0;
    int compared = 0;
    std::vector<Vertex> fast(count);
    std::vector<Vertex> general;
    for (u32 w = 0; w < 4; ++w) {
        for (u32 n = 0; n < 4; ++n) {
            for (u32 p = 1; p < 4; ++p) {
                // A fast decoder is picked by the weight, normal and position formats alone.
                // Texture coordinates, colour, weight count and through mode reach it through
                // decode_layout, so one decoder must serve all the inner loops.
                const FastVertexDecoder decoder = fast_vertex_decoder(weights(w, 1) | normal(n) | position(p));
                ASSERT_NE(decoder, nullptr) << w << n << p;
                ++members;
                for (u32 t = 0; t < 4; ++t) {
                    for (u32 c = 0; c < 8; ++c) {
                        for (u32 k = 1; k <= (w != 0 ? 8u : 1u); ++k) {
                            for (u32 th = 0; th < 2; ++th) {
                                for (int with_bones = 0; with_bones < 2; ++with_bones) {
                                    const u32 type = (w != 0 ? weights(w, k) : 0) | tc(t) | colour(c) |
                                                     normal(n) | position(p) | (th != 0 ? through : 0);
                                    const float* b = with_bones != 0 ? bones.data() : nullptr;
                                    // The fast decoder is told whether to skin, while the general
                                    // one works it out from its arguments, so this condition has
                                    // to match its rule: weights present, bones given, no through
                                    // mode.
                                    const bool skinning = w != 0 && b != nullptr && th == 0;
                                    // Spreads the types over different data in steps of 4 bytes,
                                    // which keeps floats on the words that make_finite has
                                    // treated.
                                    const u32 address = data + 4 * ((type * 7) % 1024);
                                    const u8* host = memory.raw_pointer(address, 4096);
                                    // The fast decoder gets a plain pointer, so fast must already
                                    // have room for count vertices; the general decoder sizes its
                                    // own vector.
                                    decoder(host, count, decode_layout(type, skinning), fast.data(), b);
                                    decode_vertices_general(memory, address, type, count, general, b);
                                    ASSERT_EQ(general.size(), count);
                                    ASSERT_EQ(std::memcmp(fast.data(), general.data(),
                                                          count * sizeof(Vertex)),
                                              0)
                                        << "vertex type 0x" << std::hex << type;
                                    ++compared;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // 4 weight formats * 4 normal formats * 3 position formats.
    EXPECT_EQ(members, 48);
    // The loops make 1536 comparisons without weights and 36864 with them, 38400 in all; the lower
    // bound catches a loop that stops covering its range.
    EXPECT_GT(compared, 35000);
    for (u32 w = 0; w < 4; ++w) {
        for (u32 n = 0; n < 4; ++n) {
            // A type without a position has no fast decoder, which is why p starts at 1 above.
            EXPECT_EQ(fast_vertex_decoder(weights(w, 1) | normal(n)), nullptr);
        }
    }
}

TEST_F(DecodeTest, RangesWithoutAHostPointerUseGuestLoads) {
    // Three vertices across the 2 MiB mirror edge of the VRAM window.
    const u32 edge = 0x041FFFF0;
    const u32 type = tc(2) | colour(7) | normal(2) | position(3);  // stride 28
    Bytes b;
    for (int i = 0; i < 3; ++i) {
        b.u16s({i, 2 * i}).u32s({0x11223344u * (i + 1)}).u16s({i, 0, 0, 0}).f32s({1.0f * i, 2, 3});
    }
    memory.copy_in(edge, b.b);
    memory.copy_in(data, b.b);
    // Were a host pointer available, the decode below would not exercise the guest loads at all.
    ASSERT_EQ(memory.raw_pointer(edge, 84), nullptr);
    const std::vector<Vertex> wrapped = decode(type, 3, nullptr, edge);
    const std::vector<Vertex> plain = decode(type, 3, nullptr, data);
    EXPECT_EQ(std::memcmp(wrapped.data(), plain.data(), 3 * sizeof(Vertex)), 0);
    EXPECT_EQ(wrapped[2].x, 2.0f);

    std::vector<Vertex> out;
    // Two vertices need 56 bytes and 30 are left, so the second one runs past the end of RAM and
    // must throw.
    EXPECT_THROW(decode_vertices(memory, 0x08000000 + 0x2000000 - 30, type, 2, out, nullptr),
                 kestle::Error);
}

TEST_F(DecodeTest, CountZeroAndEmptyTypes) {
    // Starting with five elements shows that a decode of nothing still clears the list and returns
    // the stride.
    std::vector<Vertex> out(5);
    EXPECT_EQ(decode_vertices(memory, data, 0x112, 0, out, nullptr), 12u);
    EXPECT_TRUE(out.empty());
    out.resize(5);
    // Colour format 3 takes no space, so the stride is 0 even times four copies, and a count of 10
    // yields no vertices.
    EXPECT_EQ(decode_vertices(memory, data, tc(0) | colour(3) | morphs(4), 10, out, nullptr), 0u);
    EXPECT_TRUE(out.empty());
    // Defaults for a type with only a position.
    put(data, Bytes().u8s({0, 0, 0}));
    const Vertex v = decode(position(1), 1)[0];
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.nx, 0.0f);
}

// Switches are read once per process; every test case runs in its own.
TEST_F(DecodeTest, CheckModeComparesEveryFastDecodeWithTheGeneralOne) {
    // Has to come before the first decode_vertices call of the process, or check mode would
    // already be settled as off.
    setenv("ZORVIK_CHECK_DECODE", "", 1);
    put(data, Bytes().u16s({1, 2}).u16s({0x1234}).u16s({3, 4, 5}));
    ::testing::internal::CaptureStdout();
    std::vector<Vertex> out;
    // The summary line appears at the 100000th comparison, so this count must match the number in
    // the expected text; with fewer runs nothing would be captured.
    for (int i = 0; i < 100000; ++i) {
        decode_vertices(memory, data, 0x112, 1, out, nullptr);
    }
    decode_vertices(memory, data, 0x112 | morphs(2), 1, out, nullptr);  // no fast decoder: not counted
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[decode-check] 100000 runs compared, 0 differed\n");
    ASSERT_EQ(out.size(), 1u);
    // The morphed call came last, but its first copy is the same 12 bytes, so x is still 3 /
    // 32768.
    EXPECT_EQ(out[0].x, 3.0f / 32768.0f);
}

}  // namespace
}  // namespace zorvik::gpu
