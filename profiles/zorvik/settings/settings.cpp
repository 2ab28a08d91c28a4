/*
 * Builds default records from the member initialisers and the two built-in control layouts, then
 * lays a platform's differences on top.
 */
#include "profiles/zorvik/settings/settings.h"

namespace zorvik::settings {

Settings::Settings()
    : layout(input::layout(input::Preset::default_)), touch_actions(input::touch::default_action_layout()) {}

const Settings& defaults() {
    static const Settings record = defaults_for(Platform::desktop);
    return record;
}

Settings defaults_for(Platform platform) {
    Settings record;
    // Desktop takes no branch: a freshly constructed record already holds its values.
    if (platform == Platform::full_screen) {
        record.fullscreen = true;
        record.aspect = Aspect::fill;
        record.mouse = false;
    }
    return record;
}

}  // namespace zorvik::settings
