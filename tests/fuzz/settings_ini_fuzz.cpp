// Any bytes as settings.ini: read into the settings record and written back
// over an older file. Each entry reads back as written, except that a value
// holding a line break is refused and the older file's value stays; nothing
// else appears.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "profiles/zorvik/install/settings_file.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/settings/store.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto in_folder = vosk::fuzz::scratch_folder() / "in";
    static const auto out_folder = vosk::fuzz::scratch_folder() / "out";
    static const bool made = std::filesystem::create_directories(in_folder);
    (void)made;
    vosk::fuzz::write_scratch("in/settings.ini", data, size);
    const std::map<std::string, std::string> read = zorvik::install::read_settings_file(in_folder);

    zorvik::settings::Settings settings;
    zorvik::settings::apply(settings, read);
    std::map<std::string, std::string> written;
    zorvik::settings::write_entries(settings, written);

    const auto refused = [](const std::string& value) {
        return value.find('\n') != std::string::npos || value.find('\r') != std::string::npos;
    };
    // The older file matters only when a value is refused, and is written
    // first then; otherwise the file the last input left is replaced, and
    // every entry must read back as itself.
    const std::string older = "older";
    bool any_refused = false;
    for (const auto& [key, value] : written) any_refused = any_refused || refused(value);
    if (any_refused) {
        std::map<std::string, std::string> before;
        for (const auto& [key, value] : written) before[key] = older;
        zorvik::install::write_settings_file(out_folder, before);
    }
    zorvik::install::write_settings_file(out_folder, written);

    const std::map<std::string, std::string> back = zorvik::install::read_settings_file(out_folder);
    // Both maps are in key order, so they compare entry by entry.
    if (back.size() != written.size()) std::abort();
    auto found = back.begin();
    for (const auto& [key, value] : written) {
        if (found->first != key) std::abort();
        if (found->second != (refused(value) ? older : value)) std::abort();
        ++found;
    }
    return 0;
}
