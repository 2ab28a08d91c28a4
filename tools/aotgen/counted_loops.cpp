#include "tools/aotgen/counted_loops.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "runtime/allegrex_decoder.h"
#include "tools/aotgen/code_text.h"
#include "tools/aotgen/instruction_lowering.h"

namespace kestle::aotgen {

namespace {

using Op = AllegrexOp;

// The change in braces a line makes, outside string literals.
int brace_change(std::string_view line) {
    int change = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\') ++i;
            if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            ++change;
        } else if (c == '}') {
            --change;
        }
    }
    return change;
}

// A label line "sN:" (at column 0): N, or -1.
long slot_label(std::string_view line) {
    if (line.size() < 3 || line[0] != 's' || line.back() != ':') return -1;
    long n = 0;
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        n = n * 10 + (line[i] - '0');
    }
    return n;
}

bool is_label(std::string_view line) {
    return !line.empty() && line.back() == ':' && line.find(' ') == std::string_view::npos;
}

// One slot's block at depth 0: its lines [begin, end) and the guest word it
// carries out.
struct Block {
    std::size_t begin, end;
    u32 address, word;
};

// The guest address and word of a block's first comment line
// ("// 0x08804210u: 0x8C440000u lw").
std::optional<std::pair<u32, u32>> slot_comment(std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.substr(0, 5) != "// 0x") return std::nullopt;
    char* end = nullptr;
    const std::string text(t.substr(3));
    const unsigned long address = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || std::string_view(end).substr(0, 5) != "u: 0x") return std::nullopt;
    const unsigned long word = std::strtoul(end + 3, &end, 16);
    return std::pair{static_cast<u32>(address), static_cast<u32>(word)};
}

// Whether a line can leave the loop or reach anything but registers and
// memory through the view.
bool leaves_or_calls(std::string_view line) {
    for (const std::string_view word : {"goto", "return", "rt.", "ctx.pc", "jumps", "throw"}) {
        if (line.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool is_name_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The registers a line may write: every copy "gN" that is assigned, stepped
// or whose address is taken. Generous on purpose: a write missed would let a
// register pass for one that stays the same.
std::vector<u32> written_registers(std::string_view line) {
    std::vector<u32> written;
    for (std::size_t at = line.find('g'); at != std::string_view::npos; at = line.find('g', at + 1)) {
        if (at > 0 && is_name_char(line[at - 1])) continue;
        std::size_t i = at + 1;
        u32 n = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') n = n * 10 + static_cast<u32>(line[i++] - '0');
        if (i == at + 1 || (i < line.size() && is_name_char(line[i])) || n == 0 || n >= 32) continue;
        std::size_t next = i;
        while (next < line.size() && line[next] == ' ') ++next;
        const std::string_view rest = line.substr(next);
        const bool assigned = (rest.size() >= 1 && rest[0] == '=' && (rest.size() == 1 || rest[1] != '=')) ||
                              (rest.size() >= 2 && rest[1] == '=' && std::string_view("+-*/%&|^").find(rest[0]) != std::string_view::npos) ||
                              rest.substr(0, 3) == "<<=" || rest.substr(0, 3) == ">>=" || rest.substr(0, 2) == "++" ||
                              rest.substr(0, 2) == "--";
        std::size_t before = at;
        while (before > 0 && line[before - 1] == ' ') --before;
        const std::string_view prefix = line.substr(0, before);
        const bool stepped = prefix.ends_with("++") || prefix.ends_with("--");
        const bool referenced = prefix.ends_with("&") && !prefix.ends_with("&&");
        if (assigned || stepped || referenced) written.push_back(n);
    }
    return written;
}

// The view call a simple load or store goes through, as lowered.
const char* access_form(Op op) {
    switch (op) {
    case Op::lb:
    case Op::lbu: return "fast.aot_load8(";
    case Op::lh:
    case Op::lhu: return "fast.aot_load16(";
    case Op::lw: return "fast.aot_load32(";
    case Op::lwc1: return "fast.aot_load_float(";
    case Op::sb: return "fast.aot_store8(";
    case Op::sh: return "fast.aot_store16(";
    case Op::sw: return "fast.aot_store32(";
    case Op::swc1: return "fast.aot_store_float(";
    default: return nullptr;
    }
}

bool is_store(Op op) { return op == Op::sb || op == Op::sh || op == Op::sw || op == Op::swc1; }

// One instruction of a pass, in the order of the pass: the loop's body
// words, the branch, then its delay slot.
struct Step {
    DecodedInstruction insn;
    // Lines that carry it out (the delay slot's lie inside the branch's block).
    std::size_t begin, end;
};

// What the header tests, once a loop is known to be counted.
struct LoopPlan {
    std::string passes;              // the pass count's expression
    std::string tests;               // " && " and the test of each access
    std::vector<std::size_t> steps;  // the steps whose accesses go untested
};

class LoopFinder {
public:
    LoopFinder(const std::vector<std::string_view>& lines, std::vector<Step> steps, std::size_t branch)
        : lines_(lines), steps_(std::move(steps)), branch_(branch) {}

    std::optional<LoopPlan> plan() {
        for (std::size_t p = 0; p < steps_.size(); ++p) {
            for (std::size_t k = steps_[p].begin; k < steps_[p].end; ++k) {
                for (const u32 n : written_registers(lines_[k])) {
                    if (writes_[n].empty() || writes_[n].back() != p) writes_[n].push_back(p);
                }
            }
        }
        const std::optional<std::string> passes = pass_count();
        if (!passes) return std::nullopt;
        LoopPlan plan;
        plan.passes = *passes;
        for (std::size_t p = 0; p < steps_.size(); ++p) {
            const DecodedInstruction& insn = steps_[p].insn;
            const char* form = access_form(insn.op);
            if (form == nullptr || !mentions_form(p, form)) continue;
            std::optional<std::pair<u32, u32>> base = stepping(insn.rs, p);
            if (!base) continue;
            const u32 first = sign_extend16(insn.imm) + base->first;
            plan.tests += format(" && fast.%s_stay_in_ram(%s + %s, %s, passes)", is_store(insn.op) ? "stores" : "loads",
                            gpr(insn.rs).c_str(), hex_literal(first).c_str(), hex_literal(base->second).c_str());
            plan.steps.push_back(p);
        }
        if (plan.steps.empty()) return std::nullopt;
        return plan;
    }

private:
    bool mentions_form(std::size_t p, const char* form) const {
        for (std::size_t k = steps_[p].begin; k < steps_[p].end; ++k) {
            if (lines_[k].find(form) != std::string_view::npos) return true;
        }
        return false;
    }

    bool invariant(u32 n) const { return n == 0 || writes_[n].empty(); }

    // For a register read at step p: (how much its steps before p have
    // added in the pass, its step a pass), when it stays the same or steps
    // by a fixed amount once a pass.
    std::optional<std::pair<u32, u32>> stepping(u32 n, std::size_t p) const {
        if (invariant(n)) return std::pair<u32, u32>{0, 0};
        if (writes_[n].size() != 1) return std::nullopt;
        const std::size_t at = writes_[n][0];
        const DecodedInstruction& insn = steps_[at].insn;
        if (insn.op != Op::addiu || insn.rs != n || insn.rt != n) return std::nullopt;
        const u32 step = sign_extend16(insn.imm);
        return std::pair<u32, u32>{at < p ? step : 0u, step};
    }

    // The header's expression for the pass count, when the branch compares
    // a stepping counter with a bound that stays the same.
    std::optional<std::string> pass_count() const {
        const DecodedInstruction& b = steps_[branch_].insn;
        switch (b.op) {
        case Op::bne:
            if (auto flag = flag_test(b.rs, b.rt, false)) return flag;
            if (auto test = counter_test(b.rs, b.rt, gpr(b.rt), "not_equal", false, branch_)) return test;
            return counter_test(b.rt, b.rs, gpr(b.rs), "not_equal", false, branch_);
        case Op::beq: return flag_test(b.rs, b.rt, true);
        case Op::bgtz: return counter_test(b.rs, 0, "0u", "above", true, branch_);
        case Op::bgez: return counter_test(b.rs, 0, "0u", "at_least", true, branch_);
        case Op::bltz: return counter_test(b.rs, 0, "0u", "below", true, branch_);
        case Op::blez: return counter_test(b.rs, 0, "0u", "at_most", true, branch_);
        default: return std::nullopt;
        }
    }

    // A branch on a flag that a set-on-less-than wrote in the pass, against
    // zero: `negated` when the loop goes on while the flag is clear.
    std::optional<std::string> flag_test(u32 a, u32 b, bool negated) const {
        const u32 flag = b == 0 ? a : a == 0 ? b : 0;
        if (flag == 0 || writes_[flag].size() != 1 || writes_[flag][0] >= branch_) return std::nullopt;
        const std::size_t at = writes_[flag][0];
        const DecodedInstruction& s = steps_[at].insn;
        const bool is_signed = s.op == Op::slt || s.op == Op::slti;
        if ((s.op == Op::slt || s.op == Op::sltu) && s.rd == flag) {
            // rs < rt: the counter is either side.
            if (auto test = counter_test(s.rs, s.rt, gpr(s.rt), negated ? "at_least" : "below", is_signed, at)) {
                return test;
            }
            return counter_test(s.rt, s.rs, gpr(s.rs), negated ? "at_most" : "above", is_signed, at);
        }
        if ((s.op == Op::slti || s.op == Op::sltiu) && s.rt == flag) {
            return counter_test(s.rs, 0, hex_literal(sign_extend16(s.imm)), negated ? "at_least" : "below", is_signed,
                                at);
        }
        return std::nullopt;
    }

    // The count for counter `c` compared at step `at` with `bound` (register
    // `bound_register`, which must stay the same).
    std::optional<std::string> counter_test(u32 c, u32 bound_register, const std::string& bound, const char* test,
                                            bool is_signed, std::size_t at) const {
        if (!invariant(bound_register) || invariant(c)) return std::nullopt;
        const std::optional<std::pair<u32, u32>> counter = stepping(c, at);
        if (!counter) return std::nullopt;
        return format("kestle::GuestMemory::AotPartView::further_passes(%s + %s, %s, %s, "
                      "kestle::GuestMemory::AotPartView::LoopTest::%s, %s)",
                      gpr(c).c_str(), hex_literal(counter->first).c_str(), bound.c_str(),
                      hex_literal(counter->second).c_str(), test, is_signed ? "true" : "false");
    }

    const std::vector<std::string_view>& lines_;
    std::vector<Step> steps_;
    std::size_t branch_;
    std::array<std::vector<std::size_t>, 32> writes_;
};

bool is_conditional_branch(Op op) {
    return op == Op::beq || op == Op::bne || op == Op::blez || op == Op::bgtz || op == Op::bltz || op == Op::bgez;
}

std::string replaced(std::string_view line, std::string_view from, std::string_view to) {
    std::string out(line);
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
        out.replace(at, from.size(), to);
    }
    return out;
}

}  // namespace

std::string version_counted_loops(const std::string& body, const std::function<std::optional<u32>(u32)>& word_at) {
    const std::vector<std::string_view> lines = lines_of(body);
    // The blocks at depth 0, and for each line the block it starts, if any.
    std::vector<Block> blocks;
    std::vector<long> block_at(lines.size(), -1);
    int depth = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (depth == 0 && trimmed(lines[i]) == "{" && i + 1 < lines.size()) {
            std::size_t end = i;
            int d = 0;
            do {
                d += brace_change(lines[end]);
                ++end;
            } while (d > 0 && end < lines.size());
            if (const auto comment = slot_comment(lines[i + 1]); comment && d == 0) {
                block_at[i] = static_cast<long>(blocks.size());
                blocks.push_back({i, end, comment->first, comment->second});
            }
        }
        depth += brace_change(lines[i]);
    }

    // Per header line: the copy to place after its loop, and the lines
    // the original loop changes.
    std::vector<std::string> before(lines.size());      // text put before a line
    std::vector<std::string> after(lines.size());       // text put after a line
    std::vector<std::optional<std::string>> rewritten(lines.size());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const long header = slot_label(lines[i]);
        if (header < 0 || block_at[i + 1] < 0) continue;
        // The loop's blocks: straight on from the header to a branch back.
        std::vector<Step> steps;
        std::optional<std::size_t> branch;
        std::size_t k = i + 1;
        const u32 head_address = blocks[block_at[i + 1]].address;
        bool straight = true;
        while (k < lines.size() && straight && !branch) {
            if (is_label(lines[k])) {
                ++k;
                continue;
            }
            if (block_at[k] < 0) break;
            const Block& b = blocks[block_at[k]];
            const DecodedInstruction insn = decode_allegrex(b.word);
            if (insn.has_delay_slot()) {
                const u32 target = b.address + 4 + (sign_extend16(insn.imm) << 2);
                const std::optional<u32> delay = word_at(b.address + 4);
                if (!is_conditional_branch(insn.op) || target != head_address || !delay) break;
                // "{", comment, "{", the condition, the delay slot's code, "if (taken) {", "goto sH;", "}".
                const std::size_t inner = b.begin + 2;
                if (inner + 1 >= b.end || trimmed(lines[inner]) != "{" ||
                    !trimmed(lines[inner + 1]).starts_with("[[maybe_unused]] const bool taken = ")) {
                    break;
                }
                std::size_t jump = inner + 2;
                while (jump < b.end && trimmed(lines[jump]) != "if (taken) {") ++jump;
                if (jump + 2 >= b.end || trimmed(lines[jump + 1]) != format("goto s%ld;", header) ||
                    trimmed(lines[jump + 2]) != "}") {
                    break;
                }
                for (std::size_t d = inner + 2; d < jump; ++d) straight = straight && !leaves_or_calls(lines[d]);
                // The way out closes the block: nothing falls into the copy.
                const std::string_view last = trimmed(lines[b.end - 2]);
                if (last.substr(0, 5) != "goto " && last.substr(0, 7) != "return ") straight = false;
                steps.push_back({insn, inner + 1, inner + 2});
                branch = steps.size() - 1;
                steps.push_back({decode_allegrex(*delay), inner + 2, jump});
                k = b.end;
                break;
            }
            if (insn.is_control_flow()) break;
            for (std::size_t d = b.begin; d < b.end; ++d) straight = straight && !leaves_or_calls(lines[d]);
            steps.push_back({insn, b.begin, b.end});
            k = b.end;
        }
        if (!straight || !branch) continue;
        LoopFinder finder(lines, steps, *branch);
        const std::optional<LoopPlan> plan = finder.plan();
        if (!plan) continue;

        const std::string head = format("s%ld", header);
        const std::size_t back = k - 1;  // the branch block's last line
        // The original: the test first, then the loop from "usN:".
        before[i + 1] = "{\n    const u64 passes = " + plan->passes + ";\n    if (passes != 0" + plan->tests +
                        ") goto v" + head + ";\n}\nu" + head + ":\n";
        // The copy, after the loop's way out: its accesses untested.
        std::string copy = "v" + head + ":\n";
        // Per line: the access form that goes untested there, if any.
        std::vector<const char*> untested(lines.size(), nullptr);
        for (const std::size_t p : plan->steps) {
            for (std::size_t d = steps[p].begin; d < steps[p].end; ++d) untested[d] = access_form(steps[p].insn.op);
        }
        for (std::size_t d = i + 1; d <= back; ++d) {
            if (is_label(lines[d])) continue;
            std::string line(lines[d]);
            if (trimmed(line) == "goto " + head + ";") {
                rewritten[d] = replaced(line, "goto " + head + ";", "goto u" + head + ";");
                line = replaced(line, "goto " + head + ";", "goto v" + head + ";");
            }
            if (untested[d] != nullptr) {
                const std::string_view form(untested[d]);
                line = replaced(line, form, std::string(form.substr(0, form.size() - 1)) + "_in_ram(");
            }
            copy += line;
            copy += '\n';
        }
        after[back] = copy;
    }

    std::string out;
    out.reserve(body.size() * 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += before[i];
        out += rewritten[i] ? *rewritten[i] : std::string(lines[i]);
        out += '\n';
        out += after[i];
    }
    return out;
}

}  // namespace kestle::aotgen
