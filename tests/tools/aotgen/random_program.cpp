// Writes a guest executable of random instruction sequences for the
// differential tests of translated code against the interpreter.
//
//   aot_random_program <out.elf> <straight|branchy> <seed> <cases>
//
// Code is placed at 0x08804000; a table at kCaseTable lists the entry of
// every case. A case starts with the registers the test sets and ends with
// J 0x08800000, where the test registers a host function that stops the
// run. Straight-line cases are plain instructions; branchy cases add
// forward branches, counted loops, likely branches, calls of local
// subroutines, of shared helpers elsewhere in the program (other units),
// through registers, and a mutual recursion across two units deep enough
// to pass any chain depth limit.
//
// Register conventions: s7 (r23) holds the scratch memory base, sp the
// stack; k0 (r26) counts loops, k1 (r27) holds call targets, t9 (r25) the
// recursion depth and ra (r31) return addresses. Random instructions never
// write these.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;

constexpr u32 kCodeBase = 0x08804000;
constexpr u32 kCaseTable = 0x08A80000;
constexpr u32 kExit = 0x08800000;
constexpr u32 kUnitBytes = 0x4000;

constexpr u32 kS7 = 23, kSp = 29, kK0 = 26, kK1 = 27, kT9 = 25, kRa = 31;

// Registers random instructions may write.
constexpr u32 kWritable[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 28, 30};

u32 r_type(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

class Rng {
public:
    explicit Rng(u32 seed) : engine_(seed) {}
    u32 next() { return static_cast<u32>(engine_()); }
    u32 below(u32 n) { return n == 0 ? 0 : next() % n; }
    u32 range(u32 lo, u32 hi) { return lo + below(hi - lo + 1); }
    bool chance(u32 percent) { return below(100) < percent; }
    u32 writable() { return kWritable[below(sizeof kWritable / sizeof kWritable[0])]; }
    u32 any_gpr() {
        const u32 r = below(32);
        return r;
    }

private:
    std::mt19937 engine_;
};

// Words with labels resolved after layout.
class Program {
public:
    u32 here() const { return kCodeBase + static_cast<u32>(words_.size()) * 4; }
    void emit(u32 word) { words_.push_back(word); }
    int new_label() {
        labels_.push_back(0);
        return static_cast<int>(labels_.size()) - 1;
    }
    void bind(int label) { labels_[static_cast<std::size_t>(label)] = here(); }
    u32 address_of(int label) const { return labels_[static_cast<std::size_t>(label)]; }
    // A branch word whose 16-bit offset points at the label.
    void branch(u32 word, int label) {
        fixups_.push_back({words_.size(), label, false});
        emit(word);
    }
    // A J or JAL to the label.
    void jump(u32 op, int label) {
        fixups_.push_back({words_.size(), label, true});
        emit(op << 26);
    }
    void load_address(u32 reg, int label) {
        hi_lo_.push_back({words_.size(), label});
        emit(i_type(15, 0, reg, 0));       // lui
        emit(i_type(13, reg, reg, 0));     // ori
    }
    void resolve() {
        for (const Fixup& f : fixups_) {
            const u32 target = labels_[static_cast<std::size_t>(f.label)];
            const u32 at = kCodeBase + static_cast<u32>(f.index) * 4;
            if (f.absolute) {
                words_[f.index] |= (target >> 2) & 0x03FFFFFFu;
            } else {
                const int offset = (static_cast<int>(target) - static_cast<int>(at + 4)) / 4;
                if (offset < -32768 || offset > 32767) {
                    std::cerr << "branch out of range\n";
                    std::exit(1);
                }
                words_[f.index] |= static_cast<u32>(offset) & 0xFFFFu;
            }
        }
        for (const HiLo& f : hi_lo_) {
            const u32 target = labels_[static_cast<std::size_t>(f.label)];
            words_[f.index] |= target >> 16;
            words_[f.index + 1] |= target & 0xFFFFu;
        }
    }
    const std::vector<u32>& words() const { return words_; }

private:
    struct Fixup {
        std::size_t index;
        int label;
        bool absolute;
    };
    struct HiLo {
        std::size_t index;
        int label;
    };
    std::vector<u32> words_;
    std::vector<u32> labels_;
    std::vector<Fixup> fixups_;
    std::vector<HiLo> hi_lo_;
};

u32 vsize_bits(u32 n) { return (((n - 1) & 2u) << 14) | (((n - 1) & 1u) << 7); }
u32 vop(u32 base, u32 d, u32 s, u32 t, u32 n) {
    return base | vsize_bits(n) | ((t & 0x7Fu) << 16) | ((s & 0x7Fu) << 8) | (d & 0x7Fu);
}

// One integer instruction.
void integer_op(Program& p, Rng& g) {
    const u32 d = g.writable();
    const u32 s = g.any_gpr();
    const u32 t = g.any_gpr();
    const u32 sa = g.below(32);
    switch (g.below(40)) {
    case 0: p.emit(i_type(9, s, d, g.next())); break;   // addiu
    case 1: p.emit(i_type(10, s, d, g.next())); break;  // slti
    case 2: p.emit(i_type(11, s, d, g.next())); break;  // sltiu
    case 3: p.emit(i_type(12, s, d, g.next())); break;  // andi
    case 4: p.emit(i_type(13, s, d, g.next())); break;  // ori
    case 5: p.emit(i_type(14, s, d, g.next())); break;  // xori
    case 6: p.emit(i_type(15, 0, d, g.next())); break;  // lui
    case 7: p.emit(r_type(s, t, d, 0, 33)); break;      // addu
    case 8: p.emit(r_type(s, t, d, 0, 35)); break;      // subu
    case 9: p.emit(r_type(s, t, d, 0, 36 + g.below(4))); break;  // and or xor nor
    case 10: p.emit(r_type(s, t, d, 0, 42 + g.below(4))); break; // slt sltu max min
    case 11: p.emit(r_type(s, t, d, 0, 10 + g.below(2))); break; // movz movn
    case 12: p.emit(r_type(0, t, d, sa, 0)); break;              // sll
    case 13: p.emit(r_type(0, t, d, sa, 2)); break;              // srl
    case 14: p.emit(r_type(1, t, d, sa, 2)); break;              // rotr
    case 15: p.emit(r_type(0, t, d, sa, 3)); break;              // sra
    case 16: p.emit(r_type(s, t, d, 0, 4)); break;               // sllv
    case 17: p.emit(r_type(s, t, d, 0, 6)); break;               // srlv
    case 18: p.emit(r_type(s, t, d, 1, 6)); break;               // rotrv
    case 19: p.emit(r_type(s, t, d, 0, 7)); break;               // srav
    case 20: p.emit(r_type(s, 0, d, 0, 22 + g.below(2))); break; // clz clo
    case 21: {
        const u32 pos = g.below(32);
        const u32 size = g.range(1, 32 - pos);
        p.emit((31u << 26) | r_type(s, d, size - 1, pos, 0));    // ext
        break;
    }
    case 22: p.emit((31u << 26) | r_type(s, d, g.below(32), g.below(32), 4)); break;  // ins (also msb < pos)
    case 23: {
        static const u32 kinds[] = {2, 3, 16, 20, 24};  // wsbh wsbw seb bitrev seh
        p.emit((31u << 26) | r_type(0, t, d, kinds[g.below(5)], 32));
        break;
    }
    case 24: p.emit(r_type(0, 0, d, 0, g.chance(50) ? 16 : 18)); break;  // mfhi mflo
    case 25: p.emit(r_type(s, 0, 0, 0, g.chance(50) ? 17 : 19)); break;  // mthi mtlo
    case 26: p.emit(r_type(s, t, 0, 0, 24 + g.below(4))); break;         // mult multu div divu
    case 27: p.emit(r_type(s, t, 0, 0, g.chance(50) ? 28 + g.below(2) : 46 + g.below(2))); break;  // madd msub
    default: p.emit(r_type(s, t, d, 0, 33)); break;
    }
}

// A load or store around s7.
void memory_op(Program& p, Rng& g) {
    const u32 t = g.writable();
    const u32 v = g.any_gpr();
    switch (g.below(14)) {
    case 0: p.emit(i_type(32, kS7, t, g.below(0x7FF0))); break;         // lb
    case 1: p.emit(i_type(36, kS7, t, g.below(0x7FF0))); break;         // lbu
    case 2: p.emit(i_type(33, kS7, t, g.below(0x3FF0) * 2)); break;     // lh
    case 3: p.emit(i_type(37, kS7, t, g.below(0x3FF0) * 2)); break;     // lhu
    case 4: p.emit(i_type(35, kS7, t, g.below(0x1FF0) * 4)); break;     // lw
    case 5: p.emit(i_type(34, kS7, t, g.below(0x7FF0))); break;         // lwl
    case 6: p.emit(i_type(38, kS7, t, g.below(0x7FF0))); break;         // lwr
    case 7: p.emit(i_type(40, kS7, v, g.below(0x7FF0))); break;         // sb
    case 8: p.emit(i_type(41, kS7, v, g.below(0x3FF0) * 2)); break;     // sh
    case 9: p.emit(i_type(43, kS7, v, g.below(0x1FF0) * 4)); break;     // sw
    case 10: p.emit(i_type(42, kS7, v, g.below(0x7FF0))); break;        // swl
    case 11: p.emit(i_type(46, kS7, v, g.below(0x7FF0))); break;        // swr
    case 12: p.emit(i_type(49, kS7, g.below(32), g.below(0x1FF0) * 4)); break;  // lwc1
    default: p.emit(i_type(57, kS7, g.below(32), g.below(0x1FF0) * 4)); break;  // swc1
    }
}

void fpu_op(Program& p, Rng& g) {
    const u32 fd = g.below(32), fs = g.below(32), ft = g.below(32);
    const u32 cop1s = 0x46000000u | (ft << 16) | (fs << 11) | (fd << 6);
    switch (g.below(12)) {
    case 0: p.emit(0x44000000u | (g.writable() << 16) | (fs << 11)); break;  // mfc1
    case 1: p.emit(0x44800000u | (g.any_gpr() << 16) | (fs << 11)); break;  // mtc1
    case 2: p.emit(cop1s | g.below(4)); break;                               // add sub mul div
    case 3: p.emit(cop1s | (4 + g.below(4))); break;                         // sqrt abs mov neg
    case 4: p.emit(cop1s | (12 + g.below(4))); break;                        // round trunc ceil floor
    case 5: p.emit(cop1s | 36); break;                                       // cvt.w.s
    case 6: p.emit(0x46800000u | (fs << 11) | (fd << 6) | 32); break;        // cvt.s.w
    case 7: p.emit(cop1s | (48 + g.below(16))); break;                       // c.cond.s
    case 8: p.emit(0x44400000u | (g.writable() << 16) | (31u << 11)); break; // cfc1 31
    case 9: p.emit(0x44C00000u | (g.any_gpr() << 16) | (31u << 11)); break;  // ctc1 31
    default: p.emit(cop1s | g.below(4)); break;
    }
}

// One VFPU instruction (never a vdot: see vdot_pair).
void vfpu_op(Program& p, Rng& g) {
    const u32 d = g.below(128), s = g.below(128), t = g.below(128);
    const u32 n = g.range(1, 4);
    switch (g.below(44)) {
    case 0: p.emit(0x48600000u | (g.writable() << 16) | g.below(256)); break;  // mfv
    case 1: p.emit(0x48E00000u | (g.any_gpr() << 16) | g.below(128)); break;   // mtv data
    case 2: p.emit(0xDC000000u | (g.next() & 0xFFFFFu)); break;                // vpfxs
    case 3: p.emit(0xDD000000u | (g.next() & 0xFFFFFu)); break;                // vpfxt
    case 4: p.emit(0xDE000000u | (g.next() & 0xFFFu)); break;                  // vpfxd
    case 5: p.emit(0xDF000000u | (t << 16) | (g.next() & 0xFFFFu)); break;     // viim.s
    case 6: p.emit(0xDF800000u | (t << 16) | (g.next() & 0xFFFFu)); break;     // vfim.s
    case 7: {                                                                   // lv.s / sv.s
        const u32 reg = g.below(128);
        const u32 off = g.below(0x1FF0) * 4;
        p.emit(((g.chance(50) ? 50u : 58u) << 26) | (kS7 << 21) | ((reg & 31u) << 16) | off | (reg >> 5));
        break;
    }
    case 8: {                                                                   // lv.q / sv.q
        const u32 reg = g.below(64);
        const u32 off = g.below(0x7F0) * 16;
        p.emit(((g.chance(50) ? 54u : 62u) << 26) | (kS7 << 21) | ((reg & 31u) << 16) | off | (reg >> 5));
        break;
    }
    case 9: p.emit(g.chance(30) ? 0xFFFF0000u | g.below(0x10000) : 0xFC000000u | (g.next() & 0x03FEFFFFu)); break;  // vflush and friends
    case 10: p.emit(vop(0x60000000u, d, s, t, n)); break;  // vadd
    case 11: p.emit(vop(0x60800000u, d, s, t, n)); break;  // vsub
    case 12: p.emit(vop(0x63800000u, d, s, t, n)); break;  // vdiv
    case 13: p.emit(vop(0x64000000u, d, s, t, n)); break;  // vmul
    case 14: p.emit(vop(0x65000000u, d, s, t, n)); break;  // vscl
    case 15: p.emit(vop(0x66000000u, d, s, t, n)); break;  // vhdp
    case 16: p.emit(vop(0x6C000000u | g.below(16), 0, s, t, n)); break;  // vcmp
    case 17: p.emit(vop(g.chance(50) ? 0x6D000000u : 0x6D800000u, d, s, t, n)); break;  // vmin vmax
    case 18: p.emit(vop(0x6E800000u + 0x00800000u * g.below(3), d, s, t, n)); break;    // vscmp vsge vslt
    case 19: {                                                                           // unary group
        static const u32 selectors[] = {0, 1, 2, 4, 5, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 28};
        p.emit(vop(0xD0000000u | (selectors[g.below(16)] << 16), d, s, 0, n));
        break;
    }
    case 20: p.emit(vop(0xD0000000u, d, s, 0, n)); break;  // vmov
    case 21: p.emit((vop(0xD0000000u, d, 0, 0, n)) | ((g.chance(50) ? 6u : 7u) << 16)); break;  // vzero vone
    case 22: p.emit((vop(0xD0000000u, d, 0, 0, n)) | (3u << 16)); break;                         // vidt
    case 23: p.emit((vop(0xD0600000u, d, 0, 0, n)) | (g.below(32) << 16)); break;                // vcst
    case 24: p.emit((vop(0xD0200000u, d, s, 0, n)) | ((g.chance(50) ? 18u : 19u) << 16)); break; // vf2h vh2f
    case 25: p.emit((vop(0xD0200000u, d, s, 0, n)) | ((24u + g.below(4)) << 16)); break;         // vx2i
    case 26: {                                                                                                 // rs=2 group
        static const u32 kinds[] = {4, 6, 7, 10};  // vocp vfad vavg vsgn
        p.emit((vop(0xD0400000u, d, s, 0, n)) | (kinds[g.below(4)] << 16));
        break;
    }
    case 27: p.emit((vop(0xD0400000u, d, s, 0, g.range(1, 2))) | (5u << 16)); break;  // vsocp pair/single
    case 28: p.emit((vop(0xD2000000u + 0x00200000u * g.below(4), d, s, 0, n)) | (g.below(32) << 16)); break;  // vf2i*
    case 29: p.emit((vop(0xD2800000u, d, s, 0, n)) | (g.below(32) << 16)); break;  // vi2f
    case 30: p.emit((vop(0xD2A00000u, d, s, 0, n)) | (g.below(16) << 16)); break;  // vcmovt/f
    case 31: p.emit(vop(0xF0000000u, d, s, t, g.range(2, 4))); break;              // vmmul
    case 32: {                                                                                    // vtfm
        const u32 m = g.range(2, 4);
        p.emit(vop(0xF0000000u | ((m - 1) << 23), d, s, t, g.range(1, m)));
        break;
    }
    case 33: p.emit(vop(0xF2000000u, d, s, t, n)); break;  // vmscl
    case 34: p.emit(vop(0xF2800000u, d, s, t, n)); break;  // vcrsp vqmul (and other sizes)
    case 35: {                                                            // vmmov vmidt vmzero vmone
        static const u32 kinds[] = {0, 3, 6, 7};
        p.emit((vop(0xF3800000u, d, s, 0, n)) | (kinds[g.below(4)] << 16));
        break;
    }
    case 36: p.emit((vop(0xF3A00000u, d, s, 0, n)) | (g.below(32) << 16)); break;  // vrot
    case 37: p.emit(0x48E00000u | (g.any_gpr() << 16) | (128 + g.below(16))); break;            // mtv control
    default: p.emit(vop(0x60000000u, d, s, t, n)); break;
    }
}

// The run-time and compile-time vdot differ only for an all -0 sum with a
// fourth lane taking part; a fresh prefix state and at most three lanes
// keep that out.
void vdot_pair(Program& p, Rng& g) {
    p.emit(0xFC000000u);
    p.emit(vop(0x64800000u, g.below(128), g.below(128), g.below(128), g.range(1, 3)));
}

// Any single non-control instruction (delay slots take these).
void single_op(Program& p, Rng& g) {
    // VFPU words are a small part of real code and the slowest to compile.
    const u32 kind = g.below(100);
    if (kind < 45) integer_op(p, g);
    else if (kind < 63) memory_op(p, g);
    else if (kind < 83) fpu_op(p, g);
    else vfpu_op(p, g);
}

void random_op(Program& p, Rng& g) {
    if (g.chance(2)) {
        vdot_pair(p, g);
    } else {
        single_op(p, g);
    }
}

void jump_to_exit(Program& p) {
    p.emit((2u << 26) | ((kExit >> 2) & 0x03FFFFFFu));
    p.emit(0);
}

// A branch word on random registers or flags, without its offset.
u32 random_branch_word(Rng& g, bool allow_link) {
    const u32 s = g.any_gpr(), t = g.any_gpr();
    switch (g.below(allow_link ? 7 : 6)) {
    case 0: return i_type(4 + g.below(4), s, t, 0);                        // beq bne blez bgtz
    case 1: return i_type(20 + g.below(4), s, t, 0);                       // likely forms
    case 2: return i_type(1, s, g.below(4), 0);                            // bltz bgez (l)
    case 3: return 0x45000000u | (g.below(4) << 16);                       // bc1f bc1t (l)
    case 4: return 0x49000000u | (g.below(8) << 18) | (g.below(4) << 16);  // bvf bvt (l)
    case 5: return i_type(4, 0, 0, 0);                                     // b
    default: return i_type(1, s, 16 + g.below(4), 0);                      // bltzal bgezal (l)
    }
}

// Straight ops then jr ra: used as a subroutine and as a shared helper.
void subroutine_body(Program& p, Rng& g) {
    const u32 count = g.range(1, 6);
    for (u32 i = 0; i < count; ++i) random_op(p, g);
    p.emit(r_type(kRa, 0, 0, 0, 8));  // jr ra
    single_op(p, g);
}

struct Shared {
    std::vector<int> helpers;
    int rec_a = -1;
    int rec_b = -1;
};

// Two copies of one recursive routine in different units, each calling the
// other: every level is a chained call into another unit.
void recursive_routine(Program& p, Rng& g, int self, int other) {
    const int done = p.new_label();
    p.bind(self);
    p.emit(i_type(9, kSp, kSp, 0xFFF8));                 // addiu sp, sp, -8
    p.emit(i_type(43, kSp, kRa, 4));                     // sw ra, 4(sp)
    p.emit(i_type(9, kT9, kT9, 0xFFFF));                 // addiu t9, t9, -1
    p.branch(i_type(6, kT9, 0, 0), done);                // blez t9, done
    p.emit(0);
    p.jump(3, other);                                    // jal other
    single_op(p, g);
    p.bind(done);
    p.emit(i_type(9, 2, 2, 3));                          // addiu v0, v0, 3
    p.emit(i_type(35, kSp, kRa, 4));                     // lw ra, 4(sp)
    p.emit(r_type(kRa, 0, 0, 0, 8));                     // jr ra
    p.emit(i_type(9, kSp, kSp, 8));                      // addiu sp, sp, 8
}

void branchy_case(Program& p, Rng& g, const Shared& shared) {
    std::vector<int> subs;
    const u32 sub_count = g.range(1, 2);
    for (u32 i = 0; i < sub_count; ++i) subs.push_back(p.new_label());
    const int end = p.new_label();

    // Blocks, each a possible branch target of the ones before it.
    const u32 blocks = g.range(3, 7);
    std::vector<int> block_labels;
    for (u32 i = 0; i <= blocks; ++i) block_labels.push_back(p.new_label());
    for (u32 b = 0; b < blocks; ++b) {
        p.bind(block_labels[b]);
        const u32 ops = g.range(1, 5);
        for (u32 i = 0; i < ops; ++i) random_op(p, g);
        switch (g.below(9)) {
        case 0:
        case 1: {  // forward branch to a later block
            const u32 to = g.range(b + 1, blocks);
            const u32 word = random_branch_word(g, false);
            p.branch(word, block_labels[to]);
            single_op(p, g);
            break;
        }
        case 2: {  // a counted loop over this block
            p.emit(i_type(9, 0, kK0, g.range(1, 6)));      // li k0, n
            const int top = p.new_label();
            p.bind(top);
            const u32 body = g.range(1, 4);
            for (u32 i = 0; i < body; ++i) random_op(p, g);
            p.emit(i_type(9, kK0, kK0, 0xFFFF));           // addiu k0, k0, -1
            p.branch(i_type(g.chance(50) ? 7u : 23u, kK0, 0, 0), top);  // bgtz / bgtzl k0, top
            single_op(p, g);
            break;
        }
        case 3: {  // call a local subroutine
            p.jump(3, subs[g.below(sub_count)]);
            single_op(p, g);
            break;
        }
        case 4: {  // call a shared helper (usually in another unit)
            p.jump(3, shared.helpers[g.below(static_cast<u32>(shared.helpers.size()))]);
            single_op(p, g);
            break;
        }
        case 5: {  // call through a register; rd is ra
            const int target = g.chance(50) ? subs[g.below(sub_count)]
                                            : shared.helpers[g.below(static_cast<u32>(shared.helpers.size()))];
            p.load_address(kK1, target);
            p.emit(r_type(kK1, 0, kRa, 0, 9));             // jalr ra, k1
            single_op(p, g);
            break;
        }
        case 6: {  // a linking branch to a subroutine
            const u32 s = g.any_gpr();
            p.branch(i_type(1, s, 16 + g.below(4), 0), subs[g.below(sub_count)]);
            single_op(p, g);
            break;
        }
        case 7: {  // the recursion, 1 to 60 levels deep
            p.emit(i_type(9, 0, kT9, g.range(1, 60)));
            p.jump(3, g.chance(50) ? shared.rec_a : shared.rec_b);
            single_op(p, g);
            break;
        }
        default: {  // a jump to a later block
            p.jump(2, block_labels[g.range(b + 1, blocks)]);
            single_op(p, g);
            break;
        }
        }
    }
    p.bind(block_labels[blocks]);
    p.bind(end);
    jump_to_exit(p);
    for (const int sub : subs) {
        p.bind(sub);
        subroutine_body(p, g);
    }
}

void straight_case(Program& p, Rng& g) {
    const u32 count = g.range(4, 24);
    for (u32 i = 0; i < count; ++i) random_op(p, g);
    jump_to_exit(p);
}

void put32(std::vector<std::uint8_t>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, u32 v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A fixed-address MIPS ELF with two load segments: the code and the case table.
std::vector<std::uint8_t> elf_image(const std::vector<u32>& code, const std::vector<u32>& table) {
    constexpr u32 kHeader = 52, kPhdr = 32;
    const u32 code_offset = 0x100;
    const u32 table_offset = code_offset + static_cast<u32>(code.size()) * 4;
    std::vector<std::uint8_t> out;
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), ident, ident + 16);
    put16(out, 2);            // ET_EXEC
    put16(out, 8);            // EM_MIPS
    put32(out, 1);            // version
    put32(out, kCodeBase);    // entry
    put32(out, kHeader);      // phoff
    put32(out, 0);            // shoff
    put32(out, 0);            // flags
    put16(out, kHeader);
    put16(out, kPhdr);
    put16(out, 2);            // phnum
    put16(out, 40);
    put16(out, 0);            // shnum
    put16(out, 0);
    const u32 segments[2][4] = {{code_offset, kCodeBase, static_cast<u32>(code.size()) * 4, 5},
                                {table_offset, kCaseTable, static_cast<u32>(table.size()) * 4, 4}};
    for (const auto& s : segments) {
        put32(out, 1);  // PT_LOAD
        put32(out, s[0]);
        put32(out, s[1]);
        put32(out, s[1]);
        put32(out, s[2]);
        put32(out, s[2]);
        put32(out, s[3]);
        put32(out, 4);
    }
    out.resize(code_offset, 0);
    for (const u32 w : code) put32(out, w);
    for (const u32 w : table) put32(out, w);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: aot_random_program <out.elf> <straight|branchy> <seed> <cases>\n";
        return 2;
    }
    const std::string kind = argv[2];
    if (kind != "straight" && kind != "branchy") {
        std::cerr << "aot_random_program: unknown kind " << kind << "\n";
        return 2;
    }
    const u32 seed = static_cast<u32>(std::strtoul(argv[3], nullptr, 0));
    const u32 cases = static_cast<u32>(std::strtoul(argv[4], nullptr, 0));
    Rng g(seed);
    Program p;
    std::vector<u32> entries;

    Shared shared;
    const bool branchy = kind == "branchy";
    if (branchy) {
        shared.rec_a = p.new_label();
        shared.rec_b = p.new_label();
        for (int i = 0; i < 12; ++i) shared.helpers.push_back(p.new_label());
    }
    std::size_t next_helper = 0;
    bool rec_a_placed = false, rec_b_placed = false;
    for (u32 c = 0; c < cases; ++c) {
        if (branchy) {
            // Helpers and the two recursion halves spread over the units.
            if (next_helper < shared.helpers.size() && c % (cases / 12 + 1) == 0) {
                p.bind(shared.helpers[next_helper++]);
                subroutine_body(p, g);
            }
            if (!rec_a_placed) {
                recursive_routine(p, g, shared.rec_a, shared.rec_b);
                rec_a_placed = true;
            }
            if (!rec_b_placed && p.here() >= kCodeBase + kUnitBytes + 0x100) {
                recursive_routine(p, g, shared.rec_b, shared.rec_a);
                rec_b_placed = true;
            }
        }
        entries.push_back(p.here());
        if (branchy) {
            branchy_case(p, g, shared);
        } else {
            straight_case(p, g);
        }
    }
    if (branchy) {
        while (next_helper < shared.helpers.size()) {
            p.bind(shared.helpers[next_helper++]);
            subroutine_body(p, g);
        }
        if (!rec_b_placed) recursive_routine(p, g, shared.rec_b, shared.rec_a);
    }
    p.resolve();

    std::vector<u32> table;
    table.push_back(0x524F5441u);  // "ATOR"
    table.push_back(static_cast<u32>(entries.size()));
    table.insert(table.end(), entries.begin(), entries.end());
    const std::vector<std::uint8_t> image = elf_image(p.words(), table);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::cerr << "aot_random_program: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
