// The camera features' readers of guest memory (the game camera and its
// presets, the projection record and its view, the quest overlay, the
// monster table and its monsters) over guest RAM whose words come from the
// input. A reader that skips a check throws out of guest memory and fails.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "profiles/zorvik/game/wide_view.h"
#include "profiles/zorvik/game/free_camera.h"
#include "profiles/zorvik/game/game_camera.h"
#include "profiles/zorvik/game/lock_on.h"
#include "profiles/zorvik/game/quest_overlay.h"

namespace {

// Where the input's words go, in turn: the pointers and objects the readers follow.
constexpr std::uint32_t places[] = {
    zorvik::camera::preset_index_address,  zorvik::camera::preset_table_field,
    zorvik::camera::preset_in_use_field,   zorvik::camera::projection_pointer_address,
    0x09A5A580,                            zorvik::camera::monster_table_address,
    zorvik::camera::game_view_matrix_address,
};

kestle::Runtime& runtime() {
    static kestle::Runtime r(32u << 20);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestle::GuestMemory& memory = runtime().memory();
    // The first 8 words of each place come from the input; the rest stays as the last input left it.
    std::size_t at = 0;
    for (const std::uint32_t place : places) {
        for (std::uint32_t w = 0; w < 8 && at + 4 <= size; ++w, at += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, data + at, 4);
            memory.store32(place + w * 4, word);
        }
    }
    // Whatever the table's words name, a monster object gets the rest of the input.
    for (std::uint32_t slot = 0; slot < zorvik::camera::monster_slots && at + 4 <= size; ++slot, at += 4) {
        const std::uint32_t w = memory.load32(zorvik::camera::monster_table_address + slot * 4);
        if (memory.contains(w + 0x2E4, 4)) {
            std::uint32_t word = 0;
            std::memcpy(&word, data + at, 4);
            memory.store32(w + 0x2E4, word);
        }
    }
    (void)zorvik::camera::zorvik_follow_camera(memory);
    (void)zorvik::camera::game_task_loaded(memory);
    (void)zorvik::camera::game_camera_object(memory);
    (void)zorvik::camera::game_view(memory);
    (void)zorvik::camera::lock_on_monsters(memory);
    zorvik::camera::lock_on_tap();
    zorvik::camera::LockOnCamera camera;
    camera.fixed_pitch = true;
    (void)zorvik::camera::lock_on_update(memory, camera);
    (void)zorvik::camera::lock_on_marker(memory);
    zorvik::camera::lock_on_frame(memory);
    zorvik::camera::zorvik_pitch_frame(memory, 1.0f);
    return 0;
}
