// Imports, exports and backups of the saves page that are too large for
// one frame run on a thread of their own; the copying stage draws their
// progress and hands over to the result once they ended.
#include <memory>
#include <utility>

#include "profiles/zorvik/savedata/save_checks.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_transfer.h"
#include "profiles/zorvik/ui/data/data_copy.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/saves_page.h"

namespace zorvik::ui {
namespace {

SavesCopy& saves_copy() { return data_screens().saves_copy; }

}  // namespace

void run_saves_copy(std::uint64_t bytes, std::function<void(const vosk::platform::CopyControl&)> work,
                    std::function<void()> finish) {
    SavesCopy& job = saves_copy();
    if (job.copy.run(bytes, std::move(work))) {
        finish();
        return;
    }
    job.finish = std::move(finish);
    set_stage(Stage::copying);
}

void saves_copy_screen(bool /*back: a copy is not stopped half-way*/) {
    SavesCopy& job = saves_copy();
    job.copy.draw("Copying saves", "The saves in use stay as they are until the copy is complete.");
    if (!job.copy.take_finished()) return;
    const std::function<void()> finish = std::move(job.finish);
    job.finish = nullptr;
    if (finish) finish();
}

bool saves_copy_busy() { return saves_copy().copy.busy(); }

std::uint64_t game_save_bytes() {
    std::uint64_t total = 0;
    for (const std::string& name : savedata::saves_to_back_up(savedata::memory_stick()))
        total += savedata::summarize_folder(saves_folder() / name).total_bytes;
    return total;
}

}  // namespace zorvik::ui
