#pragma once

// What is drawn over the game, each into the current interface frame.

#include <imgui.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/capture_markers.h"
#include "profiles/zorvik/game/free_camera.h"
#include "profiles/zorvik/ui/menu/menu_services.h"

namespace zorvik::ui {

// The display and the game picture in it: a PSP point (u, v) is drawn at
// (px + u * sx, py + v * sy).
struct OverlayFrame {
    float W = 0, H = 0, F = 20;
    float px = 0, py = 0, pw = 0, ph = 0;  // the picture, in pixels
    float sx = 1, sy = 1;
    ImVec2 psp(float u, float v) const { return {px + u * sx, py + v * sy}; }
};
OverlayFrame overlay_frame(const std::array<float, 4>& picture);

// Where a prompt's text starts (PSP x) and what it reads: the text alone
// beside an icon, else the button, a space and the text; a byte a code point.
struct PromptLine {
    float x = 9;
    std::u32string text;
};
PromptLine prompt_line(const Prompt& prompt);

void draw_lock_on_marker(const OverlayFrame& f, std::array<float, 2> marker);
void draw_prompts(const OverlayFrame& f, const std::vector<Prompt>& prompts);
void draw_note(const OverlayFrame& f, const NoteState& note);
void draw_free_camera_banner(const OverlayFrame& f, const camera::FreeCameraStatus& status);
void draw_hint(const OverlayFrame& f, double seconds_left);
void draw_gpu_problem(const OverlayFrame& f, const std::string& problem);
void draw_fast_forward_badge(const OverlayFrame& f, double speed);
// A skull on the game's map for each monster ready to be captured.
void draw_capture_markers(const OverlayFrame& f, std::span<const game::CaptureMarker> markers);
// "HUD hidden" or "HUD shown" and the Hide HUD binding, fading out over its
// last 0.4 s; below the free-camera banner when that shows.
void draw_hud_note(const OverlayFrame& f, double seconds_left, bool below_banner, const std::string& text,
                   const std::string& binding);

}  // namespace zorvik::ui
