/*
 * Swaps the armor model numbers the game looks up for the player's own hunter, by putting host
 * functions in place of two guest functions. frame() copies the settings into the shared State and
 * installs or removes the lookup hook; model_hook() then answers a lookup itself or hands it to
 * the translated game function. load_hook() compares the wanted look with the one last applied and
 * restarts a finished model load when they differ, which is how a change shows on a hunter already
 * loaded. Both hooks depend on the fallbacks and the code check that check_once() stores before
 * anything is registered.
 */
#include "profiles/zorvik/game/conveniences/layered_armor.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/code_check.h"
#include "profiles/zorvik/game/game_texts.h"
#include "profiles/zorvik/game/hunter.h"
#include "profiles/zorvik/game/models.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::game::layered {

namespace {

using u32 = std::uint32_t;

constexpr u32 model_lookup = 0x08869778;
constexpr u32 model_load = 0x088A5564;
constexpr u32 own_hunter_pointer = 0x08AB3640;
constexpr u32 hunter_class_check = 0x088A58DC;
constexpr u32 equipment_box = 0x09F4FE14;
constexpr u32 equipment_box_slots = 1000;
constexpr int reg_v0 = 2, reg_a0 = 4, reg_a1 = 5, reg_a2 = 6, reg_ra = 31;

// Five times -1, the real piece for each part; this also stands for the feature being switched off
// when looks are compared.
constexpr Choices real_look{-1, -1, -1, -1, -1};

// Pairs of guest address and the instruction word expected there. The hooks rely on fixed
// addresses and registers, so they are only installed over code that matches.
constexpr std::array<camera::PlainWord, 10> lookup_code{{
    {0x08869778, 0x00051200}, {0x0886977C, 0x00052880}, {0x08869780, 0x00451023}, {0x08869784, 0x24420030},
    {0x08869788, 0x2CC30007}, {0x088697C8, 0x94A20030}, {0x08869800, 0x94A2001C}, {0x08869858, 0x94A20044},
    {0x08869890, 0x94A2003A}, {0x088698C8, 0x94A20026},
}};

constexpr std::array<camera::PlainWord, 9> load_code{{
    {0x088A5598, 0x8E230B80}, {0x088A55BC, 0xAE320B80}, {0x088A5610, 0x8E250B84}, {0x088A5618, 0x8C6200A8},
    {0x088A5638, 0x8C430B8C}, {0x088A53DC, 0x28420003}, {0x088A5404, 0xAE000B84}, {0x088A5408, 0xAE000B80},
    {0x088BD258, 0x8C620094},
}};

// `choices` follows the settings, while `applied` is the look the hunter's models were last loaded
// with. load_hook() needs the two apart to notice a change.
struct State {
    bool first = true;
    bool wanted = false;
    Choices choices = real_look;
    Choices applied = real_look;
    bool checked = false;
    bool available = false;
    bool trace = false;
    bool model_installed = false;
    bool load_registered = false;
    // The translated unit functions the hooks fall back to.
    kestle::RecompiledFunction lookup_fallback = nullptr;
    kestle::RecompiledFunction load_fallback = nullptr;
};

State& state() {
    static State s;
    return s;
}

bool words_match(const kestle::GuestMemory& memory, std::span<const camera::PlainWord> table) {
    return std::all_of(table.begin(), table.end(), [&](const camera::PlainWord& w) {
        return memory.contains(w.address, 4) && memory.load32(w.address) == w.expected;
    });
}

// Sets `checked` first, so a failed check is neither repeated nor reported again on each frame. A
// bad lookup leaves the whole feature unavailable; a bad load step only clears its fallback, and
// the lookup hook still works without it.
void check_once(State& s, kestle::Runtime& runtime) {
    s.checked = true;
    const std::optional<std::string> trace = environment_utf8("ZORVIK_TRACE_LAYERED_ARMOR");
    s.trace = trace && !trace->empty() && *trace != "0";
    s.lookup_fallback = runtime.function_at(model_lookup);
    if (s.lookup_fallback == nullptr) {
        std::cerr << "[layered] the game's armor model lookup is not in the generated code; layered armor "
                     "unavailable\n"
                  << std::flush;
        return;
    }
    if (!camera::check_code(runtime.memory(), std::span<const camera::PlainWord>(lookup_code), "layered",
                            "layered armor unavailable", std::cerr)) {
        return;
    }
    s.available = true;
    s.load_fallback = runtime.function_at(model_load);
    if (!words_match(runtime.memory(), load_code)) s.load_fallback = nullptr;
    if (s.load_fallback == nullptr) {
        std::cerr << "[layered] the hunter's load step is not as traced; a new look shows after a restart\n"
                  << std::flush;
    }
}

}  // namespace

void frame(kestle::Runtime& runtime) {
    State& s = state();
    const settings::Settings& settings = settings::current();
    s.wanted = settings.layered_armor;
    s.choices = {settings.layered_chest, settings.layered_arms, settings.layered_waist, settings.layered_legs,
                 settings.layered_head};
    // At start the chosen look counts as applied, so it causes no reload by itself.
    if (s.first) {
        s.first = false;
        s.applied = s.wanted ? s.choices : real_look;
    }
    // With the setting off and no hook in place there is nothing to undo, and the code check waits
    // until the setting is first turned on.
    if (!s.wanted && !s.model_installed) return;
    if (!s.checked) check_once(s, runtime);
    if (!s.available) return;
    if (s.wanted) {
        if (s.model_installed) return;
        runtime.register_function(model_lookup, model_hook, "zorvik_layered_armor");
        s.model_installed = true;
        if (s.load_fallback != nullptr && !s.load_registered) {
            runtime.register_function(model_load, load_hook, "zorvik_layered_armor_load");
            s.load_registered = true;
        }
        std::cout << "[layered] on\n" << std::flush;
        return;
    }
    // Puts the translated lookup back. The load hook stays registered on purpose of the comparison
    // in load_hook(): it sees real_look as wanted and reloads the real models once.
    runtime.register_function(model_lookup, s.lookup_fallback, "recomp_unit_0025");
    s.model_installed = false;
    std::cout << "[layered] off\n" << std::flush;
}

bool installed() { return state().model_installed; }

// Returns nothing whenever the game's own lookup should answer: a nonzero second argument, a part
// outside 0 to 4, a choice of -1, another hunter, or unreadable memory. With choices[4] at 12,
// part 4 yields the model of head piece 12, provided this hunter can wear it.
std::optional<std::uint16_t> replacement_model(const Ram& ram, std::uint32_t hunter, std::uint32_t second,
                                               std::uint32_t part, const Choices& choices) {
    if (second != 0 || part >= 5) return std::nullopt;
    const std::int32_t c = choices[part];
    if (c < 0) return std::nullopt;
    if (!ram.contains(own_hunter_pointer, 4) || ram.load32(own_hunter_pointer) != hunter) return std::nullopt;
    if (!ram.contains(hunter + 0x30, 252)) return std::nullopt;
    const Sex sex = (ram.load32(hunter + 0x38) & 1) != 0 ? Sex::female : Sex::male;
    const auto id = static_cast<std::uint16_t>(c);
    const auto kind = static_cast<std::uint8_t>(part);
    // Id 0 means nothing worn and is no real piece, so it skips the wearable test.
    if (id != 0 && !wearable_by(ram, kind, id, sex)) return std::nullopt;
    return armor_model(ram, kind, id, sex);
}

// Recognises the hunter by the function address at 0xA8 in the table its first word points to,
// plus a zero halfword at 0x60. The range of 0xB88 bytes ends just after the word at 0xB84, so a
// true result also covers the two words restart_load() writes.
bool own_hunter(const Ram& ram, std::uint32_t hunter) {
    if (!ram.contains(hunter, 0xB88)) return false;
    const u32 p = ram.load32(hunter) + 0xA8;
    return ram.contains(p, 4) && ram.load32(p) == hunter_class_check && ram.load16(hunter + 0x60) == 0;
}

bool load_done(const Ram& ram, std::uint32_t hunter) {
    return ram.contains(hunter + 0xB80, 4) && ram.load32(hunter + 0xB80) > 2;
}

// Expects an address that own_hunter() has accepted, since it makes no range check itself.
void restart_load(Ram& ram, std::uint32_t hunter) {
    ram.store32(hunter + 0xB84, 0);
    ram.store32(hunter + 0xB80, 0);
}

void model_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    State& s = state();
    if (s.wanted) {
        const GuestRam ram(runtime.memory());
        const u32 part = ctx.gpr[reg_a2];
        if (const auto r = replacement_model(ram, ctx.gpr[reg_a0], ctx.gpr[reg_a1], part, s.choices)) {
            if (s.trace) {
                char ra[16];
                std::snprintf(ra, sizeof ra, "%x", ctx.gpr[reg_ra]);
                std::cout << "[layered] " << part_label(part) << ": model " << *r << " instead of the worn piece's (hunter "
                          << ctx.gpr[reg_a1] << ", from 0x" << ra << ")\n"
                          << std::flush;
            }
            ctx.set_gpr(reg_v0, *r);
            // Returns to the guest caller at once: the result is in v0 and the game's lookup body
            // never runs.
            ctx.pc = ctx.gpr[reg_ra];
            return;
        }
    }
    if (s.lookup_fallback != nullptr) s.lookup_fallback(runtime, ctx);
}

// Runs ahead of the game's load step. An unfinished load merely records the wanted look; a
// finished one with a different look is set back to its beginning, and the fallback call below
// then starts from the cleared state.
void load_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    State& s = state();
    GuestRam ram(runtime.memory());
    const u32 hunter = ctx.gpr[reg_a0];
    if (own_hunter(ram, hunter)) {
        const Choices wanted = s.wanted ? s.choices : real_look;
        if (!load_done(ram, hunter)) {
            s.applied = wanted;
        } else if (s.applied != wanted) {
            restart_load(ram, hunter);
            s.applied = wanted;
            if (s.trace) std::cout << "[layered] the look changed: the hunter loads its models again\n" << std::flush;
        }
    }
    if (s.load_fallback != nullptr) s.load_fallback(runtime, ctx);
}

// Lists the pieces of one part in id order, limited to what the hunter's sex can wear and, unless
// `all` is set, to owned ones. The worn piece counts as owned even if no box slot holds it. Empty
// when the hunter's look cannot be read.
std::vector<Offer> offers(const Ram& ram, std::uint8_t part, bool all) {
    const std::optional<Look> look = hunter_look(ram);
    if (!look || part >= 5) return {};
    const std::vector<std::string> names = equipment_names(ram, part);
    const std::optional<Piece> worn = worn_armor(ram, part);
    std::set<std::uint16_t> owned;
    if (worn && worn->id != 0) owned.insert(worn->id);
    for (u32 slot = 0; slot < equipment_box_slots; ++slot) {
        // A slot is 12 bytes: byte 0 nonzero when used, byte 1 the part, bytes 2 and 3 the id.
        // Slot 3 starts 36 bytes in.
        const u32 at = equipment_box + 12 * slot;
        if (!ram.contains(at, 12)) break;
        if (ram.load8(at) != 0 && ram.load8(at + 1) == part) owned.insert(ram.load16(at + 2));
    }
    std::vector<Offer> list;
    for (std::size_t i = 1; i < names.size(); ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        const bool is_owned = owned.count(id) != 0;
        if ((!all && !is_owned) || names[i].empty() || !wearable_by(ram, part, id, look->sex)) continue;
        list.push_back({id, names[i], worn && worn->id == id, is_owned});
    }
    return list;
}

std::string choice_name(const Ram* ram, std::uint8_t part, std::int32_t choice) {
    if (choice < 0) return "Real equipment";
    if (choice == 0) return "Nothing";
    const auto id = static_cast<std::uint16_t>(choice);
    // `ram` may be null; choice 12 then reads "Piece 12", as it does when the game gives no name.
    if (ram != nullptr) {
        std::string name = equipment_name(*ram, part, id);
        if (!name.empty()) return name;
    }
    return "Piece " + std::to_string(id);
}

const char* part_label(std::uint32_t part) {
    static constexpr const char* labels[] = {"Chest", "Arms", "Waist", "Legs", "Head"};
    return part < 5 ? labels[part] : "?";
}

void reset_state() { state() = State{}; }

}  // namespace zorvik::game::layered
