#pragma once

// The state of the data screens between frames (saves, mods, texture pack,
// cloud, the backup reminder) and what they ask of the program, in one owner. The program has one for its
// whole run; a test puts its own in use, so no screen's state reaches the
// next test. Emulation thread only.

#include <functional>
#include <memory>

#include "profiles/zorvik/mods/mod_import.h"
#include "profiles/zorvik/ui/data/backup_reminder.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/data/data_copy.h"
#include "profiles/zorvik/ui/data/mods_page.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/data/setup_screens.h"
#include "profiles/zorvik/ui/data/texture_pack_import.h"
#include "profiles/zorvik/ui/data/texture_pack_page.h"
#include "profiles/zorvik/ui/file_browser.h"
#include "profiles/zorvik/ui/owner_in_use.h"

namespace zorvik::ui {

// A copy of the saves page too large for one frame, and what runs after it.
struct SavesCopy {
    DataCopy copy;
    std::function<void()> finish;
};

// A mod import copying on its thread.
struct ModImportJob {
    DataCopy copy;
    std::shared_ptr<mods::ImportResult> result;  // written by the copy, read once it ended
};

struct DataScreens {
    SaveScreenState saves;
    SavesCopy saves_copy;
    ModsPageState mods;
    ModImportJob mod_import;
    texture_import::Import texture_pack;
    std::unique_ptr<FileBrowser> cloud_browser;
    ReminderState reminder = ReminderState::undecided;
    // What the screens ask of the renderer, of cloud sync and of the window:
    // the real ones unless a test puts its own.
    TexturePackLink texture_pack_link = real_texture_pack_link();
    CloudLink cloud_link = real_cloud_link();
    WindowOpener window_opener;
};

// The owner in use: the program's own unless a DataScreensInUse holds another.
inline DataScreens& data_screens() { return owner_in_use<DataScreens>(); }
using DataScreensInUse = InUse<DataScreens>;

}  // namespace zorvik::ui
