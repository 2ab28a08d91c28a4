#include "profiles/zorvik/savedata/save_state.h"

#include <mutex>

#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_protection.h"

namespace zorvik::savedata {
namespace {

struct SaveState {
    std::mutex mutex;
    std::optional<Block> key;
    std::filesystem::path stick;
};

SaveState& save_state() {
    static SaveState state;
    return state;
}

}  // namespace

void set_memory_stick(const std::filesystem::path& root) {
    auto& state = save_state();
    std::lock_guard lock(state.mutex);
    state.stick = root;
}

std::filesystem::path memory_stick() {
    auto& state = save_state();
    std::lock_guard lock(state.mutex);
    return state.stick;
}

void remember_game_key(std::string_view game_name, const Block& key) {
    if (!is_game_save_name(game_name) || is_zero(key)) return;
    auto& state = save_state();
    std::lock_guard lock(state.mutex);
    state.key = key;
}

std::optional<Block> game_key() {
    auto& state = save_state();
    std::lock_guard lock(state.mutex);
    return state.key;
}

std::mutex& save_area_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace zorvik::savedata
