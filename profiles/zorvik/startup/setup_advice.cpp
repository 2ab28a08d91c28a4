/*
 * Builds command lines that can be pasted into a shell. program_command joins the quoted program
 * name with the option that leads back to the same data folder, and setup_command extends its
 * result.
 */
#include "profiles/zorvik/startup/setup_advice.h"

#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"

namespace zorvik::startup {
namespace {

bool plain_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:=@%+,-").find(c) != std::string_view::npos;
}

}  // namespace

std::string shell_word(std::string_view text) {
    // Empty text is not plain, so it comes out as '' and still counts as one word.
    bool plain = !text.empty();
    for (const char c : text) plain = plain && plain_character(c);
    if (plain) return std::string(text);
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A single-quoted string cannot hold a single quote, so this closes it, adds an
            // escaped quote and reopens it: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return zorvik::printable(quoted);
}

std::string program_command(const LaunchOptions& options) {
    std::string command = shell_word(options.program.empty() ? std::string("Vosk") : options.program);
    const install::DataDirectory& data = install::data_directory();
    switch (data.source) {
        case install::DataDirectory::Source::command_line:
        case install::DataDirectory::Source::environment:
            command += " --data-dir " + shell_word(data.path.native());
            break;
        case install::DataDirectory::Source::portable:
            command += " --portable";
            break;
        // The per-user folder adds no option.
        case install::DataDirectory::Source::per_user:
            break;
    }
    return command;
}

std::string setup_command(const LaunchOptions& options) { return program_command(options) + " --install"; }

}  // namespace zorvik::startup
