#include "runtime/interpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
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
    bool reports = true;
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

// Decoding is a pure function of the word, so every word of RAM that has run
// keeps the last word seen there and what it decoded to (its handler and
// register fields), in a table per 4 KiB page made on first use.
//
// Code is carried out in runs: from a word to the next branch, jump,
// syscall or registered function (that word included), or to the end of
// its page. On entry to a run its words are compared with the ones last
// seen there, all at once, and those that differ are decoded again; then
// the run's handlers follow one another with no fetch, compare or budget
// test in between. The budget is charged for the whole run on entry (a
// shorter copy runs when less is left), and whatever leaves a run early
// gives back the part it did not run. So code that the guest rewrites (or
// an overlay loaded over code that ran before) is seen on the next entry
// to a run, without any invalidation. Within one call only the
// interpreter's own stores can change memory, so a run that matched stays
// matched until one of them lands in a page with a table (see the check
// epoch below); such a store also ends the run being carried out, so the
// next word is looked at again.
//
// A page also keeps one bit per word: whether the runtime has a function
// registered there, taken under the runtime's registration stamp and taken
// again when the stamp moved. Registrations cannot change while a call runs
// (nothing the loop does registers anything; the unsupported hook, which
// may, ends the call), so the bits are checked only when a call enters a page.
struct DecodedWord {
    const void* handler;
    u32 word;
    u8 op;
    u8 rs;
    u8 rt;
    u8 rd;
};
static_assert(sizeof(DecodedWord) == 16);

using HandlerTable = const void* const*;

// The op of a word of a page at which a function is registered: reaching it
// after at least one instruction ends the call, with no separate check.
constexpr u32 kRegisteredOp = allegrex_op_count;
// Not words: the entry after a run's last word (go on at pc, which is
// looked up afresh), and the one after a delay slot (go on at `next`).
constexpr u32 kRunEndOp = kRegisteredOp + 1;
constexpr u32 kAfterDelayOp = kRegisteredOp + 2;
constexpr u32 kHandlerCount = kRegisteredOp + 3;

// The handlers of the ops that are common in compiled code come in one copy
// per class of the op of the word after them, so the jump from each copy to
// the next handler is a site of its own for the host's branch predictor,
// which then tells apart what follows, say, a lw followed by an addu from
// what follows a lw followed by a sw. Ops not listed share class 0. Every
// copy of a handler does the same; only which copy an entry holds depends
// on the word after it.
constexpr u32 kFollowClasses = 16;
constexpr std::array<u8, kHandlerCount> kFollowClass = [] {
    std::array<u8, kHandlerCount> classes{};
    const Op listed[] = {Op::addiu, Op::lw,   Op::sw,   Op::addu, Op::lui, Op::sll, Op::srl, Op::andi,
                         Op::ori,   Op::xor_, Op::sltu, Op::beq,  Op::bne, Op::lbu, Op::lwc1};
    static_assert(std::size(listed) == kFollowClasses - 1);
    for (u32 i = 0; i < std::size(listed); ++i) {
        classes[static_cast<u32>(listed[i])] = static_cast<u8>(i + 1);
    }
    return classes;
}();

// `next_op`: the op of the entry after this one, if it has one.
void set_decoded(DecodedWord& e, u32 word, u32 op, HandlerTable handlers, u32 next_op = kRunEndOp) {
    e.handler = handlers[op * kFollowClasses + kFollowClass[next_op]];
    e.word = word;
    e.op = static_cast<u8>(op);
    e.rs = static_cast<u8>((word >> 21) & 31u);
    e.rt = static_cast<u8>((word >> 16) & 31u);
    e.rd = static_cast<u8>((word >> 11) & 31u);
}

constexpr bool op_in(u32 op, Op first, Op last) {
    return op - static_cast<u32>(first) <= static_cast<u32>(last) - static_cast<u32>(first);
}

constexpr bool is_control_flow_op(u32 op) {
    return op_in(op, Op::beq, Op::jalr) || op_in(op, Op::bc1f, Op::bvtl) || op == static_cast<u32>(Op::syscall);
}

constexpr bool has_delay_slot_op(u32 op) { return op_in(op, Op::beq, Op::jalr) || op_in(op, Op::bc1f, Op::bvtl); }

constexpr bool ends_run(u32 op) { return is_control_flow_op(op) || op == kRegisteredOp; }

constexpr u32 kPageBytes = 4096;
constexpr u32 kPageWords = kPageBytes / 4;
// Covers the largest RAM (64 MiB).
constexpr u32 kPageCount = (64u << 20) / kPageBytes;

struct CodePage {
    // One more after the last word: leaving the page.
    std::array<DecodedWord, kPageWords + 1> words{};
    u64 stamp = 0;
    std::array<u64, kPageWords / 64> functions{};
    // The words as last decoded, laid out as in RAM for the comparison on
    // entry to a run. A new page holds word 0 everywhere, decoded as nop.
    std::array<u32, kPageWords> seen{};
    // The number of words from each word to the end of its run.
    std::array<u16, kPageWords> run{};
    // The check epoch in which the run from each word last matched RAM.
    std::array<u32, kPageWords> checked{};
};

std::array<std::unique_ptr<CodePage>, kPageCount>& code_pages() {
    static std::array<std::unique_ptr<CodePage>, kPageCount> pages;
    return pages;
}

// A run that matched RAM stays checked until the epoch moves: at the start
// of every call (anything may have written memory since) and at every store
// of the interpreter into a page that has a table (by any alias). So a loop
// is compared with RAM once per call, not once per pass.
// (32 bits keep the marks small; see next_check_epoch for the wrap.)
constinit u32 check_epoch = 0;
// By canonical address: whether the page has a table.
constinit std::array<u8, (1u << 29) / 4096> code_page_marks{};

[[gnu::noinline]] u32 next_check_epoch() {
    if (++check_epoch == 0) {
        // Once the epoch wraps, an old mark could pass for a current one:
        // forget them all.
        for (const std::unique_ptr<CodePage>& page : code_pages()) {
            if (page) {
                page->checked.fill(0);
            }
        }
        check_epoch = 1;
    }
    return check_epoch;
}

u32 decode_op(u32 word);

bool registered_bit(const CodePage& page, u32 index) { return ((page.functions[index / 64] >> (index % 64)) & 1u) != 0; }

// What a word of a page decodes to there.
u32 page_op(const CodePage& page, u32 index, u32 word) {
    return registered_bit(page, index) ? kRegisteredOp : decode_op(word);
}

u16 run_at(const CodePage& page, u32 index) {
    const u32 op = page.words[index].op;
    if (index == kPageWords - 1) {
        return 1;
    }
    if (!ends_run(op)) {
        return static_cast<u16>(page.run[index + 1] + 1);
    }
    // A branch's delay slot is checked with its run when it is a word of the
    // same page that does not end a run itself.
    return has_delay_slot_op(op) && !ends_run(page.words[index + 1].op) ? u16{2} : u16{1};
}

// After word `index` started or stopped ending its run: the runs through it.
void update_runs(CodePage& page, u32 index) {
    for (u32 i = index + 1; i-- > 0;) {
        const u16 r = run_at(page, i);
        // The word before depends on this one's op too; those further back
        // only on the run after them.
        if (r == page.run[i] && i + 1 < index) {
            break;
        }
        page.run[i] = r;
    }
}

// Gives every entry of the page the handler copy for the entry after it.
void link_handlers(CodePage& page, HandlerTable handlers) {
    for (u32 i = 0; i < kPageWords; ++i) {
        DecodedWord& e = page.words[i];
        e.handler = handlers[e.op * kFollowClasses + kFollowClass[page.words[i + 1].op]];
    }
}

void decode_into(CodePage& page, u32 index, u32 word, HandlerTable handlers) {
    DecodedWord& e = page.words[index];
    const bool ended = ends_run(e.op);
    page.seen[index] = word;
    set_decoded(e, word, page_op(page, index, word), handlers, page.words[index + 1].op);
    if (index > 0) {
        DecodedWord& before = page.words[index - 1];
        before.handler = handlers[before.op * kFollowClasses + kFollowClass[e.op]];
    }
    if (ends_run(e.op) != ended) {
        update_runs(page, index);
    }
}

// Makes the n words from `index` match RAM (a run may end among them).
[[gnu::noinline]] void refresh_words(CodePage& page, const u8* page_ram, u32 index, u32 n, HandlerTable handlers) {
    for (u32 i = index; i < index + n; ++i) {
        u32 word = 0;
        std::memcpy(&word, page_ram + 4 * i, sizeof word);
        if (word != page.seen[i]) {
            decode_into(page, i, word, handlers);
        }
    }
}

// Makes the run at `index` match RAM: its words, and so where it ends.
// (Its checked epoch is the caller's to set.)
[[gnu::noinline]] void refresh_run(CodePage& page, const u8* page_ram, u32 index, HandlerTable handlers) {
    for (u32 i = index; i < index + page.run[index]; ++i) {
        u32 word = 0;
        std::memcpy(&word, page_ram + 4 * i, sizeof word);
        if (word != page.seen[i]) {
            decode_into(page, i, word, handlers);
        }
    }
}

// The table of the page at RAM offset `off` (page-aligned), its function
// bits current for the runtime.
[[gnu::noinline]] CodePage* code_page(const Runtime& runtime, u32 off, HandlerTable handlers) {
    std::unique_ptr<CodePage>& page = code_pages()[off / kPageBytes];
    if (!page) {
        page = std::make_unique<CodePage>();
        code_page_marks[(GuestMemory::kRamBase + off) / kPageBytes] = 1;
        for (u32 i = 0; i < kPageWords; ++i) {
            set_decoded(page->words[i], 0, static_cast<u32>(Op::nop), handlers);
            page->run[i] = static_cast<u16>(kPageWords - i);
        }
        set_decoded(page->words[kPageWords], 0, kRunEndOp, handlers);
        link_handlers(*page, handlers);
    }
    if (page->stamp != runtime.registration_stamp()) {
        page->stamp = runtime.registration_stamp();
        page->functions.fill(0);
        const u32 base = GuestMemory::kRamBase + off;
        for (u32 i = 0; i < kPageWords; ++i) {
            if (runtime.has_function(base + 4 * i)) {
                page->functions[i / 64] |= u64{1} << (i % 64);
            }
        }
        for (u32 i = 0; i < kPageWords; ++i) {
            DecodedWord& w = page->words[i];
            if (registered_bit(*page, i) || w.op == kRegisteredOp) {
                set_decoded(w, page->seen[i], page_op(*page, i, page->seen[i]), handlers);
            }
        }
        link_handlers(*page, handlers);
        for (u32 i = kPageWords; i-- > 0;) {
            page->run[i] = run_at(*page, i);
        }
    }
    return page.get();
}

// Instructions whose only effect is writing one general register do nothing
// when that register is r0: they decode as nop, and their handlers write
// without checking the register.
constexpr bool only_writes_rt(Op op) {
    switch (op) {
    case Op::addiu: case Op::slti: case Op::sltiu: case Op::andi: case Op::ori: case Op::xori: case Op::lui:
    case Op::ext: case Op::ins: case Op::mfc1: return true;
    default: return false;
    }
}

constexpr bool only_writes_rd(Op op) {
    switch (op) {
    case Op::addu: case Op::subu: case Op::and_: case Op::or_: case Op::xor_: case Op::nor: case Op::slt:
    case Op::sltu: case Op::max: case Op::min: case Op::movz: case Op::movn: case Op::sll: case Op::srl:
    case Op::sra: case Op::rotr: case Op::sllv: case Op::srlv: case Op::srav: case Op::rotrv: case Op::clz:
    case Op::clo: case Op::seb: case Op::seh: case Op::bitrev: case Op::wsbh: case Op::wsbw: case Op::mfhi:
    case Op::mflo: return true;
    default: return false;
    }
}

[[gnu::noinline]] u32 decode_op(u32 word) {
    const Op op = decode_allegrex_op(word);
    if ((only_writes_rt(op) && ((word >> 16) & 31u) == 0) || (only_writes_rd(op) && ((word >> 11) & 31u) == 0)) {
        return static_cast<u32>(Op::nop);
    }
    return static_cast<u32>(op);
}

// ---- Fetching ---------------------------------------------------------------

constexpr u64 kUnmappedFetch = u64{1} << 32;

// The word, or kUnmappedFetch.
[[gnu::noinline]] u64 fetch_outside_ram(const GuestMemory& memory, u32 pc) {
    if (!memory.contains(pc, 4)) {
        return kUnmappedFetch;
    }
    return memory.aot_load32(pc);
}

// Instruction words in RAM are read directly; anything else (VRAM, the end
// of RAM, unmapped space) takes the checked route. False when pc is not
// mapped.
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
        const u64 fetched = fetch_outside_ram(memory, pc);
        word = static_cast<u32>(fetched);
        return fetched != kUnmappedFetch;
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

inline s32 signed_of(u32 value) { return static_cast<s32>(value); }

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

inline u32 byte_reverse(u32 x) { return __builtin_bswap32(x); }

inline u32 bit_reverse(u32 x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return byte_reverse(x);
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

// bvf/bvt test one VFPU condition bit, named by bits 18-20.
inline bool vfpu_condition(const AllegrexContext& ctx, u32 word) {
    return ((ctx.vfpu_ctrl[AllegrexContext::vfpu_ctrl_cc] >> ((word >> 18) & 7u)) & 1u) != 0;
}

struct LoopResult {
    InterpreterExit exit;
    u64 executed;
};

// Instruction fields not kept decoded, extracted where a case needs them.
constexpr u32 field_sa(u32 w) { return (w >> 6) & 31u; }
constexpr u32 field_zimm(u32 w) { return w & 0xFFFFu; }

// Operands of the instruction in `slot`, for the handlers below.
#define KESTLE_S (ctx.gpr[slot->rs])
#define KESTLE_T (ctx.gpr[slot->rt])
#define KESTLE_A (ctx.gpr[slot->rs] + sext16(slot->word))
#define KESTLE_FS (as_float(ctx.fpr[slot->rd]))
#define KESTLE_FT (as_float(ctx.fpr[slot->rt]))
// The destination is picked before the value is worked out, so the word is
// not needed after a call (it then need not survive one).
#define KESTLE_SET_FD(bits)                        \
    do {                                           \
        u32& fd_ = ctx.fpr[field_sa(slot->word)];  \
        fd_ = (bits);                              \
    } while (false)
// For the ops that decode as nop when they would write r0.
#define KESTLE_PUT(reg, value)            \
    do {                                  \
        const u32 put_reg_ = (reg);       \
        ctx.gpr[put_reg_] = (value);      \
    } while (false)
// r0 is never written.
#define KESTLE_SET(reg, value)            \
    do {                                  \
        const u32 set_reg_ = (reg);       \
        const u32 set_value_ = (value);   \
        if (set_reg_ != 0) {              \
            ctx.gpr[set_reg_] = set_value_; \
        }                                 \
    } while (false)

// One guest instruction ends by going on to the next entry of its run; the
// entry after a run's last word looks at the code again. Each handler
// carries its own copy, so the host's branch predictor learns which handler
// follows which.
#define KESTLE_NEXT()              \
    do {                           \
        ++slot;                    \
        pc += 4;                   \
        goto* slot->handler;       \
    } while (false)

// The copies of a handler (see kFollowClasses): the first under the
// handler's own name.
#define KESTLE_COPY(name, n, ...) name##_##n: __VA_ARGS__
#define KESTLE_COPIES(name, ...)                                                                                \
    name: __VA_ARGS__ KESTLE_COPY(name, 1, __VA_ARGS__) KESTLE_COPY(name, 2, __VA_ARGS__)                     \
    KESTLE_COPY(name, 3, __VA_ARGS__) KESTLE_COPY(name, 4, __VA_ARGS__) KESTLE_COPY(name, 5, __VA_ARGS__)      \
    KESTLE_COPY(name, 6, __VA_ARGS__) KESTLE_COPY(name, 7, __VA_ARGS__) KESTLE_COPY(name, 8, __VA_ARGS__)      \
    KESTLE_COPY(name, 9, __VA_ARGS__) KESTLE_COPY(name, 10, __VA_ARGS__) KESTLE_COPY(name, 11, __VA_ARGS__)    \
    KESTLE_COPY(name, 12, __VA_ARGS__) KESTLE_COPY(name, 13, __VA_ARGS__) KESTLE_COPY(name, 14, __VA_ARGS__)   \
    KESTLE_COPY(name, 15, __VA_ARGS__)
// A row of the handler table: a handler with copies, and one without.
#define KESTLE_ROW_COPIES(name)                                                                                 \
    &&name, &&name##_1, &&name##_2, &&name##_3, &&name##_4, &&name##_5, &&name##_6, &&name##_7, &&name##_8,   \
        &&name##_9, &&name##_10, &&name##_11, &&name##_12, &&name##_13, &&name##_14, &&name##_15
#define KESTLE_ROW(name)                                                                                        \
    &&name, &&name, &&name, &&name, &&name, &&name, &&name, &&name, &&name, &&name, &&name, &&name, &&name,    \
        &&name, &&name, &&name
static_assert(kFollowClasses == 16);

// A store (at a_, the instruction's address) into a page with a table may
// have changed code: the runs are checked again, and the run being carried
// out ends after it, so the next word is looked at again.
#define KESTLE_STORE(store)                                                                     \
    do {                                                                                        \
        const u32 a_ = KESTLE_A;                                                                \
        store;                                                                                  \
        if (code_page_marks[GuestMemory::canonical(a_) / kPageBytes] != 0) [[unlikely]] {       \
            goto store_into_code;                                                               \
        }                                                                                       \
        KESTLE_NEXT();                                                                          \
    } while (false)

#define KESTLE_BRANCH(condition, is_likely, link_register)             \
    do {                                                                \
        taken = (condition);                                            \
        likely = (is_likely);                                           \
        link = (link_register);                                         \
        target = pc + 4 + (sext16(slot->word) << 2);                    \
        goto delay_slot;                                                \
    } while (false)

// The loop of one call. Checks happen only between whole instructions: a
// branch and its delay slot always run together. ctx.pc is written only
// where someone can look at it: at every exit, before reporting, and before
// every access that can raise a guest memory error (which then names the
// instruction that raised it).
// Kept apart: merging the handlers' identical tails would share one
// indirect jump among all of them again (GCC does that merge; clang has no
// such switch and does not).
#if defined(__clang__)
#define KESTLE_SEPARATE_TAILS
#else
#define KESTLE_SEPARATE_TAILS [[gnu::optimize("no-crossjumping", "no-gcse")]]
#endif
KESTLE_SEPARATE_TAILS LoopResult run_loop(Runtime& runtime, AllegrexContext& ctx, u64 limit) {
    // Indexed by AllegrexOp, then the entries that are not words; a row per
    // op, with one copy per class of the op after it (the same handler all
    // along for ops without copies).
    static constexpr const void* handlers[] = {
        KESTLE_ROW_COPIES(op_nop),
        KESTLE_ROW_COPIES(op_addiu), KESTLE_ROW(op_slti), KESTLE_ROW(op_sltiu), KESTLE_ROW_COPIES(op_andi), KESTLE_ROW_COPIES(op_ori), KESTLE_ROW(op_xori), KESTLE_ROW_COPIES(op_lui),
        KESTLE_ROW(op_add), KESTLE_ROW_COPIES(op_addu), KESTLE_ROW(op_sub), KESTLE_ROW_COPIES(op_subu), KESTLE_ROW_COPIES(op_and), KESTLE_ROW_COPIES(op_or), KESTLE_ROW_COPIES(op_xor), KESTLE_ROW(op_nor), KESTLE_ROW_COPIES(op_slt), KESTLE_ROW_COPIES(op_sltu),
        KESTLE_ROW(op_max), KESTLE_ROW(op_min),
        KESTLE_ROW(op_movz), KESTLE_ROW(op_movn),
        KESTLE_ROW_COPIES(op_sll), KESTLE_ROW_COPIES(op_srl), KESTLE_ROW_COPIES(op_sra), KESTLE_ROW(op_rotr), KESTLE_ROW(op_sllv), KESTLE_ROW(op_srlv), KESTLE_ROW(op_srav), KESTLE_ROW(op_rotrv),
        KESTLE_ROW(op_clz), KESTLE_ROW(op_clo),
        KESTLE_ROW(op_ext), KESTLE_ROW(op_ins), KESTLE_ROW(op_seb), KESTLE_ROW(op_seh), KESTLE_ROW(op_bitrev), KESTLE_ROW(op_wsbh), KESTLE_ROW(op_wsbw),
        KESTLE_ROW(op_sync),
        KESTLE_ROW_COPIES(op_lw), KESTLE_ROW(op_lwl), KESTLE_ROW(op_lwr), KESTLE_ROW_COPIES(op_sw), KESTLE_ROW(op_swl), KESTLE_ROW(op_swr), KESTLE_ROW(op_lh), KESTLE_ROW(op_lhu), KESTLE_ROW(op_sh), KESTLE_ROW(op_lb), KESTLE_ROW_COPIES(op_lbu),
        KESTLE_ROW_COPIES(op_sb), KESTLE_ROW_COPIES(op_lwc1), KESTLE_ROW_COPIES(op_swc1), KESTLE_ROW_COPIES(op_nop),
        KESTLE_ROW(op_beq), KESTLE_ROW(op_bne), KESTLE_ROW(op_beql), KESTLE_ROW(op_bnel), KESTLE_ROW(op_blez), KESTLE_ROW(op_bgtz), KESTLE_ROW(op_blezl), KESTLE_ROW(op_bgtzl),
        KESTLE_ROW(op_bltz), KESTLE_ROW(op_bgez), KESTLE_ROW(op_bltzl), KESTLE_ROW(op_bgezl), KESTLE_ROW(op_bltzal), KESTLE_ROW(op_bgezal), KESTLE_ROW(op_bltzall), KESTLE_ROW(op_bgezall),
        KESTLE_ROW(op_j), KESTLE_ROW(op_jal), KESTLE_ROW(op_jr), KESTLE_ROW(op_jalr),
        KESTLE_ROW(op_mfhi), KESTLE_ROW(op_mflo), KESTLE_ROW(op_mthi), KESTLE_ROW(op_mtlo),
        KESTLE_ROW(op_mult), KESTLE_ROW(op_multu), KESTLE_ROW(op_div), KESTLE_ROW(op_divu), KESTLE_ROW(op_madd), KESTLE_ROW(op_maddu), KESTLE_ROW(op_msub), KESTLE_ROW(op_msubu),
        KESTLE_ROW(op_mfc1), KESTLE_ROW(op_mtc1), KESTLE_ROW(op_cfc1), KESTLE_ROW(op_ctc1),
        KESTLE_ROW_COPIES(op_add_s), KESTLE_ROW(op_sub_s), KESTLE_ROW_COPIES(op_mul_s), KESTLE_ROW(op_div_s), KESTLE_ROW(op_sqrt_s), KESTLE_ROW(op_abs_s), KESTLE_ROW(op_mov_s), KESTLE_ROW(op_neg_s),
        KESTLE_ROW(op_round_w_s), KESTLE_ROW(op_trunc_w_s), KESTLE_ROW(op_ceil_w_s), KESTLE_ROW(op_floor_w_s), KESTLE_ROW(op_cvt_w_s), KESTLE_ROW(op_cvt_s_w), KESTLE_ROW(op_c_cond_s),
        KESTLE_ROW(op_bc1f), KESTLE_ROW(op_bc1t), KESTLE_ROW(op_bc1fl), KESTLE_ROW(op_bc1tl),
        KESTLE_ROW(op_bvf), KESTLE_ROW(op_bvt), KESTLE_ROW(op_bvfl), KESTLE_ROW(op_bvtl),
        // mfv .. vsocp (114-151)
        KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu),
        KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu),
        KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu),
        KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu), KESTLE_ROW(op_vfpu),
        KESTLE_ROW(op_not_interpreted), KESTLE_ROW(op_not_interpreted),  // syscall, break
        KESTLE_ROW(op_vfpu),                                   // vflush
        KESTLE_ROW(op_not_interpreted), KESTLE_ROW(op_not_interpreted),  // undecoded VFPU word, unknown
        KESTLE_ROW(op_registered),
        KESTLE_ROW(op_run_end),
        KESTLE_ROW(op_after_delay),
    };
    static_assert(std::size(handlers) == kHandlerCount * kFollowClasses);

    GuestMemory& memory = runtime.memory();
    GuestMemory::AotFastView view = memory.aot_fast_view();
    const CodeFetch fetch{memory, memory.bytes().data(), memory.size() - 4};
    // Pages wholly inside RAM get tables; RAM is a whole number of pages.
    const u32 paged_bytes = std::min<u32>(memory.size(), kPageCount * kPageBytes) & ~(kPageBytes - 1);
    // No page: no 32-bit pc is within a page of it.
    constexpr u64 kNoPage = u64{1} << 40;
    u64 page_pc = kNoPage;
    CodePage* page = nullptr;
    const u8* page_ram = nullptr;
    u64 rel = 0;

    // The entry being carried out and the last one charged for: the entries
    // after it, up to the last, are given back when the run is left early.
    const DecodedWord* slot = nullptr;
    const DecodedWord* last = nullptr;
    // Whether slot is in a run of a page (not a loose word or a delay slot).
    bool in_run = false;
    u32 epoch = next_check_epoch();
    // Words outside the pages (VRAM, an unaligned pc), and the first word of
    // a call at a registered address, run from here, one at a time; a delay
    // slot runs from its own copy, then the loop goes on at `next`.
    std::array<DecodedWord, 2> loose{};
    set_decoded(loose[0], 0, static_cast<u32>(Op::nop), handlers);
    set_decoded(loose[1], 0, kRunEndOp, handlers);
    DecodedWord loose_delay{};
    std::array<DecodedWord, 2> delay{};
    set_decoded(delay[1], 0, kAfterDelayOp, handlers);
    // The part of a run that the budget still covers.
    std::array<DecodedWord, kPageWords> tail;

    // Signed: a branch taken with one instruction left runs its delay slot
    // too and goes one past the budget. No call can run 2^63 instructions.
    const s64 budget = static_cast<s64>(std::min<u64>(limit, u64{1} << 62));
    s64 remaining = budget;
    u32 pc = ctx.pc;
    u32 word = 0;
    u32 next = pc;
    // The branch being carried out: where it goes, whether it goes, and
    // which register takes the return address (0: none).
    u32 target = 0;
    u32 link = 0;
    bool taken = false;
    bool likely = false;

    {
        // The first instruction goes through the page change, which skips
        // the registered-function check before it.
        goto change_page;

    enter:
        rel = u64{pc} - page_pc;
        if ((rel & ~u64{kPageBytes - 4}) != 0) [[unlikely]] {
            goto change_page;
        }
    enter_in_page: {
        const u32 index = static_cast<u32>(rel >> 2);
        const DecodedWord* const first = &page->words[index];
        if (first->op == kRegisteredOp) {
            goto exit_reached;
        }
        if (remaining <= 0) {
            goto exit_budget;
        }
        if (page->checked[index] != epoch) [[unlikely]] {
            if (remaining < page->run[index]) {
                // The budget ends inside the run: only the words that can
                // run are looked at, and the run is not marked.
                const u32 k = static_cast<u32>(remaining);
                if (std::memcmp(page_ram + rel, &page->seen[index], 4u * k) != 0) {
                    refresh_words(*page, page_ram, index, k, handlers);
                }
            } else {
                if (std::memcmp(page_ram + rel, &page->seen[index], 4u * page->run[index]) != 0) {
                    refresh_run(*page, page_ram, index, handlers);
                }
                page->checked[index] = epoch;
            }
        }
        u32 n = page->run[index];
        slot = first;
        if (remaining < n) [[unlikely]] {
            // Only words before the run's end fit: no registered word, and
            // a branch only as the last, whose delay slot then runs apart.
            n = static_cast<u32>(remaining);
            std::copy_n(first, n, tail.begin());
            set_decoded(tail[n], 0, kRunEndOp, handlers);
            slot = tail.data();
        }
        remaining -= n;
        last = slot + (n - 1);
        in_run = true;
        goto* slot->handler;
    }

    change_page: {
        const u32 off = GuestMemory::canonical(pc) - GuestMemory::kRamBase;
        if ((pc & 3u) == 0 && off < paged_bytes) [[likely]] {
            const u32 page_off = off & ~(kPageBytes - 1);
            page = code_page(runtime, page_off, handlers);
            page_ram = fetch.ram + page_off;
            rel = off - page_off;
            page_pc = u64{pc} - rel;
            if (remaining == budget && page->words[rel >> 2].op == kRegisteredOp) {
                // The check applies only after at least one instruction; the
                // first one, registered or not, runs from its own decoding.
                std::memcpy(&word, page_ram + rel, sizeof word);
                goto run_loose;
            }
            goto enter_in_page;
        }
        page_pc = kNoPage;
        if (remaining != budget && runtime.has_function(pc)) {
            goto exit_reached;
        }
        if (remaining <= 0) {
            goto exit_budget;
        }
        slot = last = loose.data();
        if (!fetch(pc, word)) {
            goto unmapped;
        }
        goto run_loose;
    }

    run_loose:
        --remaining;
        if (loose[0].word != word) {
            set_decoded(loose[0], word, decode_op(word), handlers);
        }
        slot = last = loose.data();
        in_run = false;
        goto* slot->handler;

    op_run_end:
        goto enter;
    op_after_delay:
        pc = next;
        goto enter;
    // A registered function comes before the budget, and is not counted.
    op_registered:
        remaining += 1 + (last - slot);
        goto exit_reached;
    store_into_code:
        epoch = next_check_epoch();
        if (!in_run) {
            // A loose word or a delay slot: what follows is looked up anyway.
            KESTLE_NEXT();
        }
        remaining += last - slot;
        pc += 4;
        goto enter;

    KESTLE_COPIES(op_nop, KESTLE_NEXT();)

    KESTLE_COPIES(op_addiu, KESTLE_PUT(slot->rt, KESTLE_A); KESTLE_NEXT();)
    op_slti:
        KESTLE_PUT(slot->rt, signed_of(KESTLE_S) < signed_of(sext16(slot->word)) ? 1u : 0u);
        KESTLE_NEXT();
    op_sltiu: KESTLE_PUT(slot->rt, KESTLE_S < sext16(slot->word) ? 1u : 0u); KESTLE_NEXT();
    KESTLE_COPIES(op_andi, KESTLE_PUT(slot->rt, KESTLE_S & field_zimm(slot->word)); KESTLE_NEXT();)
    KESTLE_COPIES(op_ori, KESTLE_PUT(slot->rt, KESTLE_S | field_zimm(slot->word)); KESTLE_NEXT();)
    op_xori: KESTLE_PUT(slot->rt, KESTLE_S ^ field_zimm(slot->word)); KESTLE_NEXT();
    KESTLE_COPIES(op_lui, KESTLE_PUT(slot->rt, field_zimm(slot->word) << 16); KESTLE_NEXT();)

    op_add:
        if (!ctx.execute_signed_add(slot->rd, slot->rs, slot->rt)) goto overflow;
        KESTLE_NEXT();
    op_sub:
        if (!ctx.execute_signed_sub(slot->rd, slot->rs, slot->rt)) goto overflow;
        KESTLE_NEXT();
    KESTLE_COPIES(op_addu, KESTLE_PUT(slot->rd, KESTLE_S + KESTLE_T); KESTLE_NEXT();)
    KESTLE_COPIES(op_subu, KESTLE_PUT(slot->rd, KESTLE_S - KESTLE_T); KESTLE_NEXT();)
    KESTLE_COPIES(op_and, KESTLE_PUT(slot->rd, KESTLE_S & KESTLE_T); KESTLE_NEXT();)
    KESTLE_COPIES(op_or, KESTLE_PUT(slot->rd, KESTLE_S | KESTLE_T); KESTLE_NEXT();)
    KESTLE_COPIES(op_xor, KESTLE_PUT(slot->rd, KESTLE_S ^ KESTLE_T); KESTLE_NEXT();)
    op_nor: KESTLE_PUT(slot->rd, ~(KESTLE_S | KESTLE_T)); KESTLE_NEXT();
    KESTLE_COPIES(op_slt, KESTLE_PUT(slot->rd, signed_of(KESTLE_S) < signed_of(KESTLE_T) ? 1u : 0u); KESTLE_NEXT();)
    KESTLE_COPIES(op_sltu, KESTLE_PUT(slot->rd, KESTLE_S < KESTLE_T ? 1u : 0u); KESTLE_NEXT();)
    op_max: KESTLE_PUT(slot->rd, static_cast<u32>(std::max(signed_of(KESTLE_S), signed_of(KESTLE_T)))); KESTLE_NEXT();
    op_min: KESTLE_PUT(slot->rd, static_cast<u32>(std::min(signed_of(KESTLE_S), signed_of(KESTLE_T)))); KESTLE_NEXT();
    op_movz:
        if (KESTLE_T == 0) KESTLE_PUT(slot->rd, KESTLE_S);
        KESTLE_NEXT();
    op_movn:
        if (KESTLE_T != 0) KESTLE_PUT(slot->rd, KESTLE_S);
        KESTLE_NEXT();

    KESTLE_COPIES(op_sll, KESTLE_PUT(slot->rd, KESTLE_T << field_sa(slot->word)); KESTLE_NEXT();)
    KESTLE_COPIES(op_srl, KESTLE_PUT(slot->rd, KESTLE_T >> field_sa(slot->word)); KESTLE_NEXT();)
    KESTLE_COPIES(op_sra, KESTLE_PUT(slot->rd, static_cast<u32>(static_cast<s32>(KESTLE_T) >> field_sa(slot->word))); KESTLE_NEXT();)
    op_rotr: KESTLE_PUT(slot->rd, std::rotr(KESTLE_T, static_cast<int>(field_sa(slot->word)))); KESTLE_NEXT();
    op_sllv: KESTLE_PUT(slot->rd, KESTLE_T << (KESTLE_S & 31u)); KESTLE_NEXT();
    op_srlv: KESTLE_PUT(slot->rd, KESTLE_T >> (KESTLE_S & 31u)); KESTLE_NEXT();
    op_srav: KESTLE_PUT(slot->rd, static_cast<u32>(signed_of(KESTLE_T) >> (KESTLE_S & 31u))); KESTLE_NEXT();
    op_rotrv: KESTLE_PUT(slot->rd, std::rotr(KESTLE_T, static_cast<int>(KESTLE_S & 31u))); KESTLE_NEXT();
    op_clz: KESTLE_PUT(slot->rd, static_cast<u32>(std::countl_zero(KESTLE_S))); KESTLE_NEXT();
    op_clo: KESTLE_PUT(slot->rd, static_cast<u32>(std::countl_one(KESTLE_S))); KESTLE_NEXT();

    op_ext: {
        const u32 size = slot->rd + 1;
        const u32 mask = size == 32 ? 0xFFFFFFFFu : (1u << size) - 1u;
        KESTLE_PUT(slot->rt, (KESTLE_S >> field_sa(slot->word)) & mask);
        KESTLE_NEXT();
    }
    op_ins: {
        // rd holds the field's last bit, sa its first; a reversed pair
        // leaves rt as it is.
        const u32 msb = slot->rd;
        const u32 pos = field_sa(slot->word);
        if (msb >= pos) {
            const u32 width = msb - pos + 1;
            const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
            KESTLE_PUT(slot->rt, (KESTLE_T & ~(mask << pos)) | ((KESTLE_S & mask) << pos));
        }
        KESTLE_NEXT();
    }
    op_seb: KESTLE_PUT(slot->rd, static_cast<u32>(static_cast<s8>(KESTLE_T & 0xFFu))); KESTLE_NEXT();
    op_seh: KESTLE_PUT(slot->rd, static_cast<u32>(static_cast<s16>(KESTLE_T & 0xFFFFu))); KESTLE_NEXT();
    op_bitrev: KESTLE_PUT(slot->rd, bit_reverse(KESTLE_T)); KESTLE_NEXT();
    op_wsbh: {
        const u32 t = KESTLE_T;
        KESTLE_PUT(slot->rd, ((t & 0x00FF00FFu) << 8) | ((t >> 8) & 0x00FF00FFu));
        KESTLE_NEXT();
    }
    op_wsbw: KESTLE_PUT(slot->rd, byte_reverse(KESTLE_T)); KESTLE_NEXT();
    op_sync: memory.memory_barrier(); KESTLE_NEXT();

    // Loads access memory even when rt is r0, so a faulting address still
    // faults.
    op_lb: {
        ctx.pc = pc;
        const u32 rt = slot->rt;
        const u8 v = view.aot_load8(KESTLE_A);
        KESTLE_SET(rt, static_cast<u32>(static_cast<s32>(static_cast<s8>(v))));
        KESTLE_NEXT();
    }
    KESTLE_COPIES(op_lbu, {
        ctx.pc = pc;
        const u32 rt = slot->rt;
        const u8 v = view.aot_load8(KESTLE_A);
        KESTLE_SET(rt, v);
        KESTLE_NEXT();
    })
    op_lh: {
        ctx.pc = pc;
        const u32 rt = slot->rt;
        const u16 v = view.aot_load16(KESTLE_A);
        KESTLE_SET(rt, static_cast<u32>(static_cast<s32>(static_cast<s16>(v))));
        KESTLE_NEXT();
    }
    op_lhu: {
        ctx.pc = pc;
        const u32 rt = slot->rt;
        const u16 v = view.aot_load16(KESTLE_A);
        KESTLE_SET(rt, v);
        KESTLE_NEXT();
    }
    KESTLE_COPIES(op_lw, {
        ctx.pc = pc;
        const u32 rt = slot->rt;
        const u32 v = view.aot_load32(KESTLE_A);
        KESTLE_SET(rt, v);
        KESTLE_NEXT();
    })
    op_lwl:
        ctx.pc = pc;
        KESTLE_SET(slot->rt, memory.aot_load_word_left(KESTLE_A, KESTLE_T)); KESTLE_NEXT();
    op_lwr:
        ctx.pc = pc;
        KESTLE_SET(slot->rt, memory.aot_load_word_right(KESTLE_A, KESTLE_T)); KESTLE_NEXT();
    KESTLE_COPIES(op_sb, ctx.pc = pc; KESTLE_STORE(view.aot_store8(a_, static_cast<u8>(KESTLE_T)));)
    op_sh:
        ctx.pc = pc;
        KESTLE_STORE(view.aot_store16(a_, static_cast<u16>(KESTLE_T)));
    KESTLE_COPIES(op_sw, ctx.pc = pc; KESTLE_STORE(view.aot_store32(a_, KESTLE_T));)
    op_swl:
        ctx.pc = pc;
        KESTLE_STORE(memory.aot_store_word_left(a_, KESTLE_T));
    op_swr:
        ctx.pc = pc;
        KESTLE_STORE(memory.aot_store_word_right(a_, KESTLE_T));
    KESTLE_COPIES(op_lwc1, {
        ctx.pc = pc;
        u32& ft = ctx.fpr[slot->rt];
        ft = view.aot_load32(KESTLE_A);
        KESTLE_NEXT();
    })
    KESTLE_COPIES(op_swc1, ctx.pc = pc; KESTLE_STORE(view.aot_store32(a_, ctx.fpr[slot->rt]));)

    op_mfhi: KESTLE_PUT(slot->rd, ctx.hi); KESTLE_NEXT();
    op_mflo: KESTLE_PUT(slot->rd, ctx.lo); KESTLE_NEXT();
    op_mthi: ctx.hi = KESTLE_S; KESTLE_NEXT();
    op_mtlo: ctx.lo = KESTLE_S; KESTLE_NEXT();
    op_mult: {
        const u64 p = static_cast<u64>(static_cast<s64>(static_cast<s32>(KESTLE_S)) * static_cast<s32>(KESTLE_T));
        ctx.lo = static_cast<u32>(p);
        ctx.hi = static_cast<u32>(p >> 32);
        KESTLE_NEXT();
    }
    op_multu: {
        const u64 p = static_cast<u64>(KESTLE_S) * KESTLE_T;
        ctx.lo = static_cast<u32>(p);
        ctx.hi = static_cast<u32>(p >> 32);
        KESTLE_NEXT();
    }
    op_madd:
    op_maddu:
    op_msub:
    op_msubu: {
        const u32 kind = slot->op;
        const bool is_signed = kind == static_cast<u32>(Op::madd) || kind == static_cast<u32>(Op::msub);
        const u64 p = is_signed ? static_cast<u64>(s64{signed_of(KESTLE_S)} * signed_of(KESTLE_T))
                                : static_cast<u64>(KESTLE_S) * KESTLE_T;
        const u64 acc = (static_cast<u64>(ctx.hi) << 32) | ctx.lo;
        const bool add = kind == static_cast<u32>(Op::madd) || kind == static_cast<u32>(Op::maddu);
        const u64 r = add ? acc + p : acc - p;
        ctx.lo = static_cast<u32>(r);
        ctx.hi = static_cast<u32>(r >> 32);
        KESTLE_NEXT();
    }
    op_div: {
        const u32 a = KESTLE_S;
        const u32 b = KESTLE_T;
        ctx.lo = divide_lo(a, b);
        ctx.hi = divide_hi(a, b);
        KESTLE_NEXT();
    }
    op_divu: {
        const u32 a = KESTLE_S;
        const u32 b = KESTLE_T;
        ctx.lo = b == 0 ? 0xFFFFFFFFu : a / b;
        ctx.hi = b == 0 ? a : a % b;
        KESTLE_NEXT();
    }

    // FPU: fd is the sa field, fs the rd field, ft the rt field.
    op_mfc1: KESTLE_PUT(slot->rt, ctx.fpr[slot->rd]); KESTLE_NEXT();
    op_mtc1: ctx.fpr[slot->rd] = KESTLE_T; KESTLE_NEXT();
    op_cfc1:
        if (slot->rd != 31) {
            ctx.pc = pc;
            report_unsupported(runtime, pc, slot->word, "unsupported CFC1 control register");
            goto exit_failed;
        }
        KESTLE_SET(slot->rt, ctx.fcr31);
        KESTLE_NEXT();
    op_ctc1:
        if (slot->rd != 31) {
            ctx.pc = pc;
            report_unsupported(runtime, pc, slot->word, "unsupported CTC1 control register");
            goto exit_failed;
        }
        ctx.fcr31 = KESTLE_T & AllegrexContext::fcr31_write_mask;
        KESTLE_NEXT();
    KESTLE_COPIES(op_add_s, KESTLE_SET_FD(as_bits(vfpu_detail::add(KESTLE_FS, KESTLE_FT))); KESTLE_NEXT();)
    op_sub_s: KESTLE_SET_FD(as_bits(KESTLE_FS - KESTLE_FT)); KESTLE_NEXT();
    KESTLE_COPIES(op_mul_s, KESTLE_SET_FD(as_bits(fpu_mul(KESTLE_FS, KESTLE_FT))); KESTLE_NEXT();)
    op_div_s: KESTLE_SET_FD(as_bits(KESTLE_FS / KESTLE_FT)); KESTLE_NEXT();
    op_sqrt_s: KESTLE_SET_FD(as_bits(std::sqrt(KESTLE_FS))); KESTLE_NEXT();
    op_abs_s: KESTLE_SET_FD(ctx.fpr[slot->rd] & 0x7FFFFFFFu); KESTLE_NEXT();
    op_mov_s: KESTLE_SET_FD(ctx.fpr[slot->rd]); KESTLE_NEXT();
    op_neg_s: KESTLE_SET_FD(ctx.fpr[slot->rd] ^ 0x80000000u); KESTLE_NEXT();
    op_round_w_s: KESTLE_SET_FD(ctx.fpu_float_to_word(KESTLE_FS, 0)); KESTLE_NEXT();
    op_trunc_w_s: KESTLE_SET_FD(ctx.fpu_float_to_word(KESTLE_FS, 1)); KESTLE_NEXT();
    op_ceil_w_s: KESTLE_SET_FD(ctx.fpu_float_to_word(KESTLE_FS, 2)); KESTLE_NEXT();
    op_floor_w_s: KESTLE_SET_FD(ctx.fpu_float_to_word(KESTLE_FS, 3)); KESTLE_NEXT();
    op_cvt_w_s: KESTLE_SET_FD(ctx.fpu_float_to_word(KESTLE_FS, kModeFromFcr31)); KESTLE_NEXT();
    op_cvt_s_w: KESTLE_SET_FD(as_bits(static_cast<float>(static_cast<s32>(ctx.fpr[slot->rd])))); KESTLE_NEXT();
    op_c_cond_s: ctx.set_fpu_condition(fpu_compare(slot->word & 15u, KESTLE_FS, KESTLE_FT)); KESTLE_NEXT();

    // Branches: the condition, target and link come from the registers as
    // they are before the delay slot runs.
    op_beq: KESTLE_BRANCH(KESTLE_S == KESTLE_T, false, 0);
    op_bne: KESTLE_BRANCH(KESTLE_S != KESTLE_T, false, 0);
    op_beql: KESTLE_BRANCH(KESTLE_S == KESTLE_T, true, 0);
    op_bnel: KESTLE_BRANCH(KESTLE_S != KESTLE_T, true, 0);
    op_blez: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) <= 0, false, 0);
    op_bgtz: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) > 0, false, 0);
    op_blezl: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) <= 0, true, 0);
    op_bgtzl: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) > 0, true, 0);
    op_bltz: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) < 0, false, 0);
    op_bgez: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) >= 0, false, 0);
    op_bltzl: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) < 0, true, 0);
    op_bgezl: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) >= 0, true, 0);
    op_bltzal: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) < 0, false, 31);
    op_bgezal: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) >= 0, false, 31);
    op_bltzall: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) < 0, true, 31);
    op_bgezall: KESTLE_BRANCH(static_cast<s32>(KESTLE_S) >= 0, true, 31);
    op_bc1f: KESTLE_BRANCH(!ctx.fpu_condition(), false, 0);
    op_bc1t: KESTLE_BRANCH(ctx.fpu_condition(), false, 0);
    op_bc1fl: KESTLE_BRANCH(!ctx.fpu_condition(), true, 0);
    op_bc1tl: KESTLE_BRANCH(ctx.fpu_condition(), true, 0);
    op_bvf: KESTLE_BRANCH(!vfpu_condition(ctx, slot->word), false, 0);
    op_bvt: KESTLE_BRANCH(vfpu_condition(ctx, slot->word), false, 0);
    op_bvfl: KESTLE_BRANCH(!vfpu_condition(ctx, slot->word), true, 0);
    op_bvtl: KESTLE_BRANCH(vfpu_condition(ctx, slot->word), true, 0);
    op_j:
    op_jal:
        taken = true;
        likely = false;
        link = (slot->word >> 26) == 3 ? 31u : 0u;
        target = ((pc + 4) & 0xF0000000u) | ((slot->word & 0x03FFFFFFu) << 2);
        goto delay_slot;
    op_jr:
        taken = true;
        likely = false;
        link = 0;
        target = KESTLE_S;
        goto delay_slot;
    op_jalr:
        taken = true;
        likely = false;
        // Unlike translated code, rd 0 links r31 here.
        link = slot->rd != 0 ? slot->rd : 31u;
        target = KESTLE_S;
        goto delay_slot;

    op_vfpu:
        ctx.pc = pc;
        if (!interpreter_detail::execute_vfpu_instruction(runtime, ctx, view, static_cast<Op>(slot->op),
                                                          slot->word, pc)) {
            goto exit_failed;
        }
        // VFPU stores are taken as stores into code without a closer look.
        if (slot->op == static_cast<u8>(Op::sv_s) || slot->op == static_cast<u8>(Op::sv_q)) {
            goto store_into_code;
        }
        KESTLE_NEXT();

    op_not_interpreted:
        ctx.pc = pc;
        report_not_interpreted(runtime, pc, slot->word);
        goto exit_failed;

    overflow:
        ctx.pc = pc;
        report_overflow(runtime, pc, slot->word);
        goto exit_failed;

    unmapped:
        ctx.pc = pc;
        stop_unmapped(runtime, "Interpreter reached unmapped guest address ", pc);
        goto exit_failed;

    exit_reached:
        ctx.pc = pc;
        return {InterpreterExit::reached_compiled_code, static_cast<u64>(budget - remaining)};
    exit_budget:
        ctx.pc = pc;
        return {InterpreterExit::budget_exhausted, static_cast<u64>(budget - remaining)};
    exit_failed:
        // The instruction that could not be run counts; the rest of its run
        // does not. Its report set ctx.pc.
        remaining += last - slot;
        return {runtime.stopped() ? InterpreterExit::stopped : InterpreterExit::reached_compiled_code,
                static_cast<u64>(budget - remaining)};

    delay_slot:
        if (slot != last) [[likely]] {
            // The delay slot is the run's last word, checked with it and
            // charged for; it is neither a branch nor a registered word.
            if (link != 0) {
                ctx.gpr[link] = pc + 8;
            }
            if (likely && !taken) {
                ++remaining;
                pc += 8;
                goto enter;
            }
            next = taken ? target : pc + 8;
            pc += 4;
            delay[0] = slot[1];
            slot = last = delay.data();
            in_run = false;
            goto* slot->handler;
        }
    {
        // The branch ends its run, so nothing of the run is left to give back.
        const u32 d = pc + 4;
        u32 delay_word = 0;
        const DecodedWord* delay_entry = nullptr;
        const u64 delay_rel = u64{d} - page_pc;
        if ((delay_rel & ~u64{kPageBytes - 4}) == 0) [[likely]] {
            const u32 index = static_cast<u32>(delay_rel >> 2);
            std::memcpy(&delay_word, page_ram + delay_rel, sizeof delay_word);
            if (page->seen[index] != delay_word) [[unlikely]] {
                decode_into(*page, index, delay_word, handlers);
            }
            delay_entry = &page->words[index];
        } else {
            if (!fetch(d, delay_word)) [[unlikely]] {
                ctx.pc = d;
                stop_unmapped(runtime, "Interpreter reached unmapped delay slot at ", d);
                goto exit_failed;
            }
            const u32 off = GuestMemory::canonical(d) - GuestMemory::kRamBase;
            if ((d & 3u) == 0 && off < paged_bytes) {
                const u32 other_off = off & ~(kPageBytes - 1);
                CodePage* const other = code_page(runtime, other_off, handlers);
                const u32 index = (off - other_off) >> 2;
                if (other->seen[index] != delay_word) {
                    decode_into(*other, index, delay_word, handlers);
                }
                delay_entry = &other->words[index];
            } else {
                if (loose_delay.handler == nullptr || loose_delay.word != delay_word) {
                    set_decoded(loose_delay, delay_word, decode_op(delay_word), handlers);
                }
                delay_entry = &loose_delay;
            }
        }
        if (delay_entry->op == kRegisteredOp) [[unlikely]] {
            // A delay slot runs whatever is registered at its address.
            set_decoded(loose_delay, delay_word, decode_op(delay_word), handlers);
            delay_entry = &loose_delay;
        }
        if (is_control_flow_op(delay_entry->op)) [[unlikely]] {
            ctx.pc = d;
            report_unsupported(runtime, d, delay_word, "control flow in delay slot");
            goto exit_failed;
        }
        if (link != 0) {
            ctx.gpr[link] = pc + 8;
        }
        if (likely && !taken) {
            // The delay slot of a likely branch not taken is neither run nor
            // counted.
            pc += 8;
            goto enter;
        }
        next = taken ? target : pc + 8;
        --remaining;
        pc = d;
        delay[0] = *delay_entry;
        slot = last = delay.data();
        in_run = false;
        goto* slot->handler;
    }
    }
}

#undef KESTLE_NEXT
#undef KESTLE_STORE
#undef KESTLE_BRANCH
#undef KESTLE_S
#undef KESTLE_T
#undef KESTLE_A
#undef KESTLE_FS
#undef KESTLE_FT
#undef KESTLE_SET_FD
#undef KESTLE_SET
#undef KESTLE_PUT
#undef KESTLE_COPY
#undef KESTLE_COPIES
#undef KESTLE_ROW_COPIES
#undef KESTLE_ROW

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

namespace {

// Most instructions first; equal counts by address (a total order: the
// addresses are distinct).
bool before_in_profile(const std::pair<u32, u64>& a, const std::pair<u32, u64>& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
}

}  // namespace

std::vector<std::pair<u32, u64>> interpreter_entry_profile() {
    const Statistics& s = statistics();
    std::vector<std::pair<u32, u64>> profile(s.entry_map.begin(), s.entry_map.end());
    std::sort(profile.begin(), profile.end(), before_in_profile);
    return profile;
}

void set_interpreter_reports(bool on) { config().reports = on; }

void report_interpreter_stats(u64 top) {
    const Statistics& s = statistics();
    if (s.instructions == 0 || !config().reports) {
        return;
    }
    // The dispatcher reports at the end of every run, so only the printed
    // rows are sorted (the map holds up to 4096 addresses), and the report
    // goes out in one write rather than one per piece of a line.
    std::vector<std::pair<u32, u64>> rows(static_cast<std::size_t>(std::min<u64>(top, s.entry_map.size())));
    std::partial_sort_copy(s.entry_map.begin(), s.entry_map.end(), rows.begin(), rows.end(), before_in_profile);
    std::string text = "[interpreter] instructions=" + std::to_string(s.instructions) +
                       " entries=" + std::to_string(s.entries) +
                       " unique_addresses=" + std::to_string(s.entry_map.size()) + "\n";
    for (const auto& [address, count] : rows) {
        text += "[interpreter] " + hex32(address) + " instructions=" + std::to_string(count) + "\n";
    }
    std::cerr << text;
}

void reset_interpreter_stats() {
    Statistics& s = statistics();
    s.instructions = 0;
    s.entries = 0;
    s.announced = 0;
    s.entry_map.clear();
}

}  // namespace kestle
