// The menu's screenshot: the last game picture as a PNG in the screenshots
// folder, written in the background, with a note of the outcome.
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/screenshots.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu_services.h"

namespace zorvik::ui {

// Reads the last frame back from the renderer, picks a free file name and hands the pixels over to
// be written as a PNG. The returned path doubles as the sign of success: it is empty when the
// layer is not attached, when there is no frame to read, or when finding the path throws. The last
// two also show a note; the first returns silently.
std::string take_screenshot() {
    Layer& layer = Layer::get();
    if (!layer.attached()) return {};
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
    if (!layer.renderer().read_frame(pixels, width, height) || pixels.empty()) {
        std::cout << "[screenshot] no game picture to save yet\n" << std::flush;
        show_note("No game picture to save yet");
        return {};
    }
    std::filesystem::path path;
    std::string where;
    try {
        path = screenshot::free_path(screenshot::folder(), std::chrono::system_clock::now());
        where = path_to_utf8(path);
    } catch (const std::exception& e) {
        std::cout << "[screenshot] not saved: " << e.what() << "\n" << std::flush;
        show_note(std::string("Screenshot not saved: ") + e.what());
        return {};
    }
    std::cout << "[screenshot] taking " << width << "x" << height << " -> " << where << "\n" << std::flush;
    // The pixel buffer is given up here and must not be read after this call.
    screenshot::save_png_later(path, std::move(pixels), width, height);
    show_note("Screenshot saved to " + where);
    return where;
}

}  // namespace zorvik::ui
