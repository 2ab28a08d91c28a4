#include "profiles/zorvik/savedata/save_switch.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_transfer.h"
#include "profiles/zorvik/savedata/save_files.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkerHeader = "vosk save switch 1";
constexpr std::uintmax_t kMostMarkerBytes = 4096;
constexpr std::array<std::string_view, 5> kOwnFiles = {"PARAM.SFO", "ICON0.PNG", "ICON1.PMF", "PIC1.PNG",
                                                        "SND0.AT3"};

fs::path temp_of(const fs::path& folder, std::string_view name) {
    return folder / path_from_utf8(std::string(name) + std::string(kTempSuffix));
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A name the marker may carry: one component that is not a temp or the
// marker itself.
bool is_switchable(std::string_view name) {
    if (!is_safe_name_component(name) || name.find('\n') != std::string_view::npos) return false;
    return !is_store_file_name(name) || std::find(kOwnFiles.begin(), kOwnFiles.end(), name) != kOwnFiles.end();
}

// The names of a marker, or none when it is not one of ours.
std::optional<std::vector<std::string>> read_marker(const fs::path& marker) {
    std::error_code ec;
    const auto size = fs::file_size(marker, ec);
    if (ec || size > kMostMarkerBytes) return std::nullopt;
    const auto bytes = read_file_bytes(marker);
    if (!bytes) return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    std::vector<std::string> names;
    std::size_t at = 0;
    bool header = true;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;  // written whole, so never cut
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (header) {
            if (line != kMarkerHeader) return std::nullopt;
            header = false;
            continue;
        }
        if (!is_switchable(line)) return std::nullopt;
        names.push_back(line);
    }
    if (header) return std::nullopt;
    return names;
}

// Renames every temp that is still there; a missing temp was renamed
// before the switch was interrupted.
bool complete(const fs::path& folder, const std::vector<std::string>& names, std::string* message) {
    for (const std::string& name : names) {
        const fs::path temp = temp_of(folder, name);
        if (!is_regular(temp)) continue;
        std::string error;
        if (!vosk::platform::rename_into_place(temp, folder / path_from_utf8(name), &error)) {
            if (message) *message = "cannot write " + name;
            return false;
        }
    }
    std::string error;
    if (!vosk::platform::remove_file_synced(folder / path_from_utf8(std::string(kSwitchMarkerName)), &error)) {
        // Harmless: every temp is gone, so the next finish only removes it.
        std::cerr << "[savedata] " << printable(error) << '\n';
    }
    return true;
}

}  // namespace

bool switch_files(const fs::path& folder, std::span<const NewFile> files, std::string& message) {
    std::vector<std::unique_ptr<vosk::platform::AtomicFileWriter>> writers;
    std::string marker(kMarkerHeader);
    marker += '\n';
    for (const NewFile& file : files) {
        auto writer = std::make_unique<vosk::platform::AtomicFileWriter>(folder / path_from_utf8(file.name),
                                                                          std::string(kTempSuffix));
        const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        if (!writer->open() || !writer->write(bytes) || !writer->finish()) {
            message = "cannot write " + file.name;
            return false;  // the writers remove their temps; the old files stand
        }
        writers.push_back(std::move(writer));
        marker += file.name + '\n';
    }
    std::string error;
    const fs::path marker_path = folder / path_from_utf8(std::string(kSwitchMarkerName));
    if (!vosk::platform::write_file_atomic(marker_path, marker, &error, std::string(kTempSuffix))) {
        message = "cannot switch to the new save: " + error;
        return false;
    }
    // Decided: the temps now belong to the switch and must outlive any failure.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        writers[i]->release();
        names.push_back(files[i].name);
    }
    return complete(folder, names, &message);
}

bool finish_switch(const fs::path& folder, std::string_view data_file, std::string* message) {
    const fs::path marker = folder / path_from_utf8(std::string(kSwitchMarkerName));
    if (is_regular(marker)) {
        if (const auto names = read_marker(marker)) {
            std::cerr << "[savedata] finishing the interrupted save in " << printable_path(folder) << '\n';
            return complete(folder, *names, message);
        }
        std::cerr << "[savedata] ignoring a damaged switch marker in " << printable_path(folder) << '\n';
        vosk::platform::remove_file_synced(marker);
    }
    // Not decided: what a killed write left goes, the old files stand.
    std::vector<std::string> leftovers(kOwnFiles.begin(), kOwnFiles.end());
    leftovers.emplace_back(kSwitchMarkerName);
    if (!data_file.empty() && is_safe_name_component(data_file) && !is_store_file_name(data_file))
        leftovers.emplace_back(data_file);
    for (const std::string& name : leftovers) {
        const fs::path temp = temp_of(folder, name);
        std::error_code ec;
        if (fs::symlink_status(temp, ec).type() != fs::file_type::not_found) vosk::platform::remove_file_synced(temp);
    }
    return true;
}

void finish_pending_saves(const fs::path& stick) {
    const fs::path root = stick / "PSP" / "SAVEDATA";
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_symlink(entry_ec) || !it->is_directory(entry_ec)) continue;
        if (!is_regular(it->path() / path_from_utf8(std::string(kSwitchMarkerName)))) continue;
        std::string message;
        if (!finish_switch(it->path(), {}, &message))
            std::cerr << "[savedata] cannot finish the interrupted save in " << printable_path(it->path()) << ": "
                      << printable(message) << '\n';
    }
    finish_pending_imports(stick);
}

}  // namespace zorvik::savedata
