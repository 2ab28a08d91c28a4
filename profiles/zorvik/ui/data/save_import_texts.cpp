/*
 * Words the count-dependent lines of the import screens, with no state of its own. The review
 * screen passes the same two counts to the button's label and description, so both describe one
 * import.
 */
#include "profiles/zorvik/ui/data/save_import_texts.h"

#include "profiles/zorvik/savedata/save_text.h"
#include "profiles/zorvik/ui/file_browser.h"

namespace zorvik::ui {

std::string other_games_text(std::uint64_t count) {
    const bool one = count == 1;
    return std::to_string(count) + (one ? " save belongs" : " saves belong") + " to other games and " +
           (one ? "is" : "are") + " left out.";
}

std::string import_button_label(std::uint64_t importable, std::uint64_t replacing) {
    // Replacing takes precedence over the number of saves, so the warning shows even for one.
    if (replacing > 0) return "Replace and import";
    return importable == 1 ? "Import this save" : "Import these saves";
}

std::string import_button_description(std::uint64_t importable, std::uint64_t replacing) {
    // With importable 2 and replacing 1 this reads "Copies the saves", then "The save it replaces
    // is not deleted: it moves": each count sets its own plural.
    std::string text = std::string("Copies the save") + (importable > 1 ? "s" : "") + " into Project Vosk.";
    if (replacing == 0) return text;
    const bool one = replacing == 1;
    return text + " The save" + (one ? " it replaces is" : "s they replace are") + " not deleted: " +
           (one ? "it moves" : "they move") + " to the saves folder's .backup folder.";
}

std::string summary_text(const savedata::FolderSummary& summary) {
    if (!summary.exists) return "None";
    return "Saved " + savedata::timestamp_for_display(summary.newest_write) + ", " + human_size(summary.total_bytes);
}

}  // namespace zorvik::ui
