#pragma once

// Layered armor: for each armor part of the player's own hunter, the game
// draws the real equipment, nothing, or another piece of that part. Only the
// model numbers of the own hunter's model load change; the game's armor
// model lookup and the hunter's model load step are replaced for that.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/game/game_memory.h"
#include "runtime/runtime.h"

namespace zorvik::game::layered {

// Chest, arms, waist, legs, head: -1 the real piece, 0 nothing, n piece n.
using Choices = std::array<std::int32_t, 5>;

struct Offer {
    std::uint16_t id = 0;
    std::string name;
    bool worn = false;
    bool owned = false;
};

// Per flip: copies the settings, checks the game's code once, and installs
// or removes the model hook as look.layered_armor says.
void frame(kestle::Runtime& runtime);
bool installed();

std::vector<Offer> offers(const Ram& ram, std::uint8_t part, bool all);
std::string choice_name(const Ram* ram, std::uint8_t part, std::int32_t choice);
const char* part_label(std::uint32_t part);

std::optional<std::uint16_t> replacement_model(const Ram& ram, std::uint32_t hunter, std::uint32_t second,
                                               std::uint32_t part, const Choices& choices);
bool own_hunter(const Ram& ram, std::uint32_t hunter);
bool load_done(const Ram& ram, std::uint32_t hunter);
void restart_load(Ram& ram, std::uint32_t hunter);

void model_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
void load_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

// Forgets the run's state (checks, hooks, the applied look).
void reset_state();

}  // namespace zorvik::game::layered
