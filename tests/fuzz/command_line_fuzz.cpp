// Any argument list (NUL-separated in the input): options or a usage error,
// never a crash.
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "profiles/zorvik/startup/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"Vosk"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) arguments.push_back(current);
    try {
        zorvik::startup::parse_arguments(arguments);
    } catch (const zorvik::startup::UsageError&) {
    } catch (const std::system_error&) {
        // A path that is not valid UTF-8.
    }
    return 0;
}
