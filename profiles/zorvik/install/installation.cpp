#include "profiles/zorvik/install/installation.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/settings_file.h"

namespace zorvik::install {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t copy_buffer_size = 8388608;
constexpr std::uint64_t copy_headroom = 67108864;
constexpr const char* copy_text = "Copying the disc image";

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The files setup itself writes or replaces in the data folder. An image
// that is one of them would be truncated or renamed over while it is read.
void refuse_setup_files(const fs::path& image, const fs::path& folder) {
    for (const char* own : {"disc.iso.part", "EBOOT.ELF.part", "EBOOT.ELF", "settings.ini", "settings.ini.part"}) {
        if (same_existing_file(image, folder / own)) {
            throw InstallError("\"" + display_text(image.filename()) +
                               "\" is a file that setup itself writes in the data folder, so it cannot be the disc "
                               "image to set up from. Choose your disc image itself.");
        }
    }
}

void write_executable(const fs::path& part, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out.fail()) throw InstallError("Cannot write \"" + display_text(part) + "\".");
}

}  // namespace

void install(const fs::path& image, ImageStorage storage, const fs::path& data_folder,
             const ProgressCallback& progress) {
    try {
        install_checked(image, storage, data_folder, progress);
    } catch (const InstallError&) {
        throw;
    } catch (const InstallCancelled&) {
        remove_quietly(data_folder / "EBOOT.ELF.part");
        throw;
    } catch (const fs::filesystem_error& error) {
        throw InstallError("Setup could not write to \"" + display_text(data_folder) + "\": " + error.code().message() +
                           ".");
    } catch (const std::exception& error) {
        throw InstallError(std::string("Setup failed: ") + error.what() + ".");
    }
}

void install_checked(const fs::path& image, ImageStorage storage, const fs::path& data_folder,
                     const ProgressCallback& progress) {
    refuse_setup_files(image, data_folder);
    CheckedImage checked = inspect_image(image);
    fs::create_directories(data_folder);

    const fs::path copy = data_folder / "disc.iso";
    const fs::path copy_part = data_folder / "disc.iso.part";
    bool copied = false;
    if (storage == ImageStorage::copy && !same_existing_file(image, copy)) {
        const std::uint64_t needed = space_needed_to_copy(checked.info);
        const std::optional<std::uint64_t> available = available_space(data_folder);
        if (available && *available < needed) {
            throw InstallError("Not enough free space to copy the disc image: it needs " + format_megabytes(needed) +
                               " in \"" + display_text(data_folder) + "\" and " + format_megabytes(*available) +
                               " is free. Free up space, or choose to use the image where it is.");
        }
        try {
            copy_image(image, copy_part, checked.info.size_bytes, progress);
        } catch (...) {
            remove_quietly(copy_part);
            throw;
        }
        // The copy is checked like the original, which proves it; from here
        // on setup uses what the copy holds.
        try {
            checked = inspect_image(copy_part);
        } catch (const InstallError&) {
            remove_quietly(copy_part);
            throw InstallError("The copy of the disc image does not match the original. Check the disk and try again.");
        }
        copied = true;
    }

    const fs::path executable_part = data_folder / "EBOOT.ELF.part";
    write_executable(executable_part, checked.executable);

    UserSettings record;
    if (storage == ImageStorage::in_place) {
        record.disc_image = fs::absolute(image);
    } else {
        if (copied) fs::rename(copy_part, copy);
        record.disc_image = "disc.iso";
    }
    save_settings(data_folder, record);
    fs::rename(executable_part, data_folder / "EBOOT.ELF");

    if (storage == ImageStorage::in_place) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(copy, error)) && !same_existing_file(image, copy)) remove_quietly(copy);
    }
}

void copy_image(const fs::path& source, const fs::path& target, std::uint64_t total,
                const ProgressCallback& progress) {
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!in) throw InstallError("Cannot read \"" + display_text(source) + "\".");
    if (!out) throw InstallError("Cannot write \"" + display_text(target) + "\".");

    std::vector<char> buffer(copy_buffer_size);
    if (progress) progress(copy_text, 0, total);
    std::uint64_t sum = 0;
    while (in.good()) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        out.write(buffer.data(), got);
        if (!out) throw InstallError("Writing the copy of the disc image failed. Check that the disk has free space.");
        sum += static_cast<std::uint64_t>(got);
        if (progress) progress(copy_text, sum, total);
    }
    out.close();
    if (out.fail() || sum != total) {
        throw InstallError("Copying the disc image failed after " + format_megabytes(sum) + ".");
    }
}

bool same_existing_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (!fs::exists(b, error) || error) return false;
    const bool same = fs::equivalent(a, b, error);
    return same && !error;
}

std::optional<std::uint64_t> available_space(const fs::path& path) {
    std::error_code error;
    fs::path probe = fs::absolute(path, error);
    if (error) probe.clear();
    while (!probe.empty()) {
        if (fs::exists(probe, error) && !error) break;
        const fs::path parent = probe.parent_path();
        if (parent == probe) break;
        probe = parent;
    }
    if (probe.empty()) return std::nullopt;
    const fs::space_info space = fs::space(probe, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

std::uint64_t space_needed_to_copy(const ImageInfo& info) { return info.size_bytes + copy_headroom; }

std::string format_megabytes(std::uint64_t bytes) {
    // Split so the rounding cannot overflow for the largest sizes.
    const std::uint64_t whole = (bytes >> 20) + ((bytes & 0xFFFFF) >= 524288 ? 1 : 0);
    return std::to_string(whole) + " MB";
}

}  // namespace zorvik::install
