#pragma once

// Turns a checked disc image into a finished installation in the data folder:
// EBOOT.ELF, the image copied in as disc.iso or left where it is, and the
// choice recorded in settings.ini. Every file is written under a temporary
// name and renamed at the end, so an interrupted run never leaves something a
// later start would take for finished work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "profiles/zorvik/install/disc_image_check.h"
#include "profiles/zorvik/install/install_error.h"

namespace zorvik::install {

enum class ImageStorage {
    copy = 0,      // copy the image into the data folder as disc.iso
    in_place = 1,  // play from the image where it is
};

// Every failure leaves as InstallError, a cancellation as InstallCancelled.
void install(const std::filesystem::path& image, ImageStorage storage, const std::filesystem::path& data_folder,
             const ProgressCallback& progress);

// The steps themselves, without turning other failures into InstallError.
void install_checked(const std::filesystem::path& image, ImageStorage storage,
                     const std::filesystem::path& data_folder, const ProgressCallback& progress);

// Copies an image file with progress under "Copying the disc image"; fails
// unless exactly `total` bytes were copied.
void copy_image(const std::filesystem::path& source, const std::filesystem::path& target, std::uint64_t total,
                const ProgressCallback& progress);

// True when `b` exists and is the same file as `a`.
bool same_existing_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Bytes available to this user on the volume holding the path (or its
// nearest existing parent); nothing when that cannot be told.
std::optional<std::uint64_t> available_space(const std::filesystem::path& path);

// The image's size plus 64 MiB of headroom.
std::uint64_t space_needed_to_copy(const ImageInfo& info);

// Whole mebibytes, half rounded up, as "<n> MB".
std::string format_megabytes(std::uint64_t bytes);

// Removes what a setup that was stopped part way (killed, the machine off)
// left in the data folder: its temporary copies, the image's as large as the
// disc. Says each one in a line on standard output; errors are ignored.
void remove_setup_leftovers(const std::filesystem::path& data_folder);

}  // namespace zorvik::install
