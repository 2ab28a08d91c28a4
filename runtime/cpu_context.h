#pragma once

// Architectural state of one guest Allegrex CPU: integer core, FPU (COP1)
// and VFPU. A plain record that translated code, the interpreter, HLE
// handlers and the kernel share; the kernel switches guest threads by copying
// whole contexts.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kestle {

struct AllegrexContext {
    // Field order and widths are an ABI: translated code, including overlay
    // libraries built separately, addresses these fields directly.
    std::uint32_t gpr[32];
    std::uint32_t hi;
    std::uint32_t lo;
    std::uint32_t pc;
    std::uint32_t fpr[32];
    std::uint32_t fcr31;
    float vfpu[128];
    std::uint32_t vfpu_ctrl[16];

    // Bits of fcr31 that a guest ctc1 to register 31 may change.
    static constexpr std::uint32_t fcr31_write_mask = 0x0181FFFFu;
    static constexpr std::uint32_t fpu_condition_bit = 1u << 23;

    // vfpu_ctrl entries with a fixed meaning.
    static constexpr std::uint32_t vfpu_ctrl_sprefix = 0;
    static constexpr std::uint32_t vfpu_ctrl_tprefix = 1;
    static constexpr std::uint32_t vfpu_ctrl_dprefix = 2;
    static constexpr std::uint32_t vfpu_ctrl_cc = 3;

    // Prefix values that leave operands and results untouched. Zero is not
    // neutral for S and T (it broadcasts lane 0).
    static constexpr std::uint32_t vfpu_neutral_source_prefix = 0xE4u;
    static constexpr std::uint32_t vfpu_neutral_destination_prefix = 0u;

    // Everything zero, prefixes included: whoever prepares a context for
    // guest execution arms the neutral prefixes itself.
    AllegrexContext() noexcept : gpr{}, hi(0), lo(0), pc(0), fpr{}, fcr31(0), vfpu{}, vfpu_ctrl{} {}

    // ---- General and FPU registers -------------------------------------

    // r0 is hard-wired to zero, so writes to it (and to nonexistent
    // registers) vanish.
    void set_gpr(std::uint32_t index, std::uint32_t value) noexcept {
        if (index >= 1 && index <= 31) gpr[index] = value;
    }
    std::uint32_t fpr_bits(std::uint32_t index) const noexcept { return index < 32 ? fpr[index] : 0u; }
    void set_fpr_bits(std::uint32_t index, std::uint32_t value) noexcept {
        if (index < 32) fpr[index] = value;
    }

    // ---- VFPU register numbering ---------------------------------------

    // A 7-bit register number holds matrix (bits 2-4), column (bits 0-1)
    // and row (bits 5-6); storage keeps each matrix column-major.
    static constexpr std::uint32_t vfpu_scalar_index(std::uint32_t r) noexcept {
        return ((r >> 2) & 7u) * 16u + (r & 3u) * 4u + ((r >> 5) & 3u);
    }

    // Bit 5 selects the row (transposed) form; the start offset comes from
    // bit 6 for triples and bits 5-6 (bit 6 times 2) for pairs and quads,
    // and lanes wrap within the column or row.
    static constexpr std::uint32_t vfpu_vector_lane_index(std::uint32_t r, std::uint32_t n,
                                                          std::uint32_t lane) noexcept {
        if (n == 1) return vfpu_scalar_index(r & 0x7Fu);
        const std::uint32_t m = (r >> 2) & 7u;
        const std::uint32_t c = r & 3u;
        const std::uint32_t o = n == 3 ? ((r >> 6) & 1u) : ((r >> 5) & 2u);
        const std::uint32_t k = (o + lane) & 3u;
        return (r & 0x20u) ? m * 16u + k * 4u + c : m * 16u + c * 4u + k;
    }

    // Storage index of element i*4 + j of matrix r of size n.
    static constexpr std::uint32_t vfpu_matrix_element_index(std::uint32_t r, std::uint32_t n,
                                                             std::uint32_t i, std::uint32_t j) noexcept {
        const std::uint32_t m = (r >> 2) & 7u;
        const std::uint32_t c = r & 3u;
        if (n == 1) return m * 16u + ((c + i) & 3u) * 4u + ((((r >> 5) & 3u) + j) & 3u);
        const std::uint32_t o = n == 3 ? ((r >> 6) & 1u) : ((r >> 5) & 2u);
        return (r & 0x20u) ? m * 16u + ((o + j) & 3u) * 4u + ((c + i) & 3u)
                           : m * 16u + ((c + i) & 3u) * 4u + ((o + j) & 3u);
    }

    // ---- VFPU accessors (bit-exact copies, no float conversion) --------

    std::uint32_t vfpu_data_bits(std::uint32_t storage_index) const noexcept {
        std::uint32_t bits;
        std::memcpy(&bits, &vfpu[storage_index], sizeof bits);
        return bits;
    }
    void set_vfpu_data_bits(std::uint32_t storage_index, std::uint32_t bits) noexcept {
        std::memcpy(&vfpu[storage_index], &bits, sizeof bits);
    }

    // Numbers 128-143 reach the control registers, as mfv/mtv do.
    std::uint32_t vfpu_scalar_bits(std::uint32_t r) const noexcept {
        if (r < 128) return vfpu_data_bits(vfpu_scalar_index(r));
        if (r <= 143) return vfpu_ctrl[r - 128];
        return 0;
    }
    void set_vfpu_scalar_bits(std::uint32_t r, std::uint32_t bits) noexcept {
        if (r < 128)
            set_vfpu_data_bits(vfpu_scalar_index(r), bits);
        else if (r <= 143)
            vfpu_ctrl[r - 128] = bits;
    }

    void read_vfpu_vector(float* out, std::uint32_t r, std::uint32_t n) const noexcept {
        for (std::uint32_t i = 0; i < n && i < 4; ++i)
            std::memcpy(&out[i], &vfpu[vfpu_vector_lane_index(r, n, i)], sizeof(float));
    }
    void write_vfpu_vector(const float* in, std::uint32_t r, std::uint32_t n) noexcept {
        for (std::uint32_t i = 0; i < n && i < 4; ++i)
            std::memcpy(&vfpu[vfpu_vector_lane_index(r, n, i)], &in[i], sizeof(float));
    }
    // Buffers hold 16 floats with stride 4; only elements i, j < n are used.
    void read_vfpu_matrix(float* out, std::uint32_t r, std::uint32_t n) const noexcept {
        for (std::uint32_t i = 0; i < n && i < 4; ++i)
            for (std::uint32_t j = 0; j < n && j < 4; ++j)
                std::memcpy(&out[i * 4 + j], &vfpu[vfpu_matrix_element_index(r, n, i, j)], sizeof(float));
    }
    void write_vfpu_matrix(const float* in, std::uint32_t r, std::uint32_t n) noexcept {
        for (std::uint32_t i = 0; i < n && i < 4; ++i)
            for (std::uint32_t j = 0; j < n && j < 4; ++j)
                std::memcpy(&vfpu[vfpu_matrix_element_index(r, n, i, j)], &in[i * 4 + j], sizeof(float));
    }

    // Compile-time forms for translated code (cpu_context_ct.h): every
    // storage index is a constant, so an instance is straight loads/stores.
    template <std::uint32_t R, std::uint32_t N>
    void read_vfpu_vector_ct(float* out) const noexcept;
    template <std::uint32_t R, std::uint32_t N>
    void write_vfpu_vector_ct(const float* in) noexcept;
    template <std::uint32_t R>
    std::uint32_t vfpu_scalar_bits_ct() const noexcept;
    template <std::uint32_t R>
    void set_vfpu_scalar_bits_ct(std::uint32_t bits) noexcept;

    // ---- Trapping integer arithmetic (add, sub) ------------------------

    // False on signed overflow, with nothing written; the caller reports it.
    bool execute_signed_add(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) noexcept {
        const std::int64_t sum = static_cast<std::int64_t>(static_cast<std::int32_t>(gpr[rs & 31u])) +
                                 static_cast<std::int64_t>(static_cast<std::int32_t>(gpr[rt & 31u]));
        if (sum < INT32_MIN || sum > INT32_MAX) return false;
        set_gpr(rd, static_cast<std::uint32_t>(sum));
        return true;
    }
    bool execute_signed_sub(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) noexcept {
        const std::int64_t diff = static_cast<std::int64_t>(static_cast<std::int32_t>(gpr[rs & 31u])) -
                                  static_cast<std::int64_t>(static_cast<std::int32_t>(gpr[rt & 31u]));
        if (diff < INT32_MIN || diff > INT32_MAX) return false;
        set_gpr(rd, static_cast<std::uint32_t>(diff));
        return true;
    }

    // ---- FPU operations (fpu_ops.cpp, fpu_ops_ct.h) --------------------

    bool fpu_condition() const noexcept { return (fcr31 & fpu_condition_bit) != 0; }
    void set_fpu_condition(bool value) noexcept {
        fcr31 = value ? (fcr31 | fpu_condition_bit) : (fcr31 & ~fpu_condition_bit);
    }
    // mode 0 round.w.s, 1 trunc.w.s, 2 ceil.w.s, 3 floor.w.s; any other
    // mode converts as cvt.w.s with the rounding mode held in fcr31.
    std::uint32_t fpu_float_to_word(float x, std::uint32_t mode) const noexcept;
    template <std::uint32_t Mode>
    static std::uint32_t fpu_float_to_word_ct(float x) noexcept;
    static std::int32_t clamp_fpu_word(double v) noexcept;
    static double round_ties_to_even(double v) noexcept;

    // ---- VFPU prefixes (vfpu_prefixes.cpp, vfpu_prefixes_ct.h) ---------

    // which 0 applies S, 1 applies T.
    void apply_vfpu_source_prefix(float* v, std::uint32_t n, std::uint32_t which) const noexcept;
    template <std::uint32_t N, std::uint32_t Which>
    void apply_vfpu_source_prefix_ct(float* v) const noexcept;
    void read_vfpu_vector_with_source_prefix(float* out, std::uint32_t r, std::uint32_t n,
                                             std::uint32_t which) const noexcept;
    template <std::uint32_t R, std::uint32_t N, std::uint32_t Which>
    void read_vfpu_vector_with_source_prefix_ct(float* out) const noexcept;
    // Saturates and masks by D, stores, then resets all three prefixes.
    void write_vfpu_vector_with_destination_prefix(const float* in, std::uint32_t r, std::uint32_t n) noexcept;
    template <std::uint32_t R, std::uint32_t N>
    void write_vfpu_vector_with_destination_prefix_ct(const float* in) noexcept;
    void eat_vfpu_prefixes() noexcept {
        vfpu_ctrl[vfpu_ctrl_sprefix] = vfpu_neutral_source_prefix;
        vfpu_ctrl[vfpu_ctrl_tprefix] = vfpu_neutral_source_prefix;
        vfpu_ctrl[vfpu_ctrl_dprefix] = vfpu_neutral_destination_prefix;
    }

    // ---- VFPU vector operations (vfpu_vector_ops.cpp, vfpu_vector_ops_ct.h)

    void execute_vfpu_vdot(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept;
    template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
    void execute_vfpu_vdot_ct() noexcept;
    void execute_vfpu_vscl(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept;
    template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
    void execute_vfpu_vscl_ct() noexcept;
    void execute_vfpu_vhdp(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept;
    void execute_vfpu_horizontal(std::uint32_t d, std::uint32_t s, std::uint32_t n, bool average) noexcept;
    void execute_vfpu_cross_quat(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept;
    void execute_vfpu_vocp(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept;
    void execute_vfpu_vrot(std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t imm) noexcept;
    void execute_vfpu_vminmax(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                              bool is_max) noexcept;
    static std::uint32_t vfpu_minmax_bits(std::uint32_t a, std::uint32_t b, bool is_max) noexcept;
    static bool vfpu_is_nan_or_inf_bits(std::uint32_t bits) noexcept { return ((bits >> 23) & 0xFFu) == 0xFFu; }

    // ---- VFPU matrix operations (vfpu_matrix_ops.cpp) ------------------

    void execute_vfpu_vmmov(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept;
    // kind 3 vmidt, 6 vmzero, 7 vmone.
    void execute_vfpu_matrix_init(std::uint32_t d, std::uint32_t n, std::uint32_t kind) noexcept;
    void execute_vfpu_vmscl(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept;

    // ---- VFPU compares, moves, conversions (vfpu_compare_convert.cpp,
    //      vfpu_compare_convert_ct.h) -----------------------------------

    void execute_vfpu_vcmp(std::uint32_t s, std::uint32_t t, std::uint32_t n, std::uint32_t cond) noexcept;
    template <std::uint32_t S, std::uint32_t T, std::uint32_t N, std::uint32_t Cond>
    void execute_vfpu_vcmp_ct() noexcept;
    // kind 5 vscmp, 6 vsge, 7 vslt.
    void execute_vfpu_compare3(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                               std::uint32_t kind) noexcept;
    // tf false: vcmovt, true: vcmovf.
    void execute_vfpu_vcmov(std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t imm, bool tf) noexcept;
    template <std::uint32_t D, std::uint32_t S, std::uint32_t N, std::uint32_t Imm, std::uint32_t Tf>
    void execute_vfpu_vcmov_ct() noexcept;
    void execute_vfpu_vf2h(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept;
    void execute_vfpu_vh2f(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept;
    static std::uint16_t vfpu_shrink_to_half_bits(float x) noexcept;
    static std::uint32_t vfpu_expand_half_bits(std::uint16_t h) noexcept;
    // kind 0 vuc2i, 1 vc2i, 2 vus2i, 3 vs2i.
    void execute_vfpu_vx2i(std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t kind) noexcept;
};

// The layout is shared with separately built overlay libraries.
static_assert(std::is_trivially_copyable_v<AllegrexContext>);
static_assert(std::is_standard_layout_v<AllegrexContext>);
static_assert(sizeof(float) == 4);
static_assert(offsetof(AllegrexContext, gpr) == 0);
static_assert(offsetof(AllegrexContext, hi) == 128);
static_assert(offsetof(AllegrexContext, lo) == 132);
static_assert(offsetof(AllegrexContext, pc) == 136);
static_assert(offsetof(AllegrexContext, fpr) == 140);
static_assert(offsetof(AllegrexContext, fcr31) == 268);
static_assert(offsetof(AllegrexContext, vfpu) == 272);
static_assert(offsetof(AllegrexContext, vfpu_ctrl) == 784);
static_assert(sizeof(AllegrexContext) == 848);

}  // namespace kestle

#include "runtime/cpu_context_ct.h"
