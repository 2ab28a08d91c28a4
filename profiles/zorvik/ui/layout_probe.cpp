/*
 * Collects the rectangles and texts that widgets report during a frame, in file-wide state shared
 * by all callers. While recording is off the note functions return before building an entry, and
 * clear empties the list for each new frame.
 */
#include "profiles/zorvik/ui/layout_probe.h"

#include <imgui_internal.h>

#include <utility>

namespace zorvik::ui::layout_probe {

namespace {
bool on = false;
std::vector<Entry> recorded;

// The entry in the window drawn now, under that window's current clip.
void add(Entry entry) {
    // Without a current window the ids and clip stay zero. GetItemID names the last submitted
    // item, so a widget must report before submitting another.
    if (ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead()) {
        const ImDrawList* dl = ImGui::GetWindowDrawList();
        entry.window = ImGui::GetCurrentWindowRead()->ID;
        entry.id = ImGui::GetItemID();
        entry.clip_min = dl->GetClipRectMin();
        entry.clip_max = dl->GetClipRectMax();
    }
    recorded.push_back(std::move(entry));
}
}  // namespace

void set_recording(bool value) {
    on = value;
    recorded.clear();
}
bool recording() { return on; }
void clear() { recorded.clear(); }

void note(Kind kind, ImVec2 min, ImVec2 max) {
    if (!on) return;
    Entry entry;
    entry.kind = kind;
    entry.min = min;
    entry.max = max;
    add(std::move(entry));
}

void note_text(ImVec2 min, ImVec2 max, const char* begin, const char* end) {
    // A null end means a zero-terminated string; empty texts are not recorded.
    if (!on || begin == end || (end == nullptr && *begin == 0)) return;
    Entry entry;
    entry.kind = Kind::Text;
    entry.min = min;
    entry.max = max;
    entry.text = end ? std::string(begin, end) : std::string(begin);
    add(std::move(entry));
}

const std::vector<Entry>& entries() { return recorded; }

}  // namespace zorvik::ui::layout_probe
