/*
 * Brings up the audio output and then binds the audio and SAS modules; register_media currently
 * does no more than forward to register_audio.
 */
#include "profiles/zorvik/hle/media_registration.h"

#include "profiles/zorvik/hle/audio_output.h"
#include "profiles/zorvik/hle/audio_sink.h"
#include "profiles/zorvik/hle/sas_module.h"

namespace zorvik {

void register_media(HleRegistrar& registrar) { register_audio(registrar); }

void register_audio(HleRegistrar& registrar) {
    // The sink is initialized before any handler that may need it is bound.
    audio::AudioSink::instance().initialize();
    bind_audio_functions(registrar);
    bind_sas_functions(registrar);
}

}  // namespace zorvik
