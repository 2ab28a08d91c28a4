#include "tools/aotgen/unit_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "runtime/allegrex_decoder.h"
#include "runtime/error.h"
#include "runtime/translated/translated_unit.h"
#include "tools/aotgen/counted_loops.h"
#include "tools/aotgen/instruction_lowering.h"
#include "tools/aotgen/loop_entries.h"
#include "tools/aotgen/product_sums.h"

namespace kestle::aotgen {

namespace {

using Op = AllegrexOp;

constexpr u32 kMaxRegisterJumps = 2048;

bool is_likely(Op op) {
    switch (op) {
    case Op::beql:
    case Op::bnel:
    case Op::blezl:
    case Op::bgtzl:
    case Op::bltzl:
    case Op::bgezl:
    case Op::bltzall:
    case Op::bgezall:
    case Op::bc1fl:
    case Op::bc1tl:
    case Op::bvfl:
    case Op::bvtl: return true;
    default: return false;
    }
}

bool links_r31(Op op) {
    return op == Op::bltzal || op == Op::bgezal || op == Op::bltzall || op == Op::bgezall;
}

// Who writes a call's link (ra = p + 8) for a call made by the runtime into
// another unit or by the unit's helper into another part: the site alone
// (the delay slot may write ra itself, after the link), the site and the
// call again (the delay slot sees ra or may stop before the call), or the
// call alone.
enum class LinkAt { site, site_and_call, call };

// Whether a delay slot may write ra: any word with 31 in a register field.
bool may_write_ra(const DecodedInstruction& delay) { return delay.rt == 31 || delay.rd == 31; }

// Whether a delay slot may run before its call's link is written with no one
// able to tell: integer work on registers other than ra, which neither
// reaches memory nor the runtime nor can stop the run.
bool runs_before_link(const DecodedInstruction& delay) {
    switch (delay.op) {
    case Op::nop:
    case Op::addiu:
    case Op::slti:
    case Op::sltiu:
    case Op::andi:
    case Op::ori:
    case Op::xori:
    case Op::lui:
    case Op::addu:
    case Op::subu:
    case Op::and_:
    case Op::or_:
    case Op::xor_:
    case Op::nor:
    case Op::slt:
    case Op::sltu:
    case Op::max:
    case Op::min:
    case Op::movz:
    case Op::movn:
    case Op::sll:
    case Op::srl:
    case Op::sra:
    case Op::rotr:
    case Op::sllv:
    case Op::srlv:
    case Op::srav:
    case Op::rotrv:
    case Op::seb:
    case Op::seh:
    case Op::wsbh:
    case Op::wsbw:
    case Op::mfhi:
    case Op::mflo:
    case Op::mthi:
    case Op::mtlo: break;
    default: return false;
    }
    return delay.rs != 31 && delay.rt != 31 && delay.rd != 31;
}

// The branch condition, from the registers as they are before the delay slot.
std::string branch_condition(const DecodedInstruction& insn, const std::string& S, const std::string& T) {
    const std::string sS = "static_cast<s32>(" + S + ")";
    switch (insn.op) {
    case Op::beq:
    case Op::beql: return insn.rs == insn.rt ? "true" : S + " == " + T;
    case Op::bne:
    case Op::bnel: return insn.rs == insn.rt ? "false" : S + " != " + T;
    case Op::blez:
    case Op::blezl: return sS + " <= 0";
    case Op::bgtz:
    case Op::bgtzl: return sS + " > 0";
    case Op::bltz:
    case Op::bltzl:
    case Op::bltzal:
    case Op::bltzall: return sS + " < 0";
    case Op::bgez:
    case Op::bgezl:
    case Op::bgezal:
    case Op::bgezall: return sS + " >= 0";
    case Op::bc1f:
    case Op::bc1fl: return "!ctx.fpu_condition()";
    case Op::bc1t:
    case Op::bc1tl: return "ctx.fpu_condition()";
    case Op::bvf:
    case Op::bvfl: return format("((ctx.vfpu_ctrl[3] >> %u) & 1u) == 0u", (insn.word >> 18) & 7u);
    default: return format("((ctx.vfpu_ctrl[3] >> %u) & 1u) != 0u", (insn.word >> 18) & 7u);  // bvt, bvtl
    }
}

// Values of a branch's registers (rs, rt) that make it not taken, for the
// branches on general registers that neither link nor are likely; none for
// others and for a test of one register against itself. Only beq and bne
// read rt (r0 among them reads 0 whatever is set). 0 and all ones where
// they do: the shortest to make (aot_opaque).
std::optional<std::pair<u32, u32>> not_taken_values(const DecodedInstruction& insn) {
    switch (insn.op) {
    case Op::beq:
        if (insn.rs == insn.rt) return std::nullopt;
        return insn.rt == 0 ? std::pair<u32, u32>{0xFFFFFFFFu, 0u} : std::pair<u32, u32>{0u, 0xFFFFFFFFu};
    case Op::bne: return std::pair<u32, u32>{0u, 0u};
    case Op::blez: return std::pair<u32, u32>{1u, 0u};
    case Op::bgtz:
    case Op::bltz: return std::pair<u32, u32>{0u, 0u};
    case Op::bgez: return std::pair<u32, u32>{0xFFFFFFFFu, 0u};
    default: return std::nullopt;
    }
}

// A part of a unit: slots [first, last) compiled as one internal function.
// The entry dispatches into parts; a transfer into another part of the same
// unit goes back through the entry's loop (not counted as a register jump).
// Splitting keeps each host function small: compilers take time that grows
// faster than the size of one function, and every slot is a jump target.
struct UnitPart {
    u32 first = 0;
    u32 last = 0;
};

// What a part returns to the entry: 1 to W continue at slot k - 1 (in
// another part), 0 leaves the entry.
constexpr const char* kLeaveEntry = "0u";

// Each part costs a prologue, a switch and the exits to its neighbours, and
// every call or jump to another part goes through a host call: parts of
// about 256 words made the game-scale translations 6 to 19 % smaller than
// parts of 96. Since the slow ways name an access rather than a word, a
// part's size is bound by its accesses: parts of up to 1024 words (most
// ending at their 256th access) made straight and branchy code another 6 %
// smaller than parts of 256, call-heavy code 3 %.
constexpr u32 kPartMinimum = 128;
constexpr u32 kPartTarget = 1024;
constexpr u32 kPartMaximum = 1024;
// The slow ways of a part's accesses name their access by its index among
// the part's accesses, one byte: a part holds at most this many.
constexpr u32 kPartAccessMaximum = 256;
// Parts that hold a loop keep their size of before: their code, copies
// entered at every word, grows with their words (a part of small kernels'
// loops and the code around them ran slower as one).
constexpr u32 kLoopPartMaximum = 256;
constexpr u32 kJrRa = 0x03E00008;
// How deep calls between the parts of one unit nest on the host stack; a
// call beyond goes back through the entry's loop instead.
constexpr u32 kMaxPartNesting = 48;
// The memory accesses from which a part keeps its exit values in memory.
constexpr std::size_t kManyAccesses = 8;
// The longest function (words before its `jr ra`) whose code a call site
// copies rather than jumps to.
constexpr u32 kMaxLeafWords = 8;

// Addresses of code words of the unit that the code makes with LUI and
// ADDIU (or ORI) into one register: (slot of the ADDIU, slot addressed).
std::vector<std::pair<u32, u32>> code_addresses_made(const GuestModule& module, const UnitSpan& unit) {
    std::vector<std::pair<u32, u32>> out;
    for (u32 s = 0; s < unit.words; ++s) {
        const DecodedInstruction hi = decode_allegrex(module.word_at(unit.base + 4 * s));
        if (hi.op != Op::lui || hi.rt == 0) continue;
        for (u32 k = s + 1; k < std::min(unit.words, s + 8); ++k) {
            const DecodedInstruction lo = decode_allegrex(module.word_at(unit.base + 4 * k));
            if ((lo.op != Op::addiu && lo.op != Op::ori) || lo.rs != hi.rt) continue;
            const u32 low = lo.op == Op::ori ? lo.imm : static_cast<u32>(static_cast<s32>(static_cast<s16>(lo.imm)));
            const u32 address = (static_cast<u32>(hi.imm) << 16) + low;
            if (unit.holds(address)) out.emplace_back(k, unit.slot_of(address));
            break;
        }
    }
    return out;
}

// The slots of the unit that its own JALs call.
std::set<u32> jal_targets_in(const GuestModule& module, const UnitSpan& unit) {
    std::set<u32> out;
    for (u32 s = 0; s < unit.words; ++s) {
        const u32 p = unit.base + 4 * s;
        const DecodedInstruction insn = decode_allegrex(module.word_at(p));
        if (insn.op != Op::jal) continue;
        const u32 target = ((p + 4) & 0xF0000000u) | (insn.target << 2);
        if (unit.holds(target)) out.insert(unit.slot_of(target));
    }
    return out;
}

// For each slot c, the weight of the fixed-target transfers inside the unit
// that a cut just before c would make go through the entry's loop: loops
// (backward branches) weigh most since they would cross on every turn.
std::vector<u32> cut_costs(const GuestModule& module, const UnitSpan& unit) {
    std::vector<s64> delta(unit.words + 2, 0);
    for (u32 s = 0; s < unit.words; ++s) {
        const u32 p = unit.base + 4 * s;
        const DecodedInstruction insn = decode_allegrex(module.word_at(p));
        if (!insn.has_delay_slot() || insn.op == Op::jr || insn.op == Op::jalr) {
            continue;
        }
        const u32 target = insn.op == Op::j || insn.op == Op::jal
                               ? ((p + 4) & 0xF0000000u) | (insn.target << 2)
                               : p + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(insn.imm))) << 2);
        if (!unit.holds(target)) {
            continue;
        }
        const u32 t = unit.slot_of(target);
        const u32 weight = t <= s ? 8 : (insn.op == Op::jal ? 1 : 2);
        // A cut before c separates s and t when min < c <= max.
        delta[std::min(s, t) + 1] += weight;
        delta[std::max(s, t) + 1] -= weight;
    }
    // A function whose address the code makes is most likely called
    // through a register by the next JALR: both in one part, the call's
    // return comes straight back.
    for (const auto& [made_at, slot] : code_addresses_made(module, unit)) {
        u32 call = made_at;
        for (u32 k = made_at; k < std::min(unit.words, made_at + 64); ++k) {
            if (decode_allegrex(module.word_at(unit.base + 4 * k)).op == Op::jalr) {
                call = k;
                break;
            }
        }
        delta[std::min(call, slot) + 1] += 2;
        delta[std::max(call, slot) + 1] -= 2;
    }
    std::vector<u32> cost(unit.words + 1, 0);
    s64 running = 0;
    for (u32 c = 0; c <= unit.words; ++c) {
        running += delta[c];
        cost[c] = static_cast<u32>(running);
    }
    return cost;
}

// The slot that a branch or jump to a fixed target at slot s goes back to,
// when it lies in the unit at or before s: the head of a loop.
std::optional<u32> backward_target(const GuestModule& module, const UnitSpan& unit, u32 s) {
    const u32 p = unit.base + 4 * s;
    const DecodedInstruction insn = decode_allegrex(module.word_at(p));
    if (!insn.has_delay_slot() || insn.op == Op::jr || insn.op == Op::jalr || insn.op == Op::jal) return std::nullopt;
    const u32 target = insn.op == Op::j ? ((p + 4) & 0xF0000000u) | (insn.target << 2)
                                        : p + 4 + (sign_extend16(insn.imm) << 2);
    if (!unit.holds(target) || unit.slot_of(target) > s) return std::nullopt;
    return unit.slot_of(target);
}

// The loops of the unit closed by a branch or jump to a fixed target: the
// slot of the backward transfer and that of its target.
std::vector<std::pair<u32, u32>> backward_transfers(const GuestModule& module, const UnitSpan& unit) {
    std::vector<std::pair<u32, u32>> out;
    for (u32 s = 0; s < unit.words; ++s) {
        if (const std::optional<u32> head = backward_target(module, unit, s)) out.emplace_back(s, *head);
    }
    return out;
}

// The words at the end of the part [first, c) after its last loop, when it
// holds one: a part with a loop keeps the guest registers in host registers,
// and its code entered at every word is several times that of code on the
// context, so straight code after a loop is better in the next part.
u32 words_after_loops(const std::vector<std::pair<u32, u32>>& loops, u32 first, u32 c) {
    u32 end = 0;
    bool any = false;
    for (const auto& [branch, target] : loops) {
        if (branch < first || branch >= c || target < first) continue;
        any = true;
        end = std::max(end, std::min(branch + 2, c));
    }
    return any ? c - end : 0;
}

// Cuts the unit where few transfers cross, preferring the ends of guest
// functions (after the delay slot of a JR ra), the ends of loops and parts
// near the target size.
std::vector<UnitPart> split_into_parts(const GuestModule& module, const UnitSpan& unit) {
    const std::vector<u32> cost = cut_costs(module, unit);
    const std::vector<std::pair<u32, u32>> loops = backward_transfers(module, unit);
    // accesses[c]: the memory accesses before slot c that may share a
    // part's slow call.
    std::vector<u32> accesses(unit.words + 1, 0);
    for (u32 s = 0; s < unit.words; ++s) {
        accesses[s + 1] = accesses[s] + (has_shared_slow_access(decode_allegrex(module.word_at(unit.base + 4 * s))) ? 1 : 0);
    }
    // The last slot at which a part from `first` may end.
    const auto longest = [&](u32 first) {
        u32 last = std::min(unit.words, first + kPartMaximum);
        while (accesses[last] - accesses[first] > kPartAccessMaximum) --last;
        return last;
    };
    static_assert(kPartMinimum <= kPartAccessMaximum, "a part of the least size fits its accesses");
    // The end of the first loop closed in a part from `first`; a part that
    // holds a loop keeps the guest registers in host registers at every
    // word, so it stays as short as parts were before the larger ones.
    const auto first_loop_end = [&](u32 first) {
        u32 end = ~u32{0};
        for (const auto& [branch, target] : loops) {
            if (branch >= first && target >= first) end = std::min(end, branch + 1);
        }
        return end;
    };
    std::vector<UnitPart> parts;
    u32 first = 0;
    const auto fits = [&](u32 c, u32 most, u32 loop_end) {
        return c <= most && (c - first <= kLoopPartMaximum || c < loop_end);
    };
    while (!fits(unit.words, longest(first), first_loop_end(first))) {
        const u32 most = longest(first);
        const u32 loop_end = first_loop_end(first);
        u32 best = first + kPartMinimum;
        u64 best_score = ~u64{0};
        for (u32 c = first + kPartMinimum; c <= most; ++c) {
            if (!fits(c, most, loop_end)) break;
            const bool function_end = c >= 2 && module.word_at(unit.base + 4 * (c - 2)) == kJrRa;
            const u32 distance = c > first + kPartTarget ? c - first - kPartTarget : first + kPartTarget - c;
            const u64 score = u64{cost[c]} * 16 + (function_end ? 0 : 8) + distance / 8 +
                              u64{words_after_loops(loops, first, c)} * 4;
            if (score < best_score) {
                best_score = score;
                best = c;
            }
        }
        parts.push_back({first, best});
        first = best;
    }
    parts.push_back({first, unit.words});
    return parts;
}

// The parts of a unit per block of kestle::unit_part_at's 128 slots: for
// the part P at the block's first slot and the slot C where the next part
// starts (the next block's first slot when none starts in this one),
// 256 * P + 256 - C, so that slot s gives P + (s >= C). None when a block
// holds two starts (parts shorter than a block, which the cuts above never
// make) or a value does not fit.
std::optional<std::vector<s16>> part_blocks_of(const std::vector<UnitPart>& parts) {
    static_assert(kPartMinimum >= kestle::kUnitPartBlockSlots, "a block holds at most one start of a part");
    if (parts.size() < 2) return std::nullopt;
    const u32 words = parts.back().last;
    std::vector<s16> blocks;
    std::size_t part = 0;
    for (u32 first = 0; first < words; first += kestle::kUnitPartBlockSlots) {
        while (parts[part].last <= first) ++part;
        const u32 end = std::min(first + kestle::kUnitPartBlockSlots, words);
        u32 cut = first + kestle::kUnitPartBlockSlots;
        if (parts[part].last < end) {
            cut = parts[part].last;
            if (part + 1 < parts.size() && parts[part + 1].last < end) return std::nullopt;
        }
        const s64 value = s64{256} * static_cast<s64>(part) + 256 - cut;
        if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
        blocks.push_back(static_cast<s16>(value));
    }
    // The table read as kestle::unit_part_at reads it, against the parts:
    // a wrong part would send an entry round the runner for ever.
    std::size_t holder = 0;
    for (u32 s = 0; s < words; ++s) {
        if (s == parts[holder].last) ++holder;
        if (kestle::unit_part_at(blocks.data(), s + 1) != holder) {
            throw Error("The parts of a unit do not match their table per block");
        }
    }
    return blocks;
}

class UnitWriter {
public:
    UnitWriter(const GuestModule& module, const std::vector<UnitSpan>& units, const UnitSpan& unit,
               const GameFacts& facts)
        : module_(module),
          units_(units),
          unit_(unit),
          facts_(facts),
          names_(unit_names(module, unit.index)),
          parts_(split_into_parts(module, unit)),
          part_blocks_(part_blocks_of(parts_)),
          code_addresses_(code_addresses_made(module, unit)),
          jal_targets_(jal_targets_in(module, unit)) {}

    WrittenUnit write() {
        WrittenUnit out;
        CodeText& c = out.code;
        c.line(format("// Unit %u: %u words from %s.", unit_.index, unit_.words, hex_literal(unit_.base).c_str()));
        declare_unit(c, names_);
        c.blank();
        c.line("namespace {");
        c.blank();
        c.line(format("[[maybe_unused]] constexpr std::array<u16, %u> %s = kestle::unit_dispatch_table<%u>();",
                      unit_.words, names_.table.c_str(), unit_.words));
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            c.line("u64 " + part_name(i) + part_parameters() + ";");
        }
        // Unused when no call crosses parts.
        c.line("[[maybe_unused]] u64 " + runner_name() + runner_parameters() + ";");
        c.line("[[maybe_unused]] u64 " + run_on_name() + run_on_parameters() + ";");
        c.line("[[maybe_unused]] u64 " + leave_name() + part_exit_parameters() + ";");
        c.line("[[maybe_unused]] u64 " + slow_access_name() + slow_access_parameters() + ";");
        // The parts first: their call sites tell which helpers the unit needs.
        CodeText parts;
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            parts.blank();
            write_part(parts, i);
        }
        for (const StartBlock& start : starts_) c.line("u64 " + start_name(start.slot) + start_parameters() + ";");
        if (uses_part_call_helper_) c.line("u64 " + part_call_name() + call_helper_parameters() + ";");
        if (uses_chained_call_helper_) c.line("bool " + chained_call_name() + chained_call_parameters() + ";");
        // Kept out of the entry and the runner, whose every call would
        // otherwise make the frame the message's string needs.
        c.open("[[gnu::cold]] [[gnu::noinline]] void " + bad_entry_name() +
               "(kestle::Runtime& rt, kestle::AllegrexContext& ctx) {");
        c.line("rt.unsupported(ctx.pc, 0u, \"invalid internal function entry\");");
        c.close();
        // Which part holds each slot, for calls through a register.
        c.open("[[maybe_unused]] constexpr u64 (*" + parts_table_name() + "[])" + part_parameters() + " = {");
        for (std::size_t i = 0; i < parts_.size(); ++i) c.line(part_name(i) + ",");
        c.close("};");
        if (part_blocks_) {
            std::string blocks = "[[maybe_unused]] alignas(64) constexpr s16 " + part_blocks_name() +
                                 format("[%zu] = {", part_blocks_->size());
            for (const s16 b : *part_blocks_) blocks += format("%d,", b);
            c.line(blocks + "};");
            c.line(format("static_assert(kestle::kUnitPartBlockSlots == %uu);", kestle::kUnitPartBlockSlots));
        } else {
            std::string index = "[[maybe_unused]] constexpr u8 " + part_index_name() + format("[%u] = {", unit_.words);
            for (u32 s = 0; s < unit_.words; ++s) {
                if (s % 32 == 0) {
                    c.line(index);
                    index.clear();
                }
                index += format("%zu,", part_of(s));
            }
            c.line(index + "};");
        }
        write_enter_part(c);
        c.append(parts);
        write_starts(c);
        c.blank();
        write_runner(c);
        c.blank();
        write_call_helpers(c);
        c.blank();
        c.line("}  // namespace");
        c.blank();
        c.open("void " + names_.wrapper + "(kestle::Runtime& rt, kestle::AllegrexContext& ctx) {");
        c.line("kestle::GuestMemory::AotFastView view = rt.memory().aot_fast_view();");
        c.line(names_.entry + "(rt, ctx, 0, view);");
        c.close();
        c.blank();
        write_entry(c);
        c.blank();
        write_registration(c);
        out.chained_units = chained_units_;
        out.chained_targets = chained_targets_;
        out.uses_gather_hook = uses_gather_hook_;
        return out;
    }

private:
    // The unit's own names in the generated code: unit_NNNN_<what>.
    std::string unit_symbol(const char* what) const { return "unit_" + unit_number(unit_.index) + "_" + what; }
    std::string part_name(std::size_t i) const { return unit_symbol("part_") + std::to_string(i); }
    std::string runner_name() const { return unit_symbol("run"); }
    std::string parts_table_name() const { return unit_symbol("parts"); }
    std::string part_index_name() const { return unit_symbol("part_of_slot"); }
    std::string part_blocks_name() const { return unit_symbol("part_blocks"); }
    // The part that holds slot k - 1 (`slot` names k): the search of a
    // unit of a few parts, else the table of parts, found per block of 128
    // slots where the parts allow it (a call through a register then reads
    // one hot line, not one line per 64 slots), else from a byte per slot.
    std::string part_lookup(const std::string& slot) const {
        if (finds_parts_by_compares()) return enter_part_name();
        if (part_blocks_) {
            return parts_table_name() + "[kestle::unit_part_at(" + part_blocks_name() + ", " + slot + ")]";
        }
        return parts_table_name() + "[" + part_index_name() + "[" + slot + " - 1u]]";
    }
    std::string bad_entry_name() const { return unit_symbol("bad_entry"); }
    std::string part_call_name() const { return unit_symbol("call_part"); }
    std::string chained_call_name() const { return unit_symbol("call_chained"); }
    // A call site's callee and return, one operand: entry index of the
    // callee's slot in the low half, that of the return's in the high half
    // (the return may be the unit's end, one past its last slot).
    u32 packed_call(u32 callee_address, u32 ret) const {
        return (unit_.slot_of(callee_address) + 1) | ((ret - unit_.base) / 4 + 1) << 16;
    }
    static std::string chained_call_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, kestle::GuestMemory::AotFastView& view, u32 call)";
    }
    static std::string call_helper_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, kestle::GuestMemory::AotFastView& view, "
               "u32 call, u32 jumps, u32 depth)";
    }
    std::size_t part_of(u32 slot) const {
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            if (slot < parts_[i].last) return i;
        }
        return parts_.size() - 1;
    }
    // The entry's count of register jumps comes in by value (`jumps_in`);
    // each part counts in a local (`jumps`) kept in a host register and
    // returns it in the upper half of its result, beside the slot to go on
    // at (0: leave the entry, the count no longer matters). The entry passes
    // 0 and needs nothing back, so it has no frame and its call of the part
    // is a jump; six parameters, all in host registers, the slot and the
    // view where the entry has its index and view.
    static std::string part_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, u32 slot_index, "
               "kestle::GuestMemory::AotFastView& view, u32 jumps_in, u32 depth_in)";
    }
    // The runner as the entry's loop, after the part the entry called: five
    // parameters, so that the part's call of it can be a jump.
    static std::string run_on_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, kestle::GuestMemory::AotFastView& view, "
               "u32 slot_index, u32 jumps)";
    }
    static std::string runner_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, kestle::GuestMemory::AotFastView& view, "
               "u32 slot_index, u32 stop_at, u32 jumps, u32 depth)";
    }

    // Runs the parts from slot k - 1 until a part hands back stop_at (the
    // return of a call between parts), 0 or a bad index, and returns that.
    void write_runner(CodeText& c) {
        c.open("[[maybe_unused]] [[gnu::noinline]] u64 " + runner_name() + runner_parameters() + " {");
        c.open(format("while (slot_index - 1u < %uu && slot_index != stop_at) {", unit_.words));
        c.line("const u64 back = " + part_call("slot_index", "jumps", "depth") + ";");
        c.line("slot_index = static_cast<u32>(back);");
        c.line("jumps = static_cast<u32>(back >> 32);");
        c.close();
        // Run for the entry (stop_at 0), the runner is the entry's loop.
        c.open("if (stop_at == 0u && slot_index != 0u) [[unlikely]] {");
        c.line(bad_entry_name() + "(rt, ctx);");
        c.line("return 0u;");
        c.close();
        c.line("return slot_index | u64{jumps} << 32;");
        c.close();
        c.open("[[maybe_unused]] [[gnu::noinline]] u64 " + run_on_name() + run_on_parameters() + " {");
        c.line("return " + runner_name() + "(rt, ctx, view, slot_index, 0u, jumps, 1u);");
        c.close();
        // Every part's one way out, its last act a jump here: a part called
        // by the entry runs on through the runner, else the slot and the
        // count go back to the part's caller (with slot 0 the count no
        // longer matters). One exit per part means one epilogue per part.
        c.open("[[maybe_unused]] [[gnu::noinline]] u64 " + leave_name() + part_exit_parameters() + " {");
        c.line("if (depth == 0u && slot_index != 0u) return " + run_on_name() + "(rt, ctx, view, slot_index, jumps);");
        c.line("return slot_index | u64{jumps} << 32;");
        c.close();
        // The parts' shared slow access, reached by a jump: the access's
        // word in the low half of `access`, the slot to go on at (k - 1) in
        // the high half. The part keeps no frame across it, so the slow way
        // costs the part a jump instead of a call with its spills around.
        // It goes on through the part's exit, not into the part again: where
        // the compiler makes no jumps of these calls, a loop's slow accesses
        // would otherwise nest one call deeper each time.
        c.open("[[maybe_unused]] [[gnu::cold]] [[gnu::noinline]] u64 " + slow_access_name() +
               slow_access_parameters() + " {");
        c.line("kestle::GuestMemory::AotPartView(view).aot_slow_access(ctx.gpr, static_cast<u32>(access));");
        c.line("const u32 slot_index = static_cast<u32>(access >> 32);");
        c.line("return " + leave_name() + "(rt, ctx, view, slot_index, jumps, depth);");
        c.close();
    }

    // What a call by JAL to a word of this unit does beyond its common case,
    // once per unit instead of at every site: a site writes back its copies,
    // calls one of these and goes on at its return when the result is the
    // return's entry index, else returns the result. The call into another
    // part writes the link itself (see LinkAt).
    // Into another part: the callee's part runs (then the runner, when the
    // callee goes on elsewhere before it returns) on the host stack; beyond
    // the nesting limit the callee's slot is handed to the caller's loop.
    // With host code in the unit or observers, the runtime makes the call.
    void write_call_helpers(CodeText& c) {
        if (!uses_chained_call_helper_) return;
        const std::string base = hex_literal(unit_.base);
        c.open("[[gnu::noinline]] bool " + chained_call_name() + chained_call_parameters() + " {");
        c.line("ctx.pc = " + base + " + 4u * ((call & 0xFFFFu) - 1u);");
        c.line("return rt.invoke_chained_call(ctx, &view) && ctx.pc == " + base + " + 4u * ((call >> 16) - 1u);");
        c.close();
        if (!uses_part_call_helper_) return;
        c.open("[[gnu::noinline]] u64 " + part_call_name() + call_helper_parameters() + " {");
        c.line("const u32 callee = call & 0xFFFFu;");
        c.line("const u32 back = call >> 16;");
        c.line("ctx.gpr[31] = " + base + " + 4u * (back - 1u);");
        c.open(format("if (!rt.calls_stay_inside_unit(%uu)) [[unlikely]] {", unit_.index));
        c.line("return " + chained_call_name() + "(rt, ctx, view, call) ? (back | u64{jumps} << 32) : 0u;");
        c.close();
        c.line(format("if (depth >= %uu) [[unlikely]] return callee | u64{jumps} << 32;", kMaxPartNesting));
        c.line("u64 got = " + part_call("callee", "jumps", "depth + 1u") + ";");
        c.open("if (static_cast<u32>(got) != back) {");
        c.line("got = " + runner_name() +
               "(rt, ctx, view, static_cast<u32>(got), back, static_cast<u32>(got >> 32), depth + 1u);");
        c.close();
        c.line("return got;");
        c.close();
    }

    // Goes on at slot k - 1, in another part: the copies go back, and so
    // does the part's count of register jumps (leaving the entry, 0, ends
    // the count instead). A part called by the entry runs the other parts
    // itself, through the runner, so that the entry is one call and nothing
    // more; one called by the runner or by a nested call hands k back.
    // The hand-over itself is the part's one exit, shared by every such
    // exit of the part: each costs a move and a jump (these exits are
    // mostly the entries at delay slots, which are rare).
    void leave_to_slot(CodeText& out, u32 k) {
        out.line(kWriteBack);
        out.line(format("slot_index = %uu;", k));
        out.line("goto leave_part;");
        leaves_to_slot_ = true;
    }
    std::string run_on_name() const { return unit_symbol("run_on"); }
    std::string leave_name() const { return unit_symbol("leave"); }
    std::string slow_access_name() const { return unit_symbol("slow_access"); }
    static std::string part_exit_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, kestle::GuestMemory::AotFastView& view, "
               "u32 slot_index, u32 jumps, u32 depth)";
    }
    static std::string slow_access_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, kestle::GuestMemory::AotFastView& view, "
               "u64 access, u32 jumps, u32 depth)";
    }

    // A call into another part of this unit, made on the host stack: the
    // callee's parts run until its return to `ret` comes back, and the code
    // goes on there; anything else (a jump elsewhere, leaving the entry) is
    // handed on to this part's own caller.
    // The callee's own part is called directly (named when the callee is
    // fixed, else from the unit's table of parts); the runner takes over only
    // when the callee goes on elsewhere before it returns.
    void nested_call(CodeText& out, const std::string& callee_index, u32 ret, std::optional<u32> callee_slot) {
        const std::string back = format("%uu", unit_.slot_of(ret) + 1);
        call_out(out);
        const std::string part = callee_slot ? part_name(part_of(*callee_slot)) : part_lookup(callee_index);
        out.line("u64 back = " + part + "(rt, ctx, " + callee_index + ", view, jumps, depth + 1u);");
        out.open("if (static_cast<u32>(back) != " + back + ") {");
        out.line("back = " + runner_name() + "(rt, ctx, view, static_cast<u32>(back), " + back +
                 ", static_cast<u32>(back >> 32), depth + 1u);");
        out.close();
        // The slot and the count, handed on as they are.
        out.line("if (static_cast<u32>(back) != " + back + ") return back;");
        out.line("jumps = static_cast<u32>(back >> 32);");
        reload_after_call(out);
        continue_at(out, ret);
    }

    // After a call out of the part: the copies.
    static void reload_after_call(CodeText& out) { reload_registers(out); }

    // A function whose code calls copy: straight-line words (no transfer, no
    // hook site, none that always stops the run) up to a `jr ra` with a plain
    // delay slot, all in this unit. Its statements through the delay slot,
    // with the return's target in `jump_target`; none when it is no such
    // function. A copy keeps the caller's register copies and makes the loop
    // around a call one host loop: the callee's own code is entered from
    // many places, which the compiler cannot allocate registers across.
    const std::optional<std::string>& leaf_code(u32 slot) { return leaf_code_in(unit_, slot); }
    // Whether a call by JAL to `slot` of this unit runs a copy of its
    // callee at the site: in loop code only, where the copy keeps the
    // loop's register copies. Code on the context runs once per call, so a
    // copy (some 140 host bytes at every site) costs more than it gains;
    // it calls instead.
    bool copies_callee(u32 slot) { return uses_register_copies() && leaf_code(slot); }
    // The same for a function of any unit of the module.
    const std::optional<std::string>& leaf_code_in(const UnitSpan& unit, u32 slot) {
        // The text differs with and without copies; whether there is one does not.
        const u64 key = ((u64{unit.index} << 32) | slot) * 2 + (uses_register_copies() ? 1 : 0);
        const auto known = leaf_codes_.find(key);
        if (known != leaf_codes_.end()) return known->second;
        std::optional<std::string>& code = leaf_codes_[key];
        CodeText text;
        for (u32 s = slot; s < unit.words && s <= slot + kMaxLeafWords; ++s) {
            const u32 p = unit.base + 4 * s;
            if (!module_.is_code_word(p) || facts_.gather_hook_sites.contains(p)) break;
            const DecodedInstruction insn = decode_allegrex(module_.word_at(p));
            if (insn.word == kJrRa) {
                const std::optional<u32> delay_word = word_at(p + 4);
                if (s + 1 >= unit.words || !delay_word || facts_.gather_hook_sites.contains(p + 4)) break;
                const DecodedInstruction delay = decode_allegrex(*delay_word);
                if (delay.is_control_flow()) break;
                text.line("jump_target = " + gpr(31) + ";");
                if (lower_instruction(text, delay, p + 4) == Lowered::always_returns) break;
                code = text.take();
                break;
            }
            if (insn.is_control_flow() || lower_instruction(text, insn, p) == Lowered::always_returns) break;
        }
        return code;
    }

    // Counts a register jump to `target` (a name): the 2048th of an entry
    // call hands the target to the dispatcher.
    static void count_register_jump(CodeText& out, const std::string& target) {
        out.open(format("if (++jumps >= %uu) [[unlikely]] {", kMaxRegisterJumps));
        out.line("ctx.pc = " + target + ";");
        leave(out, kLeaveEntry);
        out.close();
    }

    // A call to a copied function: its code, then its return, counted as
    // the register jump it is, goes on at `ret` (or wherever ra points).
    void call_leaf_copy(CodeText& out, u32 slot, u32 ret) {
        uses_register_jump_ = true;
        out.open("{");
        out.line(format("// A copy of the function at %s.", hex_literal(unit_.base + 4 * slot).c_str()));
        out.append_text(*leaf_code(slot));
        out.open("if (jump_target == " + hex_literal(ret) + ") {");
        count_register_jump(out, "jump_target");
        continue_at(out, ret);
        out.close();
        out.line(kWriteBack);
        out.line("goto register_jump;");
        out.close();
    }

    const UnitSpan* unit_at(u32 index) const {
        for (const UnitSpan& u : units_) {
            if (u.index == index) return &u;
        }
        return nullptr;
    }

    // A call into another unit whose callee is a copied function: where the
    // runtime would enter the callee's unit at once, its code runs here,
    // followed by what the runtime does after such a call (the count of
    // chained calls, the thread-switch test, the work accounting); anywhere
    // else the runtime makes the call. A return elsewhere than `ret` goes on
    // through the dispatcher, as the caller of an entry that went there would.
    void call_far_copy(CodeText& out, const TransferTarget& t, const UnitSpan& callee_unit, u32 ret, LinkAt link) {
        uses_register_jump_ = true;
        chained_units_.insert(t.unit);
        chained_targets_.insert(t.address);
        out.open(format("if (rt.chained_copy_allowed(%uu)) {", t.unit));
        out.line(format("// A copy of the function at %s.", hex_literal(t.address).c_str()));
        out.append_text(*leaf_code_in(callee_unit, t.slot));
        out.open("if (jump_target == " + hex_literal(ret) + " && rt.chained_copy_quiet()) {");
        continue_at(out, ret);
        out.close();
        out.line(kWriteBack);
        out.line("ctx.pc = jump_target;");
        out.line("if (!rt.finish_chained_copy(ctx) || jump_target != " + hex_literal(ret) + ") return " + kLeaveEntry +
                 ";");
        reload_after_call(out);
        continue_at(out, ret);
        out.close();
        // The runtime's call, out of line: this site's common case is the copy.
        call_out(out);
        if (link == LinkAt::site) {
            out.line("if (!" + outlined_direct_call(t) + " || ctx.pc != " + hex_literal(ret) + ") return " +
                     kLeaveEntry + ";");
        } else {
            out.line("if (!" + linked_direct_call(t, ret) + ") return " + std::string(kLeaveEntry) + ";");
        }
        reload_after_call(out);
        continue_at(out, ret);
    }

    // For each `jr ra` of the current part, the return points of the calls
    // (JAL) from this part into this part whose callee reaches it first, then
    // those of the calls through a register (JALR) from this part.
    void find_returns() {
        returns_.clear();
        constexpr std::size_t kMaxReturns = 4;
        for (u32 c = current_.first; c + 2 < current_.last; ++c) {
            const u32 p = unit_.base + 4 * c;
            const DecodedInstruction insn = decode_allegrex(module_.word_at(p));
            if (insn.op != Op::jal) continue;
            const u32 target = ((p + 4) & 0xF0000000u) | (insn.target << 2);
            if (!unit_.holds(target)) continue;
            const u32 t = unit_.slot_of(target);
            if (t < current_.first || t >= current_.last || copies_callee(t)) continue;
            for (u32 j = t; j + 1 < current_.last; ++j) {
                if (module_.word_at(unit_.base + 4 * j) != kJrRa) continue;
                std::vector<u32>& backs = returns_[j];
                if (backs.size() < kMaxReturns && std::find(backs.begin(), backs.end(), c + 2) == backs.end()) {
                    backs.push_back(c + 2);
                }
                break;
            }
        }
        // Calls through a register: to the functions of this part whose
        // address the unit's code makes (a return elsewhere merges more
        // copies into the code after the call than it needs).
        std::vector<u32> register_calls;
        for (u32 c = current_.first; c + 2 < current_.last; ++c) {
            if (decode_allegrex(module_.word_at(unit_.base + 4 * c)).op == Op::jalr) register_calls.push_back(c + 2);
        }
        if (register_calls.empty()) return;
        // The first return from t on (within `reach` words) may go back to
        // any register call of the part.
        const auto returns_to_calls = [&](u32 t, u32 reach) {
            for (u32 j = t; j + 1 < current_.last && j - t <= reach; ++j) {
                if (module_.word_at(unit_.base + 4 * j) != kJrRa) continue;
                std::vector<u32>& backs = returns_[j];
                for (const u32 back : register_calls) {
                    if (backs.size() < kMaxReturns && std::find(backs.begin(), backs.end(), back) == backs.end()) {
                        backs.push_back(back);
                    }
                }
                return;
            }
        };
        for (const auto& [made_at, t] : code_addresses_) {
            if (t < current_.first || t >= current_.last || leaf_code(t)) continue;
            returns_to_calls(t, ~0u);
        }
        // Leaves of this part that a table in data may name: in code that
        // keeps copies their return goes back to a call of the part
        // directly, with the copies, instead of through the part's switch,
        // which loads every copy again.
        if (!uses_register_copies()) return;
        for (u32 t = current_.first; t < current_.last; ++t) {
            if (starts_function(t) && leaf_code(t)) returns_to_calls(t, kMaxLeafWords);
        }
    }

    // The head of the loop that slot s closes, when it lies in the part.
    std::optional<u32> loop_head_of(const UnitPart& part, u32 s) const {
        const std::optional<u32> head = backward_target(module_, unit_, s);
        if (!head || *head < part.first) return std::nullopt;
        return head;
    }

    // Whether a branch or jump of the part goes back to a word of the part:
    // a loop, whose code keeps the guest registers in host registers.
    bool part_has_loop(const UnitPart& part) const {
        for (u32 s = part.first; s < part.last; ++s) {
            if (loop_head_of(part, s)) return true;
        }
        return false;
    }

    // Whether a JAL at p leaves the part's code: a callee in another part
    // or unit whose code the site does not copy, or one outside the units.
    bool jal_calls_out(u32 p, const UnitPart& part) {
        const DecodedInstruction insn = decode_allegrex(module_.word_at(p));
        const TransferTarget t = classify_target(module_, units_, unit_, ((p + 4) & 0xF0000000u) | (insn.target << 2));
        if (t.kind == TargetKind::same_unit) {
            return !leaf_code(t.slot) && (t.slot < part.first || t.slot >= part.last);
        }
        if (t.kind == TargetKind::other_unit) {
            const UnitSpan* callee_unit = unit_at(t.unit);
            return callee_unit == nullptr || !leaf_code_in(*callee_unit, t.slot);
        }
        return true;
    }

    // Whether the loops of a part are mostly calls out (JAL): each writes
    // the copies back and loads them again, so copies would gain only the
    // few words between the calls and cost their large code at every word
    // of the part (a loop that calls a list of functions). Calls through a
    // register are left to the copies' form.
    bool loops_mostly_call(const UnitPart& part) {
        std::vector<bool> in_loop(part.last - part.first, false);
        for (u32 s = part.first; s < part.last; ++s) {
            const std::optional<u32> head = loop_head_of(part, s);
            if (!head) continue;
            for (u32 k = *head; k <= s; ++k) in_loop[k - part.first] = true;
        }
        u32 words = 0;
        u32 calls = 0;
        for (u32 s = part.first; s < part.last; ++s) {
            if (!in_loop[s - part.first]) continue;
            ++words;
            const u32 p = unit_.base + 4 * s;
            if (decode_allegrex(module_.word_at(p)).op == Op::jal && jal_calls_out(p, part)) ++calls;
        }
        // A call and its delay slot are two words: at least half of them.
        return words != 0 && 8 * calls >= 2 * words;
    }

    void write_part(CodeText& c, std::size_t i) {
        current_ = parts_[i];
        leaves_to_slot_ = false;
        // Code without a loop runs once per call: it works on the context
        // itself, which is far smaller than copies entered at every word.
        use_register_copies(part_has_loop(current_) && !loops_mostly_call(current_));
        find_returns();
        number_accesses();
        plan_slow_jumps(i);
        std::vector<std::string> slots;
        std::vector<bool> delay_slots;
        // A second writing of the slots finds the part's starts again.
        const std::size_t starts_before = starts_.size();
        const auto write_slots = [&] {
            slots.clear();
            delay_slots.clear();
            starts_.resize(starts_before);
            branch_values_.clear();
            delay_joins_.clear();
            for (u32 s = current_.first; s < current_.last; ++s) {
                CodeText slot;
                write_slot(slot, s);
                slots.push_back(slot.take());
                delay_slots.push_back(s > 0 &&
                                      decode_allegrex(module_.word_at(unit_.base + 4 * (s - 1))).has_delay_slot());
            }
        };
        write_slots();
        CodeText run_on;
        if (current_.last < unit_.words) {
            // Runs on into the next part.
            leave_to_slot(run_on, current_.last + 1);
        } else {
            // Falling off the last word: the dispatcher goes on at the unit's end.
            run_on.line("ctx.pc = " + hex_literal(unit_.end()) + ";");
            // Slot 0 through the same exit: one return path per part.
            leave_to_slot(run_on, 0);
        }
        ArrangedPart arranged = arrange_loop_entries(slots, run_on.text(), current_.first, delay_slots);
        // Code on the context whose calls make a cycle (a function that
        // calls itself) gets second copies of slots too; the shared slow
        // jumps define a label in the code of one access, which a copy
        // would define twice, so such a part tests each access alone.
        const bool copied = std::find(arranged.entered_at_slot.begin(), arranged.entered_at_slot.end(), false) !=
                            arranged.entered_at_slot.end();
        const bool anchored = std::any_of(slow_jumps_.begin(), slow_jumps_.end(),
                                          [](const std::string& jump) { return !jump.empty(); });
        if (copied && (anchored || !branch_values_.empty())) {
            slow_jumps_.assign(current_.last - current_.first, std::string());
            join_delay_slots_ = false;
            write_slots();
            join_delay_slots_ = true;
            arranged = arrange_loop_entries(slots, run_on.text(), current_.first, delay_slots);
        }
        const PartRegisters regs = allocate_register_copies(arranged.body, current_.first, current_.last);
        if (uses_register_copies()) add_starts_on_context(i);

        c.open(std::string(uses_register_copies() ? "" : "KESTLE_AOT_NO_HOISTING ") + "[[gnu::noinline]] u64 " +
               part_name(i) + part_parameters() + " {");
        c.line("[[maybe_unused]] u32* const r = ctx.gpr;");
        // A local copy: guest stores through the view's RAM pointer could
        // alias the caller's view, so the compiler would reload its limits
        // after each one. Made only where the part reaches guest memory:
        // the copy costs a few loads and a store at every entry of the part,
        // which a short function called across units would pay at every
        // call. In code on the context not const: the compiler keeps a const
        // local object in memory (its constructor writes it) and loads its
        // fields at every access instead of keeping them in registers. Loops
        // keep it const, where the loads ride along on the copies' work
        // (they ran faster so).
        if (regs.body.find("fast") != std::string::npos) {
            c.line(std::string("[[maybe_unused]] ") + (uses_register_copies() ? "const " : "") +
                   "kestle::GuestMemory::AotPartView fast(view);");
        }
        if (!uses_register_copies()) {
            c.line("[[maybe_unused]] constexpr kestle::GuestMemory::AotPartView::PlainSlowCall plain{};");
        }
        // The copies, where the part keeps them; those live at no entry are
        // written before they are read.
        if (uses_register_copies()) {
            for (u32 n = 1; n < 32; ++n) c.line(format("[[maybe_unused]] u32 g%u = 0;", n));
            for (u32 n = 0; n < 32; ++n) c.line(format("[[maybe_unused]] float f%u = 0.0f;", n));
        }
        for (const std::string& name : branch_values_) c.line("u32 " + name + " = 0;");
        c.line("(void)rt;");
        c.line("(void)view;");
        if (uses_chain_frame_) {
            // Its address made opaque once: the compiler would otherwise
            // make it again on the way in from every case of the switch.
            c.line("const kestle::Runtime::ChainFrame chain_frame_home{&rt, &ctx, &view};");
            c.line("const kestle::Runtime::ChainFrame* chain_frame = &chain_frame_home;");
            c.line("asm(\"\" : \"+r\"(chain_frame));");
        }
        // The count's home and the nesting depth are used at the part's
        // exits only. In a loop of many memory accesses the depth is kept in
        // memory, so it holds no register that the loop's code could use;
        // code on the context keeps it as the compiler likes, which lets its
        // call of the runner be a jump (no local's address is taken).
        std::size_t accesses = 0;
        for (std::size_t i = 0; uses_register_copies() && i < slots.size(); ++i) {
            for (std::size_t at = slots[i].find("fast.aot_"); at != std::string::npos;
                 at = slots[i].find("fast.aot_", at + 1)) {
                ++accesses;
            }
        }
        c.line("u32 depth = depth_in;");
        if (accesses >= kManyAccesses) {
            c.line("asm volatile(\"\" : : \"r\"(&depth) : \"memory\");");
        }
        c.line("u32 jumps = jumps_in;");
        c.line("(void)depth;");
        // A copied callee of another unit uses the target alone.
        const bool jumps_through_table = regs.body.find("goto register_jump;") != std::string::npos;
        // Whether any slow access goes to the shared call.
        const bool shares_slow = std::any_of(slots.begin(), slots.end(), [](const std::string& slot) {
            return slot.find("goto slow_access;") != std::string::npos;
        });
        if (shares_slow) {
            c.line("u32 slow_slot = 0;");
            c.line("[[maybe_unused]] u32 slow_sink;");
        }
        if (uses_register_jump_) c.line("u32 jump_target = 0;");
        if (jumps_through_table) c.label("dispatch");
        // One load of every copy live at any entry, before the switch: the
        // copies an entry does not need are written before they are read,
        // and loads per entry would cost code for every word of the part.
        // Function starts (where calls come in) are the exception: a call
        // into a short function beside a loop would otherwise load every
        // copy the loop keeps. They load their own copies first.
        const std::vector<u32> own_starts = starts_with_own_loads(arranged, regs);
        RegisterSet entry_loads = 0;
        for (u32 s = current_.first; s < current_.last; ++s) {
            if (std::binary_search(own_starts.begin(), own_starts.end(), s)) continue;
            const bool own = arranged.entered_at_slot[s - current_.first];
            entry_loads |= own ? regs.entry_loads[s - current_.first] : regs.copy_entry_loads[s - current_.first];
        }
        if (!own_starts.empty()) {
            c.open("switch (slot_index) {");
            for (const u32 s : own_starts) {
                const RegisterSet loads = regs.entry_loads[s - current_.first];
                c.line(format("case %u: ", s + 1) + (loads != 0 ? load_registers(loads) + " " : std::string()) +
                       format("goto s%u;", s));
            }
            c.line("default: break;");
            c.close();
        }
        if (entry_loads != 0) c.line(load_registers(entry_loads));
        c.open("switch (slot_index) {");
        std::vector<std::string> entries;
        for (u32 s = current_.first; s < current_.last; ++s) {
            // A slot inside a loop (not its header) is entered at its copy.
            const bool own = arranged.entered_at_slot[s - current_.first];
            entries.push_back(format(own ? "s%u" : "c%u", s));
            if (std::binary_search(own_starts.begin(), own_starts.end(), s)) continue;
            c.line(format("case %u: ", s + 1) + format(own ? "goto s%u;" : "goto c%u;", s));
        }
        // Every caller hands the part a slot it holds (the runner and the
        // calls find the part by the same table, and a register jump tests
        // its target below), so the switch needs no range test.
        c.line("default: __builtin_unreachable();");
        c.close();
        const auto word_at_address = [this](u32 address) { return word_at(address); };
        c.append_text(join_product_sums(drop_unused_labels(version_counted_loops(regs.body, word_at_address), entries)));
        if (shares_slow) {
            // The slow accesses of the part, one way out for all: the
            // unit's slow access makes the word's access by the guest
            // memory's slow paths and leaves for the next slot as the part's
            // exit does. A jump, so the part's frame holds nothing across it.
            c.label("slow_access");
            c.open("{");
            // Per access: its word, and the entry index of the slot after it.
            std::string words;
            std::string next;
            for (std::size_t k = 0; k < access_slots_.size(); ++k) {
                words += (k == 0 ? "" : ", ") + hex_literal(module_.word_at(unit_.base + 4 * access_slots_[k]));
                next += format(k == 0 ? "%u" : ", %u", access_slots_[k] + 2);
            }
            c.line("static constexpr u32 words[] = {" + words + "};");
            c.line("static constexpr u16 next[] = {" + next + "};");
            // Opaque, so each access's way here sets its index alone instead
            // of its word as well. The accesses set only its low byte: their
            // index among the part's accesses (at most 256).
            c.line("asm(\"\" : \"+r\"(slow_slot));");
            c.line("const u32 access = slow_slot & 0xFFu;");
            c.line("return " + slow_access_name() +
                   "(rt, ctx, view, words[access] | u64{next[access]} << 32, jumps, depth);");
            c.close();
        }
        if (jumps_through_table) {
            // A register jump (its copies already written back) re-enters
            // through the table; the 2048th of one entry call, and one that
            // leaves the unit, hand the target to the dispatcher (or the
            // chained caller).
            c.label("register_jump");
            c.open(format("if (++jumps >= %uu) [[unlikely]] {", kMaxRegisterJumps));
            c.line("ctx.pc = jump_target;");
            c.line("slot_index = 0u;");
            c.line("goto leave_part;");
            c.close();
            c.line("slot_index = " + table_lookup("jump_target") + ";");
            c.line(format("if (slot_index - %uu < %uu) goto dispatch;", current_.first + 1,
                          current_.last - current_.first));
            c.line("if (slot_index == 0u) ctx.pc = jump_target;");
            c.line("goto leave_part;");
        }
        if (leaves_to_slot_ || jumps_through_table) {
            // The part's one way out: another part's slot goes on there
            // (through the runner when the entry called this part, else
            // handed back with the count), 0 leaves the entry. The runner's
            // call is the part's last act, a jump.
            c.label("leave_part");
            c.line("return " + leave_name() + "(rt, ctx, view, slot_index, jumps, depth);");
        }
        uses_register_jump_ = false;
        uses_chain_frame_ = false;
        c.close();
        use_register_copies(true);
    }

    // Whether the code from slot s runs straight to a `jr ra` within the
    // part: a leaf. A function that branches (a loop, calls) pays its loads
    // once per call anyway, and where its own loads differ from the part's
    // the compiler may keep the loop's copies in other registers (a CRC
    // loop ran 8 % slower so).
    bool straight_leaf_at(u32 s) const {
        for (u32 k = s; k + 1 < current_.last; ++k) {
            const DecodedInstruction insn = decode_allegrex(module_.word_at(unit_.base + 4 * k));
            if (insn.word == kJrRa) return true;
            if (insn.is_control_flow()) return false;
        }
        return false;
    }

    // The starts of the straight leaves of a part on copies whose entry
    // loads fewer copies than the part's other entries together, in order.
    std::vector<u32> starts_with_own_loads(const ArrangedPart& arranged, const PartRegisters& regs) const {
        std::vector<u32> out;
        if (!uses_register_copies()) return out;
        RegisterSet all = 0;
        for (u32 s = current_.first; s < current_.last; ++s) {
            const bool own = arranged.entered_at_slot[s - current_.first];
            all |= own ? regs.entry_loads[s - current_.first] : regs.copy_entry_loads[s - current_.first];
        }
        for (u32 s = current_.first; s < current_.last; ++s) {
            if (!arranged.entered_at_slot[s - current_.first] || !starts_function(s) || !straight_leaf_at(s)) {
                continue;
            }
            const RegisterSet loads = regs.entry_loads[s - current_.first];
            if (std::popcount(loads) < std::popcount(all)) out.push_back(s);
        }
        return out;
    }

    std::string table_lookup(const std::string& address) const {
        // The unit's table is the identity, so the slot is computed.
        return format("kestle::unit_entry_index_at(%s, %s, %s)", address.c_str(), hex_literal(unit_.base).c_str(),
                      hex_literal(unit_.words * 4).c_str());
    }

    // A call of the part that holds slot k - 1 (`slot` names k), the same
    // cost wherever the slot lies.
    std::string part_call(const std::string& slot, const std::string& jumps, const std::string& depth) const {
        const std::string part = parts_.size() == 1 ? part_name(0) : part_lookup(slot);
        return part + "(rt, ctx, " + slot + ", view, " + jumps + ", " + depth + ")";
    }

    // Up to this many parts the entry, the runner and the wrapper find a
    // slot's part by compares of its index, in one function of the unit
    // that ends in a direct call of the part. The table's indirect call
    // waits on two loads before its target is known, and a call through a
    // register names a different part at each call: a wrong guess there
    // cost more than the few compares, which are settled as soon as the
    // index is. Inlined in each caller the compares cost more bytes than
    // the one direct jump they save.
    static constexpr std::size_t kMaxPartsByCompares = 8;
    bool finds_parts_by_compares() const {
        return parts_.size() > 1 && parts_.size() <= kMaxPartsByCompares;
    }
    std::string enter_part_name() const { return unit_symbol("enter_part"); }

    void write_enter_part(CodeText& c) {
        if (!finds_parts_by_compares()) return;
        c.open("[[maybe_unused]] [[gnu::noinline]] u64 " + enter_part_name() + part_parameters() + " {");
        write_part_search(c, 0, parts_.size());
        c.close();
    }

    // Parts first to last - 1: each compare splits the slots they hold in
    // halves, so that a part of one word (a unit's last) costs a branch
    // that is all but never taken.
    void write_part_search(CodeText& c, std::size_t first, std::size_t last) {
        if (last - first == 1) {
            c.line("return " + part_name(first) + "(rt, ctx, slot_index, view, jumps_in, depth_in);");
            return;
        }
        const u32 half = (parts_[first].first + parts_[last - 1].last) / 2;
        std::size_t middle = first + 1;
        for (std::size_t m = first + 2; m < last; ++m) {
            const auto distance = [&](std::size_t i) {
                return parts_[i].first > half ? parts_[i].first - half : half - parts_[i].first;
            };
            if (distance(m) < distance(middle)) middle = m;
        }
        // Slot k - 1 lies before parts_[middle] when k is at most its first slot.
        c.open(format("if (slot_index <= %uu) {", parts_[middle].first));
        write_part_search(c, first, middle);
        c.close();
        write_part_search(c, middle, last);
    }

    void write_entry(CodeText& c) {
        c.open("void " + names_.entry +
               "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, u16 entry_index, "
               "kestle::GuestMemory::AotFastView& view) {");
        c.line("u32 slot_index = entry_index;");
        c.open("if (slot_index == 0) {");
        if (!starts_.empty()) {
            // A likely function start (where calls through a register go)
            // that runs as one block, entered without the part's switch.
            c.line("const u32 off = ctx.pc - " + hex_literal(unit_.base) + ";");
            std::vector<const StartBlock*> sorted;
            for (const StartBlock& start : starts_) sorted.push_back(&start);
            std::sort(sorted.begin(), sorted.end(),
                      [](const StartBlock* a, const StartBlock* b) { return a->slot < b->slot; });
            if (starts_.size() > kMaxStartsWithoutBits) {
                // Most entries by pc name no start (a call into a longer
                // function, a dispatch anywhere): one bit tells, rather
                // than every step of the search.
                c.open(format("if (off <= %uu && ((%s[off >> 7] >> ((off >> 2) & 31u)) & 1u) != 0u) {",
                              sorted.back()->slot * 4, start_bits_name().c_str()));
                write_start_search(c, sorted, 0, sorted.size());
                c.close();
            } else {
                write_start_search(c, sorted, 0, sorted.size());
            }
        }
        c.line("slot_index = " + table_lookup("ctx.pc") + ";");
        c.close();
        // A bad entry index, or index 0 with a pc that is none of the
        // unit's words: reported with the context unchanged.
        c.open(format("if (slot_index - 1u >= %uu) [[unlikely]] {", unit_.words));
        c.line(bad_entry_name() + "(rt, ctx);");
        c.line("return;");
        c.close();
        // The part runs on into the unit's other parts itself (the runner
        // reports a slot that no part holds) and returns when the entry is
        // to return; the call is the entry's last act, a jump.
        c.line("(void)" + part_call("slot_index", "0u", "0u") + ";");
        c.close();
    }

    void write_registration(CodeText& c) {
        c.open("void " + names_.registration + "(kestle::Runtime& rt) {");
        if (module_.kind == ModuleKind::executable) {
            // The unit first, so that its words count as its own code. Every
            // unit claims the full 0x4000 bytes, the last one too.
            c.line(format("rt.register_generated_unit(%u, %s, 0x4000u, %s, %s);", unit_.index,
                          hex_literal(unit_.base).c_str(), names_.wrapper.c_str(), names_.entry.c_str()));
        }
        c.open(format("for (u32 i = 0; i < %uu; ++i) {", unit_.words));
        c.line(format("rt.register_function(%s + 4u * i, %s, std::string(%s));", hex_literal(unit_.base).c_str(),
                      names_.wrapper.c_str(), string_literal(names_.registration_name).c_str()));
        c.close();
        c.close();
    }

    std::optional<u32> word_at(u32 address) const {
        if (module_.is_code_word(address)) {
            return module_.word_at(address);
        }
        if (address == module_.code_end && module_.word_after_code) {
            return module_.word_after_code;
        }
        return std::nullopt;
    }

    bool follows_unconditional_transfer(u32 p) const {
        if (p == unit_.base || !module_.is_code_word(p - 4)) return false;
        const Op op = decode_allegrex(module_.word_at(p - 4)).op;
        return op == Op::j || op == Op::jal || op == Op::jr || op == Op::jalr;
    }

    // The register that the word before `p` summed into the base of the
    // access at `p` and that the sum leaves as it was (the table of a table
    // lookup), or 0.
    u32 address_base(const DecodedInstruction& insn, u32 p) const {
        if (p == unit_.base || !module_.is_code_word(p - 4) || insn.rs == 0) return 0;
        const DecodedInstruction sum = decode_allegrex(module_.word_at(p - 4));
        if (sum.op != Op::addu || sum.rd != insn.rs) return 0;
        if (sum.rs != sum.rd && sum.rs != 0) return sum.rs;
        if (sum.rt != sum.rd && sum.rt != 0) return sum.rt;
        return 0;
    }

    // Host bytes a plain word of code on the context takes, about; 0 for a
    // word that ends a run of such words (a jump or call, a hook, a
    // function's start, anything uncommon). A plain branch does not end it.
    u32 plain_word_bytes(u32 s) const {
        const u32 p = unit_.base + 4 * s;
        if (!module_.is_code_word(p) || facts_.gather_hook_sites.contains(p) || starts_function(s)) return 0;
        const DecodedInstruction insn = decode_allegrex(module_.word_at(p));
        switch (insn.op) {
        // A branch's test, its delay slot's copy and its jumps; the code
        // that does not branch most often follows it.
        case Op::beq:
        case Op::bne:
        case Op::blez:
        case Op::bgtz:
        case Op::bltz:
        case Op::bgez: return 24;
        default: break;
        }
        if (insn.has_delay_slot()) return 0;
        if (has_shared_slow_access(insn)) return shares_slow_access(insn, s) ? 21 : 0;
        switch (insn.op) {
        case Op::slt:
        case Op::sltu:
        case Op::slti:
        case Op::sltiu: return 14;
        case Op::nop:
        case Op::addu:
        case Op::addiu:
        case Op::subu:
        case Op::and_:
        case Op::andi:
        case Op::or_:
        case Op::ori:
        case Op::xor_:
        case Op::xori:
        case Op::nor:
        case Op::lui:
        case Op::sll:
        case Op::srl:
        case Op::sra:
        case Op::seb:
        case Op::seh: return 7;
        default: return 0;
        }
    }

    // The slow tests of a run of plain words share their long jumps: one
    // access of a group keeps its six-byte jump to the shared call, and each
    // other jumps (two bytes) to the jump of an access nearer that one
    // within a near jump's reach, forward or back, which takes the slow way
    // for it (KESTLE_AOT_SLOW_UNLESS) by its own jump, and so on: at most
    // kHops near jumps before the long one, so a slow access pays a few
    // taken jumps more and a group spans about 2 * kHops reaches. The reach
    // is a guess from the words' usual sizes, kept well inside a near
    // jump's 127 bytes; where the guess is wrong the assembler makes the
    // jump a long one.
    void plan_slow_jumps(std::size_t part) {
        constexpr u32 kReach = 120;
        constexpr u32 kHops = 8;
        slow_jumps_.assign(current_.last - current_.first, std::string());
        if (uses_register_copies()) return;
        std::vector<std::pair<u32, u32>> run;  // slot, position
        u32 position = 0;
        const auto name_of = [&](u32 slot) {
            return format(".Lkestle_slow_%s_%zu_%u", unit_number(unit_.index).c_str(), part, slot);
        };
        const auto plan_run = [&] {
            const std::size_t n = run.size();
            const auto near = [&](std::size_t a, std::size_t b) {
                return std::max(run[a].second, run[b].second) - std::min(run[a].second, run[b].second) <= kReach;
            };
            std::vector<std::optional<std::size_t>> to(n);
            std::vector<bool> marked(n, false);
            for (std::size_t first = 0; first < n;) {
                // The group's long jump: kHops of the farthest near jumps on.
                std::size_t root = first;
                for (u32 h = 0; h < kHops; ++h) {
                    std::size_t far = root;
                    while (far + 1 < n && near(root, far + 1)) ++far;
                    if (far == root) break;
                    root = far;
                }
                // Hops to the long jump: before it, to the farthest near
                // access on towards it; after it, back.
                std::vector<u32> hops(n, 0);
                for (std::size_t k = root; k-- > first;) {
                    std::size_t j = k + 1;
                    while (j + 1 <= root && near(k, j + 1)) ++j;
                    to[k] = j;
                    hops[k] = hops[j] + 1;
                    marked[j] = true;
                }
                std::size_t end = root + 1;
                for (; end < n; ++end) {
                    std::size_t j = root;
                    while (j < end && !near(j, end)) ++j;
                    if (j == end || hops[j] >= kHops) break;
                    to[end] = j;
                    hops[end] = hops[j] + 1;
                    marked[j] = true;
                }
                first = end;
            }
            for (std::size_t k = 0; k < n; ++k) {
                const std::string jump = to[k] ? "jae " + name_of(run[*to[k]].first) : std::string("jae %l3");
                slow_jumps_[run[k].first - current_.first] = marked[k] ? name_of(run[k].first) + ":\\n\\t" + jump : jump;
            }
            run.clear();
        };
        for (u32 s = current_.first; s < current_.last; ++s) {
            const u32 bytes = plain_word_bytes(s);
            if (bytes == 0) {
                plan_run();
                continue;
            }
            const u32 p = unit_.base + 4 * s;
            if (has_shared_slow_access(decode_allegrex(module_.word_at(p)))) run.emplace_back(s, position);
            position += bytes;
        }
        plan_run();
    }

    // Numbers the accesses of the current part that share its slow call, in
    // slot order (access_index_, access_slots_).
    void number_accesses() {
        access_index_.assign(current_.last - current_.first, kNoSharedSlow);
        access_slots_.clear();
        for (u32 s = current_.first; s < current_.last; ++s) {
            if (!shares_slow_access(decode_allegrex(module_.word_at(unit_.base + 4 * s)), s)) continue;
            access_index_[s - current_.first] = static_cast<u32>(access_slots_.size());
            access_slots_.push_back(s);
        }
        if (access_slots_.size() > kPartAccessMaximum) {
            throw Error("A part holds more accesses than its slow call can name");
        }
    }

    // Whether the access at slot s leaves its slow way to the part's shared
    // call, which resumes at the entry of slot s + 1 (through the unit's
    // table of parts): wherever the word's own code goes on there, also at
    // the part's last word, whose code runs on into the next part. Only the
    // unit's last word falls off the code instead. A part whose accesses
    // all share makes no call: it keeps its values in the registers the
    // calling convention leaves free, without a frame around them.
    bool shares_slow_access(const DecodedInstruction& insn, u32 s) const {
        return !uses_register_copies() && has_shared_slow_access(insn) &&
               (s + 1 < current_.last || current_.last < unit_.words);
    }

    // Whether slot s most likely starts a function: the unit's first word,
    // a word after a return and its delay slot (and any nops), or the
    // target of a call or of an address the unit makes.
    bool starts_function(u32 s) const {
        if (s == 0) return true;
        for (u32 k = s; k >= 2 && s - k < 4; --k) {
            if (module_.word_at(unit_.base + 4 * (k - 2)) == kJrRa) return true;
            if (module_.word_at(unit_.base + 4 * (k - 1)) != 0) break;
        }
        for (const auto& [made_at, t] : code_addresses_) {
            if (t == s) return true;
        }
        return jal_targets_.contains(s);
    }

    // A leaf function entered at its start (where calls enter it) runs as
    // one block up to its return: without the barriers between its words
    // the compiler keeps its values in host registers rather than storing
    // and loading each at every word, which puts a store and a load on the
    // way of every result. Entries at its other words run the word-by-word
    // code that follows.
    // Only the smallest leaves (up to two words before the return): each
    // such block is code that the word-by-word form holds already, so a
    // program of many small functions would grow by a half.
    // The entry's function of a leaf (below) takes leaves of up to four
    // words before the return: it is made once per leaf, not per part.
    static constexpr u32 kMaxStartWordsBeforeReturn = 4;
    // The words of the function at slot s before its `jr ra`, when that
    // return and its delay slot lie within the unit (its last words may be
    // the last of the program) and no more than kMaxStartWordsBeforeReturn
    // come before it.
    std::optional<u32> short_leaf_words(u32 s) const {
        u32 words_before_return = 0;
        while (words_before_return <= kMaxStartWordsBeforeReturn && s + words_before_return + 1 < unit_.words &&
               module_.word_at(unit_.base + 4 * (s + words_before_return)) != kJrRa) {
            ++words_before_return;
        }
        if (words_before_return > kMaxStartWordsBeforeReturn || s + words_before_return + 1 >= unit_.words) {
            return std::nullopt;
        }
        return words_before_return;
    }

    void write_leaf_from_start(CodeText& out, u32 s) {
        constexpr u32 kMaxWordsBeforeReturn = 2;
        if (!starts_function(s)) return;
        const std::optional<u32> words = short_leaf_words(s);
        if (!words) return;
        const u32 words_before_return = *words;
        const std::optional<std::string>& leaf = leaf_code(s);
        if (!leaf) return;
        // The same block as a function of its own, which the unit entry
        // finds in its table of starts when it is entered at the slot's pc
        // (as calls through a register enter it): such a call then skips the
        // part's switch and its exit. Only the entry calls it, so it never
        // nests inside a part however the compiler makes the calls.
        starts_.push_back({s, part_of(s), *leaf});
        if (words_before_return > kMaxWordsBeforeReturn) return;
        out.open("{");
        out.line("// The leaf function from here, as one block.");
        out.append_text(*leaf);
        out.line("goto register_jump;");
        out.close();
        uses_register_jump_ = true;
    }

    // The short leaf functions of a part on copies, as starts on the
    // context like those of code on the context: a call through a register
    // into a leaf beside a loop then costs no more than one into a leaf of
    // its own, where the part would save and load what the loop keeps.
    void add_starts_on_context(std::size_t part) {
        for (u32 s = current_.first; s < current_.last; ++s) {
            if (!starts_function(s) || !short_leaf_words(s)) continue;
            use_register_copies(false);
            const std::optional<std::string> leaf = leaf_code(s);
            use_register_copies(true);
            if (leaf) starts_.push_back({s, part, *leaf});
        }
    }

    // The leaf functions of the unit that run as one block, in functions of
    // their own, called by the entry (whose arguments stay where they are:
    // the third is unused): the block, then its return as the entry call's
    // first register jump.
    struct StartBlock {
        u32 slot;
        std::size_t part;
        std::string code;
    };
    std::string start_name(u32 s) const { return unit_symbol("start_") + std::to_string(s); }
    static std::string start_parameters() {
        return "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, u32, kestle::GuestMemory::AotFastView& view)";
    }

    void write_start(CodeText& c, const StartBlock& start) {
        const UnitPart& part = parts_[start.part];
        std::string code;
        for (std::size_t at = 0; at < start.code.size();) {
            std::size_t end = start.code.find('\n', at);
            if (end == std::string::npos) end = start.code.size();
            const std::string line = start.code.substr(at, end - at);
            at = end + 1;
            // Code on the context has nothing to write back or reload.
            const std::size_t text = line.find_first_not_of(' ');
            if (text != std::string::npos &&
                (line.compare(text, std::string::npos, kWriteBackMarker) == 0 ||
                 line.compare(text, std::string::npos, kReloadMarker) == 0)) {
                continue;
            }
            code += line + "\n";
        }
        c.open("[[gnu::noinline]] u64 " + start_name(start.slot) + start_parameters() + " {");
        c.line(format("// The function at %s.", hex_literal(unit_.base + 4 * start.slot).c_str()));
        c.line("[[maybe_unused]] u32* const r = ctx.gpr;");
        if (code.find("fast") != std::string::npos) {
            c.line("[[maybe_unused]] kestle::GuestMemory::AotPartView fast(view);");
        }
        c.line("[[maybe_unused]] constexpr kestle::GuestMemory::AotPartView::PlainSlowCall plain{};");
        c.line("(void)rt;");
        c.line("(void)view;");
        c.line("u32 jump_target = 0;");
        c.append_text(code);
        // The first of the entry call, far below the limit.
        c.line("constexpr u32 jumps = 1u;");
        c.line(format("static_assert(jumps < %uu);", kMaxRegisterJumps));
        c.line("const u32 back = " + table_lookup("jump_target") + ";");
        c.open("if (back == 0u) {");
        c.line("ctx.pc = jump_target;");
        c.line(std::string("return ") + kLeaveEntry + ";");
        c.close();
        // On in the unit as from the entry: in the block's own part, or
        // through the unit's loop of parts.
        c.open(format("if (back - %uu < %uu) {", part.first + 1, part.last - part.first));
        c.line("return " + part_name(start.part) + "(rt, ctx, back, view, jumps, 0u);");
        c.close();
        c.line("return " + runner_name() + "(rt, ctx, view, back, 0u, jumps, 1u);");
        c.close();
    }

    // The entry finds a start by its offset in a search of compares: each
    // is a conditional branch that the processor predicts from the path
    // that led there, where one indirect jump through a table of starts,
    // whose target waits on the pc's load and a hash, missed often enough
    // to cost more than the part's switch it skips. An offset that is none
    // of the starts (unaligned, past the code, far outside) finds none.
    void write_start_search(CodeText& c, const std::vector<const StartBlock*>& sorted, std::size_t first,
                            std::size_t last) {
        constexpr std::size_t kMaxCompares = 3;
        if (last - first <= kMaxCompares) {
            for (std::size_t i = first; i < last; ++i) {
                c.open(format("if (off == %uu) {", sorted[i]->slot * 4));
                c.line("(void)" + start_name(sorted[i]->slot) + "(rt, ctx, 0u, view);");
                c.line("return;");
                c.close();
            }
            return;
        }
        const std::size_t middle = first + (last - first) / 2;
        c.open(format("if (off < %uu) {", sorted[middle]->slot * 4));
        write_start_search(c, sorted, first, middle);
        c.close();
        c.open("else {");
        write_start_search(c, sorted, middle, last);
        c.close();
    }

    // Up to this many starts the entry searches them at once (at most two
    // steps and three compares); beyond, a bit per word first.
    static constexpr std::size_t kMaxStartsWithoutBits = 12;
    std::string start_bits_name() const { return unit_symbol("start_bits"); }

    void write_starts(CodeText& c) {
        for (const StartBlock& start : starts_) {
            c.blank();
            write_start(c, start);
        }
        if (starts_.size() <= kMaxStartsWithoutBits) return;
        u32 last = 0;
        for (const StartBlock& start : starts_) last = std::max(last, start.slot);
        std::vector<u32> bits(last / 32 + 1, 0);
        for (const StartBlock& start : starts_) bits[start.slot / 32] |= 1u << (start.slot % 32);
        std::string text = "constexpr u32 " + start_bits_name() + format("[%zu] = {", bits.size());
        for (const u32 word : bits) text += hex_literal(word) + ",";
        c.line(text + "};");
    }

    // Whether a conditional branch on the context tests a register that the
    // word before it, running on into it, may just have written: the branch
    // then has no barrier of its own, so the compiler tests the value the
    // word computed instead of storing it and loading it back, and the
    // branch is decided a store-to-load forwarding sooner (a mispredicted
    // one costs that much less). The way in from the entry's switch loads
    // what the branch reads.
    bool tests_value_of_word_before(const DecodedInstruction& insn, u32 s) const {
        if (uses_register_copies() || !insn.has_delay_slot() || s == current_.first || falls_into_ != s) return false;
        switch (insn.op) {
        case Op::j:
        case Op::jal:
        case Op::jr:
        case Op::jalr:
        case Op::bc1f:
        case Op::bc1fl:
        case Op::bc1t:
        case Op::bc1tl:
        case Op::bvf:
        case Op::bvfl:
        case Op::bvt:
        case Op::bvtl: return false;
        default: break;
        }
        const u32 p = unit_.base + 4 * s;
        if (facts_.gather_hook_sites.contains(p) || starts_function(s)) return false;
        const DecodedInstruction before = decode_allegrex(module_.word_at(p - 4));
        const auto written = [&](u32 n) { return n != 0 && (before.rt == n || before.rd == n); };
        return written(insn.rs) || written(insn.rt);
    }

    // A branch that tests the word before it and whose delay slot is plain
    // register work in this part: its registers are read into locals
    // ("bvS_N", loaded on the ways in that do not come from the word before)
    // and its code gets a label of its own ("bS"), where an entry at the
    // delay slot joins it with values that make it not taken. The delay
    // slot then needs no code of its own: its one copy is the branch's.
    void join_delay_slot(CodeText& out, const DecodedInstruction& insn, u32 s) {
        const std::optional<std::pair<u32, u32>> values = not_taken_values(insn);
        const u32 p = unit_.base + 4 * s;
        const u32 d = p + 4;
        if (!join_delay_slots_ || !values || !unit_.holds(d) || unit_.slot_of(d) >= current_.last ||
            facts_.gather_hook_sites.contains(d) || starts_function(unit_.slot_of(d))) {
            return;
        }
        const DecodedInstruction delay = decode_allegrex(module_.word_at(d));
        if (!runs_before_link(delay)) return;
        std::vector<std::pair<std::string, u32>> forced;
        out.open("{");
        const bool two_registers = insn.op == Op::beq || insn.op == Op::bne;
        for (const auto& [n, value] : {std::pair{insn.rs, values->first}, std::pair{insn.rt, values->second}}) {
            if (n == 0 || branch_operands_.contains(n) || (n == insn.rt && !two_registers)) continue;
            const std::string name = format("bv%u_%u", s, n);
            branch_values_.push_back(name);
            branch_operands_[n] = name;
            forced.emplace_back(name, value);
            out.line(name + " = " + gpr(n) + ";");
        }
        out.close();
        out.label(format("b%u", s));
        delay_joins_[s + 1] = {s, forced};
    }

    void write_slot(CodeText& out, u32 s) {
        const u32 p = unit_.base + 4 * s;
        const DecodedInstruction insn = decode_allegrex(module_.word_at(p));
        out.label(format("s%u", s));
        const bool tests_word_before = tests_value_of_word_before(insn, s);
        falls_into_ = std::nullopt;
        branch_operands_.clear();
        if (const auto join = delay_joins_.find(s); join != delay_joins_.end()) {
            // Entered at the delay slot of a branch that runs its own copy
            // of it: the branch's code with values that make it not taken,
            // which runs the delay slot and goes on after it.
            out.line("asm volatile(\"\" ::: \"memory\");");
            out.open("{");
            out.line(format("// %s: %s %s (joins the branch before)", hex_literal(p).c_str(),
                            hex_literal(insn.word).c_str(), insn.mnemonic.c_str()));
            for (const auto& [name, value] : join->second.second) {
                out.line(name + " = kestle::aot_opaque<" + hex_literal(value) + ">();");
            }
            out.line(format("goto b%u;", join->second.first));
            out.close();
            return;
        }
        if (tests_word_before) join_delay_slot(out, insn, s);
        if (!uses_register_copies() && !tests_word_before) {
            // Every word is an entry. Without this the compiler keeps values
            // it read from memory (the view's limits, registers it just
            // stored) in host registers across words and loads them on the
            // way in from the entry's switch: code at every word, where a
            // load at the use costs a few bytes at each access.
            out.line("asm volatile(\"\" ::: \"memory\");");
            write_leaf_from_start(out, s);
        }
        out.open("{");
        out.line(format("// %s: %s %s", hex_literal(p).c_str(), hex_literal(insn.word).c_str(), insn.mnemonic.c_str()));
        if (facts_.gather_hook_sites.contains(p)) {
            // A live patch jump here is followed by the hook itself.
            uses_gather_hook_ = true;
            call_out(out);
            out.line(format("if (zorvik::follow_tesk_gather_hook(rt, ctx, view, %s)) return %s;",
                            hex_literal(p).c_str(), kLeaveEntry));
            reload_after_call(out);
        }
        if (insn.has_delay_slot()) {
            write_transfer(out, insn, p);
        } else {
            lower_words_alone(!uses_register_copies());
            const Lowered lowered =
                lower_instruction(out, insn, p, uses_register_copies() ? address_base(insn, p) : 0,
                                  shares_slow_access(insn, s) ? access_index_[s - current_.first] : kNoSharedSlow,
                                  slow_jumps_.empty() ? std::string() : slow_jumps_[s - current_.first]);
            lower_words_alone(false);
            if (lowered == Lowered::falls_through && !facts_.gather_hook_sites.contains(p)) falls_into_ = s + 1;
            if (uses_register_copies() && lowered != Lowered::always_returns && s + 1 < current_.last &&
                follows_unconditional_transfer(p)) {
                // Only an entry at this delay slot runs on from here: through
                // the entry's loop, so the next word's code need not keep the
                // copies that the code before the transfer wrote. Code on the
                // context just falls through to the next word.
                leave_to_slot(out, s + 2);
            }
        }
        out.close();
    }

    // Goes on at an address: a host jump inside this part, through the
    // entry's loop inside the unit, else the dispatcher (or the chained
    // caller) continues there.
    void continue_at(CodeText& out, u32 address) {
        if (unit_.holds(address)) {
            const u32 slot = unit_.slot_of(address);
            if (slot >= current_.first && slot < current_.last) {
                out.line(format("goto s%u;", slot));
            } else {
                leave_to_slot(out, slot + 1);
            }
        } else {
            out.line("ctx.pc = " + hex_literal(address) + ";");
            leave(out, kLeaveEntry);
        }
    }

    // Goes on at a call's return `ret`. In code on the context a nop in
    // the call's delay slot has no code of its own, only its label: going on
    // there lets the compiler lay the site, that label and the return's code
    // end to end, where a jump to the return makes the label's way in a jump.
    void continue_after_call(CodeText& out, u32 ret) {
        const u32 d = ret - 4;
        if (!uses_register_copies() && unit_.holds(d) && word_at(d) == 0u && !facts_.gather_hook_sites.contains(d)) {
            const u32 slot = unit_.slot_of(d);
            if (slot > current_.first && slot < current_.last && !starts_function(slot)) {
                out.line(format("goto s%u;", slot));
                return;
            }
        }
        continue_at(out, ret);
    }

    std::string outlined_direct_call(const TransferTarget& t) {
        chained_units_.insert(t.unit);
        chained_targets_.insert(t.address);
        return format("rt.invoke_chained_direct_outlined<%s, %u, %u, %s>(ctx, &view)",
                      unit_names(module_, t.unit).entry.c_str(), t.unit, t.slot + 1, hex_literal(t.address).c_str());
    }

    // A branch or jump (no link) to a fixed target.
    void jump_to(CodeText& out, u32 address) {
        const TransferTarget t = classify_target(module_, units_, unit_, address);
        if (t.kind == TargetKind::same_unit) {
            continue_at(out, address);
            return;
        }
        if (module_.kind == ModuleKind::executable && t.kind == TargetKind::other_unit) {
            call_out(out);
            out.line("(void)" + outlined_direct_call(t) + ";");
            out.line(std::string("return ") + kLeaveEntry + ";");
            return;
        }
        out.line("ctx.pc = " + hex_literal(address) + ";");
        if (module_.kind == ModuleKind::executable && t.kind == TargetKind::import_stub) {
            // The dispatcher runs the stub's callback.
            leave(out, kLeaveEntry);
            return;
        }
        call_out(out);
        out.line("(void)rt.invoke_chained_call(ctx, &view);");
        out.line(std::string("return ") + kLeaveEntry + ";");
    }

    // Where the link of a call to `address` whose delay slot is `delay` is
    // written: the runtime's call into another unit writes it too, and alone
    // where the delay slot cannot tell (a copy of the callee in place reads
    // it at the site).
    LinkAt link_at(u32 address, u32 ret, const DecodedInstruction& delay) {
        if (module_.kind != ModuleKind::executable || may_write_ra(delay)) return LinkAt::site;
        const TransferTarget t = classify_target(module_, units_, unit_, address);
        if (t.kind == TargetKind::other_unit) {
            const UnitSpan* callee_unit = unit_at(t.unit);
            if (uses_register_copies() && callee_unit != nullptr && leaf_code_in(*callee_unit, t.slot)) {
                return LinkAt::site_and_call;
            }
        } else if (t.kind != TargetKind::same_unit || !calls_part_helper(address, ret)) {
            return LinkAt::site;
        }
        return runs_before_link(delay) ? LinkAt::call : LinkAt::site_and_call;
    }
    // Whether a call by JAL inside the unit goes through the unit's helper
    // for calls into another part (which writes the link too).
    bool calls_part_helper(u32 address, u32 ret) {
        const u32 slot = unit_.slot_of(address);
        const bool other_part = slot < current_.first || slot >= current_.last;
        return module_.kind == ModuleKind::executable && other_part && !copies_callee(slot) && unit_.holds(ret);
    }

    // The runtime's call into another unit returning to `ret`, writing the
    // link and testing the return itself: the site is the call and one test.
    std::string linked_direct_call(const TransferTarget& t, u32 ret) {
        chained_units_.insert(t.unit);
        chained_targets_.insert(t.address);
        uses_chain_frame_ = true;
        return format("rt.invoke_chained_direct_linked<%s, %u, %u, %s>(*chain_frame, %s)",
                      unit_names(module_, t.unit).entry.c_str(), t.unit, t.slot + 1, hex_literal(t.address).c_str(),
                      hex_literal(ret).c_str());
    }

    // A call to a fixed target returning to `ret`, its link written as
    // `link` says (the site's part before the delay slot).
    void call_to(CodeText& out, u32 address, u32 ret, LinkAt link = LinkAt::site) {
        const TransferTarget t = classify_target(module_, units_, unit_, address);
        const std::string leave = std::string(") return ") + kLeaveEntry + ";";
        if (t.kind == TargetKind::same_unit) {
            // Host code inside the unit (a game hook over the callee) must
            // see this call as it sees one from another unit, and observers
            // must too: then the call is chained, as JALR's is.
            const bool guarded = module_.kind == ModuleKind::executable;
            const u32 slot = unit_.slot_of(address);
            const bool other_part = slot < current_.first || slot >= current_.last;
            if (link != LinkAt::site && calls_part_helper(address, ret)) {
                // Into another part: the site keeps only the call and the
                // test of where the callee went on; the helper writes the
                // link (again, where the delay slot needed it at the site).
                const std::string back = format("%uu", unit_.slot_of(ret) + 1);
                uses_part_call_helper_ = true;
                uses_chained_call_helper_ = true;
                call_out(out);
                out.open("{");
                out.line("const u64 back = " + part_call_name() +
                         format("(rt, ctx, view, %uu, jumps, depth);", packed_call(address, ret)));
                // The slot and the count, handed on as they are.
                out.line("if (static_cast<u32>(back) != " + back + ") return back;");
                out.line("jumps = static_cast<u32>(back >> 32);");
                reload_after_call(out);
                continue_after_call(out, ret);
                out.close();
                return;
            }
            // Asked at the call: host code run by any call out may register
            // functions or set observers.
            if (guarded) out.open(format("if (rt.calls_stay_inside_unit(%uu)) {", unit_.index));
            if (copies_callee(slot)) {
                call_leaf_copy(out, slot, ret);
            } else if (!other_part || !unit_.holds(ret)) {
                continue_at(out, address);
            } else {
                out.open(format("if (depth < %uu) {", kMaxPartNesting));
                nested_call(out, format("%uu", slot + 1), ret, slot);
                out.close();
                continue_at(out, address);
            }
            if (!guarded) return;
            out.close();
            uses_chained_call_helper_ = true;
            call_out(out);
            out.line("if (!" + chained_call_name() + format("(rt, ctx, view, %uu)", packed_call(address, ret)) + leave);
            reload_after_call(out);
            continue_at(out, ret);
            return;
        }
        if (module_.kind == ModuleKind::executable && t.kind == TargetKind::other_unit) {
            // Code in a loop copies a short callee; any other call keeps
            // the site small: the runtime's call out of line costs a call
            // level, its inline form some 150 bytes at every site.
            const UnitSpan* callee_unit = unit_at(t.unit);
            if (uses_register_copies() && callee_unit != nullptr && leaf_code_in(*callee_unit, t.slot)) {
                call_far_copy(out, t, *callee_unit, ret, link);
                return;
            }
            call_out(out);
            if (link == LinkAt::site) {
                out.line("if (!" + outlined_direct_call(t) + " || ctx.pc != " + hex_literal(ret) + leave);
            } else {
                out.line("if (!" + linked_direct_call(t, ret) + leave);
            }
            reload_after_call(out);
            continue_after_call(out, ret);
            return;
        }
        out.line("ctx.pc = " + hex_literal(address) + ";");
        if (module_.kind == ModuleKind::executable && t.kind == TargetKind::import_stub) {
            ::kestle::aotgen::leave(out, kLeaveEntry);
            return;
        }
        call_out(out);
        out.line("if (!rt.invoke_chained_call(ctx, &view) || ctx.pc != " + hex_literal(ret) + leave);
        reload_after_call(out);
        continue_at(out, ret);
    }

    // The delay slot's own code; false when it always returns (a trap),
    // after which nothing more of the transfer is emitted.
    bool delay_slot(CodeText& out, const DecodedInstruction& delay, u32 d) {
        return lower_instruction(out, delay, d) != Lowered::always_returns;
    }

    // A call through a register from code that keeps copies into a short
    // leaf function of this part (one that a table in data may name): a host
    // jump to its code with the copies kept, counted as the register jump it
    // is, where the way through the part's switch would write every copy
    // back and load it again. The leaf's return comes straight back too
    // (see find_returns).
    void jump_to_own_leaves(CodeText& out, const std::vector<u32>& known) {
        constexpr std::size_t kMaxOwnLeaves = 8;
        std::vector<u32> leaves;
        for (u32 t = current_.first; t < current_.last && leaves.size() < kMaxOwnLeaves; ++t) {
            if (std::find(known.begin(), known.end(), t) != known.end()) continue;
            // Short ones only: the jump brings the caller's copies into the
            // leaf's code, whose accesses then write more of them back on
            // their slow way.
            if (starts_function(t) && short_leaf_words(t) && leaf_code(t)) leaves.push_back(t);
        }
        for (const u32 t : leaves) jump_if_known(out, "call_target", t);
    }

    // A register jump to a slot of this part known ahead: a host jump with
    // the copies kept, counted as the register jump it is.
    void jump_if_known(CodeText& out, const char* target, u32 slot) {
        out.open(std::string("if (") + target + " == " + hex_literal(unit_.base + 4 * slot) + ") {");
        count_register_jump(out, target);
        out.line(format("goto s%u;", slot));
        out.close();
    }

    void write_transfer(CodeText& out, const DecodedInstruction& insn, u32 p) {
        const u32 d = p + 4;
        const u32 after = p + 8;
        const std::optional<u32> delay_word = word_at(d);
        if (!delay_word) {
            emit_unsupported(out, p, insn.word, "delay slot outside translated code");
            return;
        }
        const DecodedInstruction delay = decode_allegrex(*delay_word);
        if (delay.is_control_flow()) {
            emit_unsupported(out, d, delay.word, "control flow in delay slot");
            return;
        }
        switch (insn.op) {
        case Op::j: {
            const u32 target = ((p + 4) & 0xF0000000u) | (insn.target << 2);
            if (!delay_slot(out, delay, d)) return;
            jump_to(out, target);
            return;
        }
        case Op::jal: {
            const u32 target = ((p + 4) & 0xF0000000u) | (insn.target << 2);
            const LinkAt link = link_at(target, after, delay);
            if (link != LinkAt::call) set_gpr(out, 31, hex_literal(after));
            if (!delay_slot(out, delay, d)) return;
            call_to(out, target, after, link);
            return;
        }
        case Op::jr:
            uses_register_jump_ = true;
            out.line("jump_target = " + gpr(insn.rs) + ";");
            if (!delay_slot(out, delay, d)) return;
            if (const auto it = returns_.find(unit_.slot_of(p)); it != returns_.end()) {
                // The return of a call from this part: straight back to the
                // caller's code with the copies kept, counted as the
                // register jump it is.
                for (const u32 back : it->second) jump_if_known(out, "jump_target", back);
            }
            out.line(kWriteBack);
            out.line("goto register_jump;");
            return;
        case Op::jalr:
            // The target is read before the link is written (rd may be rs);
            // rd 0 links nothing.
            out.open("{");
            out.line("const u32 call_target = " + gpr(insn.rs) + ";");
            set_gpr(out, insn.rd, hex_literal(after));
            if (!delay_slot(out, delay, d)) {
                // The delay slot stopped the run; the target is never taken,
                // but the generated code must still compile without warnings.
                out.line("(void)call_target;");
                out.close();
                return;
            }
            if (module_.kind == ModuleKind::executable) {
                // A call to a word of this very unit is followed like a
                // register jump (its return is one too), as JAL inside the
                // unit is: no host call, so a deep chain of such calls
                // keeps the host stack flat. Host code inside the unit (an
                // import stub, a hook) must run from the dispatcher, and
                // observers must see the call, so then it is chained.
                uses_register_jump_ = true;
                // The functions whose address the unit makes are tested
                // first (they are words of the unit): those of this part
                // are jumped to, small ones anywhere in the unit copied.
                std::vector<u32> known;
                for (const auto& [made_at, t] : code_addresses_) {
                    if (((t >= current_.first && t < current_.last) || leaf_code(t)) && known.size() < 4 &&
                        std::find(known.begin(), known.end(), t) == known.end()) {
                        known.push_back(t);
                    }
                }
                // Asked at the call, not kept: host code run by any call
                // out may register functions or set observers.
                out.line(format("const bool inside = call_target - %s < %s && rt.calls_stay_inside_unit(%uu);",
                                hex_literal(unit_.base).c_str(), hex_literal(unit_.words * 4).c_str(), unit_.index));
                if (!known.empty()) {
                    out.open("if (inside) {");
                    for (const u32 t : known) {
                        if (!leaf_code(t)) {
                            jump_if_known(out, "call_target", t);
                            continue;
                        }
                        out.open("if (call_target == " + hex_literal(unit_.base + 4 * t) + ") {");
                        count_register_jump(out, "call_target");
                        call_leaf_copy(out, t, after);
                        out.close();
                    }
                    out.close();
                }
                out.open("if (inside) {");
                if (uses_register_copies()) jump_to_own_leaves(out, known);
                if (unit_.holds(after)) {
                    // Into another part: a call on the host stack, counted
                    // as the register jump it is.
                    out.line("const u32 callee = " + table_lookup("call_target") + ";");
                    out.open(format("if (callee != 0u && callee - %uu >= %uu && depth < %uu) {", current_.first + 1,
                                    current_.last - current_.first, kMaxPartNesting));
                    count_register_jump(out, "call_target");
                    nested_call(out, "callee", after, std::nullopt);
                    out.close();
                }
                out.line("jump_target = call_target;");
                out.line(kWriteBack);
                out.line("goto register_jump;");
                out.close();
            }
            out.line("ctx.pc = call_target;");
            call_out(out);
            // The main module's code takes the call's common case inline;
            // overlay libraries bind the runtime's call by name only.
            out.line(std::string("if (!") +
                     (module_.kind == ModuleKind::executable ? "rt.invoke_chained_register(ctx, view)"
                                                             : "rt.invoke_chained_call(ctx, &view)") +
                     " || ctx.pc != " + hex_literal(after) + ") return " + kLeaveEntry + ";");
            reload_after_call(out);
            out.close();
            continue_at(out, after);
            return;
        default: break;
        }

        // Conditional branches.
        const u32 target = p + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(insn.imm))) << 2);
        const bool likely = is_likely(insn.op);
        const bool link = links_r31(insn.op);
        out.open("{");
        // Unused when the delay slot cannot be translated and the block stops there.
        const auto operand = [&](u32 n) {
            const auto it = branch_operands_.find(n);
            return it == branch_operands_.end() ? gpr(n) : it->second;
        };
        out.line("[[maybe_unused]] const bool taken = " + branch_condition(insn, operand(insn.rs), operand(insn.rt)) +
                 ";");
        if (link) {
            // Linked whether or not the branch is taken.
            set_gpr(out, 31, hex_literal(after));
        }
        if (likely) {
            // A likely branch not taken skips its delay slot.
            out.open("if (!taken) {");
            continue_at(out, after);
            out.close();
        }
        if (!delay_slot(out, delay, d)) {
            out.close();
            return;
        }
        out.open("if (taken) {");
        if (link) {
            // Linked before the delay slot whether or not taken.
            call_to(out, target, after,
                    link_at(target, after, delay) == LinkAt::site ? LinkAt::site : LinkAt::site_and_call);
        } else {
            jump_to(out, target);
        }
        out.close();
        out.close();
        continue_at(out, after);
    }

    const GuestModule& module_;
    const std::vector<UnitSpan>& units_;
    const UnitSpan& unit_;
    const GameFacts& facts_;
    const UnitNames names_;
    const std::vector<UnitPart> parts_;
    const std::optional<std::vector<s16>> part_blocks_;
    const std::vector<std::pair<u32, u32>> code_addresses_;
    // Slots of this unit that a JAL of this unit calls.
    const std::set<u32> jal_targets_;
    UnitPart current_;
    // The slot that the slot written last runs on into plainly, if any.
    std::optional<u32> falls_into_;
    // The current part's locals of branch registers (see join_delay_slot),
    // those of the branch being written by register, and the delay slots
    // that join their branch: the branch's slot and the values to set.
    std::vector<std::string> branch_values_;
    std::map<u32, std::string> branch_operands_;
    std::map<u32, std::pair<u32, std::vector<std::pair<std::string, u32>>>> delay_joins_;
    // Off where slots are copied (a label of a join would be defined twice).
    bool join_delay_slots_ = true;
    std::map<u32, std::vector<u32>> returns_;
    std::map<u64, std::optional<std::string>> leaf_codes_;
    bool uses_register_jump_ = false;
    // Whether the current part's calls into other units take its frame.
    bool uses_chain_frame_ = false;
    // Whether the current part leaves through its one exit (`leave_part`)
    // from a slot's code.
    bool leaves_to_slot_ = false;
    // The jump of each slot's shared slow test in the current part (empty:
    // the plain test), see plan_slow_jumps.
    std::vector<std::string> slow_jumps_;
    // The index of each slot's access among the current part's accesses
    // that share its slow call, and the slots of those accesses in order.
    std::vector<u32> access_index_;
    std::vector<u32> access_slots_;
    // Whether a site calls the unit's out-of-line helpers for calls inside it.
    bool uses_part_call_helper_ = false;
    bool uses_chained_call_helper_ = false;
    std::set<u32> chained_units_;
    std::set<u32> chained_targets_;
    bool uses_gather_hook_ = false;
    std::vector<StartBlock> starts_;
};

}  // namespace

UnitNames unit_names(const GuestModule& module, u32 unit_index) {
    const std::string number = unit_number(unit_index);
    UnitNames names;
    if (module.kind == ModuleKind::executable) {
        names.wrapper = "recomp_unit_" + number;
        names.registration = "register_recomp_unit_" + std::to_string(unit_index);
        names.registration_name = "recomp_unit_recomp_unit_" + number;
    } else {
        names.wrapper = "recomp_" + module.library_name + "_unit_" + number;
        names.registration = "register_" + module.library_name + "_unit_" + std::to_string(unit_index);
        names.registration_name = "recomp_unit_" + module.library_name + "_unit_" + number;
    }
    names.entry = names.wrapper + "_entry";
    names.table = "dispatch_table_" + number;
    return names;
}

void declare_unit(CodeText& out, const UnitNames& names) {
    out.line("void " + names.wrapper + "(kestle::Runtime& rt, kestle::AllegrexContext& ctx);");
    out.line("void " + names.entry +
             "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, u16 entry_index, "
             "kestle::GuestMemory::AotFastView& view);");
    out.line("void " + names.registration + "(kestle::Runtime& rt);");
}

WrittenUnit write_unit(const GuestModule& module, const std::vector<UnitSpan>& units, const UnitSpan& unit,
                       const GameFacts& facts) {
    return UnitWriter(module, units, unit, facts).write();
}

}  // namespace kestle::aotgen
