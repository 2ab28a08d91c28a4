/*
 * Runs the convenience features once per flip and keeps what they want shown until someone asks
 * for it. Pad state and settings are read at the start of the frame and passed to each feature
 * that needs them. Prompts are replaced on each flip, whereas the note and the loadouts request
 * wait in the shared state until a take function clears them.
 */
#include "profiles/zorvik/game/conveniences/convenience_frame.h"

#include <utility>

#include "profiles/zorvik/game/conveniences/capture_markers.h"
#include "profiles/zorvik/game/conveniences/hud_hiding.h"
#include "profiles/zorvik/game/conveniences/item_box_shortcuts.h"
#include "profiles/zorvik/game/conveniences/layered_armor.h"
#include "profiles/zorvik/game/conveniences/loadouts.h"
#include "profiles/zorvik/game/conveniences/map_conveniences.h"
#include "profiles/zorvik/game/conveniences/shop_and_quest_lists.h"
#include "profiles/zorvik/game/free_camera.h"
#include "profiles/zorvik/gpu/ge/button_icons.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::game {

namespace {

constexpr std::uint32_t button_select = 0x0001;

struct State {
    ItemBoxShortcuts item_box;
    std::vector<ItemBoxPrompt> prompts;
    bool loadouts_screen_asked = false;
    std::optional<std::string> note;
};

State& state() {
    static State s;
    return s;
}

void keep_note(std::string text) {
    // Empty text means a feature has nothing to say, and it must not wipe a note still waiting to
    // be taken.
    if (!text.empty()) state().note = std::move(text);
}

}  // namespace

void install_conveniences() {
    camera::set_free_camera_flying_listener(gpu::hud::set_free_camera);
    // The game decodes its button glyphs once, maybe before the first flip.
    gpu::set_xbox_button_icons(settings::current().xbox_prompts);
}

void convenience_frame(kestle::Runtime& runtime) {
    State& s = state();
    const settings::Settings& settings = settings::current();
    kestle::GuestMemory& memory = runtime.memory();
    capture_marker_frame(runtime);
    layered::frame(runtime);

    gpu::VulkanRenderer* renderer = active_renderer();
    // Without a renderer there is no pad, and the features see a frame with nothing pressed.
    const std::uint32_t buttons = renderer ? renderer->pad().buttons : 0;

    gpu::set_xbox_button_icons(settings.xbox_prompts);
    camera::monster_map_frame(memory, settings.monster_map);
    // Guest memory is consulted only when at least one of the two features is switched on.
    const bool offered = (settings.restock || settings.loadouts) && camera::restock_offered(memory);
    ItemBoxFrame box = s.item_box.frame(buttons, renderer ? renderer->stick_clicks() : 0, offered,
                                        {settings.restock, settings.loadouts, settings.xbox_prompts});
    s.prompts = std::move(box.prompts);
    if (box.open_loadouts) s.loadouts_screen_asked = true;
    keep_note(camera::restock_frame(memory, box.restock));
    // This runs after restocking, so when both speak on the same flip the loadouts note is the one
    // kept.
    keep_note(loadouts_frame(memory));
    better_shop_frame(memory, settings.better_shop);
    const auto session = service_probes().adhoc_session_active;
    // The probe may be unset, which counts as no session. Quest skipping stays off while a session
    // is active.
    const bool in_session = session != nullptr && session();
    camera::quest_skip_frame(memory, settings.quest_skip && !in_session, (buttons & button_select) != 0);

    // This comes before the toggle because its first call checks the game code, and the toggle
    // needs that answer to refuse a request it cannot meet.
    gpu::hud::frame(runtime, renderer ? renderer->frames_presented() : 0);
    if (renderer && renderer->take_hide_hud_toggle()) gpu::hud::toggle();
}

std::optional<std::string> take_convenience_note() { return std::exchange(state().note, std::nullopt); }

const std::vector<ItemBoxPrompt>& item_box_prompts() { return state().prompts; }

bool take_loadouts_screen_request() { return std::exchange(state().loadouts_screen_asked, false); }

}  // namespace zorvik::game
