/*
 * Draws the overlays into an interface frame that the caller has already begun. Markers and
 * prompts go straight to the foreground draw list, placed in the game picture through the
 * OverlayFrame that overlay_frame fills. Notes, banners, the hint and the badge are small windows,
 * measured in font heights and anchored to the display's edges. Prompt icons come from one texture
 * kept in menu_screens, which refresh_icons rewrites when the strip's version changes.
 */
#include "profiles/zorvik/ui/menu/overlays.h"

#include <algorithm>
#include <span>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include <imgui_internal.h>

#include "profiles/zorvik/gpu/ge/button_icons.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// Windows with these flags let the mouse through to what lies below, take no focus or navigation,
// and leave no entry in ImGui's settings file.
constexpr ImGuiWindowFlags passive_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
                                           ImGuiWindowFlags_NoNavFocus;
// Automatic sizing is kept apart because draw_gpu_problem sets its own width, which this flag
// would override.
constexpr ImGuiWindowFlags overlay_flags = passive_flags | ImGuiWindowFlags_AlwaysAutoResize;

// The cells in icon_cell and the divisor 112 in draw_prompts depend on this strip width; change
// them together.
constexpr int icon_width = 112, icon_height = 16;

// Where players send logs of graphics problems.
// The project's issue page, given by the build (VOSK_ISSUE_PAGE): this
// source knows no address of its own.
constexpr const char* issue_page = VOSK_ISSUE_PAGE;

IconTexture& icons() { return menu_screens().icons; }

// Copies a new strip into the texture; dark pixels are faded so the glyphs'
// outlines do not read as boxes over the game.
void refresh_icons() {
    std::array<std::uint32_t, icon_width * icon_height> strip{};
    const std::uint64_t version = gpu::button_icons(strip);
    IconTexture& t = icons();
    // Version 0 and a version already copied both leave the texture alone. Until the first other
    // version arrives the texture stays null, which draw_prompts has to check.
    if (version == 0 || version == t.version) return;
    if (t.texture == nullptr) {
        // Allocated and registered once, then reused for later strips. Registering hands it to
        // ImGui's texture list, from which the render backend uploads it.
        t.texture = IM_NEW(ImTextureData)();
        t.texture->Create(ImTextureFormat_RGBA32, icon_width, icon_height);
        ImGui::RegisterUserTexture(t.texture);
    }
    auto* pixels = static_cast<std::uint8_t*>(t.texture->GetPixels());
    for (int i = 0; i < icon_width * icon_height; ++i) {
        const std::uint32_t p = strip[static_cast<std::size_t>(i)];
        std::uint8_t* out = pixels + i * 4;
        // Shifts take red from the lowest byte and alpha from the highest, so the result does not
        // depend on the machine's byte order.
        out[0] = p & 0xFF, out[1] = (p >> 8) & 0xFF, out[2] = (p >> 16) & 0xFF, out[3] = (p >> 24) & 0xFF;
        // Tests the brightest channel, so a saturated colour keeps its opacity. A dark pixel keeps
        // its colour and two fifths of its alpha: 255 becomes 102.
        if (std::max({out[0], out[1], out[2]}) < 96) out[3] = static_cast<std::uint8_t>(out[3] * 2 / 5);
    }
    // A texture the backend has yet to create is uploaded whole at creation; one that exists needs
    // an update request covering the new pixels.
    if (t.texture->Status == ImTextureStatus_OK || t.texture->Status == ImTextureStatus_WantUpdates) {
        const ImTextureRect all{0, 0, icon_width, icon_height};
        t.texture->Updates.push_back(all);
        t.texture->UpdateRect = all;
        t.texture->SetStatus(ImTextureStatus_WantUpdates);
    }
    t.version = version;
}

struct IconCell {
    int x = 0, w = 0;
};

// Gives the start and width of a button's picture in the strip. Other names get width 0, which
// prompt_line and draw_prompts both read as no icon, so the name is written out instead.
IconCell icon_cell(const std::string& button) {
    if (button == "triangle") return {32, 16};
    if (button == "square") return {48, 16};
    if (button == "L") return {64, 20};
    if (button == "R") return {84, 20};
    return {};
}

std::u32string code_points(const std::string& text) {
    std::u32string out;
    // The unsigned type matters: byte 0xE9 becomes 0xE9, where a signed char would be extended to
    // 0xFFFFFFE9.
    for (const unsigned char c : text) out += static_cast<char32_t>(c);
    return out;
}

}  // namespace

PromptLine prompt_line(const Prompt& prompt) {
    if (icon_cell(prompt.button).w != 0) return {28, code_points(prompt.text)};
    return {9, code_points(prompt.button + " " + prompt.text)};
}

// Turns the picture's fractions of the window into pixels and scales. With a display of 1920 by
// 1080 and a picture of {0.125, 0, 0.75, 1}, px is 240, pw is 1440 and sx is 3, so PSP x 100 lands
// on pixel 540. The two scales may differ when the picture is stretched.
OverlayFrame overlay_frame(const std::array<float, 4>& picture) {
    const ImGuiIO& io = ImGui::GetIO();
    OverlayFrame f;
    f.W = io.DisplaySize.x, f.H = io.DisplaySize.y;
    f.F = Layer::get().font_size();
    f.px = picture[0] * f.W, f.py = picture[1] * f.H, f.pw = picture[2] * f.W, f.ph = picture[3] * f.H;
    f.sx = f.pw / 480.0f, f.sy = f.ph / 272.0f;
    return f;
}

// The marker is given in fractions of the game picture, not in PSP points, so it is scaled by pw
// and ph directly.
void draw_lock_on_marker(const OverlayFrame& f, std::array<float, 2> marker) {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVec2 c{f.px + f.pw * marker[0], f.py + f.ph * marker[1]};
    const float r = 0.55f * f.F;
    const ImU32 colours[2] = {IM_COL32(0, 0, 0, 150), IM_COL32(255, 96, 64, 230)};
    const float widths[2] = {4, 2};
    // The first pass lays down a wider translucent black shape and the second a narrower coloured
    // one, leaving a dark rim that keeps the ring visible on bright scenes.
    for (int pass = 0; pass < 2; ++pass) {
        list->AddCircle(c, r, colours[pass], 24, widths[pass]);
        // Each tick runs from outside the ring to inside it, crossing the circle at r.
        const float a = 1.45f * r, b = 0.55f * r;
        list->AddLine({c.x + a, c.y}, {c.x + b, c.y}, colours[pass], widths[pass]);
        list->AddLine({c.x - a, c.y}, {c.x - b, c.y}, colours[pass], widths[pass]);
        list->AddLine({c.x, c.y + a}, {c.x, c.y + b}, colours[pass], widths[pass]);
        list->AddLine({c.x, c.y - a}, {c.x, c.y - b}, colours[pass], widths[pass]);
    }
}

void draw_prompts(const OverlayFrame& f, const std::vector<Prompt>& prompts) {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const float n = static_cast<float>(prompts.size());
    const ImU32 panel = IM_COL32(30, 52, 8, 195);
    // Each prompt takes a row of 16 PSP units, so two prompts end the panel at 204.
    const float bottom = 172 + 16 * n;
    list->AddRectFilled(f.psp(0, 171.5f), f.psp(120, bottom), panel);
    // The right-hand part fades out: its two right corners have the panel's colour with alpha 0,
    // so only the opacity changes across it.
    list->AddRectFilledMultiColor(f.psp(120, 171.5f), f.psp(215, bottom), panel, panel & ~IM_COL32_A_MASK,
                                  panel & ~IM_COL32_A_MASK, panel);
    refresh_icons();
    const IconTexture& t = icons();
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const Prompt& p = prompts[i];
        const float top = 170.5f + 16 * static_cast<float>(i);
        const IconCell cell = icon_cell(p.button);
        if (cell.w != 0 && t.texture != nullptr) {
            // Centres every icon on x 19: a cell 16 wide starts at 11 and one 20 wide starts at 9.
            const float left = 11 - (cell.w - 16) / 2.0f;
            list->AddImage(t.texture->GetTexRef(), f.psp(left, top + 0.5f), f.psp(left + cell.w, top + 16.5f),
                           {cell.x / 112.0f, 0}, {(cell.x + cell.w) / 112.0f, 1});
        }
        const PromptLine line = prompt_line(p);
        draw_game_text(list, f.psp(line.x, top + 1.5f), 14 * f.sy, line.text.c_str(), 0xFFFFFFFFu,
                       static_cast<int>(i));
    }
}

void draw_note(const OverlayFrame& f, const NoteState& note) {
    const double s = std::chrono::duration<double>(note.until - menu_now()).count();
    // Opaque until the last half second, then fading in step with the time: 0.25 s left gives 0.5.
    // The clamp covers a note that has just run out.
    const float a = std::clamp(static_cast<float>(2 * s), 0.0f, 1.0f);
    // The pivot is the window's bottom centre, so a note of several lines grows upwards and stays
    // on the display.
    ImGui::SetNextWindowPos({f.W / 2, f.H - 0.6f * f.F}, ImGuiCond_Always, {0.5f, 1});
    // This value replaces the background's alpha, so the fade has to be multiplied in here besides
    // being pushed as a style.
    ImGui::SetNextWindowBgAlpha(0.7f * a);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, a);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.5f * f.F, 0.25f * f.F});
    if (ImGui::Begin("##note", nullptr, overlay_flags)) {
        ImGui::SetWindowFontScale(0.7f);
        // An automatically sized window would otherwise grow as wide as its longest line.
        ImGui::PushTextWrapPos(0.9f * f.W);
        ImGui::TextUnformatted(note.text.c_str());
        ImGui::PopTextWrapPos();
    }
    // ImGui wants End after every Begin, even one that returned false, and as many pops as pushes.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void draw_free_camera_banner(const OverlayFrame& f, const camera::FreeCameraStatus& status) {
    char line[160];
    // The warning replaces the leaving hint only when there were draws left in place and none
    // moved; with both counts at zero the hint is shown.
    std::snprintf(line, sizeof line, "Free camera%s  %.0f/s  %s", status.photo_mode ? " (photo mode)" : "",
                  static_cast<double>(status.speed),
                  status.draws_moved == 0 && status.draws_left > 0 ? "- not the game's usual view here"
                                                                   : "F6 or Back+R3 to leave");
    ImGui::SetNextWindowPos({f.W / 2, 0.4f * f.F}, ImGuiCond_Always, {0.5f, 0});
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.5f * f.F, 0.2f * f.F});
    if (ImGui::Begin("##freecam", nullptr, overlay_flags)) {
        ImGui::SetWindowFontScale(0.7f);
        ImGui::TextUnformatted(line);
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

void draw_hint(const OverlayFrame& f, double seconds_left) {
    ImGui::SetNextWindowPos({f.W / 2, f.H - f.F}, ImGuiCond_Always, {0.5f, 1});
    // Opaque until the last second, then fading with it. No background alpha is set here, so the
    // style's alpha fades the background as well.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::clamp(static_cast<float>(seconds_left), 0.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.8f * f.F, 0.5f * f.F});
    if (ImGui::Begin("##hint", nullptr, overlay_flags)) hints({{HintKind::Toggle, "Settings and pause"}});
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void draw_gpu_problem(const OverlayFrame& f, const std::string& problem) {
    ImGui::SetNextWindowPos({f.W / 2, 0.5f * f.F}, ImGuiCond_Always, {0.5f, 0});
    // The width is 34 font heights, or the display less one font height on each side if that is
    // smaller: with F = 20 and a display 600 wide it is 560. Height 0 lets ImGui fit the text.
    ImGui::SetNextWindowSize({std::min(34 * f.F, f.W - 2 * f.F), 0});
    ImGui::SetNextWindowBgAlpha(0.85f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.8f * f.F, 0.5f * f.F});
    if (ImGui::Begin("##gpu_problem", nullptr, passive_flags)) {
        // Position 0 wraps at the window's right edge, which the fixed width above provides.
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted("Graphics problem");
        ImGui::TextUnformatted(problem.c_str());
        // Started without a terminal the program logs to log.txt beside
        // itself; the data folder holds the settings.
        const std::string request =
            std::string("Please send the log to ") + issue_page +
            ": log.txt beside the Vosk program (started from a terminal, the terminal's output instead), and "
            "settings.ini from the menu's System > Open the data folder. Video > GPU compatibility may help. This "
            "note closes when the menu opens.";
        ImGui::TextUnformatted(request.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

void draw_fast_forward_badge(const OverlayFrame& f, double speed) {
    // Anchored by its top right corner, so a longer speed text widens the badge to the left.
    ImGui::SetNextWindowPos({f.W - 0.5f * f.F, 0.5f * f.F}, ImGuiCond_Always, {1, 0});
    ImGui::SetNextWindowBgAlpha(0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.4f * f.F, 0.2f * f.F});
    if (ImGui::Begin("##fast_forward", nullptr, overlay_flags)) {
        ImGui::SetWindowFontScale(0.75f);
        // Measured after the font scale is set, because the arrows and the space kept for them
        // follow the scaled text height.
        const float h = ImGui::GetTextLineHeight();
        const float t = 0.6f * h;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float y1 = at.y + (h - t) / 2;
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
        for (int k = 0; k < 2; ++k) {
            const float x = at.x + 0.8f * t * static_cast<float>(k);
            ImGui::GetWindowDrawList()->AddTriangleFilled({x, y1}, {x + 0.8f * t, y1 + 0.5f * t}, {x, y1 + t},
                                                          colour);
        }
        // Drawing on the list does not move ImGui's cursor, so this reserves the width of both
        // triangles, 0.8 t each, and a small gap before the speed.
        ImGui::Dummy({1.6f * t + 0.25f * h, h});
        ImGui::SameLine();
        char text[16];
        std::snprintf(text, sizeof text, "%.0fx", speed);
        ImGui::TextUnformatted(text);
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

}  // namespace zorvik::ui

namespace zorvik::ui {

void draw_capture_markers(const OverlayFrame& f, std::span<const game::CaptureMarker> markers) {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImU32 dark = IM_COL32(25, 15, 15, 255);
    const ImU32 light = IM_COL32(255, 250, 220, 255);
    for (const game::CaptureMarker& marker : markers) {
        // The smaller scale keeps the skull's proportions in a stretched picture. The depth is
        // limited to 0.5 to 3: with scales 3 and 4 and a depth of 5, m is 9 pixels.
        const float m = std::min(f.sx, f.sy) * std::clamp(marker.depth, 0.5f, 3.0f);
        const ImVec2 p = f.psp(marker.x, marker.y);
        const float x = p.x, y = p.y;
        list->AddCircleFilled({x, y - m}, 3.2f * m, dark, 16);
        list->AddRectFilled({x - 2.2f * m, y}, {x + 2.2f * m, y + 3.3f * m}, dark);
        // The light head and jaw are 0.6 m smaller than the dark ones beneath, which leaves an
        // outline; eyes, nose and the line in the jaw must come after them.
        list->AddCircleFilled({x, y - m}, 2.6f * m, light, 16);
        list->AddRectFilled({x - 1.6f * m, y}, {x + 1.6f * m, y + 2.7f * m}, light);
        list->AddCircleFilled({x - m, y - 1.1f * m}, 0.75f * m, dark, 8);
        list->AddCircleFilled({x + m, y - 1.1f * m}, 0.75f * m, dark, 8);
        list->AddTriangleFilled({x, y}, {x - 0.55f * m, y + m}, {x + 0.55f * m, y + m}, dark);
        // At least one pixel wide, so the line does not vanish on a small picture.
        list->AddLine({x, y + 1.8f * m}, {x, y + 2.8f * m}, dark, std::max(0.5f * m, 1.0f));
    }
}

void draw_hud_note(const OverlayFrame& f, double seconds_left, bool below_banner, const std::string& text,
                   const std::string& binding) {
    // Half of the alpha is left at 0.2 s; the limits hold it between 0 and 1 for other times.
    const float a = static_cast<float>(std::clamp(seconds_left / 0.4, 0.0, 1.0));
    // The banner sits at the same top centre, starting at 0.4 font heights, so the note moves down
    // by 1.4 of them when both show.
    ImGui::SetNextWindowPos({f.W / 2, (below_banner ? 1.9f : 0.5f) * f.F}, ImGuiCond_Always, {0.5f, 0});
    ImGui::SetNextWindowBgAlpha(0.5f * a);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, a);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.5f * f.F, 0.25f * f.F});
    if (ImGui::Begin("##hud_note", nullptr, overlay_flags)) {
        ImGui::SetWindowFontScale(0.75f);
        // Without a binding the brackets are left out too.
        const std::string line = binding.empty() ? text : text + " (" + binding + ")";
        ImGui::TextUnformatted(line.c_str());
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

}  // namespace zorvik::ui
