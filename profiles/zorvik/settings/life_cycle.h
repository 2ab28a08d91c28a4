#pragma once

// The live settings record of the run. The first call of current(), save()
// or overridden_by() loads it: the defaults, then settings.ini, then the
// environment variables that force single settings for this run. That first
// call must come before any other thread reads the settings; the record has
// no lock and is read and changed on the emulation thread.

#include <atomic>

#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/settings.h"

namespace zorvik::settings {

namespace detail {
// Published once the first load is done. Pacing and input read the settings
// many times a frame, so after that a read costs this one load.
inline std::atomic<Settings*> live_record{nullptr};
Settings& load_live_record();
}  // namespace detail

// The live record. Callers may change members directly; a change reaches
// settings.ini only through save().
inline Settings& current() {
    if (Settings* live = detail::live_record.load(std::memory_order_acquire)) [[likely]] return *live;
    return detail::load_live_record();
}

// Writes the live record to settings.ini, leaving forced keys and keys this
// program does not know as the file has them. Never throws; a failure is
// reported on standard error and the file keeps its previous content.
void save();

// Reads settings.ini and the environment again into the same live record,
// for a settings.ini that arrived after the first load (data copied in from
// another data folder while a window was already open); otherwise the run
// would go on with the values from before and save them over the file.
// Emulation thread, before the game starts.
void reload();

// The variable that forced `key` in this run ("Set by " and its name in the
// menu), or null.
const char* overridden_by(const char* key);

// A record built from a map alone: defaults, the migration, the values. The
// file and the environment are not touched.
Settings from_entries(const Entries& entries);

// What save() writes for the record, on an empty map.
Entries to_entries(const Settings& settings);

}  // namespace zorvik::settings
