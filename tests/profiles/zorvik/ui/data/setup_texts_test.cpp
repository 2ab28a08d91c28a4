/*
 * Pins the exact wording that three functions hand to the user: the offer to copy an image or
 * leave it in place, the title above a failure, and the note on which gamepad button confirms. The
 * expectations are whole strings, so a change to a sentence or to the rounding of a size has to be
 * made here as well.
 */
#include <gtest/gtest.h>

#include "profiles/zorvik/ui/data/setup_texts.h"

namespace zorvik::ui::testing {
namespace {

constexpr std::uint64_t image_size = 1500000000;  // 1.5 GB
// Comes on top of the image size: 1500000000 + 67108864 = 1567108864 bytes, which is why the copy
// texts ask for 1.6 GB and not 1.5.
constexpr std::uint64_t headroom = 0x4000000;     // 64 MiB

TEST(StorageOffer, EnoughUnknownOrShortFreeSpaceAcrossTheLimit) {
    const install::ImageInfo info{image_size};
    const std::uint64_t needed = image_size + headroom;
    // The second and third cases are one byte apart and both amounts print as 1.6 GB, so the
    // sentence chosen is what shows which side of the limit was taken.
    const struct {
        std::optional<std::uint64_t> free;
        bool enough;
        const char* copy;
    } cases[] = {
        {std::nullopt, true,
         "Recommended. The game keeps working if the original is moved or deleted. Needs 1.6 GB."},
        {needed, true,
         "Recommended. The game keeps working if the original is moved or deleted. Needs 1.6 GB; 1.6 GB free."},
        {needed - 1, false,
         "Not enough free space: the copy needs 1.6 GB and 1.6 GB is free in the data folder."},
        {900000000, false, "Not enough free space: the copy needs 1.6 GB and 900 MB is free in the data folder."},
        {80000000000, true,
         "Recommended. The game keeps working if the original is moved or deleted. Needs 1.6 GB; 80.0 GB free."},
    };
    for (const auto& c : cases) {
        const StorageOffer offer = storage_offer(info, c.free);
        EXPECT_EQ(offer.needed, needed);
        // Unknown free space prints as 0 here, although it counts as enough.
        EXPECT_EQ(offer.enough, c.enough) << (c.free ? *c.free : 0);
        EXPECT_EQ(offer.copy, c.copy);
        EXPECT_EQ(offer.found, "Zorvik Saga (TQRZ-04172), 1.5 GB. It passed its checks.");
        EXPECT_EQ(offer.in_place,
                  "Saves 1.5 GB. The image must then stay where it is; if it moves, Project Vosk asks you to set up "
                  "again.");
    }
}

TEST(RetryTitle, NamesAShortageOfFreeSpace) {
    EXPECT_EQ(retry_title("There is not enough free space in the data folder."), "Not enough free space");
    EXPECT_EQ(retry_title("This is not the disc image of Zorvik Saga."), "This file can't be used");
    // An empty reason gets the general title too.
    EXPECT_EQ(retry_title(""), "This file can't be used");
}

// Both placements of confirm, each naming the one setting that swaps them.
TEST(PadButtonsNote, SaysWhichFaceButtonConfirmsAndHowToSwap) {
    EXPECT_EQ(pad_buttons_note(false),
              "On a gamepad the right face button (B, \xe2\x97\x8b) confirms and the bottom one (A, \xc3\x97) is "
              "Back, as on the console. To swap them, set input.confirm=south in settings.ini (or start with "
              "ZORVIK_PAD_FACE=south); in the game, the menu's Controls page has it as \"Confirm button\".");
    EXPECT_EQ(pad_buttons_note(true),
              "On a gamepad the bottom face button (A, \xc3\x97) confirms and the right one (B, \xe2\x97\x8b) is "
              "Back, as input.confirm=south asks.");
}

}  // namespace
}  // namespace zorvik::ui::testing
