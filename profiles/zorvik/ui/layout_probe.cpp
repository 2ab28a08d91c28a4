#include "profiles/zorvik/ui/layout_probe.h"

#include <imgui_internal.h>

namespace zorvik::ui::layout_probe {

namespace {
bool on = false;
std::vector<Entry> recorded;

void add(Entry entry) {
    if (ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead()) {
        const ImDrawList* dl = ImGui::GetWindowDrawList();
        entry.window = ImGui::GetCurrentWindowRead()->ID;
        entry.clip_min = dl->GetClipRectMin();
        entry.clip_max = dl->GetClipRectMax();
    }
    recorded.push_back(std::move(entry));
}

ImGuiID current_window() {
    const ImGuiWindow* window = ImGui::GetCurrentContext() ? ImGui::GetCurrentWindowRead() : nullptr;
    return window ? window->ID : 0;
}
}  // namespace

void set_recording(bool value) {
    on = value;
    recorded.clear();
}
bool recording() { return on; }
void clear() { recorded.clear(); }

void note(Kind kind, ImVec2 min, ImVec2 max, bool selected) {
    if (!on) return;
    add({kind, current_window(), min, max, selected, {}, {}, {}});
}

void note_text(ImVec2 min, ImVec2 max, const char* begin, const char* end) {
    if (!on || begin == end || (end == nullptr && *begin == 0)) return;
    add({Kind::Text, current_window(), min, max, false, end ? std::string(begin, end) : std::string(begin), {}, {}});
}

const std::vector<Entry>& entries() { return recorded; }

}  // namespace zorvik::ui::layout_probe
