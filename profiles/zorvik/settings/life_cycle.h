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
// settings.ini only through save(), save_in_background() or a settle point.
inline Settings& current() {
    if (Settings* live = detail::live_record.load(std::memory_order_acquire)) [[likely]] return *live;
    return detail::load_live_record();
}

// Writes the live record to settings.ini, leaving forced keys and keys this
// program does not know as the file has them, and returns once it is
// written. Never throws; a failure is reported on standard error and the
// file keeps its previous content. The write is made on the settings
// writer's thread, in order with the writes handed to it before.
void save();

// A copy of the live record, taken now, goes to the settings writer's
// thread; the caller goes on at once. A newer copy replaces one not yet
// written.
void save_in_background();

// An interactive change (a menu row) marks the record changed instead of
// saving it; the menu's settle point (nothing held, a page left, the menu
// closed) calls save_if_changed(), so a slider dragged across its range is
// written once, after the drag.
void mark_changed();
void save_if_changed();

// Returns once every copy handed to the writer so far is written; for code
// that reads settings.ini itself.
void wait_for_saves();

// At program stop: a change still marked is written, then the writer's
// thread ends. Saves after this write on the caller's thread.
void finish_saving();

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
