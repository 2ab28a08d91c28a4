// The text form of a touch element's place, as the settings file gives it:
// a refused text leaves the placement alone, an accepted one is clamped into
// range and reads back unchanged once written.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profiles/zorvik/input/touch_layout.h"

using namespace zorvik::input::touch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Placement before = default_action_layout().at(Element::attack);
    Placement p = before;
    if (!parse(text, p)) {
        if (!(p == before)) std::abort();
        return 0;
    }
    if (p.anchor > anchor_right) std::abort();
    if (!(p.x >= -4.0f && p.x <= 4.0f) || !(p.y >= 0.0f && p.y <= 1.0f)) std::abort();
    if (!(p.size >= 0.02f && p.size <= 0.25f)) std::abort();
    const std::string written = format(p);
    if (written.size() > 95) std::abort();
    Placement again;
    if (!parse(written, again) || format(again) != written) std::abort();
    return 0;
}
