#pragma once

// Headless frames of the widgets: one window filling the display, input
// fed through ImGui's event queue, and the vertices each frame drew.

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "profiles/zorvik/ui/layer.h"
#include "tests/profiles/zorvik/ui/ui_fixture.h"

namespace zorvik::ui::testing {

struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool empty() const { return x1 < x0; }
    float width() const { return x1 - x0; }
    void add(ImVec2 p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
};

class WidgetTest : public UiTest {
protected:
    // A display 588 pixels high gives font size 20, where px(x) = x.
    void SetUp() override {
        UiTest::SetUp();
        headless_context(1000, 588);
        frame([] {});
        // Plain edges: vertex positions are then the shapes' own corners.
        ImGui::GetStyle().AntiAliasedFill = false;
        ImGui::GetStyle().AntiAliasedLines = false;
    }

    void frame(const std::function<void()>& body) {
        layer().begin_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        layer().end_frame();
    }

    void press_key(ImGuiKey key, const std::function<void()>& body) {
        ImGui::GetIO().AddKeyEvent(key, true);
        frame(body);
        ImGui::GetIO().AddKeyEvent(key, false);
        frame(body);
    }

    // Every vertex of the last frame whose colour is exactly `colour`.
    static Box vertices_of(ImU32 colour) {
        Box box;
        const ImDrawData* data = ImGui::GetDrawData();
        for (const ImDrawList* list : data->CmdLists) {
            for (const ImDrawVert& v : list->VtxBuffer) {
                if (v.col == colour) box.add(v.pos);
            }
        }
        return box;
    }
};

}  // namespace zorvik::ui::testing
