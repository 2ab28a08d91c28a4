#include "profiles/zorvik/savedata/save_checks.h"

#include <algorithm>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/param_sfo.h"
#include "profiles/zorvik/savedata/save_files.h"
#include "profiles/zorvik/savedata/save_protection.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLargestParamSfo = 65536;
constexpr std::size_t kFileRecordSize = 32;
constexpr std::size_t kRecordNameField = 13;

std::vector<std::string> listed_files(const std::vector<std::uint8_t>& list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at + kFileRecordSize <= list.size(); at += kFileRecordSize) {
        const auto begin = list.begin() + std::ptrdiff_t(at);
        const auto end = std::find(begin, begin + kRecordNameField, std::uint8_t{0});
        if (end != begin) names.emplace_back(begin, end);
    }
    return names;
}

bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::string folder_name(const fs::path& folder) {
    try {
        return path_to_utf8(folder.filename());
    } catch (const std::system_error&) {
        return {};  // a name that is not UTF-8 shows as nothing
    }
}

// The first data file of an unprotected save (any file but the store's
// own, since its list names none) that a copy cannot take: a symbolic
// link, a FIFO, a device. As the sentence the review shows; empty when none.
std::string odd_data_file(const fs::path& folder) {
    std::vector<fs::path> odd;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Folders, links to folders and the store's own files (pictures,
        // sound) are not data; a copy leaves them out.
        std::error_code kind;
        const fs::file_status own = it->symlink_status(kind);
        if (kind || fs::is_regular_file(own) || fs::is_directory(own)) continue;
        if (fs::is_directory(it->status(kind)) || is_store_file_name(folder_name(it->path()))) continue;
        odd.push_back(it->path());
    }
    if (odd.empty()) return {};
    std::sort(odd.begin(), odd.end());
    std::error_code kind;
    const bool link = fs::is_symlink(fs::symlink_status(odd.front(), kind));
    return folder_name(odd.front()) + (link ? " is a symbolic link" : " is not a regular file") +
           ", and an import copies only regular files.";
}

}  // namespace

FolderSummary summarize_folder(const fs::path& folder) {
    FolderSummary summary;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return summary;
    summary.exists = true;
    std::optional<fs::file_time_type> newest;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec)) continue;
        const auto size = it->file_size(entry_ec);
        if (!entry_ec) summary.total_bytes += size;
        const auto written = it->last_write_time(entry_ec);
        if (!entry_ec && (!newest || written > *newest)) newest = written;
    }
    if (newest) {
        summary.newest_write = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(*newest));
    }
    return summary;
}

SaveCheck check_save_folder(const fs::path& folder, const std::optional<Block>& key) {
    SaveCheck check;
    check.folder = folder;
    check.name = folder_name(folder);
    auto fail = [&](std::string problem) {
        check.problem = std::move(problem);
        return check;
    };

    // Files are judged as an import would copy them: a symbolic link is not
    // copied, so it counts as absent here too (and is never read).
    const fs::path sfo_path = folder / "PARAM.SFO";
    if (!is_plain_file(sfo_path)) return fail("This folder is not a save: it has no PARAM.SFO.");
    std::error_code ec;
    const auto size = fs::file_size(sfo_path, ec);
    if (ec || size > kLargestParamSfo) return fail("PARAM.SFO is damaged.");
    const auto sfo_bytes = read_file_bytes(sfo_path);
    if (!sfo_bytes) return fail("PARAM.SFO is damaged.");
    const auto sfo = ParamSfo::parse(*sfo_bytes);
    if (!sfo) return fail("PARAM.SFO is damaged.");

    const auto directory = sfo->string("SAVEDATA_DIRECTORY");
    if (!directory || directory->empty()) return fail("PARAM.SFO does not name the save.");
    check.name = *directory;
    if (!is_game_save_name(check.name)) {
        check.other_game = true;
        return fail("This save belongs to another game (" + check.name + ").");
    }

    const auto* params = sfo->binary("SAVEDATA_PARAMS");
    if (params == nullptr || params->size() < 128) return fail("PARAM.SFO is damaged: its protection is missing.");
    // The import copies regular files only: a data file that is a link or a
    // special file would leave the save without it, so it is named here.
    if ((*params)[0] == 0) {
        const std::string odd = odd_data_file(folder);
        return odd.empty() ? check : fail(odd);
    }
    const auto mode = mode_from_flags((*params)[0]);
    if (!mode) return fail("The save is protected in a way Project Vosk does not know.");
    const auto offset = sfo->data_offset("SAVEDATA_PARAMS");
    if (!offset || !verify_param_sfo(*sfo_bytes, *offset)) return fail("PARAM.SFO is damaged: its hashes do not match.");

    const auto* list = sfo->binary("SAVEDATA_FILE_LIST");
    const std::vector<std::string> names = list ? listed_files(*list) : std::vector<std::string>{};
    if (names.empty()) return fail("PARAM.SFO lists no data file.");
    for (const std::string& name : names) {
        // A listed name is read inside the folder only: anything that could
        // lead elsewhere marks the list as forged.
        if (!is_safe_name_component(name) || is_store_file_name(name)) return fail("PARAM.SFO is damaged.");
        // Read as the store reads it, within the bound of a save's file: a
        // huge file is named, never read into memory.
        const vosk::platform::RegularFileRead read = read_save_file(folder / path_from_utf8(name));
        if (read.status == vosk::platform::RegularFileRead::Status::too_large) {
            return fail(name + " is too large to be part of a save.");
        }
        const auto bytes = bytes_of(read);
        if (!bytes) return fail(name + " is missing.");
        if (*mode != CryptMode::Mode1 && !key) {
            return fail(
                "The save cannot be checked yet: the game has not read its own save. Try again at the title screen.");
        }
        if (!decrypt_data(*bytes, *mode, key)) return fail(name + " is damaged: it is too short.");
    }
    return check;
}

std::vector<SaveCheck> find_saves(const fs::path& chosen, const std::optional<Block>& key) {
    if (holds_param_sfo(chosen)) return {check_save_folder(chosen, key)};
    for (const fs::path& candidate : {chosen, chosen / "SAVEDATA", chosen / "PSP" / "SAVEDATA"}) {
        std::vector<fs::path> folders;
        std::error_code ec;
        for (fs::directory_iterator it(candidate, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code entry_ec;
            if (name.empty() || name[0] == '.' || !it->is_directory(entry_ec)) continue;
            if (holds_param_sfo(it->path())) folders.push_back(it->path());
        }
        if (folders.empty()) continue;
        std::sort(folders.begin(), folders.end());
        std::vector<SaveCheck> checks;
        for (const fs::path& folder : folders) {
            SaveCheck check = check_save_folder(folder, key);
            // Two folders naming the same save would both go to one place:
            // the first that can be imported is offered, later ones are refused.
            if (check.ok()) {
                const auto first = std::find_if(checks.begin(), checks.end(), [&](const SaveCheck& earlier) {
                    return earlier.ok() && earlier.name == check.name;
                });
                if (first != checks.end()) {
                    check.problem = "Another folder here holds this save too (" + folder_name(first->folder) +
                                    "); only that one is offered. Choose this folder itself to import this copy.";
                }
            }
            checks.push_back(std::move(check));
        }
        return checks;
    }
    return {};
}

}  // namespace zorvik::savedata
