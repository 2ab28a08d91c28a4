// A synthetic game for the menu: solid frames drawn "by the processor" and
// shown through the renderer, the over-game frame and the menu request of
// every frame, the paused menu when asked, and the pad read once a frame.
// The input script of ZORVIK_INPUT_SCRIPT plays the user. Prints "run:"
// lines.
#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/over_game.h"

int main(int argc, char** argv) {
    zorvik::gpu::RendererConfig config;
    int frames = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) config.data_folder = argv[++i];
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
    }
    zorvik::gpu::VulkanRenderer renderer;
    std::string error;
    if (!renderer.initialize(config, error)) {
        std::printf("run: initialisation failed: %s\n", error.c_str());
        return 1;
    }
    // As the program's start-up does: the notes about unknown controllers.
    zorvik::ui::install_controller_notes();
    if (!zorvik::ui::attach(renderer)) {
        std::printf("run: no menu\n");
        return 2;
    }
    constexpr std::uint32_t address = 0x08800000;  // outside VRAM: drawn by the processor
    std::vector<std::uint8_t> pixels(512 * 272 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 40, pixels[i + 1] = 160, pixels[i + 2] = 60, pixels[i + 3] = 255;
    }
    int menus = 0;
    bool quit = false;
    std::uint32_t buttons = 0;
    for (int frame = 0; frame < frames && !quit; ++frame) {
        renderer.upload_frame(address, pixels.data(), 480, 272, 512);
        zorvik::ui::draw_over_game();
        renderer.present(address, std::nullopt);
        if (!renderer.pump_events()) break;
        // The game reads its pad once a frame; a change is told.
        renderer.sample_pad();
        if (renderer.pad().buttons != buttons) {
            buttons = renderer.pad().buttons;
            std::printf("run: pad buttons 0x%04x\n", static_cast<unsigned>(buttons));
        }
        if (!zorvik::ui::menu_over_game() && zorvik::ui::menu_requested()) {
            ++menus;
            std::printf("run: menu at game frame %d, %llu presented\n", frame,
                        static_cast<unsigned long long>(renderer.frames_presented()));
            renderer.pause_interpolation();
            if (zorvik::ui::menu_pauses()) {
                quit = !zorvik::ui::run_menu();
                std::printf("run: menu returned %s\n", quit ? "quit" : "resume");
            } else {
                zorvik::ui::open_menu_over_game();
            }
        }
        if (zorvik::ui::take_quit_request()) quit = true;
        // A game's pace: the test X server's presents do not wait.
        SDL_Delay(16);
    }
    std::printf("run: %d menus, %llu frames presented, %s\n", menus,
                static_cast<unsigned long long>(renderer.frames_presented()), quit ? "quit" : "end");
    std::fflush(stdout);
    renderer.shutdown_ui();
    renderer.shutdown();
    return 0;
}
