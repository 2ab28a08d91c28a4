#pragma once

// The Mods tab's import screens: choosing a folder (screen 2), reviewing
// the mods found in it (3), a large copy under way (5) and the outcome of
// the copy (4). The mods back
// end finds and copies; these only choose, show and move between screens.

#include <filesystem>
#include <string>

#include "profiles/zorvik/mods/mod_import.h"
#include "profiles/zorvik/mods/mod_session.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/file_browser.h"

namespace zorvik::ui {

// The chooser's options: folders only; a folder that the mod session's
// format reads as a mod is chosen when picked (none without a session).
FileBrowser::Options import_browser_options();

void open_browser();
// These take the session the tab was drawn with.
void mod_import_browse(mods::ModSession& session, bool back);
void check_import_folder(mods::ModSession& session, const std::filesystem::path& folder);
void mod_import_review(mods::ModSession& session, bool back);
void mod_import_result(bool back);
// Screen 5: a large import copying off the frame, with its progress.
void mod_import_copying(mods::ModSession& session, bool back);
// A copy runs: the page must not be left for another import.
bool mod_import_busy();

// "Import this mod" for one candidate, "Import these mods" for more.
const char* import_row_label(const mods::ImportCheck& check);
std::string import_row_description(const mods::ImportCheck& check);
// The review's value of a candidate: its type and what stands in its way.
std::string candidate_value(const mods::ImportCandidate& candidate);

}  // namespace zorvik::ui
