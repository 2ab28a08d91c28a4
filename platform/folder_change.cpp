/*
 * Carries out a group of renames as one change that survives a crash, using a small journal file
 * as its record. begin() or adopt() writes a "begun" journal naming the staged paths, decide()
 * checks the moves and rewrites it as "decided", and apply() makes them through run_moves(). After
 * an interruption, settle_folder_change() reads the journal: a begun change is undone by deleting
 * what was staged, a decided one is carried forward. Progress is not stored; it is worked out from
 * which paths exist. The journal is therefore written before the step it describes and removed
 * after the work is over.
 */
#include "platform/folder_change.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include "platform/atomic_file.h"

namespace vosk::platform {
namespace {

namespace fs = std::filesystem;

// The parser demands this exact line, so changing it makes journals already on disk unreadable and
// their changes stuck.
constexpr std::string_view kFirstLine = "vosk folder change 1";
constexpr std::string_view kLastLine = "end";
constexpr std::uintmax_t kMostJournalBytes = 1 << 20;

// Looks at the name itself, so a dangling link counts as there. So does a path whose status cannot
// be read, since only a definite "not found" means absent.
bool there(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The journal has one path per line without escaping, so a newline would split a record, and a NUL
// would cut the path short in system calls.
bool fits_on_a_line(const fs::path& path) {
    const std::string& text = path.native();
    return !text.empty() && text.find('\n') == std::string::npos && text.find('\0') == std::string::npos;
}

// Strictly below `folder`, without any ".." on the way.
bool inside(const fs::path& path, const fs::path& folder) {
    for (const fs::path& part : path) {
        if (part == "..") return false;
    }
    // The check is on the text alone and resolves no links. For folder "/g", "/g/a/b" gives "a/b"
    // and passes, "/g" gives "." and "/h" gives "../h", and both are refused.
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

std::string system_text(int code) { return std::strerror(code); }

bool remove_staged(const fs::path& path) {
    // Something already gone counts as removed, so an interrupted clean-up can be repeated.
    if (!there(path)) return true;
    if (!atomic_step_allowed("remove", path)) return false;
    std::error_code ec;
    fs::remove_all(path, ec);  // a link is removed, never what it points at
    sync_folder(path.parent_path());
    return !ec;
}

// The atomic write means a reader finds the old state or the new one, never half a journal. The
// ".tmp" suffix is the one settle_folder_changes() sweeps up.
bool write_journal(const fs::path& journal, const FolderChangeJournal& state, std::string* error) {
    return write_file_atomic(journal, folder_change_text(state), error, ".tmp");
}

// Unlike the atomic write hook, returning true makes the rename fail. No lock guards it, so set it
// while no moves are running.
RenameFault& rename_fault() {
    static RenameFault fault;
    return fault;
}

std::optional<FolderChangeJournal> read_journal(const fs::path& journal) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(journal, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(journal, ec);
    if (ec || size > kMostJournalBytes) return std::nullopt;
    const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A file that turned out shorter is cut to what was read; the parser then refuses it
        // unless the closing line is present.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return parse_folder_change(text, journal.parent_path());
}

// The result of run_moves(). The index in `failed` stays 0 when all moves were made, so it has a
// meaning only for the other outcomes.
struct MovesRun {
    ChangeOutcome outcome = ChangeOutcome::done;
    std::size_t failed = 0;  // the move that could not be made
    std::string reason;      // the system's text for it
    std::string detail;      // with the paths, for the log
};

// Makes the moves not yet made; on a move that cannot be made, moves back
// what was moved. The journal goes once the outcome is whole.
MovesRun run_moves(const fs::path& journal, const FolderChangeJournal& state, bool hand_back) {
    MovesRun run;
    const std::vector<FolderMove>& moves = state.moves;
    // A later move may put something where an earlier one took from, so the
    // progress is read from the last move that is visibly made.
    std::size_t made = 0;
    // Take the moves A to B, then C to A, both made. A exists again, so the first looks unmade;
    // scanning from the end finds C gone and A present, which proves both and gives made = 2.
    for (std::size_t i = moves.size(); i > 0; --i) {
        if (!there(moves[i - 1].from) && there(moves[i - 1].to)) {
            made = i;
            break;
        }
    }
    for (; made < moves.size(); ++made) {
        const FolderMove& move = moves[made];
        std::error_code ec;
        // An error here is not checked, because the rename below then fails and reports the
        // reason.
        fs::create_directories(move.to.parent_path(), ec);
        if (!rename_no_replace(move.from, move.to, &run.detail)) {
            run.reason = system_text(errno);
            break;
        }
    }
    if (made == moves.size()) {
        // Staged leftovers go before the journal, so an interruption here still leaves a record to
        // clean up from.
        for (const fs::path& path : state.staged) remove_staged(path);
        std::string removal;
        if (!remove_file_synced(journal, &removal)) {
            // Every move is made; the next settle only removes the journal.
            std::cerr << "[change] " << removal << '\n';
        }
        return run;
    }
    run.failed = made;
    run.outcome = ChangeOutcome::stuck;
    // Undone in reverse, because a later move may occupy the place an earlier one must return to:
    // with A to B and C to A, A has to go back to C before B can return to A.
    for (std::size_t i = made; i > 0; --i) {
        const FolderMove& move = moves[i - 1];
        std::string back;
        if (!rename_no_replace(move.to, move.from, &back)) {
            run.detail += "; " + back;
            // The journal stays decided, so a later settle tries the remaining moves again.
            return run;
        }
    }
    run.outcome = ChangeOutcome::undone;
    if (hand_back) return run;  // the caller turns the journal back to begun
    for (const fs::path& path : state.staged) {
        if (!remove_staged(path)) run.outcome = ChangeOutcome::stuck;
    }
    // The journal is kept when a staged path could not be removed, as it is the only record of
    // that path.
    if (run.outcome == ChangeOutcome::undone && !remove_file_synced(journal)) run.outcome = ChangeOutcome::stuck;
    return run;
}

ChangeOutcome settle(const fs::path& journal, const FolderChangeJournal& state, std::string* error) {
    // A decided change goes forward even if none of its moves was made yet. A begun one has made
    // no moves, so deleting its staged paths is enough to undo it.
    if (state.decided) {
        MovesRun run = run_moves(journal, state, false);
        if (error && run.outcome != ChangeOutcome::done) *error = run.detail;
        return run.outcome;
    }
    for (const fs::path& path : state.staged) {
        if (!remove_staged(path)) {
            if (error) *error = "cannot remove " + path.string() + ": " + system_text(errno);
            return ChangeOutcome::stuck;
        }
    }
    if (!remove_file_synced(journal, error)) return ChangeOutcome::stuck;
    return ChangeOutcome::undone;
}

}  // namespace

// A decided change with one move reads: the first line, "decided", "staged /g/new", "from /g/new",
// "to /g/live", "end". Paths go in unescaped, so they must have passed fits_on_a_line().
std::string folder_change_text(const FolderChangeJournal& journal) {
    std::string text(kFirstLine);
    text += '\n';
    text += journal.decided ? "decided\n" : "begun\n";
    for (const fs::path& path : journal.staged) text += "staged " + path.native() + '\n';
    for (const FolderMove& move : journal.moves) {
        text += "from " + move.from.native() + '\n';
        text += "to " + move.to.native() + '\n';
    }
    text += kLastLine;
    text += '\n';
    return text;
}

// Accepts only text that is complete and well formed, since settling deletes and renames what it
// names. An unknown line, a missing newline or a missing "end" refuses the whole journal.
std::optional<FolderChangeJournal> parse_folder_change(std::string_view text, const fs::path& folder) {
    FolderChangeJournal journal;
    std::size_t line_number = 0;
    std::optional<fs::path> from;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed + 1);
        ++line_number;
        if (line_number == 1) {
            if (line != kFirstLine) return std::nullopt;
        } else if (line_number == 2) {
            if (line != "begun" && line != "decided") return std::nullopt;
            journal.decided = line == "decided";
        } else if (line == kLastLine) {
            // Nothing may follow the closing line, and a "from" must have met its "to".
            if (!text.empty() || from) return std::nullopt;
            return journal;
        } else if (starts_with(line, "staged ")) {
            const fs::path path(std::string(line.substr(7)));
            // Staged paths are deleted with all their contents, so they must lie below the
            // journal's folder. Moves have no such limit.
            if (!fits_on_a_line(path) || !inside(path, folder)) return std::nullopt;
            journal.staged.push_back(path);
        } else if (starts_with(line, "from ") && !from) {
            // A second "from" before the matching "to" falls through to the refusal below.
            from = fs::path(std::string(line.substr(5)));
            if (!fits_on_a_line(*from)) return std::nullopt;
        } else if (starts_with(line, "to ") && from) {
            const fs::path to(std::string(line.substr(3)));
            if (!fits_on_a_line(to)) return std::nullopt;
            journal.moves.push_back({*from, to});
            from.reset();
        } else {
            return std::nullopt;
        }
    }
    // The text ran out before the closing line; empty text ends here too.
    return std::nullopt;
}

FolderChange::FolderChange(fs::path journal) : journal_(std::move(journal)) {}

FolderChange::~FolderChange() { abandon(); }

bool FolderChange::begin(std::vector<fs::path> staged, std::string* error) {
    // An earlier change at the same journal is finished or undone first, because writing the new
    // journal would erase its record.
    if (settle_folder_change(journal_, error) == ChangeOutcome::stuck) return false;
    state_ = FolderChangeJournal{};
    for (const fs::path& path : staged) {
        if (!fits_on_a_line(path) || !inside(path, journal_.parent_path())) {
            if (error) *error = "cannot stage " + path.string() + " beside " + journal_.string();
            return false;
        }
    }
    state_.staged = std::move(staged);
    // Leftovers of a run older than its journal go before the journal names them.
    for (const fs::path& path : state_.staged) {
        if (!remove_staged(path)) {
            if (error) *error = "cannot remove " + path.string() + ": " + system_text(errno);
            return false;
        }
    }
    // The journal names the staged paths before the caller fills them, so an interrupted run can
    // be cleaned up. Only then does the change count as active.
    if (!write_journal(journal_, state_, error)) return false;
    active_ = true;
    return true;
}

// Takes over a begun change together with what it has staged; the journal's own list then counts
// and the argument is ignored. Otherwise it starts a new change, but unlike begin() it leaves
// anything already at the staged paths.
bool FolderChange::adopt(std::vector<fs::path> staged, std::string* error) {
    if (const std::optional<FolderChangeJournal> found = read_journal(journal_); found && !found->decided) {
        state_ = *found;
        active_ = true;
        return true;
    }
    if (settle_folder_change(journal_, error) == ChangeOutcome::stuck) return false;
    for (const fs::path& path : staged) {
        if (!fits_on_a_line(path) || !inside(path, journal_.parent_path())) {
            if (error) *error = "cannot stage " + path.string() + " beside " + journal_.string();
            return false;
        }
    }
    state_ = FolderChangeJournal{};
    state_.staged = std::move(staged);
    if (!write_journal(journal_, state_, error)) return false;
    active_ = true;
    return true;
}

bool FolderChange::decide(std::vector<FolderMove> moves, std::string* error) {
    if (!active_ || state_.decided) {
        if (error) *error = "no change was begun at " + journal_.string();
        return false;
    }
    // Settling reads progress from what is where, so every move must start
    // from something and land on nothing, counting the moves before it.
    std::vector<fs::path> vacated;
    std::vector<fs::path> filled;
    const auto in = [](const std::vector<fs::path>& list, const fs::path& path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    // Simulates the moves in order. For live to old, then new to live: the first puts live in
    // `vacated` and old in `filled`, so the second may land on live although it still exists on
    // disk. Paths are compared as written, so one place must be spelled the same way throughout.
    for (const FolderMove& move : moves) {
        if (!fits_on_a_line(move.from) || !fits_on_a_line(move.to)) {
            if (error) *error = system_text(EINVAL);
            return false;
        }
        const bool from_there = in(filled, move.from) || (there(move.from) && !in(vacated, move.from));
        const bool to_there = in(filled, move.to) || (there(move.to) && !in(vacated, move.to));
        if (!from_there || to_there) {
            // A missing source is reported ahead of an occupied destination when both apply.
            if (error) *error = system_text(from_there ? EEXIST : ENOENT);
            return false;
        }
        std::erase(filled, move.from);
        vacated.push_back(move.from);
        std::erase(vacated, move.to);
        filled.push_back(move.to);
    }
    // Works on a copy, so a failed journal write leaves the change begun and still open to
    // abandon().
    FolderChangeJournal decided = state_;
    decided.decided = true;
    decided.moves = std::move(moves);
    // Once this journal is in place, settling carries the moves out instead of deleting what was
    // staged.
    if (!write_journal(journal_, decided, error)) return false;
    state_ = std::move(decided);
    return true;
}

ChangeOutcome FolderChange::apply(std::string* reason) {
    if (!active_ || !state_.decided) {
        if (reason) *reason = "no change was decided at " + journal_.string();
        return ChangeOutcome::stuck;
    }
    // Cleared before the moves, and set again only if the change is handed back as begun.
    active_ = false;
    MovesRun run = run_moves(journal_, state_, true);
    failed_move_ = run.failed;
    if (reason) *reason = run.reason;
    if (run.outcome != ChangeOutcome::done) std::cerr << "[change] " << run.detail << '\n';
    if (run.outcome == ChangeOutcome::undone) {
        // Back to begun: the staged copy is the caller's again, to abandon
        // (as the destructor does) or to keep.
        FolderChangeJournal begun = state_;
        begun.decided = false;
        begun.moves.clear();
        if (write_journal(journal_, begun, nullptr)) {
            state_ = std::move(begun);
            active_ = true;
        } else {
            // The journal on disk may still say decided, and a later settle would then make the
            // moves after all; so the staged paths and the journal are removed now.
            settle(journal_, begun, nullptr);
        }
    }
    return run.outcome;
}

void FolderChange::abandon() {
    // A decided change is left alone, since its journal already promises that the moves will be
    // made.
    if (!active_ || state_.decided) return;
    active_ = false;
    settle(journal_, state_, nullptr);
}

std::optional<FolderChangeJournal> read_folder_change(const fs::path& journal) { return read_journal(journal); }

void set_rename_fault(RenameFault fault) { rename_fault() = std::move(fault); }

ChangeOutcome settle_folder_change(const fs::path& journal, std::string* error) {
    // No journal means nothing is pending, which counts as done.
    if (!there(journal)) return ChangeOutcome::done;
    const std::optional<FolderChangeJournal> state = read_journal(journal);
    if (!state) {
        if (error) *error = "cannot read the change journal " + journal.string();
        return ChangeOutcome::stuck;
    }
    return settle(journal, *state, error);
}

void settle_folder_changes(const fs::path& folder, std::string_view tag) {
    std::vector<fs::path> journals;
    std::vector<fs::path> temps;
    std::error_code ec;
    // Names are collected first, because settling removes and renames entries in the folder being
    // walked. A folder that cannot be opened sets ec and yields none.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code kind;
        // is_regular_file() follows links, so links need their own test.
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        if (name.ends_with(kFolderChangeSuffix)) journals.push_back(it->path());
        if (name.ends_with(std::string(kFolderChangeSuffix) + ".tmp")) temps.push_back(it->path());
    }
    // A journal whose write was cut short never decided anything.
    for (const fs::path& temp : temps) remove_file_synced(temp);
    for (const fs::path& journal : journals) {
        std::string error;
        const ChangeOutcome outcome = settle_folder_change(journal, &error);
        const std::string name = journal.filename().string();
        if (outcome == ChangeOutcome::done)
            std::cerr << tag << " finished the interrupted change " << name << '\n';
        else if (outcome == ChangeOutcome::undone)
            std::cerr << tag << " undid the unfinished change " << name << '\n';
        else
            std::cerr << tag << " cannot settle the change " << name << ": " << error << '\n';
    }
}

bool rename_no_replace(const fs::path& from, const fs::path& to, std::string* error) {
    int result = -1;
    // A refusal by the rename fault sets no errno, so EIO stands ready as the reason.
    errno = EIO;
    if (atomic_step_allowed("rename", to) && !(rename_fault() && rename_fault()(from, to))) {
        result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: the check and the rename are
            // two steps, which only this program's own installers race.
            if (there(to)) {
                errno = EEXIST;
            } else {
                result = ::rename(from.c_str(), to.c_str());
            }
        }
    }
    if (result != 0) {
        // Saved because building the message may change errno, and run_moves() takes its reason
        // from errno after this returns.
        const int code = errno;
        if (error) *error = "cannot move " + from.string() + " to " + to.string() + ": " + system_text(code);
        errno = code;
        return false;
    }
    sync_folder(to.parent_path());
    // A move between folders changes both, so both are synced.
    if (from.parent_path() != to.parent_path()) sync_folder(from.parent_path());
    return true;
}

}  // namespace vosk::platform
