#pragma once

// The program's command line: an optional game folder, setup from a disc
// image, the choice of data folder and the user-data copy. The ad hoc server
// mode is picked by the entry point before this parser runs.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::startup {

struct LaunchOptions {
    std::optional<std::filesystem::path> game_dir;
    bool run_setup = false;  // --install
    std::optional<std::filesystem::path> install_image;
    bool in_place = false;
    std::optional<std::filesystem::path> data_dir;
    bool portable = false;
    bool copy_user_data = false;
    // Not parsed: the entry point keeps argument 0 as given here, so that
    // hints name the program the way the user started it.
    std::string program;
};

// A mistake on the command line; an empty message is the help request.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Element 0 (the program name) is skipped. Throws UsageError; a path that is
// not valid UTF-8 throws what zorvik::path_from_utf8 throws.
LaunchOptions parse_arguments(const std::vector<std::string>& arguments);

// The fourteen lines printed for --help and after every usage error.
std::string_view usage_text();

}  // namespace zorvik::startup
