#pragma once

// Puts a downloaded snapshot in place of the game's save folders on the
// memory stick. The device save is backed up first, the cloud files are
// written into a stage folder beside the saves, and only then are whole
// folders renamed, so the game sees either the old saves or the new ones.

#include <filesystem>

#include "profiles/zorvik/cloud/snapshot.h"

namespace zorvik::cloud {

// Backs up into state folder / "cloud-backups" / "before-download-<time>-<N>"
// and swaps the folders, after writing every planned rename into the
// stage's journal; a failed swap is undone. Throws on failure.
void replace_device_save(const std::filesystem::path& root, const std::filesystem::path& state_dir,
                         const Snapshot& cloud, const Snapshot& device);

// Run once at start, before the game. A swap a crash cut short is settled
// by its journal as a whole: finished when every incoming folder is in
// place (the set-aside device folders go into its backup), else undone.
// A stage without a journal (made before any rename) only puts a set-aside
// folder back where its place is empty. Whatever a stage still holds then
// is moved below `recovered` (a ".cloud-stage-..." folder becomes
// "recovered-cloud-stage-...-N"), so the game never lists it and nothing is
// lost. Failures only log.
void recover_interrupted_swaps(const std::filesystem::path& root, const std::filesystem::path& recovered);

}  // namespace zorvik::cloud
