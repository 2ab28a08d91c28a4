/*
 * Draws one complete layer frame around the text input, and only while that input is open.
 */
#include "profiles/zorvik/ui/over_game.h"

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/text_input.h"

namespace zorvik::ui {

void draw_over_game() {
    Layer& layer = Layer::get();
    if (!layer.attached() || !text_input_open()) return;
    layer.begin_frame();
    text_input_frame();
    layer.end_frame();
}

}  // namespace zorvik::ui
