/*
 * Binds the media modules through the one registrar by calling each module's own registration in
 * turn; audio and SAS go through register_audio.
 */
#include "profiles/zorvik/hle/media/media_registration.h"

#include "profiles/zorvik/hle/media/audio_output.h"
#include "profiles/zorvik/hle/media/audio_sink.h"
#include "profiles/zorvik/hle/media/controller_module.h"
#include "profiles/zorvik/hle/media/display_module.h"
#include "profiles/zorvik/hle/media/ge_module.h"
#include "profiles/zorvik/hle/media/sas_module.h"

namespace zorvik {

// The renderer's pointer is not checked: with rendering off it is null, and the modules are bound
// all the same.
void register_media(HleRegistrar& registrar) {
    // The window exists before any handler is bound.
    ensure_renderer();
    register_display(registrar);
    register_controller(registrar);
    register_ge(registrar);
    register_audio(registrar);
}

void register_audio(HleRegistrar& registrar) {
    audio::AudioSink::instance().initialize();
    bind_audio_functions(registrar);
    bind_sas_functions(registrar);
}

}  // namespace zorvik
