// The text rows of the Video tab and the list in which the font of the
// game's text is chosen.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "profiles/zorvik/hle/fonts/font_catalog.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/folder_links.h"
#include "profiles/zorvik/ui/menu/font_rows.h"
#include "profiles/zorvik/ui/menu/game_text.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// Draws the Video tab's text rows and, in their place while it is open, the font list. The two
// halves talk through this state: the Font row sets open and focus_current, the list clears open
// and sets focus_font_row, and each focus flag is cleared by the row that uses it. A font or
// weight choice is stored in the settings first and then applied with fonts::reload, and the
// preview notices the change through the fonts' generation number.
FontListState& list_state() { return menu_screens().font_list; }

void close_list() {
    list_state().open = false;
    list_state().focus_font_row = true;
}

void indented(const std::string& text) {
    ImGui::Indent(px(16));
    paragraph(text, palette::muted);
    ImGui::Unindent(px(16));
}

// A line in the game's style: an urgent quest, a village chief, a price and
// the words for equipment and item.
constexpr const char32_t* preview_text = U"URGENT: The Elder's Request  1,200z  \u88c5\u5099 \u30a2\u30a4\u30c6\u30e0";

// The game's 14-pixel text at the current display height.
void preview_row() {
    // This strip is kept with the menu's screens, apart from the slots of draw_game_text, so it
    // survives from frame to frame.
    TextStrip& strip = menu_screens().font_preview;
    const float display = ImGui::GetIO().DisplaySize.y;
    // The game's screen is 272 lines high: a 1080-pixel display gives 55.6, so 56 pixels, while
    // 1440 would give 74 and is held at 64. resample writes h rows without checking strip_height,
    // so the upper bound matters.
    const int h = static_cast<int>(std::clamp(std::round(display / 272.0f * 14.0f), 8.0f, 64.0f));
    // The text is constant, so only a new font generation or a new height calls for another
    // render.
    if (strip.generation != fonts::generation() || strip.height != static_cast<std::uint32_t>(h)) {
        render_strip(strip, h, preview_text);
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float a = ImGui::GetContentRegionAvail().x;
    const auto fh = static_cast<float>(h);
    // Reserves the row in the layout; what follows goes straight to the draw list, which does not
    // move the cursor.
    ImGui::Dummy({a, px(20) + fh});
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled({origin.x + px(16), origin.y + px(4)}, {origin.x + a - px(16), origin.y + px(20) + fh - px(4)},
                        IM_COL32(0, 0, 0, 90), px(6));
    // A window too narrow for the line crops it on the right. The same w sets both the drawn width
    // and the texture coordinate, so the letters are never squeezed.
    const float w = std::min(a - px(48), static_cast<float>(strip.width));
    if (w <= 0) return;
    const ImVec2 at{origin.x + px(24), origin.y + px(10)};
    list->AddImage(strip.texture->GetTexRef(), at, {at.x + w, at.y + fh}, {0, 0},
                   {w / strip_width, fh / strip_height}, IM_COL32(246, 220, 174, 255));
}

// The user's own fonts are marked first; any font not flagged as Japanese is called Latin.
const char* tag(const fonts::FontChoice& font) {
    if (font.user) return font.japanese ? "Your font, Japanese" : "Your font";
    return font.japanese ? "Japanese" : "Latin";
}

}  // namespace

bool font_list_screen(Menu& menu) {
    if (!list_state().open) return false;
    const bool back = menu.back;
    // Still returns true on the frame that closes the list, so the press of back counts as handled
    // here.
    if (back) {
        close_list();
        return true;
    }
    settings::Settings& s = settings::current();
    section("Font");
    indented("The game's text changes as soon as you choose. Characters a font lacks come from the default; fonts "
             "in the fonts folder are listed first.");
    ImGui::Dummy({0, px(4)});
    bool done = false;
    const std::vector<fonts::FontChoice> catalog = fonts::catalog(done);
    const std::string* chosen = nullptr;
    // The empty value stands for the default font. It is a named string because chosen may point
    // to it until the end of the function.
    const std::string none;
    const auto row = [&](const char* id, const std::string& text, const char* detail, const std::string& value) {
        const bool selected = value == s.font;
        // The focus request has to come before the row it is meant for, and the first row that
        // matches the setting uses it up.
        if (selected && list_state().focus_current) {
            focus_next_row();
            list_state().focus_current = false;
        }
        // Only remembers the choice. Changing s.font here would alter which of the later rows
        // shows as selected in the same frame.
        if (list_row(id, text, detail, ListIcon::None, selected)) chosen = &value;
    };
    row("##default", "Default: " + fonts::fallback_name(), "Japanese", none);
    for (int i = 0; i < static_cast<int>(catalog.size()); ++i) {
        // All font rows share the id "##font", so the index keeps them apart for ImGui.
        ImGui::PushID(i);
        row("##font", catalog[i].name, tag(catalog[i]), catalog[i].value);
        ImGui::PopID();
    }
    // A chosen font the catalog does not hold (yet) takes no focus.
    if (done) list_state().focus_current = false;
    // The list can be used while the search still runs; rows join it as the catalog grows.
    if (!done) indented("Looking for installed fonts\xE2\x80\xA6");
    if (chosen) {
        // The setting is written before the reload, which is given no font name of its own.
        s.font = *chosen;
        settings::mark_changed();
        fonts::reload();
        close_list();
    }
    return true;
}

void font_rows() {
    // Runs whenever the rows are drawn, so the search can be under way before the list is first
    // opened.
    fonts::start_catalog();
    settings::Settings& s = settings::current();
    section("Text");
    {
        const std::string problem = fonts::problem();
        std::string help = "The font the game's text is drawn with. Characters it lacks, such as Japanese in a Latin "
                           "font, come from the default: " +
                           fonts::fallback_name() + ".";
        if (!problem.empty()) help += "\n" + problem;
        // An empty setting reads "Default" even if a problem is reported; the problem only changes
        // the value when a font was chosen, and its text is added to the help in both cases.
        const std::string value = s.font.empty()       ? std::string("Default")
                                  : !problem.empty()   ? std::string("Default (chosen font unreadable)")
                                                       : fonts::active_name();
        if (list_state().focus_font_row) {
            focus_next_row();
            list_state().focus_font_row = false;
        }
        if (value_row("Font", value, setting_options("text.font", help))) {
            list_state().open = true;
            list_state().focus_current = true;
        }
    }
    {
        static const char* const names[] = {"Regular", "Bold", "Heavy"};
        // Compared while still unsigned, so a stored weight of 7 shows as Heavy and cannot index
        // past the three names.
        const int shown = s.weight > 2 ? 2 : static_cast<int>(s.weight);
        const int step = choice_row("Weight", names[shown],
                                    setting_options("text.weight",
                                                    "Thickens the strokes of the game's text. The game squeezes Latin "
                                                    "letters to half width, which thins them; Bold makes up for it."));
        if (step != 0) {
            // Steps from the weight shown, not the stored one: a stored 7 moves on as if it were
            // 2.
            s.weight = static_cast<std::uint32_t>(wrap_index(shown, step, 3));
            settings::mark_changed();
            fonts::reload();
        }
    }
    if (toggle_row("Sharp text", s.crisp,
                   setting_options("text.crisp", "Above x1, draws the game's text again at the internal resolution "
                                                 "instead of magnifying its 20-pixel glyphs. The game lays the text "
                                                 "out as before; only the letters are sharper."))) {
        s.crisp = !s.crisp;
        settings::mark_changed();
    }
    // Comes after the rows that may reload the fonts, so its generation check runs after their
    // changes.
    preview_row();
    const std::string folder = fonts::user_font_folder();
    RowOptions open;
    open.help = "Fonts put in this folder (.ttf, .otf, .ttc) are listed first under Font: " + folder;
    // The row is evaluated first and so is drawn even when there is no folder; the press then does
    // nothing.
    if (button_row("Open the fonts folder", open) && !folder.empty()) {
        const std::filesystem::path path = std::filesystem::u8path(folder);
        std::error_code ignored;
        // The folder may not exist before its first use. The error code form does not throw on
        // failure, and an existing folder is no error.
        std::filesystem::create_directories(path, ignored);
        open_folder(path, folder);
    }
}

}  // namespace zorvik::ui
