#pragma once

// Binds the display, controller, GE, audio and SAS modules to the game's
// imports in one step, before the game's first thread starts.

namespace zorvik {

class HleRegistrar;

// The renderer first, then the display, GE, audio and SAS modules.
void register_media(HleRegistrar& registrar);
// Starts the audio sink, then binds "sceAudio" and "sceSasCore".
void register_audio(HleRegistrar& registrar);

}  // namespace zorvik
