#include "profiles/zorvik/settings/store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/settings_file.h"
#include "profiles/zorvik/settings/fields.h"
#include "profiles/zorvik/settings/values.h"

namespace zorvik::settings {
namespace {

constexpr const char* version_key = "settings.version";
constexpr const char* preset_key = "input.preset";
constexpr const char* name_entry_key = "input.name_entry";

// The keys that describe the active controls; while the environment chose
// the preset they are saved as the file had them.
constexpr std::string_view control_keys[] = {"input.preset", "input.move_stick"};
constexpr std::string_view control_prefixes[] = {"input.bind.", "input.pad.", "input.combo."};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The key as the file had it at load, or no key when it had none.
void keep_loaded_value(const Entries& at_load, std::string_view key, Entries& entries) {
    const std::string name(key);
    const auto found = at_load.find(name);
    if (found != at_load.end()) {
        entries[name] = found->second;
    } else {
        entries.erase(name);
    }
}

void keep_loaded_prefix(const Entries& at_load, std::string_view prefix, Entries& entries) {
    const std::string start(prefix);
    for (auto it = entries.lower_bound(start); it != entries.end() && starts_with(it->first, prefix);) {
        it = entries.erase(it);
    }
    for (auto it = at_load.lower_bound(start); it != at_load.end() && starts_with(it->first, prefix); ++it) {
        entries.insert(*it);
    }
}

// Makes the controls follow a preset that the environment chose.
void follow_forced_preset(Settings& s, const input::PresetChoice& kept, const char* variable,
                          const std::string& text) {
    if (s.preset.built_in) {
        s.layout = input::layout(s.preset.preset);
        return;
    }
    if (const input::UserPreset* user = find_user_preset(s, s.preset.name)) {
        s.layout = user->layout;
        return;
    }
    std::cerr << "[settings] " << variable << ": no preset \"" << printable(text) << "\"\n";
    s.preset = kept;
}

void apply_environment(Store& store) {
    Settings& s = store.settings;
    for (const Field& field : all_fields()) {
        if (field.env == nullptr) continue;
        const std::optional<std::string> value = zorvik::environment_utf8(field.env);
        if (!value) continue;
        const input::PresetChoice kept = s.preset;
        field.from_env(s, value->c_str());
        store.overrides[field.key] = field.env;
        if (std::string_view(field.key) == preset_key) follow_forced_preset(s, kept, field.env, *value);
    }
    if (zorvik::environment_utf8("ZORVIK_PAD_TRIGGERS")) {
        std::cerr << "[settings] ZORVIK_PAD_TRIGGERS is retired: choose a control preset (ZORVIK_CONTROL_PRESET, "
                     "or Controls in the menu)\n";
    }
    // A forced name means the name is entered at once, unless the entry mode
    // was forced too.
    if (!store.overrides.contains(name_entry_key) && zorvik::environment_utf8("ZORVIK_OSK_TEXT")) {
        s.name_entry = NameEntry::fixed;
        store.overrides[name_entry_key] = "ZORVIK_OSK_TEXT";
    }
}

// The records in key order, each with its key as a string, so that the map
// is walked alongside them instead of searched with a new string per key.
struct KeyedField {
    std::string key;
    std::size_t index;  // in all_fields()
};

const std::vector<KeyedField>& fields_by_key() {
    static const std::vector<KeyedField> table = [] {
        std::vector<KeyedField> sorted;
        const std::vector<Field>& all = all_fields();
        sorted.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) sorted.push_back({all[i].key, i});
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const KeyedField& a, const KeyedField& b) { return a.key < b.key; });
        return sorted;
    }();
    return table;
}

}  // namespace

Store& store() {
    static Store the_store;
    return the_store;
}

void load(Store& store) { load(store, [] { return install::user_data_directory(); }); }

void load(Store& store, const DataFolder& data_folder) {
    store.loaded = true;
    store.settings = defaults();
    try {
        store.data_directory = data_folder();
        try {
            store.file_entries = install::read_settings_file_checked(store.data_directory);
        } catch (const std::exception&) {
            store.file_unreadable = true;
            throw;
        }
    } catch (const std::exception& error) {
        std::cerr << "[settings] cannot read settings.ini: " << printable(error.what()) << '\n';
    }
    if (migrate(store.file_entries)) {
        std::cout << "[settings] text.crisp from an earlier version dropped: Sharp text is off by default now; turn "
                     "it on in Video if you want it\n";
    }
    settings::apply(store.settings, store.file_entries);
    apply_environment(store);
}

void save(Store& store) {
    if (!store.loaded) load(store);
    write_record(store, store.settings);
}

void write_record(const Store& store, const Settings& record) {
    try {
        // Without the folder the file would land in the working directory,
        // where no later run looks for it.
        if (store.data_directory.empty()) throw std::runtime_error("the data folder is not known");
        if (store.file_unreadable) {
            throw std::runtime_error("it could not be read at start, and saving would replace the settings it holds");
        }
        const std::lock_guard lock(install::settings_file_mutex());
        Entries entries = install::read_settings_file_checked(store.data_directory);
        write_entries(record, entries);
        if (store.overrides.contains(preset_key)) {
            for (std::string_view key : control_keys) keep_loaded_value(store.file_entries, key, entries);
            for (std::string_view prefix : control_prefixes) keep_loaded_prefix(store.file_entries, prefix, entries);
        }
        for (const Field& field : all_fields()) {
            if (store.overrides.contains(std::string_view(field.key))) {
                keep_loaded_value(store.file_entries, field.key, entries);
            }
        }
        install::write_settings_file(store.data_directory, entries);
    } catch (const std::exception& error) {
        std::cerr << "[settings] cannot write settings.ini: " << printable(error.what()) << '\n';
    }
}

bool migrate(Entries& entries) {
    const auto version = entries.find(version_key);
    if (version != entries.end()) {
        std::uint32_t number = 1;
        if (parse_uint(version->second, 1, 1000, number) && number >= 2) return false;
    }
    return entries.erase("text.crisp") != 0;
}

void apply(Settings& s, const Entries& entries) {
    const std::vector<Field>& all = all_fields();
    // Each record's entry, found in one walk of both in key order; the
    // values are then applied in table order.
    std::vector<Entries::const_iterator> found(all.size(), entries.end());
    auto entry = entries.begin();
    for (const KeyedField& field : fields_by_key()) {
        int order = -1;
        while (entry != entries.end() && (order = entry->first.compare(field.key)) < 0) ++entry;
        if (entry == entries.end()) break;
        if (order == 0) found[field.index] = entry;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (found[i] == entries.end()) continue;
        if (!all[i].parse(s, found[i]->second)) {
            std::cerr << "[settings] ignoring " << printable(found[i]->first) << '=' << printable(found[i]->second)
                      << '\n';
        }
    }
    settle_controls(s, entries);
}

void write_entries(const Settings& s, Entries& entries) {
    const std::vector<Field>& all = all_fields();
    // In key order, each entry goes in beside the one before: with that as
    // hint the map compares once or twice instead of searching.
    auto hint = entries.begin();
    for (const KeyedField& field : fields_by_key()) {
        hint = std::next(entries.insert_or_assign(hint, field.key, all[field.index].format(s)));
    }
    entries[version_key] = std::string("2");  // a temporary: GCC 12 misreads assign(const char*) here
    write_combos(s.layout.combos, "input.combo.", entries);
    write_user_presets(s.user_presets, entries);
    entries.erase("input.type_name");
    entries.erase("input.trigger_profile");
}

}  // namespace zorvik::settings
