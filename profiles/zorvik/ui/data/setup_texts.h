#pragma once

// The texts of the setup screens that depend on the image and the data
// folder: the storage choice and the retry screen's title.

#include <cstdint>
#include <optional>
#include <string>

#include "profiles/zorvik/install/disc_image_check.h"

namespace zorvik::ui {

inline constexpr const char* game_title = "Zorvik Saga";
inline constexpr const char* game_disc_id = "TQRZ-04172";

struct StorageOffer {
    std::uint64_t needed = 0;
    // Copying is allowed when the free space is unknown: only a known
    // shortage disables it.
    bool enough = true;
    std::string found;     // the image passed its checks
    std::string copy;      // under the copy row; a warning when not enough
    std::string in_place;  // under the use-it-where-it-is row
};

StorageOffer storage_offer(const install::ImageInfo& info, std::optional<std::uint64_t> free);

// "Not enough free space" for a message about free space, else
// "This file can't be used".
std::string retry_title(const std::string& message);

// The welcome screen's word on the gamepad's face buttons, which confirm and
// go back the console's way unless input.confirm says otherwise: a player
// who presses the bottom button to go on would otherwise leave setup.
std::string pad_buttons_note(bool confirm_south);

}  // namespace zorvik::ui
