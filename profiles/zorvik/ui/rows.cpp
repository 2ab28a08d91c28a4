// Rows: full-width bars over invisible buttons, one height, one focus look.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

float font() { return Layer::get().font_size(); }

float text_width(const std::string& text) { return ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x; }

// What a disabled row's note takes left of its value.
float note_width(const RowOptions& options) {
    // Has to match the size, gap and conditions in draw_disabled_note, because rows add this width
    // to the space they reserve before the note is drawn.
    if (!options.disabled || options.note.empty()) return 0;
    const float size = 0.78f * ImGui::GetStyle().FontSizeBase;
    return px(18) + ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, options.note.c_str()).x;
}

void chevron(ImDrawList* dl, const detail::RowFrame& f, ImU32 colour) {
    const float c = f.max.x - px(16) - 0.3f * font();
    const float s = 0.28f * font();
    // Centred on value_mid and not on the row, so the chevron follows the value when it moves to
    // its own line under the label.
    const float m = f.value_mid;
    const ImVec2 points[3] = {{c - s, m - 1.6f * s}, {c + 0.6f * s, m}, {c - s, m + 1.6f * s}};
    dl->AddPolyline(points, 3, colour, ImDrawFlags_None, px(2));
}

// A disabled row says why beside its value: the note's right edge px(18)
// left of the value's left edge, at `value_left`, whose top is `value_top`.
void draw_disabled_note(const RowOptions& options, float value_left, float value_top) {
    if (!options.disabled || options.note.empty()) return;
    const float note_size = 0.78f * ImGui::GetStyle().FontSizeBase;
    const char* begin = options.note.c_str();
    const char* end = begin + options.note.size();
    const ImVec2 n = ImGui::GetFont()->CalcTextSizeA(note_size, FLT_MAX, 0.0f, begin, end);
    // The note is smaller than the value, so its top is lowered a little to bring both close to a
    // common centre line.
    detail::text_sized(ImGui::GetWindowDrawList(), note_size, {value_left - px(18) - n.x, value_top + 0.15f * font()},
                       palette::muted, begin, end);
}

// The value right-aligned `distance` from the row's right edge, and a
// disabled row's note left of it.
void draw_row_value(const detail::RowFrame& f, const std::string& value, const RowOptions& options, float distance,
                    ImU32 colour) {
    const ImVec2 size = ImGui::CalcTextSize(value.c_str(), value.c_str() + value.size());
    const float top = f.value_mid - font() * 0.5f;
    const float x = f.max.x - distance - size.x;
    detail::text_at(ImGui::GetWindowDrawList(), {x, top}, options.disabled ? palette::disabled : colour,
                    value.c_str(), value.c_str() + value.size());
    draw_disabled_note(options, x, top);
}

}  // namespace

// Leaves a request in the layer's row state; the next row built on row_frame, or the next
// big_button, takes it. An info_row in between does not consume it.
void focus_next_row() { Layer::get().rows().focus_next = true; }

namespace detail {

// Reads and clears in one go, so a single request focuses one item only.
bool take_focus_next() {
    bool& flag = Layer::get().rows().focus_next;
    const bool set = flag;
    flag = false;
    return set;
}

// Gives 1 for right, -1 for left and 0 for neither; right wins if both are pressed. Key repeat is
// on, so holding a direction keeps stepping. It looks at no item, so callers ask only while their
// own row is focused.
int row_step_keys() {
    const bool right = ImGui::IsKeyPressed(ImGuiKey_RightArrow, true) ||
                       ImGui::IsKeyPressed(ImGuiKey_GamepadDpadRight, true) ||
                       ImGui::IsKeyPressed(ImGuiKey_GamepadLStickRight, true);
    if (right) return 1;
    const bool left = ImGui::IsKeyPressed(ImGuiKey_LeftArrow, true) ||
                      ImGui::IsKeyPressed(ImGuiKey_GamepadDpadLeft, true) ||
                      ImGui::IsKeyPressed(ImGuiKey_GamepadLStickLeft, true);
    return left ? -1 : 0;
}

// Lays out the row, submits its button, and draws the highlight and label; the caller then draws
// the value at value_mid on top. The button stays the last ImGui item on return, and slider_row
// depends on that when it asks for the item's ID and activation, so no other item may be submitted
// after it here.
RowFrame row_frame(const char* label, const RowOptions& options, ImU32 colour, float reserve) {
    RowFrame f;
    f.min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const char* end = label_end(label);
    // A value too wide to leave the label a third of the row takes a line
    // of its own under the label.
    const float beside = width - px(16) - reserve - px(12);
    // With px() at 1 to 1 and a width of 600, a reserve of 200 leaves 372 for the label and the
    // value stays beside it. A reserve of 400 leaves 172, less than 200, so the value goes under
    // and the label gets 568. A reserve of 0 never moves anything.
    const bool under = reserve > 0 && beside < width / 3;
    const float room = under ? width - 2 * px(16) : beside;
    const ImVec2 label_size = ImGui::CalcTextSize(label, end, false, room);
    const float value_line = under ? 1.5f * font() : 0.0f;
    // With a font size of 20, a one-line label gives 38, the same as the minimum; a value line
    // underneath makes it 68, and a wrapped label adds its further lines.
    const float height = std::round(std::max(1.9f * font(), label_size.y + value_line + 0.9f * font()));
    f.max = ImVec2(f.min.x + width, f.min.y + height);
    // Without EnableNav an invisible button cannot be reached by keyboard or gamepad. The width is
    // kept at 1 or more because ImGui does not accept a zero size.
    f.pressed = ImGui::InvisibleButton(label, ImVec2(std::max(width, 1.0f), height), ImGuiButtonFlags_EnableNav);
    // Asked after the button is submitted, since FocusItem and SetScrollHereY act on the last
    // item. The row is scrolled to about 30 percent from the top of the view.
    if (take_focus_next()) {
        ImGui::FocusItem();
        ImGui::SetScrollHereY(0.3f);
    }
    f.focused = ImGui::IsItemFocused();
    f.hovered = ImGui::IsItemHovered();
    layout_probe::note(layout_probe::Kind::Row, f.min, f.max);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The bars go into the draw list before the label, and so end up beneath it. Focus takes
    // precedence over hover.
    if (f.focused) {
        dl->AddRectFilled(f.min, f.max, palette::focus_fill, px(6));
        dl->AddRectFilled(f.min, ImVec2(f.min.x + px(4), f.max.y), palette::accent, px(6), ImDrawFlags_RoundCornersLeft);
    } else if (f.hovered) {
        dl->AddRectFilled(f.min, f.max, palette::hover_fill, px(6));
    }
    const ImVec2 label_at(f.min.x + px(16), f.min.y + (height - value_line - label_size.y) * 0.5f);
    // The middle of the value line when the value is under the label. In the row of 68 with a font
    // size of 20, that line spans 29 to 59 and its middle is 44.
    f.value_mid = under ? f.max.y - 0.45f * font() - 0.75f * font() : (f.min.y + f.max.y) * 0.5f;
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), label_at, options.disabled ? palette::disabled : colour, label,
                end, room);
    layout_probe::note_text(label_at, {label_at.x + label_size.x, label_at.y + label_size.y}, label, end);
    Layer& layer = Layer::get();
    // The focused row replaces whatever description is set, while a hovered row only fills an
    // empty one. Focus therefore decides the footer text whichever of the two is drawn first.
    if (f.focused || (f.hovered && layer.description().empty())) {
        std::string text = options.help;
        if (!options.note.empty()) {
            if (!text.empty()) text += '\n';
            text += options.note;
        }
        layer.set_description(std::move(text));
    }
    return f;
}

}  // namespace detail

// A disabled row can still be focused and still sets its help and note as the description; only
// the returned press is suppressed. The same holds for value_row.
bool button_row(const char* label, const RowOptions& options, ImU32 colour) {
    const detail::RowFrame f = detail::row_frame(label, options, colour, 1.2f * font() + note_width(options));
    chevron(ImGui::GetWindowDrawList(), f,
            options.disabled ? palette::disabled : (f.focused || f.hovered ? palette::accent : palette::muted));
    // The empty value has no width and serves only to place the note left of the chevron.
    if (options.disabled) draw_row_value(f, std::string(), options, 1.2f * font() + px(16), palette::text);
    return f.pressed && !options.disabled;
}

bool value_row(const char* label, const std::string& value, const RowOptions& options) {
    const detail::RowFrame f =
        detail::row_frame(label, options, palette::text, 1.1f * font() + text_width(value) + note_width(options));
    chevron(ImGui::GetWindowDrawList(), f,
            options.disabled ? palette::disabled : (f.focused || f.hovered ? palette::accent : palette::muted));
    // A warning keeps its colour under focus and hover, but draw_row_value replaces it with the
    // disabled colour on a disabled row.
    const ImU32 colour = options.warn ? palette::warning
                         : (f.focused || f.hovered) && !options.disabled ? palette::bright
                                                                          : palette::text;
    draw_row_value(f, value, options, 1.1f * font() + px(16), colour);
    return f.pressed && !options.disabled;
}

// Returns true when the value should change and leaves storing the new one to the caller.
bool toggle_row(const char* label, bool value, const RowOptions& options) {
    // Measures the same word for both states, so the label's room does not change when the switch
    // flips.
    const detail::RowFrame f = detail::row_frame(
        label, options, palette::text, px(12) + 1.9f * 0.95f * font() + text_width("Off") + note_width(options));
    const int step = f.focused ? detail::row_step_keys() : 0;
    // A press flips either way, but right only turns on and left only turns off, so a held
    // direction does not make the switch flicker.
    const bool flip = !options.disabled && (f.pressed || (step == 1 && !value) || (step == -1 && value));
    // Draws the state after the flip at once, before the caller has stored it: false with a flip
    // shows On, true with a flip shows Off.
    const bool shown = value != flip;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float d = 0.95f * font();
    const float right = f.max.x - px(16);
    const float mid = f.value_mid;
    // A switch 1.9 times as wide as it is high; rounding by half the height gives it round ends,
    // and the knob's centre sits half a height from either end.
    const ImVec2 a(right - 1.9f * d, mid - d * 0.5f), b(right, mid + d * 0.5f);
    dl->AddRectFilled(a, b, shown && !options.disabled ? palette::accent : palette::track, d * 0.5f);
    const float knob_x = shown ? b.x - d * 0.5f : a.x + d * 0.5f;
    dl->AddCircleFilled({knob_x, mid}, d * 0.5f - px(3), options.disabled ? palette::disabled : palette::text);
    const char* word = shown ? "On" : "Off";
    const ImVec2 size = ImGui::CalcTextSize(word);
    const ImU32 colour = options.disabled ? palette::disabled : (shown ? palette::bright : palette::muted);
    const float word_x = f.max.x - (px(12) + px(16) + 1.9f * d) - size.x;
    detail::text_at(dl, {word_x, mid - font() * 0.5f}, colour, word);
    draw_disabled_note(options, word_x, mid - font() * 0.5f);
    return flip;
}

// Returns the direction to move, -1 or 1, or 0 for no change. The caller picks the new choice, so
// the text drawn in this frame is still the old one.
int choice_row(const char* label, const std::string& value, const RowOptions& options) {
    const detail::RowFrame f = detail::row_frame(label, options, palette::text,
                                                 2.2f * font() + text_width(value) + note_width(options));
    const float F = font();
    const float value_width = ImGui::CalcTextSize(value.c_str(), value.c_str() + value.size()).x;
    // The centre of the left arrow, which moves with the width of the value. With a font size of
    // 20, px() at 1 to 1, the row's right edge at 600 and a value 60 wide, it is 600 - 16 - 22 -
    // 60 - 13 = 489.
    const float left_arrow = f.max.x - px(16) - 1.1f * F - value_width - 0.65f * F;
    int step = f.focused ? detail::row_step_keys() : 0;
    if (f.pressed) {
        const ImGuiIO& io = ImGui::GetIO();
        // An invisible button reports a mouse press on release, so a release in this frame tells a
        // click from a key or gamepad press.
        const bool mouse = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        // A click near the left arrow steps back, from 469 to 501 in the example above. A click
        // elsewhere on the row, or a press without the mouse, steps forward.
        step = mouse && io.MousePos.x >= left_arrow - F && io.MousePos.x <= left_arrow + 0.6f * F ? -1 : 1;
    }
    draw_row_value(f, value, options, 1.1f * F + px(16), f.focused || f.hovered ? palette::bright : palette::text);
    // Leaves after the value and its note are drawn, so a disabled row has no arrows and any step
    // read above is dropped.
    if (options.disabled) return 0;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colour = f.focused || f.hovered ? palette::accent : palette::muted;
    const float mid = f.value_mid;
    const float h = 0.55f * F * 0.5f, w = 0.44f * F * 0.5f;
    const float rx = f.max.x - px(16) - 0.45f * F;
    dl->AddTriangleFilled({rx - w, mid - h}, {rx + w, mid}, {rx - w, mid + h}, colour);
    dl->AddTriangleFilled({left_arrow + w, mid - h}, {left_arrow - w, mid}, {left_arrow + w, mid + h}, colour);
    return step;
}

// Changes value in place from keys or a drag and reports whether it differs from what came in. On
// an enabled row the clamp counts as well: 12 in a range of 0 to 10 becomes 10 and returns true
// without input.
bool slider_row(const char* label, int& value, int min, int max, int step, const char* format,
                const RowOptions& options) {
    const int entry = value;
    const float F = font();
    const float track_width = std::min(0.38f * ImGui::GetContentRegionAvail().x, 10.0f * F);
    char widest[32];
    // Measures the bound farther from zero instead of the current value, so the layout holds still
    // while the value moves. A range of -100 to 50 measures -100.
    std::snprintf(widest, sizeof widest, format, std::abs(min) > std::abs(max) ? min : max);
    const detail::RowFrame f =
        detail::row_frame(label, options, palette::text, track_width + F + text_width(widest) + note_width(options));
    const float track_right = f.max.x - px(16);
    const float track_left = track_right - track_width;
    const float mid = f.value_mid;
    if (!options.disabled) {
        if (f.focused) value += detail::row_step_keys() * step;
        const ImGuiIO& io = ImGui::GetIO();
        // The drag outlives the frame, so the layer remembers which slider holds it by item ID; 0
        // means none.
        std::uint32_t& dragged = Layer::get().rows().dragged_slider;
        // Only a press within one font size of the track starts a drag, so clicking the label does
        // not move the value. A key press with the pointer resting there sets the ID too, but it
        // is cleared below in the same frame because the mouse button is not down.
        if (ImGui::IsItemActivated() && io.MousePos.x >= track_left - F && io.MousePos.x <= track_right + F) {
            dragged = ImGui::GetItemID();
        }
        if (dragged == ImGui::GetItemID()) {
            if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                // Only the ID is compared, not hover, so the drag goes on when the pointer leaves
                // the row; the clamp then holds it at the nearer end.
                const float t = std::clamp((io.MousePos.x - track_left) / track_width, 0.0f, 1.0f);
                const int s = std::max(step, 1);
                // Snaps to whole steps counted from min. With 10 to 50 in steps of 5 and t at
                // 0.53, 4.24 rounds to 4 and gives 30. Rounding up may pass max, as 0 to 13 in
                // steps of 5 gives 15 at the far end, and the clamp below brings that back to 13.
                value = min + s * static_cast<int>(std::lround(t * float(max - min) / float(s)));
            } else {
                dragged = 0;
            }
        }
        // Also catches key steps past either end. The upper bound is raised to min if needed,
        // because std::clamp requires its bounds in order.
        value = std::clamp(value, min, std::max(min, max));
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The divisor is at least 1, so a range with equal bounds does not divide by zero.
    const float fraction = float(value - min) / float(std::max(max - min, 1));
    dl->AddRectFilled({track_left, mid - px(3)}, {track_right, mid + px(3)}, palette::track, px(3));
    const float fill_end = track_left + fraction * track_width;
    if (fill_end > track_left) {
        dl->AddRectFilled({track_left, mid - px(3)}, {fill_end, mid + px(3)},
                          options.disabled ? palette::disabled : palette::accent, px(3));
    }
    const bool lit = f.focused || f.hovered;
    dl->AddCircleFilled({fill_end, mid}, (lit ? 0.42f : 0.34f) * F,
                        options.disabled ? palette::disabled : (lit ? palette::bright : palette::text));
    char text[32];
    // Formatted after the input is applied, so the number and the knob show the new value in the
    // same frame.
    std::snprintf(text, sizeof text, format, value);
    const float text_x = f.max.x - (track_width + px(16) + F) - ImGui::CalcTextSize(text).x;
    detail::text_at(dl, {text_x, mid - F * 0.5f},
                    options.disabled ? palette::disabled : (lit ? palette::bright : palette::text), text);
    draw_disabled_note(options, text_x, mid - F * 0.5f);
    return value != entry;
}

// The visible text is drawn here and not by row_frame, which draws whatever label_end leaves of id
// at the left of the row; a visible part in id would land on top of the icon or text.
bool list_row(const char* id, const std::string& text, const std::string& detail_text, ListIcon icon,
              bool highlighted) {
    const detail::RowFrame f = detail::row_frame(id, RowOptions{}, palette::text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float F = font();
    const float y = (f.min.y + f.max.y) * 0.5f;
    // Icons are built from half a font size: they start at d and fit a box 2 * g wide, which is
    // why the text begins at d + 2 * g plus a gap.
    const float g = F * 0.5f;
    const float d = f.min.x + px(18);
    const ImU32 ic = highlighted ? palette::accent : palette::muted;
    switch (icon) {
        case ListIcon::Folder:
        case ListIcon::ParentFolder:
            dl->AddRectFilled({d, y - g}, {d + 0.9f * g, y - 0.5f * g}, ic, px(2));
            dl->AddRectFilled({d, y - 0.7f * g}, {d + 2 * g, y + 0.8f * g}, ic, px(2));
            // The parent folder is the same folder with an upward triangle in the ink colour on
            // top, so it has to be drawn last.
            if (icon == ListIcon::ParentFolder) {
                dl->AddTriangleFilled({d + 0.55f * g, y + 0.2f * g}, {d + 1.45f * g, y + 0.2f * g},
                                      {d + g, y - 0.45f * g}, palette::ink);
            }
            break;
        case ListIcon::File: dl->AddRect({d + 0.3f * g, y - 0.8f * g}, {d + 1.7f * g, y + 0.8f * g}, ic, px(2), 0, px(1.5f)); break;
        case ListIcon::Disc:
            dl->AddCircle({d + g, y}, 0.85f * g, ic, 0, px(2));
            dl->AddCircleFilled({d + g, y}, 0.25f * g, ic);
            break;
        case ListIcon::None: break;
    }
    const float detail_width = ImGui::CalcTextSize(detail_text.c_str(), detail_text.c_str() + detail_text.size()).x;
    const float detail_left = f.max.x - px(16) - detail_width;
    const float text_x = icon == ListIcon::None ? f.min.x + px(16) : d + 2 * g + px(14);
    // The text's box ends px(12) left of the detail, whose width is measured first for that
    // reason.
    detail::fit_text(dl, {text_x, f.min.y}, {detail_left - px(12), f.max.y}, highlighted ? palette::bright : palette::text,
                     text, false);
    detail::text_at(dl, {detail_left, y - F * 0.5f}, palette::muted, detail_text.c_str(),
                    detail_text.c_str() + detail_text.size());
    return f.pressed;
}

void info_row(const char* label, const std::string& text) {
    const float F = font();
    const float width = ImGui::GetContentRegionAvail().x;
    // ImGui treats a wrap width of 0 or less as no wrapping, so a very narrow window still gets 1.
    const float wrap = std::max(width - px(32), 1.0f);
    const ImVec2 wrapped = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false, wrap);
    const float height = std::round(1.5f * F + wrapped.y);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The press is ignored. The button makes the text a stop for keyboard and gamepad focus, so
    // that moving through the rows can scroll it into view.
    ImGui::InvisibleButton(label, ImVec2(std::max(width, 1.0f), height), ImGuiButtonFlags_EnableNav);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemFocused()) dl->AddRectFilled(min, {min.x + width, min.y + height}, palette::focus_fill, px(6));
    detail::text_sized(dl, 0.8f * ImGui::GetStyle().FontSizeBase, {min.x + px(16), min.y + px(5)}, palette::muted, label,
                       detail::label_end(label));
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), {min.x + px(16), min.y + 0.95f * F}, palette::text,
                text.c_str(), text.c_str() + text.size(), wrap);
}

// Follows the rows' pattern of an invisible button with the look drawn over it. A disabled button
// can still take focus, but it shows no ring and never returns true.
bool big_button(const char* label, float width, bool primary, bool disabled) {
    const float F = font();
    const ImVec2 size(std::max(width, 1.0f), std::round(2.2f * F));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const bool pressed = ImGui::InvisibleButton(label, size, ImGuiButtonFlags_EnableNav);
    if (detail::take_focus_next()) {
        ImGui::FocusItem();
        ImGui::SetScrollHereY(0.3f);
    }
    const bool focused = ImGui::IsItemFocused(), hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = px(8);
    ImU32 label_colour = palette::text;
    if (disabled) {
        detail::outline(dl, min, max, palette::disabled, r, px(1.5f));
        label_colour = palette::disabled;
    } else if (primary && focused) {
        dl->AddRectFilled(min, max, palette::bright, r);
        label_colour = palette::ink;
    } else if (primary) {
        // At rest the primary button is only outlined in the accent: the
        // filled face belongs to the button Enter presses.
        dl->AddRectFilled(min, max, hovered ? palette::hover_fill : palette::faint, r);
        detail::outline(dl, min, max, palette::accent, r, px(1.5f));
        label_colour = palette::accent;
    } else {
        dl->AddRectFilled(min, max, focused ? palette::focus_fill : (hovered ? palette::hover_fill : palette::faint), r);
        detail::outline(dl, min, max, focused ? palette::accent : palette::border, r, px(1.5f));
    }
    if (focused && !disabled) {
        const detail::Rect ring = detail::ring_around(min, max, px(3));
        // The ring lies px(3) outside the face, and its corner radius grows by the same amount to
        // stay parallel to the button's corners.
        dl->AddRect(ring.min, ring.max, palette::bright, px(3) + r, 0, px(2));
    }
    layout_probe::note(layout_probe::Kind::Button, min, max);
    const char* end = detail::label_end(label);
    const ImVec2 t = ImGui::CalcTextSize(label, end);
    detail::text_at(dl, {min.x + (size.x - t.x) * 0.5f, min.y + (size.y - t.y) * 0.5f}, label_colour, label, end);
    return pressed && !disabled;
}

void progress_bar(float fraction, const std::string& caption) {
    const float F = font();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::round(1.6f * F);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(width, 1.0f), height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, {min.x + width, min.y + height}, palette::track, height * 0.5f);
    const float fill = width * std::clamp(fraction, 0.0f, 1.0f);
    // A fill narrower than the bar's height is widened to it so that its round ends keep their
    // shape. With a height of 32 and a width of 400, a fraction of 0.05 gives 20 and is drawn as
    // 32; a fill of 1 or less is not drawn.
    if (fill > 1.0f) dl->AddRectFilled(min, {min.x + std::max(fill, height), min.y + height}, palette::accent, height * 0.5f);
    const ImVec2 t = ImGui::CalcTextSize(caption.c_str(), caption.c_str() + caption.size());
    // Drawn last and centred on the whole bar, so the caption stays in place above the fill as it
    // grows.
    detail::text_at(dl, {min.x + (width - t.x) * 0.5f, min.y + (height - t.y) * 0.5f}, palette::text, caption.c_str(),
                    caption.c_str() + caption.size());
}

}  // namespace zorvik::ui
