#pragma once

// The owner of the live settings record and the steps of its life cycle.
// For the settings code and its tests; the rest of the program uses
// life_cycle.h.
//
// Precedence, lowest first: the defaults, settings.ini, the environment. A
// value the environment forces lasts for the run and never reaches the file.

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/settings.h"

namespace zorvik::settings {

struct Store {
    bool loaded = false;  // set when the first load starts, so it never runs twice
    Settings settings;
    // Where settings.ini was read from and is written to; empty when the data
    // folder could not be determined.
    std::filesystem::path data_directory;
    // settings.ini as read at load, after the migration; forced keys are
    // saved with these values.
    Entries file_entries;
    // Settings key to the variable that forced it; the names are the key
    // table's static texts.
    std::map<std::string, const char*, std::less<>> overrides;
    // settings.ini was there at load but could not be read: the record never
    // saw its values, so a save would replace them.
    bool file_unreadable = false;
};

// The one store of the process, made on first use.
Store& store();

using DataFolder = std::function<std::filesystem::path()>;

// The first load: the defaults, settings.ini from the data folder, the
// migration, the values, then the environment. Problems are reported and the
// load goes on with what it has.
void load(Store& store);  // the data folder of this run
void load(Store& store, const DataFolder& data_folder);

// Writes the record into settings.ini as the file is now on disk, forced keys
// keeping the values they had at load. Never throws; failures are reported
// and leave the file as it was.
void save(Store& store);

// The same for a copy of the record, against the store's folder, forced keys
// and file at load (which do not change after the load); any thread.
void write_record(const Store& store, const Settings& record);

// Drops "text.crisp" from files written before version 2; true when it did.
bool migrate(Entries& entries);

// Every known key of the map through the key table, then the controls.
void apply(Settings& s, const Entries& entries);

// Every known key, the version, the combos and the user presets into the map.
void write_entries(const Settings& s, Entries& entries);

}  // namespace zorvik::settings
