#pragma once

// The widgets every screen is built from: a panel with a content area and a
// footer, full-width rows over invisible buttons, big buttons, hints and the
// tab bar. Sizes follow the layer's font size through px().

#include <imgui.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace zorvik::ui {

namespace palette {
constexpr ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
inline constexpr ImU32 text = rgba(246, 220, 174, 255);
inline constexpr ImU32 bright = rgba(221, 238, 247, 255);
inline constexpr ImU32 accent = rgba(162, 197, 217, 255);
inline constexpr ImU32 muted = rgba(170, 190, 204, 255);
inline constexpr ImU32 disabled = rgba(116, 135, 149, 255);
inline constexpr ImU32 ink = rgba(36, 46, 56, 246);
inline constexpr ImU32 border = rgba(105, 134, 154, 255);
inline constexpr ImU32 warning = rgba(214, 102, 76, 255);
inline constexpr ImU32 focus_fill = rgba(162, 197, 217, 64);
inline constexpr ImU32 hover_fill = rgba(162, 197, 217, 28);
inline constexpr ImU32 track = rgba(255, 240, 210, 36);
inline constexpr ImU32 faint = rgba(255, 240, 210, 10);
inline constexpr ImU32 backdrop = rgba(12, 8, 5, 170);
inline constexpr ImU32 rule = rgba(143, 93, 36, 90);
inline constexpr ImU32 fade = rgba(143, 93, 36, 0);
}  // namespace palette

struct RowOptions {
    bool disabled = false;
    std::string note;
    std::string help;
    bool warn = false;
};

// The options of a row that has a help line and may be disabled.
inline RowOptions help_row(std::string help, bool disabled = false) {
    RowOptions options;
    options.help = std::move(help);
    options.disabled = disabled;
    return options;
}

enum class HintKind : std::int32_t {
    Confirm = 0, Back = 1, Tabs = 2, Adjust = 3, Toggle = 4, Start = 5, Option = 6,
    Erase = 7, Shift = 8, Space = 9, Symbols = 10, Cursor = 11, Clear = 12, Reset = 13,
};

struct Hint {
    HintKind kind;
    const char* text;
};

enum class ListIcon : std::int32_t { None = 0, Folder = 1, ParentFolder = 2, File = 3, Disc = 4 };

// round(font size / 20 x x) in pixels.
float px(float x);

RowOptions setting_options(const char* key, std::string help);

void begin_panel(const char* id, const std::string& title, const std::string& subtitle, bool dim);
void begin_content();
void begin_footer();
void hints(std::initializer_list<Hint> list);
void end_panel();
void touch_scroll();

void heading(const std::string& text);
void section(const char* title);
void paragraph(const std::string& text, ImU32 colour);
void info_row(const char* label, const std::string& text);

bool button_row(const char* label, const RowOptions& options = {}, ImU32 colour = palette::text);
bool value_row(const char* label, const std::string& value, const RowOptions& options = {});
bool toggle_row(const char* label, bool value, const RowOptions& options = {});
int choice_row(const char* label, const std::string& value, const RowOptions& options = {});
bool slider_row(const char* label, int& value, int min, int max, int step, const char* format,
                const RowOptions& options = {});
bool list_row(const char* id, const std::string& text, const std::string& detail, ListIcon icon, bool highlighted);
bool big_button(const char* label, float width, bool primary, bool disabled);
void progress_bar(float fraction, const std::string& caption);
bool tab_bar(const char* const* names, int count, int& current);
void focus_next_row();
ImGuiStyle make_style(float scale, float font_size);
int wrap_index(int index, int step, int count);

// Shared by the rows and the widgets built on them.
namespace detail {
struct RowFrame {
    ImVec2 min, max;
    float value_mid = 0;  // where the value, switch or slider is centred
    bool pressed = false, focused = false, hovered = false;
};
// `reserve`: the width the row's value takes at its right; a label that
// does not fit beside it wraps and the row grows.
RowFrame row_frame(const char* label, const RowOptions& options, ImU32 colour, float reserve = 0);
int row_step_keys();
// An outline drawn inside the rectangle, so that a widget at its window's
// edge keeps all of it.
void outline(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour, float rounding, float thickness);
// `text` in the box from `min` to `max`, vertically centred (and centred
// across it when `centred`): a text too wide is drawn smaller, down to 0.75
// of the given size (0: the current font size), and then cut short with an
// ellipsis.
void fit_text(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text, bool centred,
              float size = 0);
// A focus ring `gap` outside a widget, kept inside the window's clip so that
// a widget at the window's edge shows all of its ring.
struct Rect {
    ImVec2 min, max;
};
Rect ring_around(ImVec2 min, ImVec2 max, float gap);
// Takes the one-shot focus-next flag.
bool take_focus_next();
// The text of a label before any "##".
const char* label_end(const char* label);
void text_at(ImDrawList* list, ImVec2 at, ImU32 colour, const char* begin, const char* end = nullptr);
void text_sized(ImDrawList* list, float size, ImVec2 at, ImU32 colour, const char* begin, const char* end = nullptr);
}  // namespace detail

}  // namespace zorvik::ui
