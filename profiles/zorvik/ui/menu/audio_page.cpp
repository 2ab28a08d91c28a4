// The Audio tab: volume, mute, the device line and the defaults.
#include <cstdlib>

#include "profiles/zorvik/hle/media/audio_sink.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// Maps 0 to 100 onto 0 to 1, so 35 gives 0.35. Mute overrides the result but leaves the stored
// volume alone, which brings the old loudness back on unmuting.
float output_level(const settings::Settings& s) { return s.mute ? 0.0f : static_cast<float>(s.volume) / 100.0f; }

// Without a device the row is greyed out and its note gives the reason; the environment variable
// counts as set even when its value is empty.
RowOptions audio_options(const char* key, const char* help, bool has_device) {
    RowOptions options = setting_options(key, help);
    if (!has_device) {
        options.disabled = true;
        options.note = std::getenv("ZORVIK_NO_AUDIO") ? "Off: ZORVIK_NO_AUDIO" : "No audio device";
    }
    return options;
}

}  // namespace

void audio_page(Menu& menu) {
    audio::AudioSink& sink = audio::AudioSink::instance();
    const bool has_device = sink.has_device();
    settings::Settings& s = settings::current();

    section("Output");
    // The slider edits an int copy, written back on a change; its range of 0 to 100 keeps the cast
    // to unsigned from wrapping.
    int volume = static_cast<int>(s.volume);
    if (slider_row("Volume", volume, 0, 100, 5, "%d%%",
                   audio_options("audio.volume", "Loudness of everything the game plays.", has_device))) {
        s.volume = static_cast<std::uint32_t>(volume);
        // The sink is updated at once so the change is heard while dragging, whereas mark_changed
        // leaves the file to settle_settings, which waits until nothing is held.
        sink.set_volume(output_level(s));
        settings::mark_changed();
    }
    if (toggle_row("Mute", s.mute,
                   audio_options("audio.mute", "Silence the game without losing the volume setting.", has_device))) {
        s.mute = !s.mute;
        sink.set_volume(output_level(s));
        settings::mark_changed();
    }
    info_row("Device", !has_device ? "None"
                       : menu.paused    ? "44100 Hz stereo, paused while this menu is open"
                                   : "44100 Hz stereo");
    ImGui::Dummy({0, Layer::get().font_size() * 0.5f});
    RowOptions reset;
    reset.help = "Full volume, not muted.";
    reset.disabled = !has_device;
    if (button_row("Restore audio defaults", reset)) {
        // Copies just the two audio fields, so settings of other tabs keep their values.
        const settings::Settings& d = settings::defaults();
        s.volume = d.volume;
        s.mute = d.mute;
        sink.set_volume(output_level(s));
        settings::mark_changed();
    }
}

}  // namespace zorvik::ui
