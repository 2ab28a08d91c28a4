#pragma once

// A change of several files or folders that a kill at any instant leaves
// whole: the old state or the new one, and nothing staged behind. Its
// journal, one file written and synced through atomic_file, goes through
// two states:
//   begun    names what is being staged; until the change is decided the
//            staged paths are the only thing touched, so settling removes
//            them and the old state stands.
//   decided  written once the staged copy is whole and synced; it lists the
//            moves (renames that never replace) that make the new state.
//            From then on settling completes the moves, or, when one cannot
//            be made, moves back what was moved and drops the staged copy.
// Installers settle their own journal before they run again, and the
// program settles every journal of a folder at start-up.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vosk::platform {

// Journals end with this; temps of a journal write add ".tmp".
inline constexpr std::string_view kFolderChangeSuffix = ".vosk-journal";

struct FolderMove {
    std::filesystem::path from;
    std::filesystem::path to;
};

struct FolderChangeJournal {
    bool decided = false;
    std::vector<std::filesystem::path> staged;  // removed when the change is undone
    std::vector<FolderMove> moves;              // in order
};

std::string folder_change_text(const FolderChangeJournal& journal);
// None unless the text is a whole journal; staged paths must be inside
// `folder` (settling removes them), since anyone who can write the folder
// could plant a journal.
std::optional<FolderChangeJournal> parse_folder_change(std::string_view text, const std::filesystem::path& folder);

enum class ChangeOutcome {
    done,     // the new state is in place
    undone,   // the old state is back
    stuck,    // neither could be reached; the journal stays for the next try
};

class FolderChange {
public:
    // `journal` is folder/<name> + kFolderChangeSuffix; staged paths lie in
    // that folder.
    explicit FolderChange(std::filesystem::path journal);
    // An undecided change is undone when the object goes.
    ~FolderChange();
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

    // Settles what an earlier run left under this journal, then records the
    // paths about to be staged. Nothing may be staged before this returns true.
    bool begin(std::vector<std::filesystem::path> staged, std::string* error = nullptr);
    // Takes over the begun change under this journal (one that another
    // object began and released), or, without a journal, begins one naming
    // `staged` without removing it: the caller vouches that it is whole.
    bool adopt(std::vector<std::filesystem::path> staged, std::string* error = nullptr);
    // The journal outlives this object, still begun: another object (or the
    // next start) adopts or settles it.
    void release() { active_ = false; }
    // The staged copy is whole and synced: records the moves. Every `from`
    // must be there and no `to`; on false (`error` then holds the system's
    // text) the change is still only begun, and abandon() undoes it.
    bool decide(std::vector<FolderMove> moves, std::string* error = nullptr);
    // Makes the moves of a decided change. On anything but done, `reason`
    // holds the system's text for the move that failed, failed_move() its
    // index. Undone, the change is begun again with its staged copy, which
    // abandon() (or the destructor) removes and release() keeps.
    ChangeOutcome apply(std::string* reason = nullptr);
    std::size_t failed_move() const { return failed_move_; }
    // Removes what was staged and the journal; a decided change is not
    // abandoned (apply it).
    void abandon();

    const std::filesystem::path& journal() const { return journal_; }

private:
    std::filesystem::path journal_;
    FolderChangeJournal state_;
    bool active_ = false;
    std::size_t failed_move_ = 0;
};

// The journal at this path, when it is a whole one of ours.
std::optional<FolderChangeJournal> read_folder_change(const std::filesystem::path& journal);

// Settles one journal (missing: done). A journal that is not one of ours is
// left alone and reported as stuck.
ChangeOutcome settle_folder_change(const std::filesystem::path& journal, std::string* error = nullptr);
// Settles every journal directly in `folder` and removes temps of journal
// writes; each settled change is logged to standard error under `tag`.
void settle_folder_changes(const std::filesystem::path& folder, std::string_view tag);

// Renames without replacing anything at `to` (a folder rename onto an empty
// folder would otherwise succeed); syncs the folders of both ends. Goes
// through the atomic_file fault seam as step "rename".
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::string* error = nullptr);

// Test seam: a rename of rename_no_replace for which this answers true fails
// as the system would (EIO). Empty in normal runs.
using RenameFault = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
void set_rename_fault(RenameFault fault);

}  // namespace vosk::platform
