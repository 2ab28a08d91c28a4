#include "tools/aotgen/loop_entries.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "tools/aotgen/code_text.h"

namespace kestle::aotgen {

namespace {

// The slot a line "goto sN;" names, or -1.
long goto_target(std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.size() < 8 || t.substr(0, 6) != "goto s" || t.back() != ';') return -1;
    long n = 0;
    for (std::size_t i = 6; i + 1 < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return -1;
        n = n * 10 + (t[i] - '0');
    }
    return n;
}

// Whether a slot's code can run on into the next slot: its last statement
// at the block's own depth is not a goto or a return.
bool runs_on(const std::vector<std::string_view>& lines) {
    if (lines.size() < 2) return true;
    const std::string_view last = lines[lines.size() - 2];
    if (last.substr(0, 4) != "    " || last.size() < 5 || last[4] == ' ') return true;
    const std::string_view t = trimmed(last);
    return t.substr(0, 5) != "goto " && t.substr(0, 7) != "return ";
}

struct Loops {
    std::vector<bool> header;           // per node
    std::vector<int> innermost;         // per node: the innermost loop holding it, -1 for none
    std::vector<std::vector<bool>> body;  // per loop: its nodes
};

// Loops nested the usual way: the strongly connected parts of the graph
// are the outermost loops; each gets a header (the node most edges from
// outside lead to, jumps before runs on from the slot before, not counting
// those only an entry takes, the first on a tie), and the rest of it, without the
// edges into the header, holds the loops inside.
class LoopFinder {
public:
    LoopFinder(const std::vector<std::vector<u32>>& succ, const std::vector<bool>& runs_on,
               const std::vector<bool>& entry_only)
        : succ_(succ), runs_on_(runs_on), entry_only_(entry_only), n_(succ.size()) {
        loops_.header.assign(n_, false);
        loops_.innermost.assign(n_, -1);
    }

    Loops find() {
        std::vector<bool> all(n_, true);
        split(all);
        return std::move(loops_);
    }

private:
    void split(const std::vector<bool>& within) {
        for (const std::vector<u32>& part : components(within)) {
            bool cycle = part.size() > 1;
            if (!cycle) {
                const u32 v = part[0];
                cycle = std::find(succ_[v].begin(), succ_[v].end(), v) != succ_[v].end();
            }
            if (!cycle) continue;
            std::vector<bool> member(n_, false);
            for (const u32 v : part) member[v] = true;
            // Per node: the jumps into it from outside, then the runs on
            // from the slot before it.
            std::vector<std::pair<u32, u32>> entering(n_, {0, 0});
            for (u32 u = 0; u < n_; ++u) {
                if (member[u] || entry_only_[u]) continue;
                for (std::size_t e = 0; e < succ_[u].size(); ++e) {
                    const u32 v = succ_[u][e];
                    if (!member[v]) continue;
                    // The run on is the first edge of a slot that has one.
                    if (e == 0 && runs_on_[u] && v == u + 1) {
                        ++entering[v].second;
                    } else {
                        ++entering[v].first;
                    }
                }
            }
            u32 header = part[0];
            for (const u32 v : part) {
                if (entering[v] > entering[header] || (entering[v] == entering[header] && v < header)) header = v;
            }
            const int loop = static_cast<int>(loops_.body.size());
            loops_.body.push_back(member);
            loops_.header[header] = true;
            for (const u32 v : part) loops_.innermost[v] = loop;
            member[header] = false;
            split(member);
        }
    }

    // Tarjan's strongly connected components of the nodes `within`.
    std::vector<std::vector<u32>> components(const std::vector<bool>& within) {
        std::vector<std::vector<u32>> out;
        std::vector<int> index(n_, -1);
        std::vector<int> low(n_, 0);
        std::vector<bool> on_stack(n_, false);
        std::vector<u32> stack;
        int counter = 0;
        std::function<void(u32)> visit = [&](u32 v) {
            index[v] = low[v] = counter++;
            stack.push_back(v);
            on_stack[v] = true;
            for (const u32 w : succ_[v]) {
                if (!within[w]) continue;
                if (index[w] < 0) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (on_stack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
            if (low[v] == index[v]) {
                std::vector<u32> part;
                u32 w = 0;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = false;
                    part.push_back(w);
                } while (w != v);
                out.push_back(std::move(part));
            }
        };
        for (u32 v = 0; v < n_; ++v) {
            if (within[v] && index[v] < 0) visit(v);
        }
        return out;
    }

    const std::vector<std::vector<u32>>& succ_;
    const std::vector<bool>& runs_on_;
    const std::vector<bool>& entry_only_;
    const std::size_t n_;
    Loops loops_;
};

}  // namespace

ArrangedPart arrange_loop_entries(const std::vector<std::string>& slots, const std::string& run_on, u32 first,
                                  const std::vector<bool>& delay_slots) {
    const std::size_t n = slots.size();
    std::vector<std::vector<std::string_view>> lines(n);
    std::vector<bool> falls(n, false);
    std::vector<std::vector<u32>> succ(n);
    for (std::size_t i = 0; i < n; ++i) {
        lines[i] = lines_of(slots[i]);
        falls[i] = runs_on(lines[i]);
        if (falls[i] && i + 1 < n) succ[i].push_back(static_cast<u32>(i + 1));
        for (const std::string_view line : lines[i]) {
            const long t = goto_target(line);
            if (t >= static_cast<long>(first) && t < static_cast<long>(first + n)) {
                succ[i].push_back(static_cast<u32>(t - first));
            }
        }
    }
    const Loops loops = LoopFinder(succ, falls, delay_slots).find();

    ArrangedPart out;
    out.entered_at_slot.assign(n, true);
    for (std::size_t v = 0; v < n; ++v) {
        out.entered_at_slot[v] = loops.innermost[v] < 0 || loops.header[v];
    }
    // An edge u -> v may stay in the first copy unless it enters v's loop
    // from outside at a node that is not the loop's header.
    auto stays = [&](std::size_t u, std::size_t v) {
        return out.entered_at_slot[v] || loops.body[static_cast<std::size_t>(loops.innermost[v])][u];
    };
    auto rewrite = [&](std::size_t u, std::string_view line, bool copy) -> std::string {
        const long t = goto_target(line);
        if (t < static_cast<long>(first) || t >= static_cast<long>(first + n)) return std::string(line);
        const std::size_t v = static_cast<std::size_t>(t) - first;
        const bool to_copy = copy ? !out.entered_at_slot[v] : !stays(u, v);
        if (!to_copy) return std::string(line);
        std::string text(line);
        text[text.find("goto s") + 5] = 'c';
        return text;
    };

    std::string& body = out.body;
    for (std::size_t u = 0; u < n; ++u) {
        for (const std::string_view line : lines[u]) {
            body += rewrite(u, line, false);
            body += '\n';
        }
        if (falls[u] && u + 1 < n && !stays(u, u + 1)) body += format("goto c%zu;\n", first + u + 1);
    }
    body += run_on;
    for (std::size_t v = 0; v < n; ++v) {
        if (out.entered_at_slot[v]) continue;
        body += format("c%zu:\n", first + v);
        for (std::size_t k = 1; k < lines[v].size(); ++k) {
            body += rewrite(v, lines[v][k], true);
            body += '\n';
        }
        if (!falls[v]) continue;
        if (v + 1 == n) {
            body += run_on;
        } else if (out.entered_at_slot[v + 1]) {
            body += format("goto s%zu;\n", first + v + 1);
        }
        // Otherwise the copy of the next slot follows.
    }
    return out;
}

std::string drop_unused_labels(const std::string& body, const std::vector<std::string>& entries) {
    const std::vector<std::string_view> lines = lines_of(body);
    std::set<std::string_view> used(entries.begin(), entries.end());
    for (const std::string_view line : lines) {
        const std::string_view t = trimmed(line);
        if (t.size() > 6 && t.substr(0, 5) == "goto " && t.back() == ';') used.insert(t.substr(5, t.size() - 6));
    }
    auto is_label = [](std::string_view line) {
        if (line.size() < 3 || line.back() != ':' || (line[0] != 's' && line[0] != 'c')) return false;
        return std::all_of(line.begin() + 1, line.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string out;
    out.reserve(body.size());
    for (const std::string_view line : lines) {
        if (is_label(line) && !used.contains(line.substr(0, line.size() - 1))) continue;
        out.append(line);
        out += '\n';
    }
    return out;
}

}  // namespace kestle::aotgen
