// Starts the renderer as the program does, attaches the menu layer and draws
// a gallery of the widgets through it for a few modal rounds, capturing the
// window on the last one; then opens the on-screen keyboard over it. Prints
// the program's own lines plus "gallery:" lines.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/chip.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/over_game.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace {

using namespace zorvik::ui;

// Where the two disabled slider rows, without and with a note, were last
// drawn, in window pixels: left, top, right, bottom.
ImVec4 slider_rows[2];

// Reads the rectangle of the item submitted last, so it has to be called straight after the widget
// it is meant for.
ImVec4 last_item_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x, b.y};
}

// Draws one frame of the panel. The values come in by reference because the widgets are submitted
// anew each round and the caller has to carry the changes over to the next one.
void gallery(int& slider, bool& toggle, int& choice) {
    begin_panel("##gallery", "Gallery", "Widgets", true);
    // Static, so the chosen tab outlives the call and carries over into the second modal run.
    static int tab = 0;
    const char* names[] = {"Video", "Audio", "Controls"};
    tab_bar(names, 3, tab);
    begin_content();
    section("Rows");
    button_row("Button row");
    value_row("Value row", "Value");
    // The row only reports that it was activated; the flip is done here.
    if (toggle_row("Toggle row", toggle)) toggle = !toggle;
    const char* choices[] = {"Low", "Medium", "High"};
    // The label is looked up with the old index, so a changed choice shows one frame later. The
    // index must already lie in 0 to 2 on entry, because it is used before it is wrapped.
    choice = wrap_index(choice, choice_row("Choice row", choices[choice]), 3);
    slider_row("Slider row", slider, 0, 100, 5, "%d %%");
    // These options serve the disabled value row and the second disabled slider, which is how the
    // note reaches that slider.
    RowOptions off = setting_options("audio.volume", "A disabled row.");
    off.disabled = true;
    off.note = "Set by nobody";
    value_row("Disabled row", "Off", off);
    // Made anew with 35 on each call, so both disabled sliders start every frame from the same
    // value.
    int fixed = 35;
    RowOptions silent;
    silent.disabled = true;
    // In Dear ImGui's label convention the part after ## is not shown but counts towards the
    // identity, so two sliders can share a visible label.
    slider_row("Disabled slider##plain", fixed, 0, 100, 5, "%d %%", silent);
    // Index 0 is the slider without a note and index 1 the one with it; the rows are printed in
    // this order and the test tells them apart by it.
    slider_rows[0] = last_item_rect();
    slider_row("Disabled slider##noted", fixed, 0, 100, 5, "%d %%", off);
    slider_rows[1] = last_item_rect();
    list_row("##folder", "Saves", "3 items", ListIcon::Folder, true);
    list_row("##file", "disc.iso", "1.2 GB", ListIcon::Disc, false);
    info_row("Info##info", "A paragraph of text that wraps when it is long enough to need it.");
    progress_bar(0.4f, "40 %");
    // The chips are placed by explicit coordinates, so the starting point is kept to lay them out
    // and to move on below them.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    float x = at.x;
    const struct {
        const char* text;
        ChipKind kind;
    } chips[] = {{"Left Shift + W", ChipKind::binding}, {"+", ChipKind::add}, {"", ChipKind::reset},
                 {"Keep both", ChipKind::button}};
    int n = 0;
    for (const auto& c : chips) {
        const float w = chip_width(c.text, c.kind);
        const std::string id = "##chip" + std::to_string(n++);
        // n was already raised while the id was built, so n == 4 holds for the last of the four
        // chips, whose id is ##chip3.
        chip(id.c_str(), {x, at.y}, w, c.text, c.kind, false, n == 4, false);
        x += w + px(8);
    }
    // Puts the cursor back at the left edge, one chip height and a gap further down, so the
    // buttons do not land on the chips.
    ImGui::SetCursorScreenPos({at.x, at.y + chip_height() + px(8)});
    big_button("Primary", px(200), true, false);
    ImGui::SameLine();
    big_button("Secondary", px(200), false, false);
    begin_footer();
    hints({{HintKind::Confirm, "Choose"}, {HintKind::Back, "Back"}, {HintKind::Tabs, "Tabs"},
           {HintKind::Adjust, "Adjust"}});
    end_panel();
}

}  // namespace

// Takes the renderer, the menu layer and the keyboard through three stages in one process: modal
// gallery rounds, a keyboard over the gallery, and a keyboard over the game. Exit status 1 means
// that the renderer did not start and 2 that the layer did not attach; neither path reaches the
// later stages.
int main(int argc, char** argv) {
    zorvik::gpu::RendererConfig config;
    std::string capture;
    for (int i = 1; i < argc; ++i) {
        // An option counts only if a value follows it, and that value is consumed by the
        // increment.
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) config.data_folder = argv[++i];
        if (std::strcmp(argv[i], "--capture") == 0 && i + 1 < argc) capture = argv[++i];
    }
    zorvik::gpu::VulkanRenderer renderer;
    std::string error;
    if (!renderer.initialize(config, error)) {
        std::printf("gallery: initialisation failed: %s\n", error.c_str());
        return 1;
    }
    if (!attach(renderer)) {
        std::printf("gallery: no menu\n");
        return 2;
    }
    Layer& layer = Layer::get();
    std::printf("gallery: attached, font size %s\n", layer.font_size() == 0 ? "not yet set" : "set");
    layer.set_interactive(true);
    int slider = 35, choice = 1, rounds = 0;
    bool toggle = true;
    // The loop goes on while the body returns true; the result tells whether the body ended it,
    // printed as "ended", or something else did, printed as "closed".
    const bool ended = layer.run(
        [&] {
            gallery(slider, toggle, choice);
            ++rounds;
            // Asked for in round 5 of 6, so another whole round follows the request. The
            // rectangles printed here were stored by the gallery call just above.
            if (rounds == 5) {
                renderer.capture_window(capture);
                // Printed with each rectangle so that a reader of the bitmap can scale from
                // display units to its pixels.
                const ImVec2 size = ImGui::GetIO().DisplaySize;
                for (const ImVec4& r : slider_rows) {
                    std::printf("gallery: slider row %.0f %.0f %.0f %.0f of %.0f x %.0f\n", r.x, r.y, r.z, r.w,
                                size.x, size.y);
                }
            }
            return rounds < 6;
        },
        false);
    std::printf("gallery: %d rounds, %s, font size %.0f\n", rounds, ended ? "ended" : "closed", layer.font_size());

    // The keyboard over the gallery: the screen-keyboard hint is "0" while
    // it is open and put back afterwards.
    SDL_SetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD, "auto");
    TextInputRequest request;
    request.title = "Name";
    request.initial = "Rook";
    std::optional<std::string> typed;
    // The callback writes to a local by reference, so the request has to be answered while typed
    // is still in scope; the cancel below sees to that.
    open_text_input(request, [&](std::optional<std::string> answer) { typed = answer; });
    const char* during = SDL_GetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    std::printf("gallery: hint while open %s, text input %s\n", during ? during : "(none)",
                SDL_TextInputActive(renderer.window()) ? "on" : "off");
    // The new body counts with the same variable. Left at 6, it would end the second run after a
    // single round.
    rounds = 0;
    layer.run(
        [&] {
            gallery(slider, toggle, choice);
            text_input_frame();
            return ++rounds < 3;
        },
        false);
    // No answer was accepted in the rounds above, so typed stays empty and the line below reports
    // "none".
    cancel_text_input();
    const char* after = SDL_GetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    std::printf("gallery: hint after %s, text input %s, answer %s\n", after ? after : "(none)",
                SDL_TextInputActive(renderer.window()) ? "on" : "off", typed ? "text" : "none");
    // Switched off first, so that "interactive" in the next printed line can only come from
    // opening the game keyboard.
    layer.set_interactive(false);

    // The game's name entry: opened through the installed opener, typed and
    // accepted through the renderer's event pump, drawn over the game.
    TextInputRequest name;
    name.title = "Enter a name";
    name.limit = 8;
    name.accepts = hunter_name_character;
    std::optional<std::string> entered;
    bool answered = false;
    const bool opened = open_game_text_input(name, [&](std::optional<std::string> answer) {
        entered = answer;
        answered = true;
    });
    std::printf("gallery: game keyboard %s, interface %s\n", opened ? "open" : "refused",
                layer.interactive() ? "interactive" : "passive");
    const SDL_WindowID window = SDL_GetWindowID(renderer.window());
    // Zeroed first, so the fields not set below hold no stray values.
    SDL_Event typed_text{};
    typed_text.type = SDL_EVENT_TEXT_INPUT;
    typed_text.text.windowID = window;
    // Exercises the rule and the limit together: the % is refused, leaving "Vexa 12345", and the
    // limit of 8 cuts that to "Vexa 123". The event carries only a pointer, which a literal keeps
    // valid until the event is pumped.
    typed_text.text.text = "Vex%a 12345";
    SDL_PushEvent(&typed_text);
    // At most eight frames, so a keyboard that never answers ends up as "none" in the output
    // instead of hanging the program.
    for (int i = 0; i < 8 && !answered; ++i) {
        // Frames 0 to 2 leave time for the text to be typed before Enter goes down in frame 3. The
        // release in frame 4 is pushed only if the press has not brought the answer yet.
        if (i == 3 || i == 4) {
            SDL_Event enter{};
            enter.type = i == 3 ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            enter.key.windowID = window;
            enter.key.key = SDLK_RETURN;
            enter.key.scancode = SDL_SCANCODE_RETURN;
            enter.key.down = i == 3;
            SDL_PushEvent(&enter);
        }
        // Pumping comes before drawing, so an event pushed above is available to the frame drawn
        // in the same pass.
        renderer.pump_events();
        draw_over_game();
        renderer.present_ui(true);
    }
    // The joined string is a temporary that lives until the end of the whole printf call, so its
    // c_str stays valid for the output.
    std::printf("gallery: game keyboard answered %s, interface %s\n",
                entered ? ("\"" + *entered + "\"").c_str() : "none", layer.interactive() ? "interactive" : "passive");
    // Output to a pipe is buffered in blocks; flushing here keeps the lines even if the shutdown
    // ends abnormally.
    std::fflush(stdout);
    // The interface goes first, while the renderer it was attached to still stands.
    renderer.shutdown_ui();
    renderer.shutdown();
    return 0;
}
