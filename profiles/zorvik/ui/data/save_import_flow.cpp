// Save import's work: the scan of a chosen folder and the import of the
// saves that passed their checks. The scan runs in the frame it was chosen
// in; a large import copies off the frame (run_saves_copy).
#include <iostream>
#include <memory>
#include <utility>
#include <vector>
#include <system_error>

#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_transfer.h"
#include "profiles/zorvik/ui/data/saves_page.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace

void scan_import_folder(const fs::path& folder) {
    SaveScreenState& state = save_screen_state();
    state.import_source = folder;
    state.candidates.clear();
    state.other_game_saves = 0;
    state.backed_up_on_review = false;
    for (savedata::SaveCheck& check : savedata::find_saves(folder, savedata::game_key())) {
        // Another game's save is listed only when the user opened it directly.
        if (check.other_game && !same_folder(check.folder, folder)) {
            ++state.other_game_saves;
            continue;
        }
        SaveImportCandidate candidate;
        candidate.incoming = savedata::summarize_folder(check.folder);
        // A name read from the save becomes a path only once it passed as
        // one of the game's own.
        if (check.ok() && savedata::is_game_save_name(check.name)) {
            candidate.current = savedata::summarize_folder(saves_folder() / check.name);
        }
        candidate.check = std::move(check);
        state.candidates.push_back(std::move(candidate));
    }
    std::cout << "[saves] " << state.candidates.size() << " save folder(s) found in " << shown_path(folder) << "\n";
    for (const SaveImportCandidate& candidate : state.candidates) {
        std::cout << "[saves]   " << candidate.check.name << ": "
                  << (candidate.check.ok() ? std::string("ok") : candidate.check.problem) << "\n";
    }
    std::cout << std::flush;
    set_stage(Stage::import_review);
}

void import_checked_saves() {
    SaveScreenState& state = save_screen_state();
    const fs::path stick = savedata::memory_stick();
    state.replaced_folder = savedata::backup_directory(saves_folder(), state.now());
    state.outcomes.clear();
    std::vector<savedata::SaveCheck> checks;
    std::uint64_t bytes = 0;
    for (const SaveImportCandidate& candidate : state.candidates) {
        if (!candidate.check.ok()) continue;
        checks.push_back(candidate.check);
        bytes += candidate.incoming.total_bytes;
    }
    auto outcomes = std::make_shared<std::vector<std::pair<savedata::SaveCheck, savedata::ImportResult>>>();
    run_saves_copy(
        bytes,
        [checks, stick, replaced = state.replaced_folder, outcomes](const vosk::platform::CopyControl& control) {
            for (const savedata::SaveCheck& check : checks)
                outcomes->emplace_back(check, savedata::import_save(check, stick, replaced, &control));
        },
        [outcomes] {
            SaveScreenState& state = save_screen_state();
            for (const auto& [check, result] : *outcomes) {
                state.outcomes.push_back({check.name, result.ok, result.message, result.replaced_in});
                std::cout << "[saves] import " << check.name << " from " << shown_path(check.folder) << ": "
                          << (result.ok ? std::string("done") : result.message);
                if (!result.replaced_in.empty())
                    std::cout << "; the replaced save is in " << shown_path(result.replaced_in);
                std::cout << "\n" << std::flush;
            }
            set_stage(Stage::import_result);
        });
}

}  // namespace zorvik::ui
