/*
 * Answers lookups about a bindable action from one constant table: its settings name and menu
 * text, PSP button bits, menu group and context. The accessors go through row(), which turns the
 * enum value into a table index and falls back to an empty row when it is out of range. Nothing
 * here changes at run time, so the references that info returns stay valid for the whole program.
 */
#include "profiles/zorvik/input/action.h"

namespace zorvik::input {
namespace {

struct ActionRow {
    ActionInfo info;
    std::uint32_t buttons;  // 0: served as analog values or flags, not PSP buttons
    ActionGroup group;
    Context context;
};

using G = ActionGroup;
using C = Context;

// Rows must stand in the order of the Action enum, because row() uses the enum value as the index
// and no name is checked. A combined action carries the OR of its parts: item_left is L 0x0100 | □
// 0x8000 = 0x8100.
constexpr ActionRow actions[] = {
    {{"stick_up", "Move forward"}, 0, G::movement, C::play},
    {{"stick_left", "Move left"}, 0, G::movement, C::play},
    {{"stick_down", "Move back"}, 0, G::movement, C::play},
    {{"stick_right", "Move right"}, 0, G::movement, C::play},
    {{"triangle", "△"}, 0x1000, G::attacks, C::play},
    {{"circle", "○  (confirm)"}, 0x2000, G::attacks, C::play},
    {{"cross", "×  (back)"}, 0x4000, G::movement, C::play},
    {{"square", "□"}, 0x8000, G::items, C::play},
    {{"l", "L"}, 0x0100, G::items, C::play},
    {{"r", "R"}, 0x0200, G::attacks, C::play},
    {{"start", "START"}, 0x0008, G::system, C::play},
    {{"select", "SELECT"}, 0x0001, G::system, C::play},
    {{"dpad_up", "D-pad up"}, 0x0010, G::camera, C::play},
    {{"dpad_left", "D-pad left"}, 0x0080, G::camera, C::play},
    {{"dpad_down", "D-pad down"}, 0x0040, G::camera, C::play},
    {{"dpad_right", "D-pad right"}, 0x0020, G::camera, C::play},
    {{"camera_up", "Camera up"}, 0, G::camera, C::play},
    {{"camera_left", "Camera left"}, 0, G::camera, C::play},
    {{"camera_down", "Camera down"}, 0, G::camera, C::play},
    {{"camera_right", "Camera right"}, 0, G::camera, C::play},
    {{"triangle_circle", "△ + ○  (together)"}, 0x3000, G::attacks, C::play},
    {{"fast_forward", "Fast-forward"}, 0, G::port_features, C::play},
    {{"screenshot", "Screenshot"}, 0, G::port_features, C::any_time},
    {{"frame_step", "Frame step (photo mode)"}, 0, G::port_features, C::photo_mode},
    {{"hide_hud", "Hide HUD"}, 0, G::port_features, C::play},
    {{"item_left", "Item left  (L + □)"}, 0x8100, G::items, C::play},
    {{"item_right", "Item right  (L + ○)"}, 0x2100, G::items, C::play},
    {{"lock_on", "Lock on"}, 0, G::camera, C::play},
};
// Catches a missing or extra row, but not two rows that were swapped.
static_assert(std::size(actions) == action_count);

constexpr ActionRow no_action{{"", ""}, 0, G::movement, C::play};

const ActionRow& row(Action action) {
    const auto index = static_cast<std::size_t>(action);
    // The valid indexes are 0 to 27; a cast value such as 28 gets no_action, so the array is not
    // read past its end.
    return index < action_count ? actions[index] : no_action;
}

}  // namespace

const ActionInfo& info(Action action) { return row(action).info; }
std::uint32_t buttons_of(Action action) { return row(action).buttons; }
ActionGroup group_of(Action action) { return row(action).group; }
Context context_of(Action action) { return row(action).context; }

std::string_view group_name(ActionGroup group) {
    switch (group) {
        case ActionGroup::movement: return "Movement";
        case ActionGroup::attacks: return "Attacks";
        case ActionGroup::items: return "Items";
        case ActionGroup::camera: return "Camera";
        case ActionGroup::system: return "System";
        default: return "Port features";
    }
}

}  // namespace zorvik::input
