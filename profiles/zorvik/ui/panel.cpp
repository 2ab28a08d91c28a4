// The panel of a screen: title, scrolling content, footer with help text.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {
float font() { return Layer::get().font_size(); }
}  // namespace

// Opens the window and draws its header. A screen calls begin_panel, begin_content, begin_footer
// and end_panel in that order, because each leaves the window and cursor where the next one
// expects them.
void begin_panel(const char* id, const std::string& title, const std::string& subtitle, bool dim) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    if (dim) ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, display, palette::backdrop);
    const float a = std::round(0.03f * std::min(display.x, display.y));
    const float F = font();
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    // The panel is sized in font heights but kept a margin away from the display edges. At 1280 by
    // 720 with a font size of 20, the margin is 22 and the panel 920 by 620.
    ImGui::SetNextWindowSize({std::min(46 * F, display.x - 2 * a), std::min(31 * F, display.y - 2 * a)},
                             ImGuiCond_Always);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const float base = ImGui::GetStyle().FontSizeBase;
    // PushFont takes the size before global scaling and applies the scale itself, so it is given
    // FontSizeBase and not the scaled font size.
    ImGui::PushFont(nullptr, 1.45f * base);
    const float title_top = ImGui::GetCursorScreenPos().y;
    ImGui::PushStyleColor(ImGuiCol_Text, palette::bright);
    ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
    ImGui::PopStyleColor();
    // Read before PopFont, since GetFontSize returns the size of the font currently pushed.
    const float title_bottom = title_top + ImGui::GetFontSize();
    ImGui::PopFont();
    if (!subtitle.empty()) {
        const ImVec2 t = ImGui::CalcTextSize(subtitle.c_str(), subtitle.c_str() + subtitle.size());
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x;
        // Goes straight to the draw list, so the subtitle shares the title's line and takes no
        // layout space.
        ImGui::GetWindowDrawList()->AddText({right - t.x, title_bottom - 1.15f * F}, palette::muted, subtitle.c_str(),
                                            subtitle.c_str() + subtitle.size());
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(at, {at.x + width, at.y + px(2)}, palette::accent, palette::fade,
                                                        palette::fade, palette::accent);
    // Draw list shapes do not move the cursor; these dummies reserve the space of the line and the
    // gap below it.
    ImGui::Dummy({width, px(2)});
    ImGui::Dummy({1, px(10)});
}

void begin_content() {
    const float F = font();
    // Leaves 4.3 font heights for the footer, but keeps at least 3 for the content. With a font
    // size of 20, 500 available gives 414, while 100 gives 60 instead of 14.
    const float height = std::max(ImGui::GetContentRegionAvail().y - std::round(4.3f * F), 3 * F);
    // NavFlattened lets keyboard and gamepad focus cross between the content and the footer as if
    // they were one window.
    ImGui::BeginChild("content", {0, height}, ImGuiChildFlags_NavFlattened);
}

void touch_scroll() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseSource != ImGuiMouseSource_TouchScreen) return;
    // The row under the finger is the active item during a drag and would otherwise block the
    // hover test.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return;
    if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.4f * font())) return;
    ImGui::SetScrollY(ImGui::GetScrollY() - io.MouseDelta.y);
    // Dropping the active item keeps the release from pressing the row on which the drag began.
    ImGui::ClearActiveID();
}

void begin_footer() {
    // Has to run before EndChild, because the hover test and the scroll calls act on the current
    // window, which is still the content.
    touch_scroll();
    ImGui::EndChild();
    const float F = font();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilled({at.x, at.y + px(4)}, {at.x + width, at.y + px(4) + px(1)}, palette::rule);
    ImGui::Dummy({width, px(4) + px(1)});
    ImGui::Dummy({1, px(10)});
    const std::string& text = Layer::get().description();
    const float base = ImGui::GetStyle().FontSizeBase;
    // Long help shrinks one unit at a time until it fits 2.4 font heights or reaches the floor.
    // With a base of 20 it starts at 17.6 and goes no lower than 12.6, the first step not above
    // 13.2.
    float size = 0.88f * base;
    const auto height_at = [&](float s) {
        return ImGui::GetFont()->CalcTextSizeA(s, FLT_MAX, width, text.c_str(), text.c_str() + text.size()).y;
    };
    while (height_at(size) > 2.4f * F && size > 0.66f * base) size -= 1.0f;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    dl->AddText(ImGui::GetFont(), size, top, palette::muted, text.c_str(), text.c_str() + text.size(), width);
    // Moves on by a fixed height whatever the text needed, so what follows stays in place when the
    // help changes.
    ImGui::SetCursorScreenPos({top.x, top.y + 2.4f * F});
}

void end_panel() { ImGui::End(); }

void heading(const std::string& text) {
    ImGui::PushFont(nullptr, 1.15f * ImGui::GetStyle().FontSizeBase);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::bright);
    // A wrap position of 0 wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy({1, px(4)});
}

void section(const char* title) {
    ImGui::Dummy({1, px(8)});
    // The same inset as the row labels, so the section title lines up with them.
    ImGui::Indent(px(16));
    ImGui::PushFont(nullptr, 0.8f * ImGui::GetStyle().FontSizeBase);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::accent);
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Unindent(px(16));
    ImGui::Dummy({1, px(2)});
}

void paragraph(const std::string& text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    // TextUnformatted shows percent signs in the text as they are; no format string is involved.
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace zorvik::ui
