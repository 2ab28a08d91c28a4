#include "profiles/zorvik/gpu/texture_packs/texture_pack_copy.h"

#include <ctime>
#include <exception>
#include <iostream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_copy.h"
#include "platform/folder_change.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"

namespace zorvik::gpu {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view staging_prefix = ".incomplete-";

bool is_staging_name(const fs::path& path) { return path.filename().native().starts_with(staging_prefix); }

// The journal of the change that a copy begins and the installation decides.
fs::path journal_of(const fs::path& staged) {
    fs::path journal = staged;
    journal += std::string(vosk::platform::kFolderChangeSuffix);
    return journal;
}

void say(const std::string& line) {
    std::cout << (printable(line) + "\n") << std::flush;
}

// Staging folders left by copies that were never installed or discarded.
void sweep_unfinished(const fs::path& destination) {
    std::vector<fs::path> unfinished;
    std::error_code ec;
    fs::directory_iterator it(destination, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (!is_staging_name(it->path()) || !it->is_directory(entry_ec)) continue;
        // A decided installation needs its staged copy: settling finishes it.
        const auto change = vosk::platform::read_folder_change(journal_of(it->path()));
        if (!change || !change->decided) unfinished.push_back(it->path());
    }
    for (const fs::path& folder : unfinished) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);  // a link is removed, never what it points at
        say("[texpack] removed an unfinished copy, " + texture_pack_path_text(folder));
    }
}

}  // namespace

std::string path_time_stamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(text, n);
}

fs::path texture_pack_backup_directory(const fs::path& root, std::chrono::system_clock::time_point now) {
    return free_path(root / ".backup", path_time_stamp(now));
}

TexturePackCopy::~TexturePackCopy() {
    cancel_.store(true);
    join();
}

void TexturePackCopy::join() {
    if (thread_.joinable()) thread_.join();
}

TexturePackCopy::Progress TexturePackCopy::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::string TexturePackCopy::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void TexturePackCopy::start(const TexturePackCheck& check, const fs::path& destination) {
    join();
    cancel_.store(false);
    {
        std::lock_guard lock(mutex_);
        progress_ = Progress{};
        progress_.bytes_total = check.bytes;
        progress_.files_total = check.files;
        error_.clear();
    }
    // Copies that were never installed go, then their journals; an
    // installation a kill cut short is finished.
    std::error_code made;
    fs::create_directories(destination, made);
    sweep_unfinished(destination);
    vosk::platform::settle_folder_changes(destination, "[texpack]");
    staging = free_path(destination, std::string(staging_prefix) + path_time_stamp(std::chrono::system_clock::now()));
    {
        // Named in a begun journal before it exists, so that the next start
        // removes a copy this run never finishes.
        vosk::platform::FolderChange change(journal_of(staging));
        std::string error;
        if (!change.begin({staging}, &error)) {
            say("[texpack] copy failed: " + error);
            std::lock_guard lock(mutex_);
            error_ = error;
            state_.store(State::failed);
            return;
        }
        change.release();
    }
    state_.store(State::copying);
    try {
        thread_ = std::thread([this, root = check.root] { run(root); });
    } catch (const std::system_error& e) {
        // No thread will ever end this copy: it fails here, so whoever waits
        // for the copy to end is not left waiting.
        say(std::string("[texpack] copy failed: cannot start the copy: ") + e.what());
        std::lock_guard lock(mutex_);
        error_ = std::string("cannot start the copy: ") + e.what();
        state_.store(State::failed);
    }
}

void TexturePackCopy::copy_files(const fs::path& root, std::string& error) {
    const std::vector<TexturePackFile> files = list_texture_pack_files(root, error);
    u64 total = 0;
    for (const TexturePackFile& file : files) {
        if (file.size != ~u64{0}) total += file.size;
    }
    {
        std::lock_guard lock(mutex_);
        progress_.bytes_total = total;
        progress_.files_total = files.size();
    }
    if (!error.empty()) return;
    std::error_code ec;
    if (std::string space = vosk::platform::space_problem(staging.parent_path(), total); !space.empty()) {
        error = space;
        return;
    }
    fs::create_directories(staging, ec);
    if (ec) {
        error = "cannot create " + texture_pack_path_text(staging) + ": " + ec.message();
        return;
    }
    u64 bytes = 0;
    // Progress moves with every piece, so a single big file shows it too.
    vosk::platform::CopyControl control;
    control.cancel = &cancel_;
    control.progress = [&](std::uint64_t piece) {
        std::lock_guard lock(mutex_);
        progress_.bytes_done += piece;
    };
    u64 copied = 0;
    for (const TexturePackFile& file : files) {
        if (cancel_.load()) return;
        {
            std::lock_guard lock(mutex_);
            progress_.current = file.relative;
        }
        // The listing leaves links out; a file swapped for one since is
        // skipped too, so the copy never reaches outside the pack.
        const fs::file_status own = fs::symlink_status(file.source, ec);
        if (!ec && fs::is_symlink(own)) continue;
        const fs::path target = staged_copy_target(staging, file.relative);
        if (target.empty()) {
            error = "cannot copy " + file.relative + ": the name leads outside the staging folder";
            return;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = "cannot copy " + file.relative + ": " + ec.message();
            return;
        }
        std::string reason;
        if (!vosk::platform::copy_file_in_pieces(file.source, target, reason, &control)) {
            if (cancel_.load()) return;
            error = "cannot copy " + file.relative + ": " + reason;
            return;
        }
        if (file.size != ~u64{0}) bytes += file.size;
        ++copied;
        {
            std::lock_guard lock(mutex_);
            progress_.bytes_done = bytes;
            progress_.files_done = copied;
        }
        if (after_each_file) after_each_file();
    }
}

void TexturePackCopy::run(const fs::path& root) {
    std::string error;
    try {
        copy_files(root, error);
    } catch (const std::exception& e) {
        // Nothing may escape the thread; an unexpected failure is a failed copy.
        error = std::string("cannot copy ") + texture_pack_path_text(root) + ": " + e.what();
    }
    if (!error.empty() || cancel_.load()) {
        discard_staged_texture_pack(staging);
        if (!error.empty()) {
            say("[texpack] copy failed: " + error);
            std::lock_guard lock(mutex_);
            error_ = error;
            state_.store(State::failed);
        } else {
            say("[texpack] copy cancelled");
            state_.store(State::cancelled);
        }
        return;
    }
    const Progress done = progress();
    say("[texpack] copied " + std::to_string(done.files_done) + " files (" + std::to_string(done.bytes_done >> 20) +
        " MB) to " + texture_pack_path_text(staging));
    state_.store(State::done);
}

fs::path staged_copy_target(const fs::path& staging, const std::string& relative) {
    const fs::path name(relative);
    if (name.empty() || name.has_root_path()) return {};
    for (const fs::path& part : name) {
        if (part == "..") return {};
    }
    return staging / name;
}

void set_texture_pack_rename_fault(TexturePackRenameFault fault) { vosk::platform::set_rename_fault(std::move(fault)); }

void discard_staged_texture_pack(const fs::path& staged) {
    if (!is_staging_name(staged)) return;
    const fs::path journal = journal_of(staged);
    const std::optional<vosk::platform::FolderChangeJournal> change = vosk::platform::read_folder_change(journal);
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    // A decided installation keeps its journal: without the staged copy,
    // settling moves the old pack back from the backup folder.
    if (change && !change->decided) vosk::platform::remove_file_synced(journal);
}

bool install_staged_texture_pack(const fs::path& staged, const fs::path& root, const std::string& disc_id,
                                 const fs::path& backup, fs::path& moved_to, std::string& error) {
    moved_to.clear();
    const fs::path target = root / disc_id;
    const fs::path old_place = backup / disc_id;
    // One change with the copy's journal: from the moment it is decided, a
    // kill leaves the old pack or the new one at the target, never neither.
    vosk::platform::FolderChange change(journal_of(staged));
    std::string reason;
    if (!change.adopt({staged}, &reason)) {
        error = "cannot put the new pack in place: " + reason;
        return false;
    }
    std::vector<vosk::platform::FolderMove> moves;
    std::error_code ec;
    const fs::file_status current = fs::symlink_status(target, ec);
    // A status that cannot be read for another reason than absence counts as
    // absent: the rename below then reports the real trouble.
    const bool replacing = !ec && fs::exists(current);
    if (replacing) {
        fs::create_directories(backup, ec);
        if (ec) {
            error = "cannot move the installed pack to " + texture_pack_path_text(old_place) + ": " + ec.message();
            change.release();  // the copy stays whole and staged
            return false;
        }
        moves.push_back({target, old_place});
    }
    moves.push_back({staged, target});
    if (!change.decide(std::move(moves), &reason)) {
        error = (replacing && fs::exists(fs::symlink_status(old_place, ec))
                     ? "cannot move the installed pack to " + texture_pack_path_text(old_place) + ": "
                     : std::string("cannot put the new pack in place: ")) +
                reason;
        change.release();
        return false;
    }
    switch (change.apply(&reason)) {
    case vosk::platform::ChangeOutcome::done:
        if (replacing) moved_to = old_place;
        return true;
    case vosk::platform::ChangeOutcome::undone:
        change.release();  // the staged copy stays for the caller to discard
        error = (replacing && change.failed_move() == 0
                     ? "cannot move the installed pack to " + texture_pack_path_text(old_place) + ": "
                     : std::string("cannot put the new pack in place: ")) +
                reason;
        return false;
    case vosk::platform::ChangeOutcome::stuck:
        break;
    }
    error = "cannot put the new pack in place: " + reason;
    if (replacing && fs::exists(fs::symlink_status(old_place, ec))) {
        moved_to = old_place;
        error += "; the pack that was installed could not be moved back and is now in " +
                 texture_pack_path_text(moved_to);
    }
    return false;
}

// Called where the renderer opens the installed pack at start-up: finishes
// or undoes what a kill left in the textures root.
void settle_texture_pack_installs(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    sweep_unfinished(root);
    vosk::platform::settle_folder_changes(root, "[texpack]");
}

}  // namespace zorvik::gpu
