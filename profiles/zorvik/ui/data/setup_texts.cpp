/*
 * Builds the wording setup shows from the values passed in and keeps no state between calls.
 * storage_offer() first works out the space a copy needs and whether it fits, because the text of
 * the copy row depends on that result. The other two functions choose between two fixed texts, one
 * by searching the message, one by a flag.
 */
#include "profiles/zorvik/ui/data/setup_texts.h"

#include "profiles/zorvik/install/installation.h"
#include "profiles/zorvik/ui/file_browser.h"

namespace zorvik::ui {

StorageOffer storage_offer(const install::ImageInfo& info, std::optional<std::uint64_t> free) {
    StorageOffer offer;
    offer.needed = install::space_needed_to_copy(info);
    // Exactly enough counts as enough; one byte less does not. Unknown free space passes too, so
    // the shortage branch below runs only when free holds a value to read.
    offer.enough = !free || *free >= offer.needed;
    offer.found = std::string(game_title) + " (" + game_disc_id + "), " + human_size(info.size_bytes) +
                  ". It passed its checks.";
    if (offer.enough) {
        offer.copy = "Recommended. The game keeps working if the original is moved or deleted. Needs " +
                     human_size(offer.needed) + (free ? "; " + human_size(*free) + " free" : std::string()) + ".";
    } else {
        offer.copy = "Not enough free space: the copy needs " + human_size(offer.needed) + " and " +
                     human_size(*free) + " is free in the data folder.";
    }
    offer.in_place = "Saves " + human_size(info.size_bytes) +
                     ". The image must then stay where it is; if it moves, Project Vosk asks you to set up again.";
    return offer;
}

std::string retry_title(const std::string& message) {
    // The match is on the literal, lower-case words, so the wording of the message decides the
    // title.
    return message.find("free space") != std::string::npos ? "Not enough free space" : "This file can't be used";
}

std::string pad_buttons_note(bool confirm_south) {
    if (confirm_south) {
        return "On a gamepad the bottom face button (A, \xc3\x97) confirms and the right one (B, \xe2\x97\x8b) is "
               "Back, as input.confirm=south asks.";
    }
    return "On a gamepad the right face button (B, \xe2\x97\x8b) confirms and the bottom one (A, \xc3\x97) is Back, "
           "as on the console. To swap them, set input.confirm=south in settings.ini (or start with "
           "ZORVIK_PAD_FACE=south); in the game, the menu's Controls page has it as \"Confirm button\".";
}

}  // namespace zorvik::ui
