#include "runtime/interpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unordered_map>

#include "runtime/allegrex_decoder.h"
#include "runtime/env_switch.h"
#include "runtime/interpreter_private.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/vfpu_lane.h"

namespace kestle {

namespace {

using Op = AllegrexOp;

struct InterpreterConfig {
    bool loaded = false;
    bool fallback_enabled = true;
    bool verbose = false;
    u64 default_budget = 1024;
};

InterpreterConfig& config() {
    static InterpreterConfig c;
    if (!c.loaded) {
        c.loaded = true;
        c.fallback_enabled = std::getenv("KESTLE_NO_INTERPRETER") == nullptr;
        c.verbose = std::getenv("KESTLE_INTERPRETER_VERBOSE") != nullptr;
        if (const auto budget = env_unsigned("KESTLE_INTERPRETER_BUDGET"); budget && *budget != 0) {
            c.default_budget = *budget;
        }
    }
    return c;
}

constexpr std::size_t kMaxEntryAddresses = 4096;

struct Statistics {
    u64 instructions = 0;
    u64 entries = 0;
    u64 announced = 0;
    std::unordered_map<u32, u64> entry_map;
};

Statistics& statistics() {
    static Statistics s;
    return s;
}

void record_entry(u32 pc, bool verbose) {
    Statistics& s = statistics();
    ++s.entries;
    if (s.entry_map.size() >= kMaxEntryAddresses || s.entry_map.contains(pc)) {
        return;
    }
    s.entry_map.emplace(pc, 0);
    // By default only the first new entry after start (or a reset) is
    // announced: a game may fall back here thousands of times.
    if (s.announced == 0 || verbose) {
        std::cerr << "[interpreter] no recompiled function at " << hex32(pc)
                  << "; interpreting guest code instead\n";
    }
    ++s.announced;
}

void account_call(u32 start_pc, u64 executed) {
    Statistics& s = statistics();
    s.instructions += executed;
    if (const auto it = s.entry_map.find(start_pc); it != s.entry_map.end()) {
        it->second += executed;
    }
}

// ---- Decoding ---------------------------------------------------------------

// Decoding is a pure function of the word, so a slot remembers the last word
// seen at its pc bits and what it decoded to. The word is fetched from guest
// memory every time and compared, so code that the guest rewrites is decoded
// again without any invalidation. A zero-filled slot is already right: word 0
// decodes to nop, op 0.
struct DecodeSlot {
    u32 word;
    u32 op;
};
constexpr u32 kDecodeSlots = 1u << 15;
DecodeSlot g_decode_slots[kDecodeSlots];

[[gnu::noinline]] u32 decode_into(DecodeSlot& slot, u32 word) {
    slot.word = word;
    slot.op = static_cast<u32>(decode_allegrex(word).op);
    return slot.op;
}

inline u32 decoded_op(u32 pc, u32 word) {
    DecodeSlot& slot = g_decode_slots[(pc >> 2) & (kDecodeSlots - 1)];
    return slot.word == word ? slot.op : decode_into(slot, word);
}

constexpr bool op_in(u32 op, Op first, Op last) {
    return op - static_cast<u32>(first) <= static_cast<u32>(last) - static_cast<u32>(first);
}

constexpr bool is_control_flow_op(u32 op) {
    return op_in(op, Op::beq, Op::jalr) || op_in(op, Op::bc1f, Op::bvtl) || op == static_cast<u32>(Op::syscall);
}

// ---- Fetching ---------------------------------------------------------------

[[gnu::noinline]] bool fetch_outside_ram(const GuestMemory& memory, u32 pc, u32& word) {
    if (!memory.contains(pc, 4)) {
        return false;
    }
    word = memory.aot_load32(pc);
    return true;
}

// Instruction words in RAM are read directly; anything else (VRAM, the end
// of RAM, unmapped space) takes the checked route.
struct CodeFetch {
    const GuestMemory& memory;
    const u8* ram;
    u32 limit32;

    bool operator()(u32 pc, u32& word) const {
        const u32 off = GuestMemory::canonical(pc) - GuestMemory::kRamBase;
        if (off <= limit32) [[likely]] {
            std::memcpy(&word, ram + off, sizeof word);
            return true;
        }
        return fetch_outside_ram(memory, pc, word);
    }
};

// ---- Cold paths -------------------------------------------------------------

[[gnu::cold, gnu::noinline]] void stop_unmapped(Runtime& runtime, const char* what, u32 address) {
    runtime.stop(std::string(what) + hex32(address));
}

[[gnu::cold, gnu::noinline]] void report_not_interpreted(Runtime& runtime, u32 pc, u32 word) {
    // The mnemonic is only needed here, so the hot loop never builds it.
    runtime.unsupported(pc, word, decode_allegrex(word).mnemonic + " not interpreted");
}

[[gnu::cold, gnu::noinline]] void report_unsupported(Runtime& runtime, u32 pc, u32 word, const char* detail) {
    runtime.unsupported(pc, word, detail);
}

[[gnu::cold, gnu::noinline]] void report_overflow(Runtime& runtime, u32 pc, u32 word) {
    runtime.arithmetic_overflow(pc, word);
}

// ---- Arithmetic helpers -----------------------------------------------------

inline float as_float(u32 bits) { return std::bit_cast<float>(bits); }
inline u32 as_bits(float value) { return std::bit_cast<u32>(value); }

inline u32 sext16(u32 word) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(word & 0xFFFF))); }

inline u32 divide_lo(u32 s, u32 t) {
    const s32 a = static_cast<s32>(s);
    const s32 b = static_cast<s32>(t);
    if (b == 0) return a < 0 ? 1u : 0xFFFFFFFFu;
    if (s == 0x80000000u && t == 0xFFFFFFFFu) return 0x80000000u;
    return static_cast<u32>(a / b);
}

inline u32 divide_hi(u32 s, u32 t) {
    const s32 a = static_cast<s32>(s);
    const s32 b = static_cast<s32>(t);
    if (b == 0) return s;
    if (s == 0x80000000u && t == 0xFFFFFFFFu) return 0;
    return static_cast<u32>(a % b);
}

inline u32 bit_reverse(u32 x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return std::byteswap(x);
}

// The fixed-mode conversions share fpu_float_to_word; cvt.w.s takes the
// mode from fcr31, which any mode outside 0-3 selects.
constexpr u32 kModeFromFcr31 = 4;

inline bool fpu_compare(u32 cond, float s, float t) {
    const bool unordered = std::isnan(s) || std::isnan(t);
    switch (cond & 7u) {
    case 0: return false;
    case 1: return unordered;
    case 2: return !unordered && s == t;
    case 3: return unordered || s == t;
    case 4: return !unordered && s < t;
    case 5: return unordered || s < t;
    case 6: return !unordered && s <= t;
    default: return unordered || s <= t;
    }
}

inline float fpu_mul(float a, float b) {
    // Infinity times zero, of either signs, gives the positive default NaN
    // on the guest, where the host's would be negative.
    const u32 ab = as_bits(a) & 0x7FFFFFFFu;
    const u32 bb = as_bits(b) & 0x7FFFFFFFu;
    if ((ab == 0x7F800000u && bb == 0) || (bb == 0x7F800000u && ab == 0)) {
        return as_float(0x7FC00000u);
    }
    return vfpu_detail::mul(a, b);
}

struct LoopResult {
    InterpreterExit exit;
    u64 executed;
};

// The loop of one call. Checks happen only between whole instructions: a
// branch and its delay slot always run together.
LoopResult run_loop(Runtime& runtime, AllegrexContext& ctx, u64 limit) {
    GuestMemory& memory = runtime.memory();
    GuestMemory::AotFastView view = memory.aot_fast_view();
    const CodeFetch fetch{memory, memory.bytes().data(), memory.size() - 4};

    u64 n = 0;
    u32 pc = ctx.pc;
    u32 word = 0;
    u32 op = 0;
    u32 next = 0;
    // The branch being carried out: where it goes, whether it goes, and
    // which register takes the return address (0: none).
    u32 target = 0;
    u32 link = 0;
    bool taken = false;
    bool likely = false;

    auto finish_failed = [&]() -> LoopResult {
        return {runtime.stopped() ? InterpreterExit::stopped : InterpreterExit::reached_compiled_code, n};
    };

    for (;;) {
        if (n >= limit) {
            ctx.pc = pc;
            return {InterpreterExit::budget_exhausted, n};
        }
        ctx.pc = pc;
        if (!fetch(pc, word)) [[unlikely]] {
            stop_unmapped(runtime, "Interpreter reached unmapped guest address ", pc);
            return {InterpreterExit::stopped, n};
        }
        op = decoded_op(pc, word);
        ++n;
        next = pc + 4;

    execute: {
        const u32 rs = (word >> 21) & 31u;
        const u32 rt = (word >> 16) & 31u;
        const u32 rd = (word >> 11) & 31u;
        const u32 sa = (word >> 6) & 31u;
        const u32 S = ctx.gpr[rs];
        const u32 T = ctx.gpr[rt];
        const u32 simm = sext16(word);
        const u32 zimm = word & 0xFFFFu;
        const u32 A = S + simm;
        auto set_rt = [&](u32 v) {
            if (rt != 0) ctx.gpr[rt] = v;
        };
        auto set_rd = [&](u32 v) {
            if (rd != 0) ctx.gpr[rd] = v;
        };
        auto fs = [&] { return as_float(ctx.fpr[rd]); };
        auto ft = [&] { return as_float(ctx.fpr[rt]); };
        auto set_fd = [&](float v) { ctx.fpr[sa] = as_bits(v); };
        const u32 branch_target = pc + 4 + (simm << 2);

        switch (static_cast<Op>(op)) {
        case Op::nop:
        case Op::cache: break;

        case Op::addiu: set_rt(A); break;
        case Op::slti: set_rt(static_cast<s32>(S) < static_cast<s32>(simm) ? 1u : 0u); break;
        case Op::sltiu: set_rt(S < simm ? 1u : 0u); break;
        case Op::andi: set_rt(S & zimm); break;
        case Op::ori: set_rt(S | zimm); break;
        case Op::xori: set_rt(S ^ zimm); break;
        case Op::lui: set_rt(zimm << 16); break;

        case Op::add:
            if (!ctx.execute_signed_add(rd, rs, rt)) {
                report_overflow(runtime, pc, word);
                return finish_failed();
            }
            break;
        case Op::sub:
            if (!ctx.execute_signed_sub(rd, rs, rt)) {
                report_overflow(runtime, pc, word);
                return finish_failed();
            }
            break;
        case Op::addu: set_rd(S + T); break;
        case Op::subu: set_rd(S - T); break;
        case Op::and_: set_rd(S & T); break;
        case Op::or_: set_rd(S | T); break;
        case Op::xor_: set_rd(S ^ T); break;
        case Op::nor: set_rd(~(S | T)); break;
        case Op::slt: set_rd(static_cast<s32>(S) < static_cast<s32>(T) ? 1u : 0u); break;
        case Op::sltu: set_rd(S < T ? 1u : 0u); break;
        case Op::max: set_rd(static_cast<s32>(S) > static_cast<s32>(T) ? S : T); break;
        case Op::min: set_rd(static_cast<s32>(S) < static_cast<s32>(T) ? S : T); break;
        case Op::movz:
            if (T == 0) set_rd(S);
            break;
        case Op::movn:
            if (T != 0) set_rd(S);
            break;

        case Op::sll: set_rd(T << sa); break;
        case Op::srl: set_rd(T >> sa); break;
        case Op::sra: set_rd(static_cast<u32>(static_cast<s32>(T) >> sa)); break;
        case Op::rotr: set_rd(std::rotr(T, static_cast<int>(sa))); break;
        case Op::sllv: set_rd(T << (S & 31u)); break;
        case Op::srlv: set_rd(T >> (S & 31u)); break;
        case Op::srav: set_rd(static_cast<u32>(static_cast<s32>(T) >> (S & 31u))); break;
        case Op::rotrv: set_rd(std::rotr(T, static_cast<int>(S & 31u))); break;
        case Op::clz: set_rd(static_cast<u32>(std::countl_zero(S))); break;
        case Op::clo: set_rd(static_cast<u32>(std::countl_one(S))); break;

        case Op::ext: {
            const u32 mask = rd == 31 ? 0xFFFFFFFFu : (1u << (rd + 1)) - 1u;
            set_rt((S >> sa) & mask);
            break;
        }
        case Op::ins:
            if (rd >= sa) {
                const u32 width = rd - sa + 1;
                const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
                set_rt((T & ~(mask << sa)) | ((S & mask) << sa));
            }
            break;
        case Op::seb: set_rd(static_cast<u32>(static_cast<s32>(static_cast<s8>(T & 0xFFu)))); break;
        case Op::seh: set_rd(static_cast<u32>(static_cast<s32>(static_cast<s16>(T & 0xFFFFu)))); break;
        case Op::bitrev: set_rd(bit_reverse(T)); break;
        case Op::wsbh: set_rd(((T & 0x00FF00FFu) << 8) | ((T >> 8) & 0x00FF00FFu)); break;
        case Op::wsbw: set_rd(std::byteswap(T)); break;
        case Op::sync: memory.memory_barrier(); break;

        // Loads access memory even when rt is r0, so a faulting address
        // still faults.
        case Op::lb: set_rt(static_cast<u32>(static_cast<s32>(static_cast<s8>(view.aot_load8(A))))); break;
        case Op::lbu: set_rt(view.aot_load8(A)); break;
        case Op::lh: set_rt(static_cast<u32>(static_cast<s32>(static_cast<s16>(view.aot_load16(A))))); break;
        case Op::lhu: set_rt(view.aot_load16(A)); break;
        case Op::lw: set_rt(view.aot_load32(A)); break;
        case Op::lwl: set_rt(memory.aot_load_word_left(A, T)); break;
        case Op::lwr: set_rt(memory.aot_load_word_right(A, T)); break;
        case Op::sb: view.aot_store8(A, static_cast<u8>(T)); break;
        case Op::sh: view.aot_store16(A, static_cast<u16>(T)); break;
        case Op::sw: view.aot_store32(A, T); break;
        case Op::swl: memory.aot_store_word_left(A, T); break;
        case Op::swr: memory.aot_store_word_right(A, T); break;
        case Op::lwc1: ctx.fpr[rt] = view.aot_load32(A); break;
        case Op::swc1: view.aot_store32(A, ctx.fpr[rt]); break;

        case Op::mfhi: set_rd(ctx.hi); break;
        case Op::mflo: set_rd(ctx.lo); break;
        case Op::mthi: ctx.hi = S; break;
        case Op::mtlo: ctx.lo = S; break;
        case Op::mult: {
            const u64 p = static_cast<u64>(static_cast<s64>(static_cast<s32>(S)) * static_cast<s32>(T));
            ctx.lo = static_cast<u32>(p);
            ctx.hi = static_cast<u32>(p >> 32);
            break;
        }
        case Op::multu: {
            const u64 p = static_cast<u64>(S) * T;
            ctx.lo = static_cast<u32>(p);
            ctx.hi = static_cast<u32>(p >> 32);
            break;
        }
        case Op::div: {
            const u32 lo = divide_lo(S, T);
            ctx.hi = divide_hi(S, T);
            ctx.lo = lo;
            break;
        }
        case Op::divu:
            if (T == 0) {
                ctx.lo = 0xFFFFFFFFu;
                ctx.hi = S;
            } else {
                ctx.lo = S / T;
                ctx.hi = S % T;
            }
            break;
        case Op::madd:
        case Op::maddu:
        case Op::msub:
        case Op::msubu: {
            const bool is_signed = op == static_cast<u32>(Op::madd) || op == static_cast<u32>(Op::msub);
            const u64 p = is_signed ? static_cast<u64>(static_cast<s64>(static_cast<s32>(S)) * static_cast<s32>(T))
                                    : static_cast<u64>(S) * T;
            const u64 acc = (static_cast<u64>(ctx.hi) << 32) | ctx.lo;
            const bool add = op == static_cast<u32>(Op::madd) || op == static_cast<u32>(Op::maddu);
            const u64 r = add ? acc + p : acc - p;
            ctx.lo = static_cast<u32>(r);
            ctx.hi = static_cast<u32>(r >> 32);
            break;
        }

        case Op::mfc1: set_rt(ctx.fpr[rd]); break;
        case Op::mtc1: ctx.fpr[rd] = T; break;
        case Op::cfc1:
            if (rd != 31) {
                report_unsupported(runtime, pc, word, "unsupported CFC1 control register");
                return finish_failed();
            }
            set_rt(ctx.fcr31);
            break;
        case Op::ctc1:
            if (rd != 31) {
                report_unsupported(runtime, pc, word, "unsupported CTC1 control register");
                return finish_failed();
            }
            ctx.fcr31 = T & AllegrexContext::fcr31_write_mask;
            break;
        case Op::add_s: set_fd(vfpu_detail::add(fs(), ft())); break;
        case Op::sub_s: set_fd(fs() - ft()); break;
        case Op::mul_s: set_fd(fpu_mul(fs(), ft())); break;
        case Op::div_s: set_fd(fs() / ft()); break;
        case Op::sqrt_s: set_fd(std::sqrt(fs())); break;
        case Op::abs_s: ctx.fpr[sa] = ctx.fpr[rd] & 0x7FFFFFFFu; break;
        case Op::mov_s: ctx.fpr[sa] = ctx.fpr[rd]; break;
        case Op::neg_s: ctx.fpr[sa] = ctx.fpr[rd] ^ 0x80000000u; break;
        case Op::round_w_s: ctx.fpr[sa] = ctx.fpu_float_to_word(fs(), 0); break;
        case Op::trunc_w_s: ctx.fpr[sa] = ctx.fpu_float_to_word(fs(), 1); break;
        case Op::ceil_w_s: ctx.fpr[sa] = ctx.fpu_float_to_word(fs(), 2); break;
        case Op::floor_w_s: ctx.fpr[sa] = ctx.fpu_float_to_word(fs(), 3); break;
        case Op::cvt_w_s: ctx.fpr[sa] = ctx.fpu_float_to_word(fs(), kModeFromFcr31); break;
        case Op::cvt_s_w: set_fd(static_cast<float>(static_cast<s32>(ctx.fpr[rd]))); break;
        case Op::c_cond_s: ctx.set_fpu_condition(fpu_compare(word & 15u, fs(), ft())); break;

        // Branches: the condition, target and link come from the registers
        // as they are before the delay slot runs.
        case Op::beq: taken = S == T; target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::bne: taken = S != T; target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::blez: taken = static_cast<s32>(S) <= 0; target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::bgtz: taken = static_cast<s32>(S) > 0; target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::bltz: taken = static_cast<s32>(S) < 0; target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::bgez: taken = static_cast<s32>(S) >= 0; target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::bltzal: taken = static_cast<s32>(S) < 0; target = branch_target; link = 31; likely = false; goto delay_slot;
        case Op::bgezal: taken = static_cast<s32>(S) >= 0; target = branch_target; link = 31; likely = false; goto delay_slot;
        case Op::beql: taken = S == T; target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::bnel: taken = S != T; target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::blezl: taken = static_cast<s32>(S) <= 0; target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::bgtzl: taken = static_cast<s32>(S) > 0; target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::bltzl: taken = static_cast<s32>(S) < 0; target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::bgezl: taken = static_cast<s32>(S) >= 0; target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::bltzall: taken = static_cast<s32>(S) < 0; target = branch_target; link = 31; likely = true; goto delay_slot;
        case Op::bgezall: taken = static_cast<s32>(S) >= 0; target = branch_target; link = 31; likely = true; goto delay_slot;
        case Op::bc1f: taken = !ctx.fpu_condition(); target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::bc1t: taken = ctx.fpu_condition(); target = branch_target; link = 0; likely = false; goto delay_slot;
        case Op::bc1fl: taken = !ctx.fpu_condition(); target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::bc1tl: taken = ctx.fpu_condition(); target = branch_target; link = 0; likely = true; goto delay_slot;
        case Op::bvf:
        case Op::bvt:
        case Op::bvfl:
        case Op::bvtl: {
            const bool bit = ((ctx.vfpu_ctrl[AllegrexContext::vfpu_ctrl_cc] >> ((word >> 18) & 7u)) & 1u) != 0;
            const bool on_true = op == static_cast<u32>(Op::bvt) || op == static_cast<u32>(Op::bvtl);
            taken = bit == on_true;
            target = branch_target;
            link = 0;
            likely = op == static_cast<u32>(Op::bvfl) || op == static_cast<u32>(Op::bvtl);
            goto delay_slot;
        }
        case Op::j:
        case Op::jal:
            taken = true;
            target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            link = op == static_cast<u32>(Op::jal) ? 31u : 0u;
            likely = false;
            goto delay_slot;
        case Op::jr: taken = true; target = S; link = 0; likely = false; goto delay_slot;
        // Unlike translated code, rd 0 links r31 here.
        case Op::jalr: taken = true; target = S; link = rd != 0 ? rd : 31u; likely = false; goto delay_slot;

        default:
            if (op_in(op, Op::mfv, Op::vsocp) || op == static_cast<u32>(Op::vflush)) {
                if (!interpreter_detail::execute_vfpu_instruction(runtime, ctx, view, static_cast<Op>(op), word, pc)) {
                    return finish_failed();
                }
                break;
            }
            // syscall, break, undecoded words.
            report_not_interpreted(runtime, pc, word);
            return finish_failed();
        }
        goto advance;
    }

    delay_slot: {
        const u32 d = pc + 4;
        u32 delay_word = 0;
        if (!fetch(d, delay_word)) [[unlikely]] {
            ctx.pc = d;
            stop_unmapped(runtime, "Interpreter reached unmapped delay slot at ", d);
            return {InterpreterExit::stopped, n};
        }
        const u32 delay_op = decoded_op(d, delay_word);
        if (is_control_flow_op(delay_op)) [[unlikely]] {
            ctx.pc = d;
            report_unsupported(runtime, d, delay_word, "control flow in delay slot");
            return finish_failed();
        }
        if (link != 0) {
            ctx.gpr[link] = pc + 8;
        }
        if (likely && !taken) {
            // The delay slot of a likely branch not taken is neither run
            // nor counted.
            pc += 8;
            goto check;
        }
        next = taken ? target : pc + 8;
        ++n;
        pc = d;
        ctx.pc = d;
        word = delay_word;
        op = delay_op;
        goto execute;
    }

    advance:
        pc = next;
    check:
        if (runtime.has_function(pc)) {
            ctx.pc = pc;
            return {InterpreterExit::reached_compiled_code, n};
        }
    }
}

}  // namespace

InterpreterExit interpret_allegrex(Runtime& runtime, AllegrexContext& ctx, u64 budget) {
    const InterpreterConfig& c = config();
    const u64 limit = budget != 0 ? budget : c.default_budget;
    if (!runtime.memory().contains(ctx.pc, 4)) {
        return InterpreterExit::no_progress;
    }
    const u32 start = ctx.pc;
    record_entry(start, c.verbose);
    // A guest memory error leaves through here unaccounted.
    const LoopResult result = run_loop(runtime, ctx, limit);
    account_call(start, result.executed);
    return result.exit;
}

bool interpreter_fallback_enabled() { return config().fallback_enabled; }

void set_interpreter_fallback_enabled(bool enabled) { config().fallback_enabled = enabled; }

u64 interpreter_instruction_budget() { return config().default_budget; }

InterpreterStats interpreter_stats() {
    const Statistics& s = statistics();
    return {s.instructions, s.entries, s.entry_map.size()};
}

std::vector<std::pair<u32, u64>> interpreter_entry_profile() {
    const Statistics& s = statistics();
    std::vector<std::pair<u32, u64>> profile(s.entry_map.begin(), s.entry_map.end());
    std::sort(profile.begin(), profile.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return profile;
}

void report_interpreter_stats(u64 top) {
    const Statistics& s = statistics();
    if (s.instructions == 0) {
        return;
    }
    std::cerr << "[interpreter] instructions=" << s.instructions << " entries=" << s.entries
              << " unique_addresses=" << s.entry_map.size() << "\n";
    const auto profile = interpreter_entry_profile();
    const std::size_t rows = static_cast<std::size_t>(std::min<u64>(top, profile.size()));
    for (std::size_t i = 0; i < rows; ++i) {
        std::cerr << "[interpreter] " << hex32(profile[i].first) << " instructions=" << profile[i].second << "\n";
    }
}

void reset_interpreter_stats() {
    Statistics& s = statistics();
    s.instructions = 0;
    s.entries = 0;
    s.announced = 0;
    s.entry_map.clear();
}

}  // namespace kestle
