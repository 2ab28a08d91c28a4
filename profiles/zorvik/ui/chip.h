#pragma once

// The small rounded button of the bindings table: a chord with its clear
// mark, the add chip, the reset chip or a plain labelled button.

#include <imgui.h>

#include <cstdint>
#include <string>

namespace zorvik::ui {

enum class ChipKind : std::int32_t { binding = 0, add = 1, reset = 2, button = 3 };

struct ChipResult {
    bool activated = false;
    bool clear_requested = false;
    bool focused = false;
    bool hovered = false;
};

ChipResult chip(const char* id, ImVec2 position, float width, const std::string& text, ChipKind kind, bool warn,
                bool active, bool disabled);
float chip_width(const std::string& text, ChipKind kind);
// Every chip's height: round(1.45 x font size).
float chip_height();

}  // namespace zorvik::ui
