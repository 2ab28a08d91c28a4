#pragma once

#include <array>
#include <cstdint>

#include "profiles/zorvik/settings/fast_forward_mode.h"

namespace zorvik::settings {

// The enumerated settings. Their numeric values are part of the contract
// (other subsystems store and compare them), so each is fixed explicitly.

enum class Aspect : std::int32_t { original = 0, stretch = 1, fill = 2 };

enum class FrameRate : std::int32_t {
    rate_30 = 0,
    rate_45 = 1,
    rate_60 = 2,
    rate_90 = 3,
    rate_120 = 4,
    display = 5,
};

enum class GpuCompat : std::int32_t { automatic = 0, on = 1, off = 2 };

enum class NameEntry : std::int32_t { keyboard = 0, fixed = 1 };

enum class PerfDisplay : std::int32_t { off = 0, overlay = 1, overlay_log = 2, log = 3 };

enum class PresentMode : std::int32_t { vsync = 0, mailbox = 1, immediate = 2 };

enum class RightStick : std::int32_t { camera = 0, dpad = 1, off = 2 };

enum class TouchLayout : std::int32_t { psp = 0, action = 1 };

enum class UiTextures : std::int32_t { off = 0, sharp = 1, mmpx = 2 };

// One entry of an option list: an enum value and its settings text.
template <typename E>
struct Option {
    E value;
    const char* name;
};

// The option lists give each enum its settings texts, in value order.
// Constant-initialised, so they are ready before any dynamic initialiser or
// main can reach them.
inline constexpr std::array<Option<Aspect>, 3> aspect_names{{
    {Aspect::original, "original"},
    {Aspect::stretch, "stretch"},
    {Aspect::fill, "fill"},
}};

inline constexpr std::array<Option<fast_forward::Mode>, 3> fast_forward_names{{
    {fast_forward::Mode::hold, "hold"},
    {fast_forward::Mode::toggle, "toggle"},
    {fast_forward::Mode::off, "off"},
}};

inline constexpr std::array<Option<FrameRate>, 6> frame_rate_names{{
    {FrameRate::rate_30, "30"},
    {FrameRate::rate_45, "45"},
    {FrameRate::rate_60, "60"},
    {FrameRate::rate_90, "90"},
    {FrameRate::rate_120, "120"},
    {FrameRate::display, "display"},
}};

inline constexpr std::array<Option<GpuCompat>, 3> gpu_compat_names{{
    {GpuCompat::automatic, "auto"},
    {GpuCompat::on, "on"},
    {GpuCompat::off, "off"},
}};

inline constexpr std::array<Option<NameEntry>, 2> name_entry_names{{
    {NameEntry::keyboard, "keyboard"},
    {NameEntry::fixed, "fixed"},
}};

inline constexpr std::array<Option<PerfDisplay>, 4> perf_display_names{{
    {PerfDisplay::off, "off"},
    {PerfDisplay::overlay, "overlay"},
    {PerfDisplay::overlay_log, "overlay+log"},
    {PerfDisplay::log, "log"},
}};

inline constexpr std::array<Option<PresentMode>, 3> present_mode_names{{
    {PresentMode::vsync, "vsync"},
    {PresentMode::mailbox, "mailbox"},
    {PresentMode::immediate, "immediate"},
}};

inline constexpr std::array<Option<RightStick>, 3> right_stick_names{{
    {RightStick::camera, "camera"},
    {RightStick::dpad, "dpad"},
    {RightStick::off, "off"},
}};

inline constexpr std::array<Option<TouchLayout>, 2> touch_layout_names{{
    {TouchLayout::psp, "psp"},
    {TouchLayout::action, "action"},
}};

inline constexpr std::array<Option<UiTextures>, 3> ui_textures_names{{
    {UiTextures::off, "off"},
    {UiTextures::sharp, "sharp"},
    {UiTextures::mmpx, "mmpx"},
}};

}  // namespace zorvik::settings
