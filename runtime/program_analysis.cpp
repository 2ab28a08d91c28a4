#include "runtime/program_analysis.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "runtime/allegrex_decoder.h"
#include "runtime/executable_image.h"
#include "runtime/guest_memory.h"

namespace kestle {
namespace {

using Op = AllegrexOp;

constexpr u32 kSectionProgramData = 1;
constexpr u32 kSectionAlloc = 2;
constexpr u32 kSectionExec = 4;
constexpr u32 kSegmentLoad = 1;
constexpr u32 kSegmentExec = 1;
constexpr u32 kRelocationWord32 = 2;
constexpr u32 kJrRa = 0x03E00008;
constexpr u64 kLuiWindow = 24;

bool op_between(Op op, Op first, Op last) {
    const u32 v = static_cast<u32>(op);
    return v >= static_cast<u32>(first) && v <= static_cast<u32>(last);
}

bool is_conditional_branch(Op op) {
    return op_between(op, Op::beq, Op::bgezall) || op_between(op, Op::bc1f, Op::bvtl);
}

bool is_undecoded(Op op) { return op == Op::vfpu_undecoded || op == Op::unknown; }

u32 branch_target(u32 address, const DecodedInstruction& d) {
    const s32 offset = static_cast<s32>(static_cast<s16>(d.imm)) * 4;
    return address + 4 + static_cast<u32>(offset);
}

u32 jump_target(u32 address, const DecodedInstruction& d) {
    return ((address + 4) & 0xF0000000) | (d.target << 2);
}

// Follows the values that straight-line code builds in general registers, to
// find code addresses that are materialised with lui/addiu and friends.
class RegisterTracker {
public:
    template <typename Offer>
    explicit RegisterTracker(Offer offer) : offer_(std::move(offer)) {
        reset();
    }

    void reset() {
        known_.fill(false);
        value_.fill(0);
        known_[0] = true;
    }

    void step(const DecodedInstruction& d, u32 address) {
        const u32 rs = d.rs;
        const u32 rt = d.rt;
        const u32 rd = d.rd;
        const u32 sext = static_cast<u32>(static_cast<s32>(static_cast<s16>(d.imm)));
        const u32 zext = d.imm;
        switch (d.op) {
            case Op::addiu: result(rt, known_[rs], value_[rs] + sext); break;
            case Op::andi: result(rt, known_[rs], value_[rs] & zext); break;
            case Op::ori: result(rt, known_[rs], value_[rs] | zext); break;
            case Op::xori: result(rt, known_[rs], value_[rs] ^ zext); break;
            case Op::lui: result(rt, true, zext << 16); break;
            case Op::addu: result(rd, both(rs, rt), value_[rs] + value_[rt]); break;
            case Op::subu: result(rd, both(rs, rt), value_[rs] - value_[rt]); break;
            case Op::and_: result(rd, both(rs, rt), value_[rs] & value_[rt]); break;
            case Op::or_: result(rd, both(rs, rt), value_[rs] | value_[rt]); break;
            case Op::xor_: result(rd, both(rs, rt), value_[rs] ^ value_[rt]); break;
            case Op::nor: result(rd, both(rs, rt), ~(value_[rs] | value_[rt])); break;
            case Op::sll: result(rd, known_[rt], value_[rt] << d.sa); break;
            case Op::srl: result(rd, known_[rt], value_[rt] >> d.sa); break;
            case Op::sra:
                result(rd, known_[rt], static_cast<u32>(static_cast<s32>(value_[rt]) >> d.sa));
                break;
            case Op::ext: {
                const u32 mask = rd == 31 ? 0xFFFFFFFFu : (1u << (rd + 1)) - 1;
                result(rt, known_[rs], (value_[rs] >> d.sa) & mask);
                break;
            }
            case Op::ins: {
                u32 mask = 0;
                if (rd >= d.sa) {
                    const u32 width = rd + 1 - d.sa;
                    mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
                }
                result(rt, both(rs, rt),
                       ((value_[rs] & mask) << d.sa) | (value_[rt] & ~(mask << d.sa)));
                break;
            }
            case Op::slt:
            case Op::sltu:
            case Op::mfhi:
            case Op::mflo: forget(rd); break;
            case Op::slti:
            case Op::sltiu:
            case Op::lw:
            case Op::lwl:
            case Op::lwr:
            case Op::lh:
            case Op::lhu:
            case Op::lb:
            case Op::lbu:
            case Op::lwc1:
            case Op::mfc1:
            case Op::cfc1:
            case Op::mfv: forget(rt); break;
            case Op::bltzal:
            case Op::bgezal:
            case Op::bltzall:
            case Op::bgezall:
            case Op::jal: link(31, address + 8); break;
            case Op::jalr: link(rd, address + 8); break;
            case Op::syscall:
            case Op::break_:
            case Op::vfpu_undecoded:
            case Op::unknown: reset(); break;
            default: break;
        }
        known_[0] = true;
        value_[0] = 0;
    }

private:
    bool both(u32 a, u32 b) const { return known_[a] && known_[b]; }

    // A computed value; the link register holds return addresses, not pointers.
    void result(u32 reg, bool known, u32 value) {
        if (reg == 0) {
            return;
        }
        known_[reg] = known;
        value_[reg] = known ? value : 0;
        if (known && reg != 31) {
            offer_(value);
        }
    }
    void forget(u32 reg) {
        known_[reg] = false;
        value_[reg] = 0;
    }
    void link(u32 reg, u32 value) {
        known_[reg] = true;
        value_[reg] = value;
    }

    std::function<void(u32)> offer_;
    std::array<bool, 32> known_{};
    std::array<u32, 32> value_{};
};

DecodedInstruction decode_at(const GuestMemory& memory, u32 address) {
    return decode_allegrex(memory.load32(address));
}

template <typename Visit>
void for_each_word(const std::vector<ExecutableRange>& ranges, Visit visit) {
    for (const ExecutableRange& range : ranges) {
        for (u64 x = range.begin; x + 4 <= range.end; x += 4) {
            visit(static_cast<u32>(x));
        }
    }
}

std::vector<ExecutableRange> code_ranges(const Elf32Image& image, u32 base) {
    std::vector<ExecutableRange> ranges;
    const std::vector<ElfSegment>& segments = image.segments();
    for (const ElfSection& section : image.sections()) {
        if (section.type != kSectionProgramData || (section.flags & kSectionExec) == 0 ||
            section.size == 0) {
            continue;
        }
        const u64 begin = image.section_runtime_address(section, base);
        const u64 end = begin + section.size;
        if (end > 0xFFFFFFFFull) {
            continue;
        }
        // Only code that the loader actually placed from the file counts.
        bool loaded = false;
        for (u32 i = 0; i < segments.size() && !loaded; ++i) {
            if (segments[i].type != kSegmentLoad || segments[i].filesz == 0) {
                continue;
            }
            const u64 start = image.segment_runtime_address(i, base);
            loaded = start <= begin && end <= start + segments[i].filesz;
        }
        if (loaded) {
            ranges.push_back({static_cast<u32>(begin), static_cast<u32>(end)});
        }
    }
    if (ranges.empty()) {
        for (u32 i = 0; i < segments.size(); ++i) {
            const ElfSegment& segment = segments[i];
            if (segment.type != kSegmentLoad || (segment.flags & kSegmentExec) == 0 ||
                segment.filesz == 0) {
                continue;
            }
            const u64 start = image.segment_runtime_address(i, base);
            const u64 end = start + segment.filesz;
            if (end <= 0xFFFFFFFFull) {
                ranges.push_back({static_cast<u32>(start), static_cast<u32>(end)});
            }
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ExecutableRange& a, const ExecutableRange& b) {
                         return a.begin < b.begin;
                     });
    return ranges;
}

class StartFinder {
public:
    StartFinder(const Elf32Image& image, const GuestMemory& memory, u32 base,
                const std::vector<ExecutableRange>& ranges)
        : image_(image), memory_(memory), base_(base), ranges_(ranges) {}

    std::map<u32, std::string> run() {
        add(image_.runtime_entry(base_), "elf_entry");
        for_each_word(ranges_, [&](u32 x) {
            const DecodedInstruction d = decode_at(memory_, x);
            if (d.op == Op::jal) {
                add(jump_target(x, d), "direct_jal_target");
            }
        });
        materialized_pointers();
        data_segment_pointers();
        if (!image_.is_psp_prx()) {
            data_section_pointers();
        }
        for (const PspRelocationSite& site : image_.relocation_sites(base_)) {
            if (site.type == kRelocationWord32 && memory_.contains(site.address, 4)) {
                add(memory_.load32(site.address), "relocated_r_mips32_code_pointer");
            }
        }
        return std::move(starts_);
    }

private:
    bool executable(u32 address) const { return is_executable_address(ranges_, address); }

    // The first reason found for an address stays.
    void add(u32 address, const char* reason) {
        if (executable(address)) {
            starts_.emplace(address, reason);
        }
    }

    void materialized_pointers() {
        RegisterTracker tracker([this](u32 value) { add(value, "materialized_code_pointer"); });

        // Straight-line runs from every block leader.
        std::set<u32> leaders;
        for (const ExecutableRange& range : ranges_) {
            leaders.insert(range.begin);
        }
        for_each_word(ranges_, [&](u32 x) {
            const DecodedInstruction d = decode_at(memory_, x);
            if (is_conditional_branch(d.op)) {
                insert_if_executable(leaders, branch_target(x, d));
                insert_if_executable(leaders, x + 8);
            } else if (d.op == Op::j) {
                insert_if_executable(leaders, jump_target(x, d));
            } else if (d.op == Op::jal || d.op == Op::jalr) {
                insert_if_executable(leaders, x + 8);
            }
        });
        for (const u32 leader : leaders) {
            if (!executable(leader)) {
                continue;
            }
            tracker.reset();
            for (u32 a = leader; executable(a) && (a == leader || leaders.count(a) == 0);) {
                const DecodedInstruction d = decode_at(memory_, a);
                tracker.step(d, a);
                a += 4;
                if (d.has_delay_slot()) {
                    tracker.step(decode_at(memory_, a), a);
                    break;
                }
                if (d.is_control_flow()) {
                    break;
                }
            }
        }

        // Short windows after every lui, across block boundaries.
        for_each_word(ranges_, [&](u32 x) {
            const DecodedInstruction first = decode_at(memory_, x);
            if (first.op != Op::lui || first.rt == 0) {
                return;
            }
            tracker.reset();
            u64 stepped = 0;
            for (u32 a = x; executable(a); a += 4) {
                const DecodedInstruction d = decode_at(memory_, a);
                tracker.step(d, a);
                ++stepped;
                if (d.has_delay_slot()) {
                    if (executable(a + 4)) {
                        tracker.step(decode_at(memory_, a + 4), a + 4);
                    }
                    break;
                }
                if (d.is_control_flow() || stepped >= kLuiWindow) {
                    break;
                }
            }
        });
    }

    void insert_if_executable(std::set<u32>& set, u32 address) const {
        if (executable(address)) {
            set.insert(address);
        }
    }

    void data_segment_pointers() {
        const std::vector<ElfSegment>& segments = image_.segments();
        for (u32 i = 0; i < segments.size(); ++i) {
            const ElfSegment& segment = segments[i];
            if (segment.type != kSegmentLoad || (segment.flags & kSegmentExec) != 0 ||
                segment.filesz <= 3) {
                continue;
            }
            const u32 start = image_.segment_runtime_address(i, base_);
            const u32 words = segment.filesz & ~3u;
            for (u32 k = 0; k < words; k += 4) {
                add(memory_.load32(start + k), "relocated_data_code_pointer");
            }
        }
    }

    // Without relocations to go by, a data word only counts as a code pointer
    // when the code it names looks like the start of a function: a stack frame
    // being opened, or the previous function's return just before it.
    void data_section_pointers() {
        for (const ElfSection& section : image_.sections()) {
            if (section.type != kSectionProgramData || (section.flags & kSectionAlloc) == 0 ||
                (section.flags & kSectionExec) != 0 || section.size <= 3) {
                continue;
            }
            const u32 start = image_.section_runtime_address(section, base_);
            if (!memory_.contains(start, section.size)) {
                continue;
            }
            const u32 words = section.size & ~3u;
            for (u32 k = 0; k < words; k += 4) {
                const u32 d = memory_.load32(start + k);
                if (!executable(d)) {
                    continue;
                }
                const u32 word = memory_.load32(d);
                const bool opens_frame = (word >> 16) == 0x27BD && (word & 0x8000) != 0;
                const bool after_return = executable(d - 8) && memory_.load32(d - 8) == kJrRa;
                if (opens_frame || after_return) {
                    add(d, "data_section_code_pointer");
                }
            }
        }
    }

    const Elf32Image& image_;
    const GuestMemory& memory_;
    const u32 base_;
    const std::vector<ExecutableRange>& ranges_;
    std::map<u32, std::string> starts_;
};

FunctionAnalysis walk_function(u32 start, u64 limit, const std::vector<ExecutableRange>& ranges,
                               const std::map<u32, std::string>& starts,
                               const GuestMemory& memory) {
    FunctionAnalysis f;
    f.entry = start;
    std::deque<u32> work{start};
    std::unordered_set<u32> queued{start};
    const auto executable = [&](u32 address) { return is_executable_address(ranges, address); };
    const auto queue = [&](u32 address) {
        if (queued.insert(address).second) {
            work.push_back(address);
        }
    };
    const auto other_start = [&](u32 address) {
        return address != start && starts.count(address) != 0;
    };

    while (!work.empty()) {
        const u32 block = work.front();
        work.pop_front();
        if (!executable(block)) {
            continue;
        }
        if (f.blocks.insert(block).second) {
            ++f.block_count;
        }
        if (f.instructions.count(block) != 0) {
            continue;
        }
        for (u32 q = block; executable(q); q += 4) {
            if (f.instructions.size() >= limit) {
                f.truncated = true;
                return f;
            }
            if (f.instructions.count(q) != 0 || (q != block && other_start(q))) {
                break;
            }
            f.instructions.insert(q);
            const DecodedInstruction d = decode_at(memory, q);
            if (is_undecoded(d.op)) {
                ++f.unknown_instructions;
            }
            if (is_conditional_branch(d.op)) {
                const u32 target = branch_target(q, d);
                if (executable(target)) {
                    queue(target);
                }
                if (executable(q + 8)) {
                    queue(q + 8);
                }
                break;
            }
            if (d.op == Op::j) {
                const u32 target = jump_target(q, d);
                if (executable(target)) {
                    if (other_start(target)) {
                        f.callees.insert(target);  // a tail call
                    } else {
                        queue(target);
                    }
                }
                break;
            }
            if (d.op == Op::jr) {
                break;
            }
            if (d.op == Op::jal || d.op == Op::jalr) {
                if (d.op == Op::jal) {
                    const u32 target = jump_target(q, d);
                    if (executable(target)) {
                        f.callees.insert(target);
                    }
                } else {
                    f.indirect_calls.insert(q);
                }
                if (executable(q + 8)) {
                    queue(q + 8);
                }
                break;
            }
        }
    }
    return f;
}

}  // namespace

bool is_executable_address(const std::vector<ExecutableRange>& ranges, u32 address) {
    if ((address & 3) != 0) {
        return false;
    }
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), address,
        [](u32 value, const ExecutableRange& range) { return value < range.begin; });
    return after != ranges.begin() && std::prev(after)->end > address;
}

ProgramAnalysis analyze_program(const Elf32Image& image, const GuestMemory& memory, u32 base,
                                u64 limit) {
    ProgramAnalysis result;
    result.executable_ranges = code_ranges(image, base);
    result.function_starts = StartFinder(image, memory, base, result.executable_ranges).run();

    std::unordered_map<u32, std::size_t> owner;
    for (const auto& entry : result.function_starts) {
        const std::size_t index = result.functions.size();
        FunctionAnalysis f =
            walk_function(entry.first, limit, result.executable_ranges, result.function_starts,
                          memory);
        result.instructions.insert(f.instructions.begin(), f.instructions.end());
        for (const u32 block : f.blocks) {
            const auto [it, inserted] = owner.emplace(block, index);
            if (!inserted && it->second != index) {
                ++result.shared_blocks;
            }
            result.blocks.insert(block);
        }
        result.functions.push_back(std::move(f));
    }
    return result;
}

}  // namespace kestle
