#include "profiles/zorvik/settings/life_cycle.h"

#include <string_view>
#include <utility>

#include "profiles/zorvik/settings/store.h"

namespace zorvik::settings {
namespace {

// Loads the store exactly once, even when two threads ask first.
Store& loaded_store() {
    static Store& loaded = []() -> Store& {
        Store& s = store();
        if (!s.loaded) load(s);
        return s;
    }();
    return loaded;
}

}  // namespace

namespace detail {
Settings& load_live_record() {
    Settings& record = loaded_store().settings;
    live_record.store(&record, std::memory_order_release);
    return record;
}
}  // namespace detail

void save() { save(loaded_store()); }

void reload() {
    Store& live = loaded_store();
    Store fresh;
    load(fresh);
    // Assigned member by member into the one record, so references to it
    // stay valid.
    live.settings = std::move(fresh.settings);
    live.data_directory = std::move(fresh.data_directory);
    live.file_entries = std::move(fresh.file_entries);
    live.overrides = std::move(fresh.overrides);
    live.file_unreadable = fresh.file_unreadable;
}

const char* overridden_by(const char* key) {
    if (key == nullptr) return nullptr;
    const Store& s = loaded_store();
    const auto found = s.overrides.find(std::string_view(key));
    return found != s.overrides.end() ? found->second : nullptr;
}

Settings from_entries(const Entries& entries) {
    Settings s = defaults();
    Entries migrated = entries;
    migrate(migrated);
    settings::apply(s, migrated);
    return s;
}

Entries to_entries(const Settings& settings) {
    Entries entries;
    write_entries(settings, entries);
    return entries;
}

}  // namespace zorvik::settings
