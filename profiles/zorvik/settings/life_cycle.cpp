#include "profiles/zorvik/settings/life_cycle.h"

#include <atomic>
#include <string_view>
#include <utility>

#include "profiles/zorvik/settings/store.h"
#include "profiles/zorvik/settings/writer.h"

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

// A change made in the menu and not yet handed to the writer.
std::atomic<bool> unsaved{false};

Writer& writer() {
    // Made after the store (callers load it first), so it is gone, its last
    // copy written, before the store is.
    static Writer the_writer([](const Settings& record) {
        write_record(loaded_store(), record);
        run_write_hook();
    });
    return the_writer;
}

}  // namespace

namespace detail {
Settings& load_live_record() {
    Settings& record = loaded_store().settings;
    live_record.store(&record, std::memory_order_release);
    return record;
}
}  // namespace detail

void save() {
    save_in_background();
    wait_for_saves();
}

void save_in_background() {
    const Store& live = loaded_store();
    Writer& w = writer();
    unsaved.store(false, std::memory_order_relaxed);
    w.request(live.settings);
}

void mark_changed() { unsaved.store(true, std::memory_order_relaxed); }

void save_if_changed() {
    if (unsaved.load(std::memory_order_relaxed)) save_in_background();
}

void wait_for_saves() { writer().wait(); }

void finish_saving() {
    save_if_changed();
    writer().finish();
}

void reload() {
    Store& live = loaded_store();
    // The writer reads the store's folder and file at load while it writes.
    wait_for_saves();
    Store fresh;
    load(fresh);
    // Assigned member by member into the one record, so references to it
    // stay valid.
    live.settings = std::move(fresh.settings);
    live.data_directory = std::move(fresh.data_directory);
    live.file_entries = std::move(fresh.file_entries);
    live.overrides = std::move(fresh.overrides);
    live.file_unreadable = fresh.file_unreadable;
    // What was marked changed belonged to the record just replaced.
    unsaved.store(false, std::memory_order_relaxed);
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
