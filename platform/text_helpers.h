#pragma once

// Conversions between the program's UTF-8 text and the host's paths, wide
// text, environment and command line. Text inside the program is always
// UTF-8 in narrow strings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// Strict: invalid UTF-8 throws std::system_error (illegal byte sequence);
// text longer than 0x7FFFFFFF bytes throws std::system_error (invalid
// argument). Empty text gives an empty path.
std::filesystem::path path_from_utf8(std::string_view text);

// Strict: a path whose name bytes are not valid UTF-8 throws std::system_error.
std::string path_to_utf8(const std::filesystem::path& path);

// Lenient, for a path that is only shown: ill-formed bytes become U+FFFD, so
// it never fails. Never convert its result back into a path.
std::string path_to_shown_utf8(const std::filesystem::path& path);

// Lenient: ill-formed sequences become U+FFFD; never fail.
std::string narrow(std::wstring_view text);
std::wstring widen(std::string_view text);

// The variable's value as UTF-8 (ill-formed bytes replaced); none when unset,
// an empty string when set to nothing.
std::optional<std::string> environment_utf8(const char* name);

// The variable as a path; empty when it is unset or empty (callers treat the
// empty path as "not set"). Throws like path_from_utf8 for invalid UTF-8.
std::filesystem::path environment_path(const char* name);

// The text handed to the window library's URL opener to show a folder in the
// file manager: the path as UTF-8, strict like path_to_utf8.
std::string folder_url(const std::filesystem::path& path);

// Outside text (a settings value, a path, a name from a file) made safe to
// quote in a log line: control characters, C1 controls and bytes that are
// not UTF-8 become \xNN (\u00NN for C1), so a value cannot move the cursor,
// clear the terminal or start a line of its own. Everything else, UTF-8
// letters included, stays as it is.
std::string printable(std::string_view text);

// A path's bytes as printable shows them, for a log line or a message.
std::string printable_path(const std::filesystem::path& path);

// Terminals here take UTF-8 already; kept so the entry point reads the same
// on every host.
void use_utf8_console();

// The process's arguments as UTF-8, program name first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace zorvik
