// The Video tab: picture, timing and text settings, the Hide HUD switch and
// the restore button. Every change goes to the live record, to the renderer
// where it has a setter, and to settings.ini at once.
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/hud_hiding.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_location.h"
#include "profiles/zorvik/hle/network/net_module.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/menu/font_rows.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/install/supported_release.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/video_facts.h"
#include "profiles/zorvik/ui/data/texture_pack_page.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

using settings::Settings;

// Never null, because the setter puts the renderer's own function in place of null; video_page()
// calls it without a test.
VideoFacts (*facts_source)() = renderer_video_facts;

// The game's disc id, the default pack folder's name: the one the renderer
// looks for packs under.
const std::string disc_id(install::supported_disc_id);
// Shared by the rows that Unlimited speed makes pointless, so they all give the same reason.
constexpr const char* unlimited_note = "Game speed is Unlimited";

// Null while no renderer is attached. The rows then still change and save the settings and only
// skip the setters, so each use of the pointer is tested.
gpu::VulkanRenderer* renderer() {
    Layer& layer = Layer::get();
    return layer.attached() ? &layer.renderer() : nullptr;
}

// The key's options, with the page's own reason to disable the row when the
// environment has not disabled it already.
RowOptions options(const char* key, std::string help, bool disable = false, const char* note = "") {
    RowOptions o = setting_options(key, std::move(help));
    // A row the environment has disabled keeps its own note; the page's reason counts only for a
    // row that would otherwise be usable.
    if (!o.disabled && disable) {
        o.disabled = true;
        o.note = note;
    }
    return o;
}

// Moves an enum setting by the step its row returned and tells the caller whether to apply and
// save it. It needs values that run from 0 to count - 1 without gaps: a field at 0 with step 1
// becomes 1, while step 0 leaves it alone and returns false.
template <typename Enum>
bool step_enum(Enum& field, int step, int count) {
    if (step == 0) return false;
    field = static_cast<Enum>(wrap_index(static_cast<int>(field), step, count));
    return true;
}

std::string times(std::uint32_t scale) { return "\xC3\x97" + std::to_string(scale); }

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "\xC3\x97" + std::to_string(h); }

// Gives 59.94 as "60"; std::to_string on the double itself would print six decimals.
std::string rounded(double value) { return std::to_string(static_cast<long long>(std::lround(value))); }

// Shortens the renderer's status to fit beside the row. It depends on the exact wording of two
// statuses; other texts, including the empty one without a renderer, pass through unchanged.
std::string texture_pack_note(const VideoFacts& facts) {
    const std::string& status = facts.texture_pack_status;
    if (status == "Not installed") return "No pack in " + facts.texture_pack_folder;
    constexpr std::string_view missing = "Folder missing: ";
    if (status.starts_with(missing)) {
        std::string path = status.substr(missing.size());
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
        // Looks for either kind of separator and keeps the last part of the path: "Folder missing:
        // /data/packs/" becomes "Pack folder missing: packs". Trailing separators had to go first,
        // or that last part would be empty.
        const auto slash = path.find_last_of("/\\");
        return "Pack folder missing: " + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return status;
}

// The rows here follow one pattern: change the live record, hand the new value to the renderer if
// there is one, and mark the settings for saving. The sizes shown come from facts gathered before
// the rows, so they catch up with a change on a later frame.
void picture_rows(Settings& s, const VideoFacts& facts, gpu::VulkanRenderer* r) {
    section("Picture");
    {
        // The choices are Auto (0) and 1 to 6. A larger scale from the settings file widens the
        // range so that it is still a valid position: 9 gives 10 choices, 0 to 9. After a step
        // down to 8 the count is 9, and 9 can no longer be reached from here.
        const std::uint32_t count = s.internal_scale >= 7 ? s.internal_scale + 1 : 7;
        const std::string value = (s.internal_scale == 0 ? std::string("Auto") : times(s.internal_scale)) + "   " +
                                  size_text(facts.target_width, facts.target_height);
        // The help text's literals are split after each \x97 where a digit follows, because a hex
        // escape takes in every hex digit after it; \x971 would be read as a single escape.
        const int step = choice_row("Resolution", value,
                                    options("video.internal_scale",
                                            "Auto draws the game at the window's own size and follows it (at most "
                                            "1632 lines). \xC3\x97" "1 to \xC3\x97" "6 draw 272 lines per step, "
                                            "480\xC3\x97" "272 times the step unless the aspect ratio is Fill. "
                                            "Higher is sharper and needs more from the GPU."));
        if (step != 0) {
            s.internal_scale = static_cast<std::uint32_t>(
                wrap_index(static_cast<int>(s.internal_scale), step, static_cast<int>(count)));
            if (r) r->set_internal_scale(s.internal_scale);
            settings::mark_changed();
        }
    }
    // With only two values, a step in either direction is a flip, so it is enough to test for not
    // zero. The other two-way choice rows work the same way.
    if (choice_row("Display", s.fullscreen ? "Fullscreen" : "Window",
                   options("video.fullscreen", "Fill the screen, or play in a window you can resize.")) != 0) {
        s.fullscreen = !s.fullscreen;
        if (r) r->set_fullscreen(s.fullscreen);
        settings::mark_changed();
    }
    {
        const std::uint32_t scale = s.window_scale;
        // Shows the stored scale even when it is outside the range offered: 7 reads as 3360 by
        // 1904. In fullscreen the row is disabled but still shows the value.
        const int step = choice_row("Window size", times(scale) + "   " + size_text(480 * scale, 272 * scale),
                                    options("video.window_scale", "The window's size, in multiples of the PSP's screen.",
                                            s.fullscreen, "Fullscreen"));
        if (step != 0) {
            // Over 1 ... 4, stored as the scale itself.
            const int from = static_cast<int>(scale >= 1 && scale <= 4 ? scale : 1) - 1;
            // The position counts from 0 and the scale from 1: a scale of 2 is position 1, a step
            // of 1 makes it 2, and 3 is stored. A scale outside 1 to 4 is treated as 1, so the
            // same step from 7 stores 2.
            s.window_scale = static_cast<std::uint32_t>(wrap_index(from, step, 4) + 1);
            if (r) r->set_window_scale(s.window_scale);
            settings::mark_changed();
        }
    }
    {
        static const char* const names[] = {"Original", "Stretch", "Fill"};
        // A step of 0 moves nothing; wrap_index is there to keep a stored value within the names.
        // The count given here, the one in step_enum and the length of the array must agree. The
        // other rows with a list of names do likewise.
        const int step = choice_row(
            "Aspect ratio", names[wrap_index(static_cast<int>(s.aspect), 0, 3)],
            options("video.aspect",
                    "Original keeps the PSP's shape with black bars at the sides or top. Stretch fills the window by "
                    "stretching the picture. Fill widens (or narrows) the game's view to the window's shape, keeping "
                    "its height, and keeps the interface in the PSP's proportions."));
        if (step_enum(s.aspect, step, 3)) {
            if (r) r->set_aspect(s.aspect);
            settings::mark_changed();
        }
    }
    if (choice_row("Scaling filter", s.sharp_screen ? "Sharp" : "Smooth",
                   options("video.sharp_screen", "How the finished picture is scaled to the window: smooth (bilinear) "
                                                 "or sharp (nearest pixel).")) != 0) {
        s.sharp_screen = !s.sharp_screen;
        if (r) r->set_sharp_screen(s.sharp_screen);
        settings::mark_changed();
    }
    if (choice_row("Texture filter", s.sharp_textures ? "Sharp" : "Smooth",
                   options("video.sharp_textures", "How the game's textures are sampled: smooth (bilinear) or sharp "
                                                   "(nearest texel).")) != 0) {
        s.sharp_textures = !s.sharp_textures;
        if (r) r->set_sharp_textures(s.sharp_textures);
        settings::mark_changed();
    }
    {
        static const char* const names[] = {"Off", "Sharp bilinear", "MMPX"};
        const int step = choice_row(
            "UI textures", names[wrap_index(static_cast<int>(s.ui_textures), 0, 3)],
            options("video.ui_textures",
                    "Above x1, how the game's 2D interface (HUD, menus, icons) is drawn; the 3D world is not touched. "
                    "Off: as before. Sharp bilinear: crisp pixels at any scale, without blur. MMPX: the textures "
                    "doubled by a pixel-art upscaler that rounds curves and diagonals, then drawn sharp."));
        // The renderer reads the key when it draws the interface textures.
        if (step_enum(s.ui_textures, step, 3)) settings::mark_changed();
    }
    {
        RowOptions o = options("video.texture_pack",
                               std::string("Draws an HD texture pack in PPSSPP's format from textures/") + disc_id +
                                   " in the data folder instead of the game's textures.");
        // A note already set by setting_options() is kept; otherwise the row tells the state of
        // the pack. The note alone does not disable the row.
        if (o.note.empty()) o.note = texture_pack_note(facts);
        if (choice_row("Texture pack", s.texture_pack ? "On" : "Off", o) != 0) {
            s.texture_pack = !s.texture_pack;
            if (r) r->set_texture_pack(s.texture_pack);
            settings::mark_changed();
        }
    }
}

// Offers just the modes the renderer reports as supported. Vsync is put in without asking, so the
// list is never empty, and without a renderer it is the sole entry.
void vsync_row(Settings& s, const VideoFacts& facts, gpu::VulkanRenderer* r) {
    struct Entry {
        settings::PresentMode mode;
        const char* name;
    };
    std::vector<Entry> list{{settings::PresentMode::vsync, "On"}};
    if (facts.mailbox) list.push_back({settings::PresentMode::mailbox, "Off (mailbox)"});
    if (facts.immediate) list.push_back({settings::PresentMode::immediate, "Off (immediate)"});
    // Stays at 0 when the stored mode is not on offer, so the row reads "On" while the setting
    // itself is left alone until the row is stepped.
    int shown = 0;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        if (list[i].mode == s.present_mode) shown = i;
    }
    const int step = choice_row("Vsync", list[shown].name,
                                options("video.present_mode", "On waits for the display's refresh and never tears. "
                                                              "Off shows each frame at once; the game's speed is the "
                                                              "same either way."));
    if (step == 0) return;
    const settings::PresentMode next = list[wrap_index(shown, step, static_cast<int>(list.size()))].mode;
    // With a single entry a step comes back to the same mode, and then there is nothing to apply
    // or save. If the stored mode was not on offer, the step does replace it with vsync.
    if (next == s.present_mode) return;
    s.present_mode = next;
    if (r) r->set_present_mode(next);
    settings::mark_changed();
}

void frame_rate_row(Settings& s, const VideoFacts& facts, gpu::VulkanRenderer* r) {
    static const char* const names[] = {"30", "45", "60", "90", "120", "Match display"};
    // In the order of names. The last 0 is never used as a rate, since for "Match display" the
    // refresh is taken instead.
    static const double rates[] = {30, 45, 60, 90, 120, 0};
    const int index = wrap_index(static_cast<int>(s.frame_rate), 0, 6);
    const bool display = s.frame_rate == settings::FrameRate::display;
    std::string value = names[index];
    // A refresh of 0 means unknown, and then no figure is added.
    if (display && facts.refresh > 0) value += "  " + rounded(facts.refresh) + " Hz";
    RowOptions o = options("video.frame_rate",
                           "Frames between the game's 30 a second, blending its movement. Steps down by itself rather "
                           "than slow the game.",
                           s.unthrottled, unlimited_note);
    // The running rate is compared only when more than the game's own 30 was chosen and the row is
    // not disabled.
    if (s.frame_rate != settings::FrameRate::rate_30 && !o.disabled) {
        const double now = facts.frame_rate_now;
        const double target = display ? facts.refresh : rates[index];
        // Half a frame of tolerance keeps measuring noise out of the text. With 60 chosen, 59.7
        // adds nothing because 60 is not above 60.2, while 45 adds "(running at 45)".
        if (target > now + 0.5) {
            value += " (running at " + rounded(now) + ")";
            // Tells a limit set by the display from one set by the load. With 120 chosen, Vsync on
            // and a 60 Hz display running at 60, the refresh is the cause; at 45 it is not, as 60
            // is above 45.5. For "Match display" the target is the refresh itself, so this cannot
            // be true there.
            const bool refresh_holds = s.present_mode == settings::PresentMode::vsync && facts.refresh > 0 &&
                                       facts.refresh <= now + 0.5;
            // Replaces the general help while the rate is held down, so that the explanation
            // stands where the player is looking.
            o.help = refresh_holds ? "With Vsync on, no faster than the display refreshes."
                                   : "Lowered to keep the game at full speed; it tries the chosen rate again later.";
        }
    }
    // The row is drawn while the arguments are evaluated, and its step goes straight into
    // step_enum.
    if (step_enum(s.frame_rate, choice_row("Frame rate", value, o), 6)) {
        if (r) r->set_frame_rate(s.frame_rate);
        settings::mark_changed();
    }
}

// The order of the rows matters a little: each reads the live record as the rows above have left
// it, so a change higher up can disable a lower row in the same frame, while rows already drawn
// follow on the next.
void timing_rows(Settings& s, const VideoFacts& facts, gpu::VulkanRenderer* r) {
    section("Timing");
    vsync_row(s, facts, r);
    frame_rate_row(s, facts, r);
    if (choice_row("Lower when behind", s.frame_rate_auto ? "On" : "Off",
                   options("video.frame_rate_auto",
                           "On lowers the frame rate by itself when presenting that often would slow the game. Off "
                           "keeps the chosen rate, and the game may then run below full speed.",
                           s.unthrottled || s.frame_rate == settings::FrameRate::rate_30)) != 0) {
        s.frame_rate_auto = !s.frame_rate_auto;
        if (r) r->set_frame_rate_auto(s.frame_rate_auto);
        settings::mark_changed();
    }
    if (choice_row("Game speed", s.unthrottled ? "Unlimited" : "Normal",
                   options("video.unthrottled",
                           "Normal holds the game to real time. Unlimited lets it run as fast as frames can be drawn, "
                           "which also speeds up the game.")) != 0) {
        // No setter is called here; the record alone carries the change. The fast loading and
        // fast-forward rows below see it at once.
        s.unthrottled = !s.unthrottled;
        settings::mark_changed();
    }
    if (toggle_row("Fast loading", s.fast_loading,
                   options("video.fast_loading",
                           "Lets the game run ahead of real time while it loads and is silent, so loads take as long "
                           "as the computer needs. Never during play, sound, movies or ad hoc play.",
                           s.unthrottled, unlimited_note))) {
        s.fast_loading = !s.fast_loading;
        settings::mark_changed();
    }
    // Both fast-forward rows share their reason to be disabled.
    const char* ff_note = s.unthrottled ? unlimited_note : facts.adhoc ? "Single player only" : nullptr;
    {
        static const char* const names[] = {"Hold", "Toggle", "Off"};
        // ff_note is both the switch and the text: null leaves the row usable, and an empty string
        // is passed in its place. Unlimited speed is named before ad hoc play when both apply. The
        // key in the help is looked up each frame, so it follows the current binding.
        const int step = choice_row(
            "Fast-forward", names[wrap_index(static_cast<int>(s.fast_forward), 0, 3)],
            options("video.fast_forward",
                    "The game runs faster while its key (" + binding_text(input::Action::fast_forward) +
                        ") is held, or from one press to the next, muted. Single player only.",
                    ff_note != nullptr, ff_note ? ff_note : ""));
        if (step_enum(s.fast_forward, step, 3)) settings::mark_changed();
    }
    {
        // Read after the row above may have changed the mode, so choosing Off disables the speed
        // at once. The reasons that hold for both rows come before this one.
        const bool off = s.fast_forward == fast_forward::Mode::off;
        const char* note = ff_note ? ff_note : off ? "Fast-forward is off" : nullptr;
        // The slider needs an int and the field is unsigned, so it works on a copy that is written
        // back only when it reports a change.
        int speed = static_cast<int>(s.fast_forward_speed);
        if (slider_row("Fast-forward speed", speed, 2, 8, 1, "%dx",
                       options("video.fast_forward_speed",
                               "How many times faster than real time the game runs while it fast-forwards, if the "
                               "computer keeps up.",
                               note != nullptr, note ? note : ""))) {
            s.fast_forward_speed = static_cast<std::uint32_t>(speed);
            settings::mark_changed();
        }
    }
    {
        // Hiding the HUD has no settings key, so the options are built by hand and nothing is
        // marked for saving.
        RowOptions o;
        o.help = "Hides the game's HUD for pictures and videos: health, stamina, sharpness, the clock, the item bar, "
                 "the map, name tags and prompts. Menus and dialogs stay. Its key (" +
                 binding_text(input::Action::hide_hud) + ") does the same.";
        if (!gpu::hud::available()) {
            o.disabled = true;
            o.note = "Not with this game's code";
        }
        // The row holds no state of its own: it shows what gpu::hud reports and asks it to toggle.
        if (toggle_row("Hide HUD", gpu::hud::hidden(), o)) gpu::hud::toggle();
    }
    {
        static const char* const names[] = {"Off", "Overlay", "Overlay and log", "Log only"};
        const int step = choice_row(
            "Performance", names[wrap_index(static_cast<int>(s.performance), 0, 4)],
            options("video.performance", "Frame times and speed in the top-left corner, and a [perf] line per second "
                                         "on the console. F3 shows or hides the overlay."));
        if (step_enum(s.performance, step, 4)) {
            if (r) {
                // The overlay is on for two of the four values. "Log only" therefore switches it
                // off on screen just as "Off" does.
                r->set_perf_overlay(s.performance == settings::PerfDisplay::overlay ||
                                    s.performance == settings::PerfDisplay::overlay_log);
            }
            settings::mark_changed();
        }
    }
    {
        static const char* const names[] = {"Auto", "On", "Off"};
        // The row's value is the choice for the next start, while the status at the end of the
        // help is what holds now, so the two may differ until then.
        const int step = choice_row(
            "GPU compatibility", names[wrap_index(static_cast<int>(s.gpu_compat), 0, 3)],
            options("video.gpu_compat",
                    "Leaves out what some older phone GPU drivers may get wrong: specialized shaders, robust buffer "
                    "access, the pipeline cache and a second frame in flight. It costs speed, so Auto turns it on "
                    "only when the start-up test picture comes out wrong or the driver refuses a shader. Applies "
                    "when Project Vosk starts next. Now: " +
                        facts.gpu_compat_status + "."));
        // Read at start-up only.
        if (step_enum(s.gpu_compat, step, 3)) settings::mark_changed();
    }
}

// Leaves a setting alone when something overrides its key, so a restore does not put a default
// over a value forced from outside. Being a template, it serves the enum, number and switch fields
// alike.
template <typename Field>
void restore(const char* key, Field& field, const Field& value) {
    if (!settings::overridden_by(key)) field = value;
}

// Works in two passes: first the record, then the renderer. A setting added to the page needs a
// line in the first, and one in the second if the renderer has a setter for it.
void restore_defaults(Settings& s, gpu::VulkanRenderer* r) {
    const Settings& d = settings::defaults();
    restore("video.internal_scale", s.internal_scale, d.internal_scale);
    restore("video.fullscreen", s.fullscreen, d.fullscreen);
    restore("video.window_scale", s.window_scale, d.window_scale);
    restore("video.aspect", s.aspect, d.aspect);
    restore("video.sharp_screen", s.sharp_screen, d.sharp_screen);
    restore("video.sharp_textures", s.sharp_textures, d.sharp_textures);
    restore("video.ui_textures", s.ui_textures, d.ui_textures);
    restore("video.texture_pack", s.texture_pack, d.texture_pack);
    restore("video.gpu_compat", s.gpu_compat, d.gpu_compat);
    restore("video.present_mode", s.present_mode, d.present_mode);
    restore("video.frame_rate", s.frame_rate, d.frame_rate);
    restore("video.frame_rate_auto", s.frame_rate_auto, d.frame_rate_auto);
    restore("video.unthrottled", s.unthrottled, d.unthrottled);
    restore("video.fast_loading", s.fast_loading, d.fast_loading);
    restore("video.fast_forward", s.fast_forward, d.fast_forward);
    restore("video.fast_forward_speed", s.fast_forward_speed, d.fast_forward_speed);
    restore("video.performance", s.performance, d.performance);
    // Passes on the record's values, not the defaults, so a field that was skipped above is sent
    // with the value it still has. Settings without a setter have no line here.
    if (r) {
        r->set_internal_scale(s.internal_scale);
        r->set_fullscreen(s.fullscreen);
        r->set_window_scale(s.window_scale);
        r->set_aspect(s.aspect);
        r->set_sharp_screen(s.sharp_screen);
        r->set_sharp_textures(s.sharp_textures);
        r->set_texture_pack(s.texture_pack);
        r->set_present_mode(s.present_mode);
        r->set_frame_rate(s.frame_rate);
        r->set_frame_rate_auto(s.frame_rate_auto);
        r->set_perf_overlay(s.performance == settings::PerfDisplay::overlay ||
                            s.performance == settings::PerfDisplay::overlay_log);
    }
    // One mark after all the fields, so the restore is saved as a whole.
    settings::mark_changed();
}

}  // namespace

VideoFacts renderer_video_facts() {
    VideoFacts facts;
    const Settings& s = settings::current();
    // These two facts need no renderer and are filled before the test for one, so the page can
    // name the pack folder and block fast-forward without it.
    facts.texture_pack_folder = gpu::texture_pack_location({}, disc_id, s.texture_pack_folder).folder.string();
    facts.adhoc = adhoc_networking_on() || adhoc_session_active();
    gpu::VulkanRenderer* r = renderer();
    // The remaining facts keep the record's initial values: 480 by 272, 30 frames a second, an
    // unknown refresh, no extra present modes and an empty pack status.
    if (!r) return facts;
    // Width first, then height.
    const auto size = r->target_size();
    facts.target_width = size[0];
    facts.target_height = size[1];
    facts.refresh = r->display_refresh();
    facts.frame_rate_now = r->frame_rate_now();
    facts.mailbox = r->supports_present_mode(settings::PresentMode::mailbox);
    facts.immediate = r->supports_present_mode(settings::PresentMode::immediate);
    facts.texture_pack_status = r->texture_pack_status();
    facts.gpu_compat_status = r->gpu_compat_status();
    return facts;
}

void set_video_facts_source(VideoFacts (*source)()) { facts_source = source ? source : renderer_video_facts; }

void video_page(Menu& menu) {
    // The font list and the pack screen take the place of the whole page while open. The first is
    // asked first, and if it is showing, the second is not called.
    if (font_list_screen(menu) || texture_pack_screen(menu)) return;
    Settings& s = settings::current();
    // Gathered once per frame and shared by the rows, so they agree with each other even when one
    // of them changes a setting. It goes through the pointer, so a test's source is used here as
    // well.
    const VideoFacts facts = facts_source();
    // Fetched anew each frame and not kept, as a renderer may be attached or gone by the next.
    gpu::VulkanRenderer* r = renderer();
    picture_rows(s, facts, r);
    timing_rows(s, facts, r);
    font_rows();
    ImGui::Dummy({0, Layer::get().font_size() * 0.5f});
    RowOptions reset;
    reset.help = "Every setting on this page back to how Project Vosk ships.";
    // The rows above are already drawn with the old values, so the restored ones appear on the
    // next frame.
    if (button_row("Restore video defaults", reset)) restore_defaults(s, r);
    // The page ends with the texture pack rows.
    section("Texture packs");
    texture_pack_rows();
}

}  // namespace zorvik::ui
