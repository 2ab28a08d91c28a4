// Starts the renderer as the program does and runs game frames (a cleared
// frame, a present, an event pump) while the input script drives it.
// Options: --data DIR, --frames N, --append N TEXT (appended to the live
// file before pump N; "\n" in TEXT is a line feed), --keys (print the key
// events the pump sees), --save-mapping (afterwards, save a mapping for the
// first unmapped gamepad). Prints "run:" lines for the test.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/input/devices.h"
#include "tests/profiles/zorvik/gpu/clear_draw.h"
#include "runtime/guest_memory.h"

namespace {

using zorvik::gpu::VulkanRenderer;

constexpr std::uint32_t frame_address = 0x04000000;

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    zorvik::gpu::RendererConfig config;
    int frames = 1;
    bool keys = false;
    bool save = false;
    std::vector<std::pair<int, std::string>> appends;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) config.data_folder = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--append") == 0 && i + 2 < argc) {
            const int at = std::atoi(argv[++i]);
            appends.emplace_back(at, unescape(argv[++i]));
        } else if (std::strcmp(argv[i], "--keys") == 0) keys = true;
        else if (std::strcmp(argv[i], "--save-mapping") == 0) save = true;
    }
    VulkanRenderer renderer;
    std::string error;
    if (!renderer.initialize(config, error)) {
        std::printf("run: initialisation failed: %s\n", error.c_str());
        return 1;
    }
    int pump = 0;
    if (keys) {
        renderer.set_event_hook([&pump](const SDL_Event& e) {
            if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) {
                std::printf("run: pump %d key %s %s\n", pump, e.key.down ? "down" : "up", SDL_GetKeyName(e.key.key));
                std::fflush(stdout);
            }
            return false;
        });
    }
    const char* live = std::getenv("ZORVIK_INPUT_LIVE");
    const kestle::GuestMemory memory(0x02000000);
    for (pump = 1; pump <= frames; ++pump) {
        for (const auto& [at, text] : appends) {
            if (at != pump || !live) continue;
            std::ofstream out(live, std::ios::binary | std::ios::app);
            out << text;
        }
        renderer.submit(vosk::testing::clear_draw(frame_address, 0xFF3060C0u), memory);
        renderer.present(frame_address);
        if (!renderer.pump_events()) {
            std::printf("run: quit at pump %d\n", pump);
            break;
        }
    }
    if (save) {
        for (const zorvik::input::devices::Info& info : zorvik::input::devices::list()) {
            if (!zorvik::input::devices::unmapped_gamepad(info)) continue;
            zorvik::input::mapping::Elements e{};
            e[0] = {1, 0, 0, 0, false};
            e[1] = {1, 1, 0, 0, false};
            e[4] = {2, 0, 1, 0, false};
            e[17] = {3, 0, 0, 0, false};
            e[18] = {3, 1, 0, 0, false};
            std::fflush(stdout);
            const std::string message = zorvik::input::devices::save_mapping(info.id, e);
            std::printf("run: saved for %s '%s'\n", info.name.c_str(), message.c_str());
            break;
        }
    }
    std::printf("run: end\n");
    std::fflush(stdout);
    renderer.shutdown();
    return 0;
}
