/*
 * Character rules for text fields, and a forwarding call to the one keyboard opener held by the
 * layer; installing and opening go through the same slot.
 */
#include "profiles/zorvik/ui/text_input.h"

#include <string_view>
#include <utility>

#include "profiles/zorvik/ui/layer.h"

namespace zorvik::ui {

namespace {

GameTextInputOpener& opener() { return Layer::get().game_text_input_opener(); }

}  // namespace

bool printable_ascii(std::uint32_t c) { return c >= 0x20 && c <= 0x7E; }

bool hunter_name_character(std::uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view punctuation = " !#$&'()+,-./:;=?@_~";
    // The range test must come before the cast, which would fold 0x121 onto 0x21, an accepted '!'.
    return c < 0x80 && punctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool open_game_text_input(TextInputRequest request, TextInputAnswer answer) {
    if (!opener()) {
        return false;
    }
    return opener()(std::move(request), std::move(answer));
}

void set_game_text_input_opener(GameTextInputOpener installed) { opener() = std::move(installed); }

}  // namespace zorvik::ui
