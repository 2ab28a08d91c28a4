#pragma once

// What the widgets placed in the current frame, recorded only while a test
// asks for it: item rectangles and the texts they drew. The layout checks
// read it after a frame.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::ui::layout_probe {

enum class Kind : std::int32_t { Row, Button, Chip, Tab, Hint, Text };

struct Entry {
    Kind kind = Kind::Row;
    ImGuiID window = 0;  // the window it was drawn in
    ImGuiID id = 0;      // the item's id (the last item's for a text)
    ImVec2 min, max;
    std::string text;  // what a text entry reads
    ImVec2 clip_min, clip_max;  // the clip it was drawn under
};

void set_recording(bool on);
bool recording();
// Emptied by the layer at the start of every frame.
void clear();
void note(Kind kind, ImVec2 min, ImVec2 max);
void note_text(ImVec2 min, ImVec2 max, const char* begin, const char* end);
const std::vector<Entry>& entries();

}  // namespace zorvik::ui::layout_probe
