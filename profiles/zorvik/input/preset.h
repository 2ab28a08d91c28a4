#pragma once
// The four built-in control presets, preset choices and their text form, the
// naming of user presets, and key bindings carried over from earlier versions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/input/layout.h"

namespace zorvik::input {

// `default_` stands for the preset whose id is "default" (a C++ keyword).
enum class Preset : std::uint8_t { default_ = 0, modern = 1, left_handed = 2, classic = 3 };

inline constexpr std::size_t preset_count = 4;

struct PresetInfo {
    std::string_view id;  // settings text, case-sensitive
    std::string_view name;
    std::string_view description;
};

struct PresetChoice {
    Preset preset = Preset::default_;
    bool built_in = true;
    std::string name;  // the user preset's name when not built in

    friend bool operator==(const PresetChoice&, const PresetChoice&) = default;
};

// A named user preset kept in the settings; this library reads only its name.
struct UserPreset {
    std::string name;
    Layout layout;
    Preset base = Preset::default_;

    friend bool operator==(const UserPreset&, const UserPreset&) = default;
};

// Built together on first use and never changed.
const Layout& layout(Preset preset);
const PresetInfo& info(Preset preset);
std::optional<Preset> preset_from_id(std::string_view id);
std::optional<Preset> matching_preset(const Layout& layout);

std::string format(const PresetChoice& choice);
// A built-in id, or "user:" and a non-empty name taken as it stands.
std::optional<PresetChoice> parse_choice(std::string_view text);

// Fit for settings.ini: no line breaks, "#" or "=", at most 24 bytes of whole
// UTF-8 characters, no white space at either end.
std::string clean_preset_name(std::string_view text);
// `wanted` cleaned ("Custom" when nothing is left), with " 2", " 3", ... appended
// when a user preset or a built-in preset already has that name in any case.
std::string unique_preset_name(const std::vector<UserPreset>& presets, std::string_view wanted);

// The trigger profiles of earlier versions that moved gamepad bindings.
inline constexpr std::string_view earlier_profile_bows = "bows";
inline constexpr std::string_view earlier_profile_guns = "bowguns";

// The default layout with the keyboard bindings of an earlier version and the
// gamepad bindings its trigger profile implied.
Layout layout_from_earlier(const ActionSlots& keys, std::string_view profile);

}  // namespace zorvik::input
