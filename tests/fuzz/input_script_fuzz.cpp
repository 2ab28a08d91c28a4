// Any bytes as lines of the live input file: the script reads only whole
// lines, parses every step and runs those that fall due (events pushed into
// SDL's queue, the virtual gamepad, test joysticks) without a window.
#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "profiles/zorvik/input/input_script.h"
#include "tests/fuzz/fuzz_input.h"

namespace script = zorvik::ui::script;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        const std::filesystem::path live = vosk::fuzz::write_scratch("live.txt", nullptr, 0);
        setenv("ZORVIK_INPUT_LIVE", live.c_str(), 1);
        setenv("ZORVIK_SCREENSHOT_DIR", vosk::fuzz::scratch_folder().c_str(), 1);
        if (!SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMEPAD)) std::abort();
        script::attach();
        return true;
    }();
    (void)started;
    // Each input starts from a fresh script: what an earlier one scheduled
    // would otherwise pile up and slow every later one.
    script::reset_for_tests();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    std::string text(reinterpret_cast<const char*>(data), size);
    // The script's own separator splits steps as line feeds do.
    for (char& c : text) c = c == ';' ? '\n' : c;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        (void)script::parse_step(std::string_view(text).substr(from, end - from), 0);
        from = end + 1;
    }
    vosk::fuzz::write_scratch("live.txt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (int i = 0; i < 30; ++i) script::tick();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    return 0;
}
