// The on-screen keyboard opened on any initial text the game hands over:
// the text kept never exceeds the limit, holds only accepted characters,
// and its answer decodes to the same code points.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "profiles/zorvik/ui/keyboard.h"
#include "profiles/zorvik/ui/text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ui = zorvik::ui;
    if (size < 2) return 0;
    ui::TextInputRequest request;
    request.limit = data[0] % 40;
    switch (data[1] % 3) {
        case 0: break;  // printable ASCII
        case 1: request.accepts = ui::hunter_name_character; break;
        default: request.accepts = [](std::uint32_t) { return true; }; break;
    }
    const auto rule = request.accepts ? request.accepts : ui::printable_ascii;
    request.initial.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    std::optional<std::string> answer;
    ui::open_text_input(request, [&](std::optional<std::string> a) { answer = std::move(a); });
    const ui::keyboard::KeyboardState& s = ui::keyboard::state();
    if (!s.open || s.text.size() > request.limit || s.cursor != s.text.size()) std::abort();
    for (const char32_t c : s.text) {
        if (!rule(static_cast<std::uint32_t>(c))) std::abort();
    }
    const std::u32string kept = s.text;
    ui::keyboard::close_keyboard(true);
    if (!answer || ui::keyboard::decode_utf8(*answer) != kept) std::abort();
    return 0;
}
