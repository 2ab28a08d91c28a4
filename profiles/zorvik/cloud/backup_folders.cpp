/*
 * Creates uniquely numbered folders and thins out old backups among them. A backup's age is read
 * from its name, not from file times, so prune_cloud_backups depends on the prefix, time and
 * number layout that parse_backup_name accepts.
 */
#include "profiles/zorvik/cloud/backup_folders.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/text_helpers.h"

namespace zorvik::cloud {

namespace fs = std::filesystem;

fs::path create_unique_directory(const fs::path& parent, const std::string& name) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw fs::filesystem_error("create_directories", parent, ec);
    for (int n = 0; n < 10000; ++n) {
        const fs::path candidate = parent / (name + "-" + std::to_string(n));
        // Returns true only when this call made the folder, so two callers cannot both get the
        // same one, as they could with a separate test for existence.
        if (fs::create_directory(candidate, ec)) return candidate;
        // Anything already there under the name (a folder, a file, a link)
        // just takes the name.
        if (!ec || ec == std::errc::file_exists) continue;
        throw fs::filesystem_error("create_directory", candidate, ec);
    }
    throw std::runtime_error("Cannot create a unique save backup directory.");
}

std::string timestamp_text() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {

struct BackupName {
    std::int64_t time;
    std::int64_t number;
    std::string name;
    // Compares numerically, so number 10 sorts after 2, which plain text order would reverse.
    bool operator<(const BackupName& other) const {
        return std::tie(time, number, name) < std::tie(other.time, other.number, other.name);
    }
};

std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" is refused, not read as 12.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<BackupName> parse_backup_name(const std::string& name) {
    for (std::string_view prefix : {std::string_view("before-upload-"), std::string_view("before-download-")}) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        // Splits at the last dash: "before-upload-1700000000000-3" gives time 1700000000000 and
        // number 3.
        const std::size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos || dash == 0) return std::nullopt;
        const auto time = whole_number(rest.substr(0, dash));
        const auto number = whole_number(rest.substr(dash + 1));
        if (!time || !number) return std::nullopt;
        return BackupName{*time, *number, name};
    }
    return std::nullopt;
}

}  // namespace

void prune_cloud_backups(const fs::path& backups, const fs::path& keep_always, std::size_t keep) {
    std::error_code ec;
    std::vector<BackupName> found;
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // is_directory follows links, so links are ruled out separately and only real folders
        // become candidates for removal.
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        if (auto parsed = parse_backup_name(it->path().filename().string())) found.push_back(std::move(*parsed));
    }
    // A listing that failed partway is not acted on, so nothing is removed.
    if (ec) {
        std::cerr << "[cloud] cannot list " << printable_path(backups) << ": " << ec.message() << '\n';
        return;
    }
    // Also keeps the subtraction below from wrapping.
    if (found.size() <= keep) return;
    std::sort(found.begin(), found.end());
    const std::string protect = keep_always.filename().string();
    std::size_t to_remove = found.size() - keep;
    for (const BackupName& old : found) {
        if (to_remove == 0) break;
        // Skipped without lowering to_remove, so the next oldest goes instead. With 12 found, 10
        // to keep and the protected folder sorted first, the second and third are removed.
        if (old.name == protect) continue;
        std::error_code remove_ec;
        fs::remove_all(backups / old.name, remove_ec);
        if (remove_ec)
            std::cerr << "[cloud] cannot remove the old backup " << printable_path(backups / old.name) << ": "
                      << remove_ec.message() << '\n';
        // Counts failed removals too, so a folder that cannot be deleted doesn't cost a newer
        // backup its place.
        --to_remove;
    }
}

}  // namespace zorvik::cloud
