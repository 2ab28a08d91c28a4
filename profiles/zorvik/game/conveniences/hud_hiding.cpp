/*
 * Decides which of the game's draw packets belong to the HUD so that the renderer can leave them
 * out. Wrappers around the game's packet, text and item functions walk the guest call stack to see
 * whether a HUD function is the caller, and record the packet's address range if so. Queued text
 * is drawn later from another place, so its entries and items are remembered when they are added
 * and looked up when they are drawn. The renderer's test, hides_draw, then searches the recorded
 * ranges. Hooks go in on the first frame that needs them, after the code check has passed.
 */
#include "profiles/zorvik/game/conveniences/hud_hiding.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <map>
#include <utility>
#include <unordered_map>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/code_check.h"
#include "profiles/zorvik/gpu/hud_filter.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::gpu::hud {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using Clock = std::chrono::steady_clock;

constexpr int reg_a0 = 4, reg_a1 = 5, reg_a2 = 6, reg_a3 = 7, reg_s3 = 19, reg_sp = 29, reg_ra = 31;

constexpr u32 packet_site = 0x08876874;
constexpr u32 item_site = 0x088EA9B0;
// The row number ties this list to wrappers and State::previous: 1 is the packet function, 2 the
// item function, 3 to 15 the text functions. Row 0 has no wrapper here and the install loops skip
// it; the capture marker hook uses that address.
constexpr std::array<u32, 16> sites{0x088446F4, packet_site, item_site, 0x088EB07C, 0x088EBF0C, 0x088EC060,
                                    0x088EC0F8, 0x088EC1F0, 0x088EC2EC, 0x088EC3E0, 0x088EC63C, 0x088ECB74,
                                    0x088ECC38, 0x088ECCE4, 0x088ECD9C, 0x088ECE58};

// Besides function starts, these words cover the call instructions and register saves that the
// wrappers rely on. The call at 0x088EDB10, for instance, returns to 0x088EDB18, which
// packet_wrapper compares, and 0xAFBF0034 stores the return address at sp + 52, where it reads it.
constexpr std::array<camera::PlainWord, 21> signature{{
    {0x08876874, 0x00073880}, {0x088768B8, 0xACE20144}, {0x08945D78, 0x27BDFFE0}, {0x08945D9C, 0xAFBF0010},
    {0x088ED984, 0x27BDFFC0}, {0x088ED9AC, 0xAFBF0034}, {0x088ED9C4, 0xAFB3001C}, {0x088EDB10, 0x0E21DA1D},
    {0x088EE2AC, 0x0E23B661}, {0x088E8818, 0x8E440C28}, {0x088EE2C4, 0x0E23AA6C}, {0x088EE370, 0x344263F0},
    {0x088EE32C, 0x92B1013B}, {0x088ED434, 0x0E24025C}, {0x0890097C, 0x27BDFFD0}, {0x08900988, 0xAFBF0028},
    {0x089009A0, 0xAFB00020}, {0x08900A1C, 0x0E240196}, {0x08900658, 0x27BDFFD0}, {0x08900674, 0xAFBF0024},
    {0x0890077C, 0x0E21DA1D},
}};

constexpr u32 text_queue_pointer = 0x09FF0C28;
constexpr u32 text_slots = 7;
constexpr u32 slot_entry_bytes = 3072;
constexpr u32 item_area_offset = 0x263F8;
constexpr u32 hud_function = 0x08945D78;
constexpr u32 quest_hud_function = 0x0A17370C;
constexpr std::size_t max_ranges = 65536;
constexpr std::size_t max_cached_frames = 4096;

struct FunctionFrame {
    u32 start = 0;
    u32 size = 0;
    // Stays -1 when no save of the return address was found, which ends the stack walk.
    int return_offset = -1;
    // Kept so that a cached frame can be dropped when other code has been loaded over the
    // function.
    u32 start_word = 0;
};

struct State {
    bool hidden = false;
    bool free_camera = false;
    // Set when the HUD is shown again during free camera flight; it overrides the automatic hiding
    // until the flight ends.
    bool shown_in_flight = false;
    bool installed = false;
    bool checked = false;
    bool available = true;
    std::string note;
    Clock::time_point note_deadline{};
    std::array<kestle::RecompiledFunction, 16> previous{};
    std::map<u32, u64> ranges;  // start -> end, half-open
    std::vector<u32> text_entries;
    std::vector<u32> items;
    std::array<u32, text_slots> text_counts{};
    std::array<u32, text_slots> item_counts{};
    // All bits set differs from any real frame count, so the first item call starts with fresh
    // lists.
    u64 items_frame = ~u64{0};
    // The verdict on the previous hooked packet or text call. Entries that appear in the queue
    // before the next such call are credited to it.
    bool last_call_hud = false;
    u64 frames = 0;
    long long trace_frame = -1;
    u64 trace_interval = 0;
    std::unordered_map<u32, FunctionFrame> frame_cache;
    u64 unexpected_code = 0;
};

State& hud_state() {
    static State state;
    return state;
}

bool tracing_now(const State& s) {
    if (s.trace_frame < 0) return false;
    const u64 at = static_cast<u64>(s.trace_frame);
    if (s.frames == at) return true;
    // A start of 100 with interval 50 traces frames 100, 150, 200 and so on; interval 0 traces
    // frame 100 alone.
    return s.trace_interval != 0 && at < s.frames && (s.frames - at) % s.trace_interval == 0;
}

// Return addresses read from the guest stack can be anything, so every read
// here is tested first.
bool word_at(const kestle::GuestMemory& memory, u32 address, u32& word) {
    if (!memory.contains(address, 4)) return false;
    word = memory.load32(address);
    return true;
}

bool in_list(const std::vector<u32>& list, u32 address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

// The 64-bit end keeps a block near the top of the address space from wrapping round to a small
// end.
void remove_inside(std::vector<u32>& list, u32 begin, u64 end) {
    std::erase_if(list, [&](u32 a) { return a >= begin && a < end; });
}

// Finds the function around a return address by scanning back for the instruction that lowers the
// stack pointer, then forward for the one that saves the return address. It gives null when memory
// ends or no such start is found. The pointer leads into the cache, and a later call may erase
// what it points to.
const FunctionFrame* function_frame_at(State& s, const kestle::GuestMemory& memory, u32 address) {
    if (auto it = s.frame_cache.find(address); it != s.frame_cache.end()) {
        u32 word = 0;
        // Return addresses repeat from frame to frame, so the long scan is skipped while the start
        // word is unchanged.
        if (word_at(memory, it->second.start, word) && word == it->second.start_word) return &it->second;
        s.frame_cache.erase(it);
    }
    FunctionFrame f;
    // A MIPS return address lies two instructions after the call, past its delay slot, so the scan
    // starts at the call itself.
    u32 position = (address - 8) & ~3u;
    bool found = false;
    for (int i = 0; i < 4096; ++i, position -= 4) {
        u32 word = 0;
        if (!word_at(memory, position, word)) return nullptr;
        // The upper half matches an add to the stack pointer, and the sign bit limits it to
        // negative amounts; the positive add at a function's end is passed over.
        if ((word >> 16) == 0x27BD && (word & 0x8000) != 0) {
            f.start = position;
            f.start_word = word;
            // The low half is a negative 16-bit number: 0xFFE0 gives 0x10000 - 0xFFE0 = 32 bytes.
            f.size = 0x10000 - (word & 0xFFFF);
            found = true;
            break;
        }
    }
    if (!found) return nullptr;
    u32 next = f.start + 4;
    for (int i = 0; i < 64; ++i, next += 4) {
        u32 word = 0;
        // Reaching the return instruction first means the function did not save its return address
        // before it, so the offset stays -1.
        if (!word_at(memory, next, word) || word == 0x03E00008) break;
        if ((word >> 16) == 0xAFBF) {
            f.return_offset = static_cast<int>(word & 0xFFFF);
            break;
        }
    }
    // Clearing has to come before the insertion, because the returned pointer refers to the new
    // element.
    if (s.frame_cache.size() > max_cached_frames) s.frame_cache.clear();
    return &(s.frame_cache[address] = f);
}

// Climbs up to 12 callers. At entry to a hooked function sp still belongs to its caller, so the
// caller's frame layout applies directly: with size 64 and return offset 52, the next return
// address is at sp + 52 and the next frame begins at sp + 64. The stack text is filled only when
// tracing.
bool hud_caller_check(State& s, const kestle::GuestMemory& memory, u32 ra, u32 sp, bool tracing,
                      std::string& stack) {
    bool hud = false;
    u32 address = ra;
    for (int depth = 0; depth < 12; ++depth) {
        const FunctionFrame* f = function_frame_at(s, memory, address);
        if (f == nullptr) break;
        const FunctionFrame frame = *f;
        if (tracing) {
            char text[32];
            std::snprintf(text, sizeof text, " %08X@%08X", address, frame.start);
            stack += text;
        }
        if (frame.start == hud_function) {
            hud = true;
            // When tracing, the walk goes on after the answer is known so that the log shows the
            // whole chain.
            if (!tracing) break;
        } else if (frame.start == quest_hud_function) {
            u32 first = 0, second = 0;
            // This function is not in the signature table, so its first two words are compared
            // whenever it turns up on the stack. Other code at that address does not count as HUD,
            // and only the first such case is logged.
            const bool readable = word_at(memory, quest_hud_function, first) &&
                                  word_at(memory, quest_hud_function + 4, second);
            if (readable && first == 0x27BDFFD0 && second == 0xAFBF0020) {
                hud = true;
                if (!tracing) break;
            } else if (readable && s.unexpected_code++ == 0) {
                const bool first_differs = first != 0x27BDFFD0;
                char text[128];
                std::snprintf(text, sizeof text, "[hud] unexpected code at 0x%x: 0x%x; not counted as the quest HUD\n",
                              first_differs ? quest_hud_function : quest_hud_function + 4,
                              first_differs ? first : second);
                std::cout << text << std::flush;
            }
        }
        u32 saved = 0;
        if (frame.return_offset < 0 || !word_at(memory, sp + static_cast<u32>(frame.return_offset), saved)) break;
        address = saved;
        sp += frame.size;
    }
    return hud;
}

// Forgets every range the packet overlaps, then records it if it is HUD. Packets that are not HUD
// must come through here too, since the game may reuse memory that held a HUD packet. An old range
// is dropped whole, not trimmed: with 0x100 to 0x140 stored, 8 words at 0x120 end at 0x140 and
// remove all of it.
void mark_packet(State& s, u32 start, u32 words, bool hud) {
    const u64 end = u64{start} + u64{4} * words;
    auto it = s.ranges.upper_bound(start);
    // upper_bound skips a range that starts at or before this address, so the one before it is
    // checked for reaching past start.
    if (it != s.ranges.begin() && std::prev(it)->second > start) --it;
    while (it != s.ranges.end() && it->first < end) it = s.ranges.erase(it);
    if (hud && end > start) s.ranges[start] = end;
    // Bounds the memory used; after clearing, packets are drawn until they are marked again.
    if (s.ranges.size() > max_ranges) s.ranges.clear();
}

bool in_hud_range(const State& s, u32 address) {
    if (address == 0) return false;
    auto it = s.ranges.upper_bound(address);
    if (it == s.ranges.begin()) return false;
    return std::prev(it)->second > address;
}

// The text queue's slots: counts of entries and items, and entry bases.
bool text_queue(const kestle::GuestMemory& memory, u32& queue) {
    return word_at(memory, text_queue_pointer, queue);
}

// Compares each slot's entry count with the last one seen and takes the difference as new entries.
// If 3 were seen and the count is now 5, the entries at base + 36 and base + 48 are new, and they
// are kept if the previous call came from the HUD. A count that went down means the slot was
// restarted, so its old entries are forgotten first.
void collect_text_entries(State& s, const kestle::GuestMemory& memory) {
    u32 t = 0;
    if (!text_queue(memory, t) || !memory.contains(t + 308, 7) || !memory.contains(t + 324, 28)) return;
    for (u32 k = 0; k < text_slots; ++k) {
        const u32 count = memory.load8(t + 308 + k);
        const u32 base = memory.load32(t + 324 + 4 * k);
        u32& seen = s.text_counts[k];
        if (count < seen) {
            remove_inside(s.text_entries, base, u64{base} + slot_entry_bytes);
            seen = 0;
        }
        if (s.last_call_hud) {
            for (u32 i = 0; i + seen < count; ++i) s.text_entries.push_back(base + 12 * (seen + i));
        }
        seen = count;
    }
}

void packet_wrapper(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    State& s = hud_state();
    const kestle::GuestMemory& memory = runtime.memory();
    // Must run before last_call_hud is overwritten below, because new entries belong to the call
    // before this one.
    collect_text_entries(s, memory);
    const bool tracing = tracing_now(s);
    const u32 ra = ctx.gpr[reg_ra];
    const u32 sp = ctx.gpr[reg_sp];
    std::string stack;
    const bool caller_hud = hud_caller_check(s, memory, ra, sp, tracing, stack);
    bool hud = caller_hud;
    u32 queued = 0;
    if (!hud) {
        u32 w1 = 0, w2 = 0;
        // Text drawn from the queue has no HUD function on its stack. Two known call chains are
        // recognised by their return addresses, and the entry or item pointer is then read from
        // the register the drawing function saved on the stack.
        if (ra == 0x088EDB18 && word_at(memory, sp + 52, w1) && w1 == 0x088EE2B4) {
            if (word_at(memory, sp + 28, queued)) hud = in_list(s.text_entries, queued);
        } else if (ra == 0x08900784 && word_at(memory, sp + 36, w1) && w1 == 0x08900A24 &&
                   word_at(memory, sp + 88, w2) && w2 == 0x088ED43C) {
            if (word_at(memory, sp + 80, queued)) hud = in_list(s.items, queued);
        }
    }
    mark_packet(s, ctx.gpr[reg_a1], ctx.gpr[reg_a2], hud);
    // Takes the stack verdict rather than the final one, so drawing queued HUD text does not mark
    // later entries as HUD.
    s.last_call_hud = caller_hud;
    if (tracing) {
        char text[160];
        std::snprintf(text, sizeof text, "[hud] f=%llu packet=%08X words=%u bucket=%u list=%08X %s |",
                      static_cast<unsigned long long>(s.frames), ctx.gpr[reg_a1], ctx.gpr[reg_a2], ctx.gpr[reg_a3],
                      ctx.gpr[reg_a0], hud ? "HUD" : "-");
        std::string line = text + stack;
        if (queued != 0) {
            std::snprintf(text, sizeof text, " | queued text %08X", queued);
            line += text;
        }
        std::cout << line << '\n' << std::flush;
    }
    if (s.previous[1] != nullptr) s.previous[1](runtime, ctx);
}

// A registered function is a plain pointer with no data of its own, so the row is a template
// argument that selects the function to forward to.
template <int Row>
void text_wrapper(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    State& s = hud_state();
    const kestle::GuestMemory& memory = runtime.memory();
    collect_text_entries(s, memory);
    const bool tracing = tracing_now(s);
    std::string stack;
    s.last_call_hud = hud_caller_check(s, memory, ctx.gpr[reg_ra], ctx.gpr[reg_sp], tracing, stack);
    if (tracing) {
        char text[96];
        std::snprintf(text, sizeof text, "[hud] f=%llu text 0x%x %s |", static_cast<unsigned long long>(s.frames),
                      sites[Row], s.last_call_hud ? "HUD" : "-");
        std::cout << text << stack << '\n' << std::flush;
    }
    // The entries this call adds are picked up by the next collect_text_entries, which relies on
    // the verdict set above.
    if (s.previous[Row] != nullptr) s.previous[Row](runtime, ctx);
}

// Carries the HUD mark from a text entry to its items. Register s3 holds the entry's address,
// which is matched to the slot whose 3072-byte block contains it. If the entry is listed as HUD,
// the slot's items not seen before are listed too, 8 bytes apart in the slot's 80-byte area.
void item_wrapper(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    State& s = hud_state();
    const kestle::GuestMemory& memory = runtime.memory();
    u32 t = 0;
    if (ctx.gpr[reg_ra] == 0x088EE2CC && text_queue(memory, t) && memory.contains(t + 324, 28) &&
        memory.contains(t + 315, 7)) {
        if (s.items_frame != s.frames) {
            s.items_frame = s.frames;
            s.item_counts.fill(0);
            s.items.clear();
        }
        const u32 s3 = ctx.gpr[reg_s3];
        for (u32 k = 0; k < text_slots; ++k) {
            const u32 base = memory.load32(t + 324 + 4 * k);
            if (s3 < base || u64{s3} >= u64{base} + slot_entry_bytes) continue;
            const u32 count = memory.load8(t + 315 + k);
            const u32 area = t + item_area_offset + 80 * k;
            u32& seen = s.item_counts[k];
            if (count < seen) {
                remove_inside(s.items, area, u64{area} + 80);
                seen = 0;
            }
            if (in_list(s.text_entries, s3)) {
                for (u32 i = 0; i + seen < count; ++i) s.items.push_back(area + 8 * (seen + i));
            }
            seen = count;
            break;
        }
    }
    if (s.previous[2] != nullptr) s.previous[2](runtime, ctx);
}

template <std::size_t... Rows>
constexpr std::array<kestle::RecompiledFunction, 16> make_wrappers(std::index_sequence<Rows...>) {
    // Indices 0 to 12 become rows 3 to 15, so the array stays in step with sites.
    return {nullptr, packet_wrapper, item_wrapper, text_wrapper<static_cast<int>(Rows) + 3>...};
}
constexpr std::array<kestle::RecompiledFunction, 16> wrappers = make_wrappers(std::make_index_sequence<13>{});

// The first loop fetches the originals for all rows before anything is registered, so a missing
// one leaves the game's functions untouched.
bool install_hud_hooks(State& s, kestle::Runtime& runtime) {
    for (std::size_t row = 1; row < sites.size(); ++row) {
        s.previous[row] = runtime.function_at(sites[row]);
        if (s.previous[row] == nullptr) return false;
    }
    for (std::size_t row = 1; row < sites.size(); ++row) runtime.register_function(sites[row], wrappers[row], "zorvik_hud");
    return true;
}

void note_hud_change(State& s, bool was_hidden) {
    const bool now = hidden();
    // Compares what is in effect, so a request that changes nothing on screen shows no note.
    if (now == was_hidden) return;
    s.note = now ? "HUD hidden" : "HUD shown";
    s.note_deadline = Clock::now() + std::chrono::milliseconds(1500);
    std::cout << "[hud] " << (now ? "hidden" : "shown") << '\n' << std::flush;
}

// Asked to hide what cannot be hidden: say so, rather than "HUD hidden",
// and leave the HUD shown so the next press asks again.
void note_unavailable(State& s) {
    s.hidden = false;
    s.note = "Hiding the HUD is unavailable";
    s.note_deadline = Clock::now() + std::chrono::milliseconds(1500);
}

bool free_camera_hides() { return settings::current().free_camera_hide_hud; }

void first_frame(State& s, const kestle::GuestMemory& memory) {
    // "120/60" traces frame 120 and every 60th after it, while "120" traces that frame alone. Text
    // that does not start with a number leaves tracing off.
    if (const auto trace = environment_utf8("ZORVIK_TRACE_HUD"); trace && !trace->empty()) {
        const char* p = trace->c_str();
        char* end = nullptr;
        const unsigned long long at = std::strtoull(p, &end, 10);
        if (end != p) {
            s.trace_frame = static_cast<long long>(at);
            if (*end == '/') {
                const char* q = end + 1;
                char* qend = nullptr;
                const unsigned long long every = std::strtoull(q, &qend, 10);
                if (qend != q) s.trace_interval = every;
            }
        }
    }
    if (const auto hide = environment_utf8("ZORVIK_HIDE_HUD"); hide && !hide->empty() && (*hide)[0] == '1') {
        s.hidden = true;
    }
    s.available = camera::check_code(memory, std::span<const camera::PlainWord>(signature), "hud",
                                     "hiding the HUD is unavailable", std::cout);
    s.checked = true;
    set_hides_test(hides_draw);
}

}  // namespace

void frame(kestle::Runtime& runtime, std::uint64_t frames_presented) {
    State& s = hud_state();
    s.frames = frames_presented;
    if (!s.checked) first_frame(s, runtime.memory());
    const bool wanted = s.hidden || s.trace_frame >= 0 || (s.free_camera && free_camera_hides());
    if (s.installed || !wanted || !s.available) return;
    // Set before the attempt so that it is made once; on failure, available turns false and keeps
    // active() from hiding anything.
    s.installed = true;
    if (install_hud_hooks(s, runtime)) {
        std::cout << "[hud] watching the game's 2D draws\n" << std::flush;
    } else {
        s.available = false;
        std::cout << "[hud] the game's 2D functions are not in the generated code; hiding the HUD is unavailable\n"
                  << std::flush;
        if (s.hidden) note_unavailable(s);
    }
}

bool hides_draw(std::uint32_t command, std::uint32_t call_return) {
    // Either address inside a recorded range is enough, so a draw reached by a call from a HUD
    // packet is hidden as well.
    const State& s = hud_state();
    return active() && (in_hud_range(s, command) || in_hud_range(s, call_return));
}

bool hidden() {
    const State& s = hud_state();
    return s.hidden || (s.free_camera && !s.shown_in_flight && free_camera_hides());
}

bool active() {
    const State& s = hud_state();
    return s.installed && s.available && hidden();
}

bool available() { return hud_state().available; }

void set_hidden(bool hide) {
    State& s = hud_state();
    // Until the first frame has checked the code, available is just its default, so an early
    // request is accepted.
    if (hide && s.checked && !s.available) {
        note_unavailable(s);
        std::cout << "[hud] hiding the HUD is unavailable\n" << std::flush;
        return;
    }
    const bool was = hidden();
    s.hidden = hide;
    // Without this the free camera would keep hidden() true and the HUD could not be brought back
    // during flight.
    if (!hide && s.free_camera && free_camera_hides()) s.shown_in_flight = true;
    note_hud_change(s, was);
}

// Works on the effective state, so the first press during a flight that hides the HUD shows it.
void toggle() { set_hidden(!hidden()); }

void set_free_camera(bool flying) {
    State& s = hud_state();
    s.free_camera = flying;
    if (!flying) s.shown_in_flight = false;
}

std::string note_text() { return hud_state().note; }

double note_seconds_left() {
    // Negative once the deadline has passed.
    return std::chrono::duration<double>(hud_state().note_deadline - Clock::now()).count();
}

// Registered wrappers are not removed; the next frame runs the code check again.
void reset_state() { hud_state() = State{}; }

}  // namespace zorvik::gpu::hud
