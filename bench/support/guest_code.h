#pragma once

// Guest instructions for the benchmarks' generated programs: the encodings
// and the few idioms of compiled code they are made of, with varying
// registers and offsets, so the host's predictors see code as regular as a
// game's while the footprint stays that of the whole program.
// Conventions: t0-s7 hold data, gp the scratch memory base, sp a stack in it.

#include <cstdint>
#include <random>
#include <vector>

namespace vosk::bench {

using u32 = std::uint32_t;

inline constexpr u32 kScratch = 0x09000000;
inline constexpr u32 kGp = 28;
inline constexpr u32 kSp = 29;

inline u32 r_type(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
inline u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
inline u32 j_type(u32 op, u32 target) { return (op << 26) | ((target >> 2) & 0x03FFFFFFu); }

inline u32 data_register(std::mt19937& random) { return 8 + random() % 16; }  // t0-s7

// One idiom of compiled code.
inline void append_idiom(std::vector<u32>& out, std::mt19937& random) {
    const u32 a = data_register(random);
    const u32 b = data_register(random);
    const u32 c = data_register(random);
    const u32 d = data_register(random);
    const u32 off = 4 * (random() % 256);
    switch (random() % 6) {
    case 0:  // a global through its address
        out.push_back(i_type(0x0F, 0, a, kScratch >> 16));  // lui
        out.push_back(i_type(0x09, a, a, off));             // addiu
        out.push_back(i_type(0x23, a, b, 0));               // lw
        out.push_back(r_type(b, d, c, 0, 0x21));            // addu
        break;
    case 1:  // stack slots
        out.push_back(i_type(0x23, kSp, a, off));      // lw
        out.push_back(i_type(0x23, kSp, b, off + 4));  // lw
        out.push_back(r_type(a, b, c, 0, 0x21));       // addu
        out.push_back(i_type(0x2B, kSp, c, off + 8));  // sw
        break;
    case 2:  // an array element
        out.push_back(i_type(0x0C, b, a, 0x3FC));   // andi
        out.push_back(r_type(a, kGp, a, 0, 0x21));  // addu
        out.push_back(i_type(0x23, a, d, 0));       // lw
        break;
    case 3:  // compares and flags
        out.push_back(r_type(b, c, a, 0, 0x2B));      // sltu
        out.push_back(r_type(d, a, d, 0, 0x26));      // xor
        out.push_back(i_type(0x0D, b, b, random()));  // ori
        break;
    case 4:  // a byte field
        out.push_back(r_type(0, b, a, 8, 0x02));  // srl
        out.push_back(i_type(0x0C, a, a, 0xFF));  // andi
        out.push_back(r_type(0, a, c, 2, 0x00));  // sll
        out.push_back(r_type(d, c, d, 0, 0x21));  // addu
        break;
    default:  // a move and a counter
        out.push_back(r_type(b, 0, a, 0, 0x21));    // addu (move)
        out.push_back(i_type(0x09, c, c, 1));       // addiu
        out.push_back(i_type(0x2B, kGp, a, off));   // sw
        break;
    }
}

}  // namespace vosk::bench
