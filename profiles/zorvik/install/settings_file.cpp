#include "profiles/zorvik/install/settings_file.h"

#include <cerrno>
#include <iostream>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/display_text.h"
#include "runtime/error.h"

namespace zorvik::install {
namespace {

constexpr const char* file_name = "settings.ini";
constexpr const char* disc_image_key = "disc_image";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Without the blanks at both ends. A loop over the few end bytes: a set
// search would look each byte up in the set of blanks.
std::string_view trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && is_blank(text[first])) ++first;
    while (end > first && is_blank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

// Two scans of the text: find_first_of("\r\n") would search the set once per byte.
bool has_line_break(std::string_view text) {
    return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

// A key must survive the reader unchanged, or a line could be taken for a
// comment, split at the wrong "=", or start a key of its own.
bool key_reads_back(std::string_view key) {
    return !key.empty() && key.front() != '#' && !is_blank(key.front()) && !is_blank(key.back()) &&
           key.find('=') == std::string_view::npos && !has_line_break(key);
}

// Line breaks are shown escaped so a refused entry cannot forge log lines.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Appends the lines of the entries, in key order. Entries that would not read back
// are replaced by what the file on disk holds for them (nothing, when it
// holds nothing).
void append_entry_lines(const std::filesystem::path& folder, const std::map<std::string, std::string>& entries,
                        std::string& text) {
    std::map<std::string, std::string> on_disk;
    bool disk_read = false;
    const auto add = [&text](const std::string& key, const std::string& value) {
        text.append(key).append(1, '=').append(value).append(1, '\n');
    };
    for (const auto& [key, value] : entries) {
        if (key_reads_back(key) && !has_line_break(value)) {
            add(key, value);
            continue;
        }
        if (!key_reads_back(key)) {
            std::cerr << "[settings] not saving the key \"" << printable(key) << "\": it cannot be read back\n";
            continue;  // the reader never yields such a key, so the file has no value for it
        }
        std::cerr << "[settings] not saving " << key << ": its value holds a line break; the saved value stays\n";
        if (!disk_read) {
            on_disk = read_settings_file(folder);
            disk_read = true;
        }
        const auto previous = on_disk.find(key);
        if (previous != on_disk.end()) add(key, previous->second);
    }
}

// settings.ini is a few kilobytes; anything near this is not one.
constexpr std::size_t settings_file_limit = 4 * 1024 * 1024;

void read_entries(std::string_view rest, std::map<std::string, std::string>& entries) {
    while (!rest.empty()) {
        const std::size_t line_end = rest.find('\n');
        const std::string_view line = rest.substr(0, line_end);
        rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(text.substr(0, equals));
        if (key.empty()) continue;
        const std::string_view value = trim(text.substr(equals + 1));
        // The writer puts keys in order: with the end as hint, a key that
        // goes last costs one comparison; any other is looked up in full.
        entries.insert_or_assign(entries.end(), std::string(key), std::string(value));
    }
}

}  // namespace

std::map<std::string, std::string> read_settings_file(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    const vosk::platform::RegularFileRead file = vosk::platform::read_regular_file(folder / file_name, settings_file_limit);
    if (file.status == vosk::platform::RegularFileRead::Status::read) read_entries(file.bytes, entries);
    return entries;
}

std::map<std::string, std::string> read_settings_file_checked(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / file_name;
    std::map<std::string, std::string> entries;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return entries;
    using Status = vosk::platform::RegularFileRead::Status;
    const vosk::platform::RegularFileRead read = vosk::platform::read_regular_file(file, settings_file_limit);
    // Whatever stands in the file's place is named and left as it is.
    const std::string shown = display_text(file);
    if (read.status == Status::not_regular) {
        throw kestle::Error("Cannot read " + shown + ": it is " + read.kind + ", not a regular file; it is left as it is");
    }
    if (read.status == Status::too_large) {
        throw kestle::Error("Cannot read " + shown + ": it is larger than 4 MiB, so it is no settings file; it is left "
                            "as it is");
    }
    if (error || read.status != Status::read) throw kestle::Error("Cannot read " + shown);
    read_entries(read.bytes, entries);
    return entries;
}

void write_settings_file(const std::filesystem::path& folder, const std::map<std::string, std::string>& entries) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / file_name;

    std::string text;
    text += "# Written by Project Vosk: the installer and the in-game menu (Esc, or L3+R3 on a gamepad).\n";
    text += "# disc_image: the disc image to play from; a relative path is inside this directory.\n";
    append_entry_lines(folder, entries, text);

    // The writer removes a stale temp (or a link planted under its name)
    // first and its own temp on any failure, so settings.ini stays whole.
    vosk::platform::AtomicFileWriter writer(file);
    const auto cannot_write = [&writer] { return kestle::Error("Cannot write " + zorvik::path_to_utf8(writer.temp_path())); };
    if (!writer.open() || !writer.write(text) || !writer.finish()) throw cannot_write();
    std::string error;
    if (!writer.commit(&error)) {
        throw std::filesystem::filesystem_error("rename", writer.temp_path(), file,
                                                std::error_code(errno, std::generic_category()));
    }
}

UserSettings load_settings(const std::filesystem::path& folder) {
    UserSettings settings;
    const std::map<std::string, std::string> entries = read_settings_file(folder);
    const auto found = entries.find(disc_image_key);
    if (found != entries.end() && !found->second.empty()) settings.disc_image = zorvik::path_from_utf8(found->second);
    return settings;
}

std::mutex& settings_file_mutex() {
    static std::mutex mutex;
    return mutex;
}

void save_settings(const std::filesystem::path& folder, const UserSettings& settings) {
    const std::string image = zorvik::path_to_utf8(settings.disc_image);
    // The writer would keep the old record and setup would believe the new one
    // was kept, so refuse here where the caller can still tell the user.
    if (has_line_break(image)) throw kestle::Error("Cannot record a disc image path with a line break: " + printable(image));
    // An existing file that cannot be read is refused, as the settings store
    // refuses it: writing back the one key would drop every other one.
    const std::lock_guard lock(settings_file_mutex());
    std::map<std::string, std::string> entries = read_settings_file_checked(folder);
    entries[disc_image_key] = image;
    write_settings_file(folder, entries);
}

}  // namespace zorvik::install
