#pragma once

// Helpers for the CPU context tests: random contexts rich in the values
// where float code goes wrong (NaN payloads of both signs, infinities, -0,
// subnormals, exact halves) and bit-level comparisons.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>

#include "runtime/cpu_context.h"

namespace kestle::test {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// A float bit pattern drawn mostly from interesting classes.
inline std::uint32_t random_float_bits(std::mt19937& rng) {
    static constexpr std::uint32_t specials[] = {
        0x00000000u, 0x80000000u,                            // +-0
        0x7F800000u, 0xFF800000u,                            // +-inf
        0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFA5A5A5u,  // NaNs, quiet and signalling
        0x3F800000u, 0xBF800000u, 0x3F000000u, 0xBF000000u,  // +-1, +-1/2
        0x40200000u, 0xC0200000u, 0x3FC00000u,               // +-2.5, 1.5
        0x00000001u, 0x807FFFFFu,                            // subnormals
        0x4F000000u, 0xCF000000u, 0x4EFFFFFFu,               // +-2^31, just below
        0x477FE000u, 0x477FF000u, 0x33000000u, 0x32800000u,  // half-precision edges
        0x7F7FFFFFu, 0x3F7FFFFFu, 0x3F800001u,
    };
    switch (rng() % 4) {
    case 0: return specials[rng() % (sizeof specials / sizeof specials[0])];
    case 1: {  // small integers and simple fractions
        const int v = static_cast<int>(rng() % 17) - 8;
        const float scale = (rng() & 1) ? 1.0f : 0.25f;
        return bits(static_cast<float>(v) * scale);
    }
    case 2: {  // moderate magnitudes of either sign
        std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
        return bits(dist(rng));
    }
    default: return static_cast<std::uint32_t>(rng());  // anything at all
    }
}

// A source prefix: often neutral, often a random prefix word.
inline std::uint32_t random_source_prefix(std::mt19937& rng) {
    switch (rng() % 4) {
    case 0: return 0xE4u;
    case 1: return 0u;
    default: return static_cast<std::uint32_t>(rng()) & 0xFFFFFu;
    }
}

inline std::uint32_t random_destination_prefix(std::mt19937& rng) {
    switch (rng() % 3) {
    case 0: return 0u;
    default: return static_cast<std::uint32_t>(rng()) & 0xFFFu;
    }
}

inline AllegrexContext random_context(std::mt19937& rng) {
    AllegrexContext c;
    for (auto& r : c.gpr) r = static_cast<std::uint32_t>(rng());
    c.gpr[0] = 0;
    c.hi = static_cast<std::uint32_t>(rng());
    c.lo = static_cast<std::uint32_t>(rng());
    c.pc = static_cast<std::uint32_t>(rng()) & ~3u;
    for (auto& r : c.fpr) r = random_float_bits(rng);
    c.fcr31 = static_cast<std::uint32_t>(rng()) & AllegrexContext::fcr31_write_mask;
    for (std::uint32_t i = 0; i < 128; ++i) c.set_vfpu_data_bits(i, random_float_bits(rng));
    for (auto& r : c.vfpu_ctrl) r = static_cast<std::uint32_t>(rng());
    c.vfpu_ctrl[0] = random_source_prefix(rng);
    c.vfpu_ctrl[1] = random_source_prefix(rng);
    c.vfpu_ctrl[2] = random_destination_prefix(rng);
    return c;
}

// A zeroed context with the neutral prefixes armed, as the kernel prepares
// one for guest execution.
inline AllegrexContext neutral_context() {
    AllegrexContext c;
    c.eat_vfpu_prefixes();
    return c;
}

inline void set_vector(AllegrexContext& c, std::uint32_t r, std::uint32_t n, std::initializer_list<float> values) {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t i = 0;
    for (float x : values) v[i++] = x;
    c.write_vfpu_vector(v, r, n);
}

inline void set_vector_bits(AllegrexContext& c, std::uint32_t r, std::uint32_t n,
                            std::initializer_list<std::uint32_t> values) {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t i = 0;
    for (std::uint32_t x : values) v[i++] = from_bits(x);
    c.write_vfpu_vector(v, r, n);
}

// The lanes of vector r of size n as bit patterns (unused lanes 0).
struct Lanes {
    std::uint32_t v[4] = {0, 0, 0, 0};
    bool operator==(const Lanes&) const = default;
};
inline Lanes vector_bits(const AllegrexContext& c, std::uint32_t r, std::uint32_t n) {
    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    c.read_vfpu_vector(f, r, n);
    Lanes out;
    for (std::uint32_t i = 0; i < n; ++i) out.v[i] = bits(f[i]);
    return out;
}
inline Lanes lanes_of(std::initializer_list<float> values) {
    Lanes out;
    std::uint32_t i = 0;
    for (float x : values) out.v[i++] = bits(x);
    return out;
}
inline Lanes lanes_of_bits(std::initializer_list<std::uint32_t> values) {
    Lanes out;
    std::uint32_t i = 0;
    for (std::uint32_t x : values) out.v[i++] = x;
    return out;
}
inline std::ostream& operator<<(std::ostream& os, const Lanes& l) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%08X %08X %08X %08X}", l.v[0], l.v[1], l.v[2], l.v[3]);
    return os << buf;
}

inline bool prefixes_reset(const AllegrexContext& c) {
    return c.vfpu_ctrl[0] == 0xE4u && c.vfpu_ctrl[1] == 0xE4u && c.vfpu_ctrl[2] == 0u;
}

inline bool same_bits(const AllegrexContext& a, const AllegrexContext& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Where two contexts differ, for failure messages.
inline std::string context_difference(const AllegrexContext& a, const AllegrexContext& b) {
    std::string out;
    auto word = [](const AllegrexContext& c, std::size_t i) {
        std::uint32_t w;
        std::memcpy(&w, reinterpret_cast<const unsigned char*>(&c) + i * 4, 4);
        return w;
    };
    char line[96];
    for (std::size_t i = 0; i < sizeof(AllegrexContext) / 4; ++i) {
        if (word(a, i) == word(b, i)) continue;
        std::snprintf(line, sizeof line, "word %zu: %08X vs %08X\n", i, word(a, i), word(b, i));
        out += line;
    }
    return out;
}

}  // namespace kestle::test
