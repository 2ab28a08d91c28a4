// The menu row that edits a text inline, or on the on-screen keyboard when
// it is reached from a gamepad.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// The rows of this frame and the one before; a row the frame before did not
// draw is gone (unless the keyboard is answering for it).
TextRows& rows() {
    TextRows& all = Layer::get().text_rows();
    const int frame = ImGui::GetFrameCount();
    if (!text_input_open()) {
        std::erase_if(all, [frame](const auto& entry) {
            const TextRowState& row = entry.second;
            // In frame 10 a row last drawn in frame 8 goes and one drawn in frame 9 stays. An
            // unread answer or a focus request keeps a row until it is drawn again.
            return row.drawn_frame < frame - 1 && !row.pending && !row.refocus;
        });
    }
    return all;
}

int filter(ImGuiInputTextCallbackData* data) {
    const auto* rule = static_cast<const std::function<bool(std::uint32_t)>*>(data->UserData);
    // ImGui drops a character when its filter returns 1, so the result of the rule is inverted
    // here. The rule must hold a callable.
    return (*rule)(static_cast<std::uint32_t>(data->EventChar)) ? 0 : 1;
}

void fill(char (&buffer)[132], const std::string& value) {
    const std::size_t n = std::min<std::size_t>(value.size(), sizeof buffer - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
}

}  // namespace

bool text_row(const char* id, const char* label, std::string& value, std::size_t limit, bool accept_empty,
              const std::function<bool(std::uint32_t)>& rule, const RowOptions& options) {
    TextRowState& row = rows()[id];
    row.drawn_frame = ImGui::GetFrameCount();
    bool changed = false;
    // The answer of the keyboard arrives between draws and is taken over here, so the caller sees
    // true in the frame that changes value. A refused empty answer is used up as well and leaves
    // value alone.
    if (row.pending) {
        if (accept_empty || !row.pending->empty()) {
            value = *row.pending;
            changed = true;
        }
        row.pending.reset();
    }
    // This has to hash the same string as the InputText call below, under the same ID stack, or
    // the comparison with the active ID never matches.
    const ImGuiID box_id = ImGui::GetID((std::string("##") + id).c_str());
    const bool editing = ImGui::GetActiveID() == box_id;
    // During an edit the buffer holds text that value does not have yet. In other frames it is
    // refilled, which shows outside changes and undoes a refused edit.
    if (!(editing && row.had_focus)) fill(row.buffer, value);

    Layer& layer = Layer::get();
    const float F = layer.font_size();
    const float H = std::round(1.9f * F);
    const float A = ImGui::GetContentRegionAvail().x;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The focus of the frame before is used because the fill lies under the box, and this frame's
    // focus is known only after the box is submitted.
    if (row.had_focus) dl->AddRectFilled(min, {min.x + A, min.y + H}, palette::focus_fill, px(6));
    dl->AddText({min.x + px(16), min.y + (H - F) * 0.5f}, options.disabled ? palette::disabled : palette::text, label,
                std::strchr(label, '\0'));

    const float box_w = std::min(12 * F, 0.45f * A);
    const float frame_h = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos({min.x + A - px(16) - box_w, min.y + (H - frame_h) * 0.5f});
    ImGui::SetNextItemWidth(box_w);
    ImGui::BeginDisabled(options.disabled);
    // InputText counts the terminator: a limit of 16 gives 17 bytes, and 200 is held to the 132 of
    // the buffer.
    const std::size_t capacity = std::min<std::size_t>(limit + 1, sizeof row.buffer);
    ImGui::InputText((std::string("##") + id).c_str(), row.buffer, capacity, ImGuiInputTextFlags_CallbackCharFilter,
                     filter, const_cast<std::function<bool(std::uint32_t)>*>(&rule));
    ImGui::EndDisabled();
    // These queries describe the last submitted item, so no other item may come between them and
    // the box.
    const bool activated = ImGui::IsItemActivated();
    const bool edited_done = ImGui::IsItemDeactivatedAfterEdit();
    const bool focused = ImGui::IsItemFocused();
    const bool hovered = ImGui::IsItemHovered();

    if (activated && layer.input_device() == InputDevice::Gamepad && !options.disabled) {
        // Ends the inline edit that the activation began, leaving the keyboard as the only editor.
        ImGui::ClearActiveID();
        TextInputRequest request;
        request.title = label;
        request.description = options.help;
        request.initial = value;
        request.limit = limit;
        request.accepts = rule;
        const std::string key = id;
        // The callback runs later, so it owns a copy of the id and looks the row up again instead
        // of holding a reference. Cancelling sets only refocus.
        open_text_input(std::move(request), [key](std::optional<std::string> answer) {
            TextRowState& target = rows()[key];
            if (answer) target.pending = std::move(answer);
            target.refocus = true;
        });
    }
    if (row.refocus && !text_input_open()) {
        row.refocus = false;
        // Offset -1 means the item just submitted, which is the text box.
        ImGui::SetKeyboardFocusHere(-1);
    }
    row.had_focus = focused;
    if (focused || hovered) {
        std::string text = options.help;
        if (!options.note.empty()) text += "\n" + options.note;
        layer.set_description(std::move(text));
    }
    if (edited_done) {
        if (accept_empty || row.buffer[0] != '\0') {
            value = row.buffer;
            changed = true;
        }
    }
    ImGui::SetCursorScreenPos({min.x, min.y + H});
    ImGui::Dummy({0, 0});
    return changed;
}

}  // namespace zorvik::ui
