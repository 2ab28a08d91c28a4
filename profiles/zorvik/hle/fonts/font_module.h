#pragma once

// The emulated PSP font library ("sceLibFont"), answered from the host font:
// one library and one font handle, fixed font metrics, per-character
// metrics, and glyphs written into the game's own glyph cache, which the
// module also finds so that a font change can make the game redraw its text.

namespace zorvik {

class HleRegistrar;

// Loads the fonts, installs the redraw hook and binds the nine handlers.
void register_font(HleRegistrar& registrar);

}  // namespace zorvik
