#include "tools/aotgen/register_flow.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/aotgen/code_text.h"

namespace kestle::aotgen {

namespace {

enum class Kind {
    read,
    write,
    write_back,   // an @WB@ line
    memory,       // a guest memory access: a possible unwinding
    reload,       // an @LOAD@ line
    go,           // goto sN
    leave,        // return, or a jump out of the slots (register jump)
    leave_if,     // if (...) return ...;
    open_if,      // a block that may be skipped (if, loops)
    open_plain,   // { ... }
    close_if,
    close_plain,
};

struct Event {
    Kind kind;
    RegisterSet regs = 0;
    u32 index = 0;  // write-back, memory or reload number; slot of a goto
    u32 go = 0;     // number of a goto
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The register copy a whole identifier names, or -1: g1 to g31, f0 to f31.
int copy_of(std::string_view id) {
    if (id.size() < 2 || id.size() > 3 || (id[0] != 'g' && id[0] != 'f')) return -1;
    u32 n = 0;
    for (std::size_t i = 1; i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9') return -1;
        n = n * 10 + static_cast<u32>(id[i] - '0');
    }
    if (id.size() == 3 && id[1] == '0') return -1;
    if (n > 31 || (id[0] == 'g' && n == 0)) return -1;
    return id[0] == 'g' ? static_cast<int>(n) : static_cast<int>(32 + n);
}

RegisterSet copies_read(std::string_view text) {
    RegisterSet set = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            // Skip string literals (details of unsupported words).
            ++i;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (!identifier_char(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && identifier_char(text[i])) ++i;
        // Members (ctx.pc) and numbers are not copies.
        const bool member = start > 0 && (text[start - 1] == '.' || text[start - 1] == ':' || text[start - 1] == '>');
        const int n = member ? -1 : copy_of(text.substr(start, i - start));
        if (n >= 0) set |= RegisterSet{1} << n;
    }
    return set;
}

u32 number_after(std::string_view text, std::size_t at) {
    u32 n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') n = n * 10 + static_cast<u32>(text[at++] - '0');
    return n;
}

[[noreturn]] void unknown_shape(std::string_view line) {
    throw std::runtime_error("register flow: unexpected line in a unit part: " + std::string(line));
}

// Blocks: slot s of the part is block s - first ("sN:"), its second copy
// block (last - first) + s - first ("cN:").
struct Parsed {
    std::vector<std::vector<Event>> slots;  // per block
    std::vector<int> next;                  // the block whose label follows in the text, or -1
    u32 write_backs = 0;
    u32 memory_accesses = 0;
    u32 reloads = 0;
    u32 gotos = 0;
    // Per memory access: whether it may write back on its fast path (a
    // view access outside every loop of the part), and whether it always
    // does (any other access, whose stores go before its call).
    std::vector<bool> may_sync;
    std::vector<bool> syncs;
};

// Outside loops a view access whose slow path would store more copies than
// this stores them before the access instead: the slow path stays one
// call, and the copies start clean again. Code that runs once per call
// gains more from small size than from the stores it saves; inside loops
// the stores stay on the slow path.
constexpr int kMaxSlowPathStores = 2;

bool syncs_at(const Parsed& p, u32 access, RegisterSet written) {
    return p.syncs[access] || (p.may_sync[access] && std::popcount(written) > kMaxSlowPathStores);
}

// The block a label or goto target names ("s12", "c12"), or -1.
int block_of(std::string_view name, u32 first, u32 last) {
    if (name.size() < 2 || (name[0] != 's' && name[0] != 'c')) return -1;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
    }
    const u32 slot = number_after(name, 1);
    if (slot < first || slot >= last) return -1;
    return static_cast<int>((name[0] == 'c' ? last - first : 0) + slot - first);
}

// The block a "goto sN;" or "goto cN;" line goes to. A join inside a
// branch's slot ("goto bN;", code on the context) is seen as its slot, which
// only makes the sets larger: the slot reads copies before the join, and
// writes none.
int goto_target(std::string_view line, u32 first, u32 last) {
    if (!starts_with(line, "goto ") || line.back() != ';') return -1;
    const std::string_view name = line.substr(5, line.size() - 6);
    if (name.size() > 1 && name[0] == 'b') return block_of("s" + std::string(name.substr(1)), first, last);
    return block_of(name, first, last);
}

Parsed parse(const std::string& body, u32 first, u32 last) {
    Parsed p;
    p.slots.resize(2 * (last - first));
    p.next.assign(p.slots.size(), -1);
    int current = -1;
    std::vector<Event>* events = nullptr;
    std::vector<bool> open_kinds;  // true: a block that may be skipped
    std::vector<int> access_blocks;
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        const std::string_view line = trimmed(std::string_view(body).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || starts_with(line, "//")) continue;
        if (line.back() == ':' && (line[0] == 's' || line[0] == 'c') && line.size() > 2) {
            const int block = block_of(line.substr(0, line.size() - 1), first, last);
            if (block < 0 || !open_kinds.empty() || !p.slots[static_cast<std::size_t>(block)].empty()) {
                unknown_shape(line);
            }
            if (current >= 0) p.next[static_cast<std::size_t>(current)] = block;
            current = block;
            events = &p.slots[static_cast<std::size_t>(block)];
            continue;
        }
        if (events == nullptr) unknown_shape(line);
        auto add = [&](Kind kind, RegisterSet regs = 0, u32 index = 0) { events->push_back({kind, regs, index}); };
        if (line == kWriteBackMarker) {
            add(Kind::write_back, 0, p.write_backs++);
            continue;
        }
        if (line == kReloadMarker) {
            add(Kind::reload, 0, p.reloads++);
            continue;
        }
        if (starts_with(line, "} else") && line.back() == '{' && !open_kinds.empty() && open_kinds.back()) {
            // Seen as two blocks that may each be skipped: more paths than
            // there are, which only makes the sets larger.
            add(Kind::close_if);
            add(Kind::read, copies_read(line));
            add(Kind::open_if);
            continue;
        }
        if (line[0] == '}') {
            if (line != "}" || open_kinds.empty()) unknown_shape(line);
            add(open_kinds.back() ? Kind::close_if : Kind::close_plain);
            open_kinds.pop_back();
            continue;
        }
        const RegisterSet reads = copies_read(line);
        if (line.find("aot_") != std::string_view::npos && line.back() == '{') unknown_shape(line);
        if (line.back() == '{') {
            add(Kind::read, reads);
            const bool plain = line == "{";
            add(plain ? Kind::open_plain : Kind::open_if);
            open_kinds.push_back(!plain);
            continue;
        }
        if (starts_with(line, "return ")) {
            add(Kind::read, reads);
            add(Kind::leave);
            continue;
        }
        if (starts_with(line, "goto ")) {
            if (line == "goto register_jump;" || line == "goto leave_part;") {
                add(Kind::leave);
            } else if (const int target = goto_target(line, first, last); target >= 0) {
                events->push_back({Kind::go, 0, static_cast<u32>(target), p.gotos++});
            } else {
                unknown_shape(line);
            }
            continue;
        }
        const bool shared_slow = starts_with(line, "if (") && line.ends_with(") goto slow_access;");
        if (starts_with(line, "if (") && line.find(" goto ") != std::string_view::npos && !shared_slow) {
            unknown_shape(line);
        }
        const auto memory = [&] {
            const bool view = line.find("fast.aot_") != std::string_view::npos;
            p.may_sync.push_back(view);
            p.syncs.push_back(!view);
            access_blocks.push_back(current);
            add(Kind::memory, 0, p.memory_accesses++);
        };
        if (shared_slow) {
            // An access whose slow way leaves for the part's shared call.
            add(Kind::read, reads);
            memory();
            add(Kind::leave_if);
            continue;
        }
        if (starts_with(line, "if (") && line.find(") return ") != std::string_view::npos) {
            add(Kind::read, reads);
            if (line.find("aot_") != std::string_view::npos) memory();
            add(Kind::leave_if);
            continue;
        }
        // A statement; "gN = ...;" writes the copy after reading the rest.
        RegisterSet written = 0;
        RegisterSet read = reads;
        const std::size_t assign = line.find(" = ");
        if (assign != std::string_view::npos) {
            const int n = copy_of(line.substr(0, assign));
            if (n >= 0) {
                written = RegisterSet{1} << n;
                read = copies_read(line.substr(assign + 3));
            }
        }
        add(Kind::read, read);
        if (line.find("aot_") != std::string_view::npos) memory();
        if (written != 0) add(Kind::write, written);
    }
    if (!open_kinds.empty()) unknown_shape("(an unclosed block)");
    // Blocks inside a loop: second copies, and the slots from the target of
    // a backward goto to the goto.
    const std::size_t slot_blocks = last - first;
    std::vector<bool> in_loop(p.slots.size(), false);
    for (std::size_t b = 0; b < p.slots.size(); ++b) {
        if (b >= slot_blocks) {
            in_loop[b] = true;
            continue;
        }
        for (const Event& e : p.slots[b]) {
            if (e.kind != Kind::go) continue;
            if (e.index >= slot_blocks) {
                in_loop[b] = true;
            } else if (e.index <= b) {
                for (std::size_t k = e.index; k <= b; ++k) in_loop[k] = true;
            }
        }
    }
    for (u32 i = 0; i < p.memory_accesses; ++i) {
        if (access_blocks[i] < 0 || in_loop[static_cast<std::size_t>(access_blocks[i])]) p.may_sync[i] = false;
    }
    return p;
}

struct Flow {
    std::vector<RegisterSet> write_back;  // per write-back point
    std::vector<RegisterSet> memory;      // per memory access
    std::vector<RegisterSet> reload;      // per reload point
    std::vector<RegisterSet> live_in;     // per block
};

// Stores on the ways from one block to another: per goto, and per block on
// its run into the block that follows it.
struct EdgeStores {
    std::vector<RegisterSet> go;
    std::vector<RegisterSet> fall;
};

// Whether the end of a block can be reached (it runs into the next one).
bool runs_on(const std::vector<Event>& events) {
    bool reach = true;
    std::vector<bool> stack;
    for (const Event& e : events) {
        switch (e.kind) {
        case Kind::go:
        case Kind::leave: reach = false; break;
        case Kind::open_if:
        case Kind::open_plain: stack.push_back(reach); break;
        case Kind::close_if:
            reach = reach || stack.back();
            stack.pop_back();
            break;
        case Kind::close_plain: stack.pop_back(); break;
        default: break;
        }
    }
    return reach;
}

// A loop: the blocks from a backward goto's target to the goto, when the
// target reaches the goto inside them, with the copies written there.
struct Loop {
    std::size_t first = 0;
    std::size_t last = 0;
    RegisterSet written = 0;
};

std::vector<Loop> find_loops(const Parsed& p) {
    const std::size_t n = p.slots.size();
    std::vector<std::vector<u32>> succ(n);
    for (std::size_t b = 0; b < n; ++b) {
        for (const Event& e : p.slots[b]) {
            if (e.kind == Kind::go) succ[b].push_back(e.index);
        }
        if (p.next[b] >= 0 && runs_on(p.slots[b])) succ[b].push_back(static_cast<u32>(p.next[b]));
    }
    // The blocks reachable from `from`, through blocks first to last only.
    auto reach = [&](std::size_t from, std::size_t first, std::size_t last) {
        std::vector<bool> seen(n, false);
        std::vector<std::size_t> work{from};
        seen[from] = true;
        while (!work.empty()) {
            const std::size_t b = work.back();
            work.pop_back();
            for (u32 w : succ[b]) {
                if (!seen[w] && w >= first && w <= last) {
                    seen[w] = true;
                    work.push_back(w);
                }
            }
        }
        return seen;
    };
    std::vector<Loop> loops;
    for (std::size_t b = 0; b < n; ++b) {
        for (const Event& e : p.slots[b]) {
            if (e.kind != Kind::go || e.index > b) continue;
            // A jump back that closes no cycle (the return of a function
            // the loop called, placed after it) is no loop.
            if (!reach(e.index, e.index, b)[b]) continue;
            Loop loop{e.index, b, 0};
            bool calls = false;
            for (std::size_t k = loop.first; k <= loop.last; ++k) {
                for (const Event& w : p.slots[k]) {
                    if (w.kind == Kind::write) loop.written |= w.regs;
                    calls = calls || w.kind == Kind::reload;
                }
            }
            // Only a loop that calls out writes its copies back at every
            // turn; in any other the write-backs are on its slow ways and
            // exits, and a store at each entry would cost more than it saves
            // (an inner loop is entered at every turn of the outer one).
            if (calls) loops.push_back(std::move(loop));
        }
    }
    return loops;
}

// The stores on the ways into a loop from outside it: a copy that may
// differ from the context there and that the loop never writes goes back
// there, and is clean at every write-back and memory access inside the
// loop. From code before the loop that is once per entry; on the way back
// from a function the loop called in its own part (a leaf whose return
// runs on in the loop) it is once per such call, a store that the next
// call out of the loop or slow access would make otherwise. Each way takes
// the innermost loop it enters. `dirty` holds the copies that may differ on
// each way, as measured without these stores.
EdgeStores stores_into_loops(const Parsed& p, const EdgeStores& dirty) {
    const std::vector<Loop> loops = find_loops(p);
    EdgeStores out;
    out.go.assign(p.gotos, 0);
    out.fall.assign(p.slots.size(), 0);
    if (loops.empty()) return out;
    auto into = [&](std::size_t from, std::size_t to, RegisterSet m) -> RegisterSet {
        const Loop* inner = nullptr;
        for (const Loop& loop : loops) {
            const bool enters = to >= loop.first && to <= loop.last && (from < loop.first || from > loop.last);
            if (enters && (inner == nullptr || loop.last - loop.first < inner->last - inner->first)) inner = &loop;
        }
        return inner == nullptr ? 0 : m & ~inner->written;
    };
    for (std::size_t b = 0; b < p.slots.size(); ++b) {
        for (const Event& e : p.slots[b]) {
            if (e.kind == Kind::go && dirty.go[e.go] != 0) out.go[e.go] = into(b, e.index, dirty.go[e.go]);
        }
        if (p.next[b] >= 0 && dirty.fall[b] != 0) {
            out.fall[b] = into(b, static_cast<std::size_t>(p.next[b]), dirty.fall[b]);
        }
    }
    return out;
}

// Forward: the copies that may differ from the context at each point. Entry
// into a slot from the switch and a reload start with none. `stores` go on
// the ways between blocks; `dirty` receives what may differ on each way
// before them.
void written_since_sync(const Parsed& p, Flow& f, const EdgeStores& stores, EdgeStores& dirty) {
    const std::size_t slots = p.slots.size();
    std::vector<RegisterSet> in(slots, 0);
    bool changed = true;
    while (changed) {
        changed = false;
        auto merge = [&](std::size_t slot, RegisterSet m) {
            if ((in[slot] | m) != in[slot]) {
                in[slot] |= m;
                changed = true;
            }
        };
        for (std::size_t s = 0; s < slots; ++s) {
            RegisterSet m = in[s];
            std::vector<RegisterSet> stack;
            for (const Event& e : p.slots[s]) {
                switch (e.kind) {
                case Kind::read: break;
                case Kind::write: m |= e.regs; break;
                case Kind::write_back: f.write_back[e.index] = m; break;
                case Kind::memory:
                    f.memory[e.index] = m;
                    if (syncs_at(p, e.index, m)) m = 0;
                    break;
                case Kind::reload: m = 0; break;
                case Kind::go:
                    dirty.go[e.go] = m;
                    merge(e.index, m & ~stores.go[e.go]);
                    m = 0;
                    break;
                case Kind::leave: m = 0; break;
                case Kind::leave_if: break;
                case Kind::open_if:
                case Kind::open_plain: stack.push_back(m); break;
                case Kind::close_if:
                    m |= stack.back();
                    stack.pop_back();
                    break;
                case Kind::close_plain: stack.pop_back(); break;
                }
            }
            if (p.next[s] >= 0) {
                dirty.fall[s] = m;
                merge(static_cast<std::size_t>(p.next[s]), m & ~stores.fall[s]);
            }
        }
    }
}

// Backward: the copies whose values are needed later (by reads, write-backs
// and unwinding at memory accesses).
void live_copies(const Parsed& p, Flow& f, const EdgeStores& stores) {
    const std::size_t slots = p.slots.size();
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t s = slots; s-- > 0;) {
            RegisterSet live = p.next[s] >= 0 ? f.live_in[static_cast<std::size_t>(p.next[s])] | stores.fall[s] : 0;
            std::vector<RegisterSet> stack;
            const std::vector<Event>& events = p.slots[s];
            for (std::size_t i = events.size(); i-- > 0;) {
                const Event& e = events[i];
                switch (e.kind) {
                case Kind::read: live |= e.regs; break;
                case Kind::write: live &= ~e.regs; break;
                case Kind::write_back: live |= f.write_back[e.index]; break;
                case Kind::memory: live |= f.memory[e.index]; break;
                case Kind::reload:
                    f.reload[e.index] = live;
                    live = 0;
                    break;
                case Kind::go: live = f.live_in[e.index] | stores.go[e.go]; break;
                case Kind::leave: live = 0; break;
                case Kind::leave_if: break;
                case Kind::close_if:
                case Kind::close_plain: stack.push_back(live); break;
                case Kind::open_if:
                    live |= stack.back();
                    stack.pop_back();
                    break;
                case Kind::open_plain: stack.pop_back(); break;
                }
            }
            if (live != f.live_in[s]) {
                f.live_in[s] = live;
                changed = true;
            }
        }
    }
}

std::string register_statements(RegisterSet set, bool store) {
    std::string text;
    for (u32 n = 1; n < 64; ++n) {
        if (((set >> n) & 1u) == 0) continue;
        if (!text.empty()) text += ' ';
        if (n < 32) {
            text += store ? format("r[%u] = g%u;", n, n) : format("g%u = r[%u];", n, n);
        } else {
            // FPU copies are floats; the context holds their bits.
            text += store ? format("ctx.fpr[%u] = std::bit_cast<u32>(f%u);", n - 32, n - 32)
                          : format("f%u = std::bit_cast<float>(ctx.fpr[%u]);", n - 32, n - 32);
        }
    }
    return text;
}

// The stores of a slow path, each one kept as it is (see
// AotFastView::write_back).
std::string slow_path_stores(RegisterSet set) {
    std::string text;
    for (u32 n = 1; n < 64; ++n) {
        if (((set >> n) & 1u) == 0) continue;
        if (!text.empty()) text += ' ';
        text += n < 32 ? format("fast.write_back(r[%u], g%u);", n, n)
                       : format("fast.write_back(ctx.fpr[%u], std::bit_cast<u32>(f%u));", n - 32, n - 32);
    }
    return text;
}

// The line of a guest memory access with the copies in `set` written back
// where an error can arise: a view access gets the stores as its slow-path
// argument (they stay off the fast path); any other access is a call, and
// they go before it.
std::string with_write_back(std::string_view raw, std::string_view indent, RegisterSet set, bool on_fast_path) {
    constexpr std::string_view kViewAccess = "fast.aot_";
    std::string text;
    if (on_fast_path || raw.find(kViewAccess) == std::string_view::npos) {
        text.append(indent);
        text += register_statements(set, true);
        text += '\n';
        text.append(raw);
        text += '\n';
        return text;
    }
    const std::string before_slow = ", [&]() __attribute__((always_inline)) { " + slow_path_stores(set) + " }";
    std::size_t copied = 0;
    for (std::size_t at = raw.find(kViewAccess); at != std::string_view::npos; at = raw.find(kViewAccess, at + 1)) {
        std::size_t i = raw.find('(', at);
        if (i == std::string_view::npos) unknown_shape(raw);
        int depth = 0;
        for (; i < raw.size(); ++i) {
            if (raw[i] == '(') ++depth;
            if (raw[i] == ')' && --depth == 0) break;
        }
        if (i == raw.size()) unknown_shape(raw);
        text.append(raw.substr(copied, i - copied));
        text += before_slow;
        copied = i;
    }
    text.append(raw.substr(copied));
    text += '\n';
    return text;
}

}  // namespace

std::string store_registers(RegisterSet set) { return register_statements(set, true); }
std::string load_registers(RegisterSet set) { return register_statements(set, false); }

PartRegisters allocate_register_copies(const std::string& body, u32 first, u32 last) {
    const Parsed p = parse(body, first, last);
    Flow f;
    f.write_back.assign(p.write_backs, 0);
    f.memory.assign(p.memory_accesses, 0);
    f.reload.assign(p.reloads, 0);
    f.live_in.assign(p.slots.size(), 0);
    EdgeStores none;
    none.go.assign(p.gotos, 0);
    none.fall.assign(p.slots.size(), 0);
    EdgeStores dirty = none;
    written_since_sync(p, f, none, dirty);
    EdgeStores stores = stores_into_loops(p, dirty);
    // Again with the stores in place; a store of a copy that is clean by
    // then is dropped (the flow is the same without it).
    f.write_back.assign(p.write_backs, 0);
    f.memory.assign(p.memory_accesses, 0);
    f.reload.assign(p.reloads, 0);
    written_since_sync(p, f, stores, dirty);
    for (u32 i = 0; i < p.gotos; ++i) stores.go[i] &= dirty.go[i];
    for (std::size_t b = 0; b < p.slots.size(); ++b) stores.fall[b] &= dirty.fall[b];
    live_copies(p, f, stores);

    PartRegisters out;
    const std::size_t slots = last - first;
    out.entry_loads.assign(f.live_in.begin(), f.live_in.begin() + static_cast<std::ptrdiff_t>(slots));
    out.copy_entry_loads.assign(f.live_in.begin() + static_cast<std::ptrdiff_t>(slots), f.live_in.end());

    // The same walk over the lines as the parse: the n-th marker or memory
    // access is number n.
    u32 write_back = 0;
    u32 reload = 0;
    u32 memory = 0;
    u32 go = 0;
    int block = -1;
    auto put_stores = [&](std::string_view indent, RegisterSet set) {
        if (set == 0) return;
        out.body.append(indent);
        out.body += store_registers(set);
        out.body += '\n';
    };
    out.body.reserve(body.size());
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        const std::string_view raw = std::string_view(body).substr(pos, end - pos);
        pos = end + 1;
        const std::string_view line = trimmed(raw);
        const std::string_view indent = raw.substr(0, raw.size() - line.size());
        if (!line.empty() && line.back() == ':' && (line[0] == 's' || line[0] == 'c') && line.size() > 2) {
            // The labels and gotos as the parse found them.
            if (block >= 0) put_stores("    ", stores.fall[static_cast<std::size_t>(block)]);
            block = block_of(line.substr(0, line.size() - 1), first, last);
        } else if (goto_target(line, first, last) >= 0) {
            if (go >= stores.go.size()) unknown_shape(line);
            put_stores(indent, stores.go[go++]);
        }
        if (line == kWriteBackMarker || line == kReloadMarker) {
            const bool store = line == kWriteBackMarker;
            const std::string text = store ? store_registers(f.write_back[write_back++]) : load_registers(f.reload[reload++]);
            if (!text.empty()) {
                out.body.append(indent);
                out.body += text;
                out.body += '\n';
            }
            continue;
        }
        if (!starts_with(line, "//") && line.find("aot_") != std::string_view::npos) {
            const u32 access = memory++;
            const RegisterSet set = f.memory[access];
            if (set != 0) {
                out.body += with_write_back(raw, indent, set, syncs_at(p, access, set));
                continue;
            }
        }
        out.body.append(raw);
        out.body += '\n';
    }
    return out;
}

}  // namespace kestle::aotgen
