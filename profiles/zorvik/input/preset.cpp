/*
 * Builds the layouts of the built-in control presets from text tables and handles the names and
 * text forms by which presets are chosen. The tables go through the settings parser when layout()
 * is first called, and later calls return the same objects. A Preset value doubles as the index
 * into both the info table and the built layouts, so these two and the enum must keep one order.
 * format and parse_choice are a pair for the settings text, while clean_preset_name and
 * unique_preset_name prepare names for user presets.
 */
#include "profiles/zorvik/input/preset.h"

#include <array>
#include <stdexcept>

#include "profiles/zorvik/input/text_private.h"

namespace zorvik::input {
namespace {

// Indexed by the value of Preset, so a row's place carries meaning: "modern" has to stay second
// because Preset::modern is 1.
constexpr PresetInfo presets[] = {
    {"default", "Default",
     "W A S D and the mouse; the PSP's buttons where a gamepad has them, with the triggers as L and R."},
    {"modern", "Modern",
     "Plays like recent action games: on a gamepad RT attacks and shoots a bow, RB does the second attack "
     "and fires the ranged guns, and LT guards and aims. On the keyboard the side mouse button or C does "
     "\u25B3 + \u25CB."},
    {"left_handed", "Left-handed",
     "Mirrored: the mouse in the left hand and I J K L to move; on a gamepad the right stick moves, the "
     "D-pad does the face buttons and the shoulders change sides."},
    {"classic", "Classic keyboard",
     "The keys of earlier versions, for play without a mouse: I J K L move, Z X A S are the face buttons, "
     "Q and W are L and R. The gamepad as in Default."},
};
// Catches a missing or an extra row only; two swapped rows would still compile.
static_assert(std::size(presets) == preset_count);

// Counted in bytes, not characters. A suffix such as " 2" has to fit inside it as well.
constexpr std::size_t name_limit = 24;

// One action's bindings in the settings text form, which keeps the tables
// below readable against the controls page.
struct Binding {
    Action action;
    std::string_view keys;
    std::string_view pad;
};

// Some inputs serve twice. Pad R3 alone is lock_on and also begins the screenshot chord, which
// relies on the resolver preferring the longest held chord; Pad Right drives both dpad_right and
// frame_step.
constexpr Binding default_bindings[] = {
    {Action::stick_up, "W", ""},
    {Action::stick_left, "A", ""},
    {Action::stick_down, "S", ""},
    {Action::stick_right, "D", ""},
    {Action::triangle, "Mouse Left", "Pad North"},
    {Action::circle, "Mouse Right / F", "Pad East"},
    {Action::cross, "Space", "Pad South"},
    {Action::square, "E", "Pad West"},
    {Action::l, "Q", "Pad LB / Pad LT"},
    {Action::r, "Left Shift", "Pad RB / Pad RT"},
    {Action::start, "Enter / Tab", "Pad Start"},
    {Action::select, "Backspace", "Pad Back"},
    {Action::dpad_up, "Up", "Pad Up"},
    {Action::dpad_left, "Left", "Pad Left"},
    {Action::dpad_down, "Down", "Pad Down"},
    {Action::dpad_right, "Right", "Pad Right"},
    {Action::camera_up, "I", ""},
    {Action::camera_left, "J", ""},
    {Action::camera_down, "K", ""},
    {Action::camera_right, "L", ""},
    {Action::triangle_circle, "", ""},
    {Action::fast_forward, "`", ""},
    {Action::screenshot, "F12 / PrintScreen", "Pad R3 + Pad Left"},
    {Action::frame_step, ".", "Pad Right"},
    {Action::hide_hud, "F7", ""},
    {Action::item_left, "Mouse 4", "Pad Paddle L1"},
    {Action::item_right, "Mouse 5", "Pad Paddle R1"},
    {Action::lock_on, "Mouse Middle / T", "Pad R3"},
};

// The D-pad and the face buttons trade places on the gamepad, so triangle is on Pad Up and dpad_up
// on Pad North. Bindings built on them move along: frame_step stays on the same input as
// dpad_right, now Pad East.
constexpr Binding left_handed_bindings[] = {
    {Action::stick_up, "I", ""},
    {Action::stick_left, "J", ""},
    {Action::stick_down, "K", ""},
    {Action::stick_right, "L", ""},
    {Action::triangle, "Mouse Left", "Pad Up"},
    {Action::circle, "Mouse Right / H", "Pad Right"},
    {Action::cross, "Space", "Pad Down"},
    {Action::square, "U", "Pad Left"},
    {Action::l, "O", "Pad RB / Pad RT"},
    {Action::r, "Right Shift", "Pad LB / Pad LT"},
    {Action::start, "Enter", "Pad Start"},
    {Action::select, "Backspace", "Pad Back"},
    {Action::dpad_up, "Up", "Pad North"},
    {Action::dpad_left, "Left", "Pad West"},
    {Action::dpad_down, "Down", "Pad South"},
    {Action::dpad_right, "Right", "Pad East"},
    {Action::camera_up, "Keypad 8", ""},
    {Action::camera_left, "Keypad 4", ""},
    {Action::camera_down, "Keypad 5", ""},
    {Action::camera_right, "Keypad 6", ""},
    {Action::triangle_circle, "", ""},
    {Action::fast_forward, "`", ""},
    {Action::screenshot, "F12 / PrintScreen", "Pad L3 + Pad West"},
    {Action::frame_step, ".", "Pad East"},
    {Action::hide_hud, "F7", ""},
    {Action::item_left, "Mouse 4", "Pad Paddle L1"},
    {Action::item_right, "Mouse 5", "Pad Paddle R1"},
    {Action::lock_on, "Mouse Middle / T", "Pad L3"},
};

// Keyboard only: the classic preset keeps the default gamepad.
constexpr Binding classic_keys[] = {
    {Action::stick_up, "I", ""},
    {Action::stick_left, "J", ""},
    {Action::stick_down, "K", ""},
    {Action::stick_right, "L", ""},
    {Action::triangle, "S", ""},
    {Action::circle, "X", ""},
    {Action::cross, "Z", ""},
    {Action::square, "A", ""},
    {Action::l, "Q", ""},
    {Action::r, "W", ""},
    {Action::start, "Enter", ""},
    {Action::select, "Right Shift / Backspace", ""},
    {Action::dpad_up, "Up", ""},
    {Action::dpad_left, "Left", ""},
    {Action::dpad_down, "Down", ""},
    {Action::dpad_right, "Right", ""},
    {Action::camera_up, "", ""},
    {Action::camera_left, "", ""},
    {Action::camera_down, "", ""},
    {Action::camera_right, "", ""},
    {Action::triangle_circle, "", ""},
    {Action::fast_forward, "`", ""},
    {Action::screenshot, "F12 / PrintScreen", ""},
    {Action::frame_step, ".", ""},
    {Action::hide_hud, "F7", ""},
    {Action::item_left, "Mouse 4", ""},
    {Action::item_right, "Mouse 5", ""},
    {Action::lock_on, "T", ""},
};

// Empty text has to parse too, since the tables use it for actions without a binding.
void set(ChordSlots& slots, std::string_view text) {
    // The tables above are constant; a failure here is a typo in them.
    if (!parse(text, slots)) throw std::logic_error("bad built-in binding \"" + std::string(text) + "\"");
}

ChordSlots& of(ActionSlots& slots, Action action) { return slots[static_cast<std::size_t>(action)]; }

// Writes only the actions listed in the table; the others keep what the slots held before, which
// is why the starting layout matters.
template <std::size_t N>
void apply(ActionSlots& slots, const Binding (&bindings)[N], bool gamepad) {
    for (const Binding& b : bindings) set(of(slots, b.action), gamepad ? b.pad : b.keys);
}

std::array<Layout, preset_count> build_presets() {
    Layout standard;
    apply(standard.keys, default_bindings, false);
    apply(standard.pad, default_bindings, true);

    // Each shoulder input ends up on one action: RT goes from R to triangle, RB from R to circle,
    // and LT from L to R. Mouse 4 moves to triangle_circle, so item_left has to give it up or one
    // click would do both.
    Layout modern = standard;
    set(of(modern.keys, Action::triangle_circle), "Mouse 4 / C");
    set(of(modern.keys, Action::item_left), "");
    set(of(modern.keys, Action::item_right), "");
    set(of(modern.pad, Action::triangle), "Pad North / Pad RT");
    set(of(modern.pad, Action::circle), "Pad East / Pad RB");
    set(of(modern.pad, Action::l), "Pad LB");
    set(of(modern.pad, Action::r), "Pad LT");

    // Starts from a fresh Layout, so none of the standard bindings carry over.
    Layout left_handed;
    apply(left_handed.keys, left_handed_bindings, false);
    apply(left_handed.pad, left_handed_bindings, true);
    left_handed.move_with_right_stick = true;

    // The copy supplies the gamepad half. The blank camera rows in classic_keys are needed because
    // the standard keys put the camera on I J K L, which move the stick here.
    Layout classic = standard;
    apply(classic.keys, classic_keys, false);

    // Same order as the enum, because layout() picks by the preset's number.
    return {standard, modern, left_handed, classic};
}

std::size_t index_of(Preset preset) {
    const auto index = static_cast<std::size_t>(preset);
    // A Preset can hold any byte value after a cast, so 4 and above are stopped here before they
    // index an array.
    if (index >= preset_count) throw std::out_of_range("no built-in preset " + std::to_string(index));
    return index;
}

// Continuation bytes have the bit form 10xxxxxx: 0xA9 masks to 0x80, while the lead byte 0xC3
// masks to 0xC0.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `limit` bytes without splitting a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[cut] is the first byte left out, and it exists because the text is longer than the
    // limit. With limit 24 and a two-byte character at offsets 23 and 24, cut steps back to 23 and
    // the whole character goes.
    std::size_t cut = limit;
    while (cut > 0 && is_continuation(text[cut])) --cut;
    return text.substr(0, cut);
}

// Compares with the display names of the built-in presets, not their ids: "CLASSIC KEYBOARD" is
// taken, "left_handed" is not.
bool name_taken(const std::vector<UserPreset>& users, std::string_view candidate) {
    for (const UserPreset& user : users) {
        if (detail::iequals(user.name, candidate)) return true;
    }
    for (const PresetInfo& preset : presets) {
        if (detail::iequals(preset.name, candidate)) return true;
    }
    return false;
}

}  // namespace

const Layout& layout(Preset preset) {
    // The language makes this first initialisation safe across threads. If build_presets throws,
    // the next call tries again.
    static const std::array<Layout, preset_count> layouts = build_presets();
    return layouts[index_of(preset)];
}

const PresetInfo& info(Preset preset) { return presets[index_of(preset)]; }

std::optional<Preset> preset_from_id(std::string_view id) {
    for (std::size_t i = 0; i < preset_count; ++i) {
        if (presets[i].id == id) return static_cast<Preset>(i);
    }
    return std::nullopt;
}

// The parameter is not called layout, as that would hide the function used in the loop. Should two
// presets be equal, the one earlier in the enum is returned.
std::optional<Preset> matching_preset(const Layout& candidate) {
    for (std::size_t i = 0; i < preset_count; ++i) {
        const auto preset = static_cast<Preset>(i);
        if (layout(preset) == candidate) return preset;
    }
    return std::nullopt;
}

// The prefix keeps the two kinds apart: a user preset named "modern" becomes "user:modern", not
// the built-in id.
std::string format(const PresetChoice& choice) {
    if (choice.built_in) return std::string(info(choice.preset).id);
    return "user:" + choice.name;
}

std::optional<PresetChoice> parse_choice(std::string_view text) {
    constexpr std::string_view user_prefix = "user:";
    if (const auto preset = preset_from_id(text)) return PresetChoice{*preset, true, {}};
    if (text.size() > user_prefix.size() && text.starts_with(user_prefix)) {
        // The preset field is not part of the text, so a user choice comes back with default_
        // whatever it held when it was written.
        return PresetChoice{Preset::default_, false, std::string(text.substr(user_prefix.size()))};
    }
    return std::nullopt;
}

std::string clean_preset_name(std::string_view text) {
    std::string kept;
    // The dropped characters are ASCII and so never part of a longer UTF-8 sequence. Dropping
    // comes before the cut, so they use up none of the 24 bytes: "# Bow #" becomes " Bow " and
    // then "Bow".
    for (char c : detail::trim(text)) {
        if (c != '\n' && c != '\r' && c != '#' && c != '=') kept += c;
    }
    // Trimmed again after the drops, so that cleaning a cleaned name changes
    // nothing and a name read back from settings.ini equals the one written.
    return std::string(detail::trim(utf8_prefix(kept, name_limit)));
}

std::string unique_preset_name(const std::vector<UserPreset>& presets_in_use, std::string_view wanted) {
    std::string base = clean_preset_name(wanted);
    if (base.empty()) base = "Custom";
    if (!name_taken(presets_in_use, base)) return base;
    // Ends because each n gives a different candidate and only finitely many names are taken.
    for (unsigned n = 2;; ++n) {
        const std::string suffix = " " + std::to_string(n);
        // The base is shortened to leave room for the suffix: 22 bytes before " 2", 21 before "
        // 10". Cleaning it again removes a space the cut may have left at the end, which would
        // otherwise double the one in the suffix.
        const std::string candidate = clean_preset_name(utf8_prefix(base, name_limit - suffix.size())) + suffix;
        if (!name_taken(presets_in_use, candidate)) return candidate;
    }
}

// The keyboard bindings are replaced as a whole. The profile is compared exactly, and one that is
// neither constant keeps the default gamepad.
Layout layout_from_earlier(const ActionSlots& keys, std::string_view profile) {
    Layout result = layout(Preset::default_);
    result.keys = keys;
    const bool bows = profile == earlier_profile_bows;
    const bool guns = profile == earlier_profile_guns;
    if (bows || guns) {
        // Both profiles free RT for an attack: L keeps only LB, and R takes RB and LT. RT then
        // joins triangle for bows or circle for guns.
        of(result.pad, Action::l) = {single(pad(PadInput::left_shoulder))};
        of(result.pad, Action::r) = {single(pad(PadInput::right_shoulder)), single(pad(PadInput::left_trigger))};
        if (bows) of(result.pad, Action::triangle) = {single(pad(PadInput::north)), single(pad(PadInput::right_trigger))};
        if (guns) of(result.pad, Action::circle) = {single(pad(PadInput::east)), single(pad(PadInput::right_trigger))};
    }
    return result;
}

}  // namespace zorvik::input
