/*
 * Turns a SwapJournal into lines of text and back, in a form where text cut short at any byte
 * reads as no journal at all. The writer frames the entries between a fixed first line and a
 * closing line; the parser insists on both and gives up on the first line it cannot accept.
 */
#include "profiles/zorvik/cloud/swap_journal.h"

#include <algorithm>

#include "profiles/zorvik/savedata/game_saves.h"

namespace zorvik::cloud {

namespace {

constexpr std::string_view kFirstLine = "vosk cloud swap 1";
constexpr std::string_view kLastLine = "end";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// False makes the parser refuse the whole text. Each list is checked on its own, so one folder may
// stand under both aside and install.
bool add_folder(std::vector<std::string>& list, std::string_view name) {
    if (!savedata::is_game_save_name(name)) return false;
    if (std::find(list.begin(), list.end(), name) != list.end()) return false;
    list.emplace_back(name);
    return true;
}

}  // namespace

std::string swap_journal_text(const SwapJournal& journal) {
    std::string text(kFirstLine);
    text += '\n';
    // A path holding a line feed cannot stand on its line; the set-aside
    // folders then end up with what the stage leaves.
    const std::string& backup = journal.backup.native();
    // The parser refuses a backup line with a zero byte, so writing one would lose the whole
    // journal instead of just this path.
    if (!backup.empty() && backup.find('\n') == std::string::npos && backup.find('\0') == std::string::npos)
        text += "backup " + backup + '\n';
    for (const std::string& folder : journal.aside) text += "aside " + folder + '\n';
    for (const std::string& folder : journal.install) text += "install " + folder + '\n';
    text += kLastLine;
    text += '\n';
    return text;
}

std::optional<SwapJournal> parse_swap_journal(std::string_view text) {
    SwapJournal journal;
    bool first = true;
    bool backup_seen = false;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        // Even the closing line needs its line feed, so text that lost just its last byte is
        // refused.
        if (feed == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed + 1);
        if (first) {
            if (line != kFirstLine) return std::nullopt;
            first = false;
        } else if (line == kLastLine) {
            return text.empty() ? std::optional<SwapJournal>(std::move(journal)) : std::nullopt;
        } else if (starts_with(line, "backup ")) {
            // "backup " is 7 characters long, so a line of size 7 names no path; the writer leaves
            // the line out in that case.
            if (backup_seen || line.size() == 7 || line.find('\0') != std::string_view::npos) return std::nullopt;
            journal.backup = std::filesystem::path(std::string(line.substr(7)));
            backup_seen = true;
        } else if (starts_with(line, "aside ")) {
            if (!add_folder(journal.aside, line.substr(6))) return std::nullopt;
        } else if (starts_with(line, "install ")) {
            if (!add_folder(journal.install, line.substr(8))) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // The text ran out before the closing line, or was empty from the start.
    return std::nullopt;
}

}  // namespace zorvik::cloud
