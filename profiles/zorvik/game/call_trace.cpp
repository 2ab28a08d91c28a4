/*
 * Hooks guest functions by swapping in host functions that end in the original. prepare_call_trace
 * looks up the function registered at an address, keeps it as previous in a slot or in forced, and
 * registers its own hook in its place. Guest calls then enter the hook, which prints or answers
 * and otherwise passes the call on. The guest functions must already be registered by then,
 * because an address without one gets no hook.
 */
#include "profiles/zorvik/game/call_trace.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/small_text_file.h"

namespace zorvik::game {

namespace {

constexpr std::uint32_t hunter_object = 0x090AF180;
constexpr std::uint32_t hunter_motion = 0x090AF4A4;
constexpr int reg_v0 = 2, reg_a0 = 4, reg_a1 = 5, reg_a2 = 6, reg_a3 = 7, reg_ra = 31;
constexpr int fpr_f12 = 12;

// {f12 bits, a2, a1, ra, motion}: a0 and a3 alone do not make a call new.
using CallTuple = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// A slot is free while previous is null. The hook calls previous without a check, so it must be
// set before the hook is registered.
struct Slot {
    std::uint32_t address = 0;
    kestle::RecompiledFunction previous = nullptr;
    std::set<CallTuple> seen;
};

struct ForcedSkill {
    std::string path;
    kestle::RecompiledFunction previous = nullptr;
    SkillRange range;
    std::uint32_t calls = 0;
};

constexpr std::size_t slot_count = 4;
std::array<Slot, slot_count> slots;
ForcedSkill forced;

// The piece is copied because strtoul needs a terminated string. Text without hexadecimal digits
// gives 0.
std::uint32_t hex_value(std::string_view piece) {
    const std::string text(piece);
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The hook signature has no room for a slot number, so each slot gets its own instantiation,
// reached through tracers.
template <std::size_t I>
void trace_slot(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    Slot& slot = slots[I];
    const kestle::GuestMemory& memory = runtime.memory();
    // The motion word lies 0x324 bytes into the object, so checking 1024 bytes from its start also
    // covers the load16 below.
    if (slot.address == ctx.pc && memory.contains(hunter_object, 1024)) {
        const std::uint32_t motion = memory.load16(hunter_motion);
        if (motion > 999) {
            // The bits are kept instead of the float, because a NaN in the tuple would break the
            // ordering the set relies on.
            const std::uint32_t f12 = ctx.fpr[fpr_f12];
            const auto [where, fresh] =
                slot.seen.emplace(f12, ctx.gpr[reg_a2], ctx.gpr[reg_a1], ctx.gpr[reg_ra], motion);
            (void)where;
            if (fresh) {
                char line[160];
                std::snprintf(line, sizeof line, "[call] %X ra %X a0 %X a1 %X a2 %X a3 %X f12 ", slot.address,
                              ctx.gpr[reg_ra], ctx.gpr[reg_a0], ctx.gpr[reg_a1], ctx.gpr[reg_a2], ctx.gpr[reg_a3]);
                std::cout << line << std::bit_cast<float>(f12) << " motion " << motion << "\n" << std::flush;
            }
        }
    }
    // The original runs last, so the printed registers are the arguments as they stood on entry.
    slot.previous(runtime, ctx);
}

constexpr std::array<kestle::RecompiledFunction, slot_count> tracers{trace_slot<0>, trace_slot<1>, trace_slot<2>,
                                                                     trace_slot<3>};

void force_skill(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    if (ctx.pc == skill_check_address) {
        // The file is read on the first call and every 256th after it.
        if ((forced.calls & 0xFF) == 0) {
            const std::optional<std::string> text = read_small_text_file(forced.path);
            // A file that can't be read gives the default range, whose low is above its high, so
            // no skill is forced.
            forced.range = text ? parse_skill_range(*text) : SkillRange{};
        }
        ++forced.calls;
        const std::uint32_t skill = ctx.gpr[reg_a1];
        if (ctx.gpr[reg_a0] == hunter_object && forced.range.low <= skill && skill <= forced.range.high) {
            // The guest function is skipped altogether: 1 goes into the result register and
            // execution continues at the return address.
            ctx.gpr[reg_v0] = 1;
            ctx.pc = ctx.gpr[reg_ra];
            return;
        }
    }
    forced.previous(runtime, ctx);
}

std::optional<std::uint32_t> hex_word(std::istream& in) {
    std::string word;
    if (!(in >> word)) return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(word.c_str(), &end, 16);
    // A word that doesn't begin with a number counts as missing, while "12zz" reads as 0x12.
    if (end == word.c_str()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

SkillRange parse_skill_range(std::string_view text) {
    std::istringstream in{std::string(text)};
    SkillRange range;
    const std::optional<std::uint32_t> low = hex_word(in);
    if (!low) return range;
    range.low = *low;
    // "1a 1c" gives 0x1A to 0x1C and "1a" alone gives just 0x1A. "1c 1a" matches nothing.
    range.high = hex_word(in).value_or(*low);
    return range;
}

void prepare_call_trace(kestle::Runtime& runtime) {
    if (const std::optional<std::string> path = environment_utf8("ZORVIK_FORCE_SKILL"); path && !path->empty()) {
        if (kestle::RecompiledFunction previous = runtime.function_at(skill_check_address)) {
            forced = ForcedSkill{};
            forced.previous = previous;
            forced.path = *path;
            runtime.register_function(skill_check_address, force_skill, "zorvik_force_skill");
            std::cout << "[call] forcing the skill named in " << *path << "\n";
        }
    }
    if (const std::optional<std::string> list = environment_utf8("ZORVIK_TRACE_CALLS"); list && !list->empty()) {
        // Filling starts at the first free slot, so hooks from an earlier call keep their state.
        std::size_t used = 0;
        while (used < slot_count && slots[used].previous != nullptr) ++used;
        std::string_view rest = *list;
        while (used < slot_count) {
            const std::size_t comma = rest.find(',');
            const std::string_view piece = rest.substr(0, comma);
            const std::uint32_t address = hex_value(piece);
            if (kestle::RecompiledFunction previous = runtime.function_at(address)) {
                slots[used] = Slot{address, previous, {}};
                runtime.register_function(address, tracers[used], "zorvik_call_trace");
                ++used;
                std::cout << "[call] tracing " << piece << "\n";
            } else {
                std::cout << "[call] no function at " << piece << "\n";
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    std::cout << std::flush;
}

// This also clears the previous pointers, so no guest code may run afterwards through hooks that
// are still registered.
void forget_call_trace() {
    slots = {};
    forced = ForcedSkill{};
}

}  // namespace zorvik::game
