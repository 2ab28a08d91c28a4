#pragma once

// The colours every setup and data screen shares, packed as the GUI library
// packs them: alpha, blue, green, red from the top byte down.

#include <imgui.h>

namespace zorvik::ui::data_colours {

// Row labels, descriptions and status texts.
inline constexpr ImU32 normal = 0xFFAEDCF6;
// Explanations.
inline constexpr ImU32 muted = 0xFFCCBEAA;
// Problems and failures.
inline constexpr ImU32 warning = 0xFF4C66D6;
// A change waiting for a restart, and the button that continues a flow.
inline constexpr ImU32 accent = 0xFFF7EEDD;
// A step that succeeded.
inline constexpr ImU32 success = 0xFF78C496;
// Highlighted values.
inline constexpr ImU32 emphasis = 0xFFD9C5A2;

}  // namespace zorvik::ui::data_colours
