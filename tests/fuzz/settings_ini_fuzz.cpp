// Any bytes as settings.ini: read into the settings record, written back
// and read again, the file holds exactly what was written.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "profiles/zorvik/install/settings_file.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/settings/store.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in_folder = vosk::fuzz::scratch_folder() / "in";
    const auto out_folder = vosk::fuzz::scratch_folder() / "out";
    std::filesystem::create_directories(in_folder);
    std::filesystem::create_directories(out_folder);
    vosk::fuzz::write_scratch("in/settings.ini", data, size);
    const std::map<std::string, std::string> read = zorvik::install::read_settings_file(in_folder);

    zorvik::settings::Settings settings;
    zorvik::settings::apply(settings, read);
    std::map<std::string, std::string> written;
    zorvik::settings::write_entries(settings, written);
    zorvik::install::write_settings_file(out_folder, written);
    if (zorvik::install::read_settings_file(out_folder) != written) std::abort();
    return 0;
}
