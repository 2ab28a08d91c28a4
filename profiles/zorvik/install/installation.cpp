#include "profiles/zorvik/install/installation.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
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

// The temporary names of what setup writes.
constexpr const char* setup_temps[] = {"disc.iso.part", "EBOOT.ELF.part", "settings.ini.part"};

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

void write_executable(vosk::platform::AtomicFileWriter& out, const std::vector<std::uint8_t>& bytes) {
    if (!out.open() || !out.write(bytes.data(), bytes.size()) || !out.finish()) {
        throw InstallError("Cannot write \"" + display_text(out.temp_path()) + "\".");
    }
}

// Streams the image into the writer's temp, synced and closed but not yet
// moved into place.
void copy_into(const fs::path& source, vosk::platform::AtomicFileWriter& out, std::uint64_t total,
               const ProgressCallback& progress) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw InstallError("Cannot read \"" + display_text(source) + "\".");
    if (!out.open()) throw InstallError("Cannot write \"" + display_text(out.temp_path()) + "\".");

    std::vector<char> buffer(copy_buffer_size);
    if (progress) progress(copy_text, 0, total);
    std::uint64_t sum = 0;
    while (in.good()) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        if (!out.write(buffer.data(), static_cast<std::size_t>(got))) {
            throw InstallError("Writing the copy of the disc image failed. Check that the disk has free space.");
        }
        sum += static_cast<std::uint64_t>(got);
        if (progress) progress(copy_text, sum, total);
    }
    if (!out.finish() || sum != total) {
        out.abandon();
        throw InstallError("Copying the disc image failed after " + format_megabytes(sum) + ".");
    }
}

// Removes the copy this run moved into place unless it was kept (the run
// succeeded). A disc.iso that was there before is never removed: it was
// replaced by a proven copy of the same release.
class NewCopyGuard {
public:
    explicit NewCopyGuard(fs::path copy) : copy_(std::move(copy)) {}
    ~NewCopyGuard() {
        if (armed_) remove_quietly(copy_);
    }
    NewCopyGuard(const NewCopyGuard&) = delete;
    NewCopyGuard& operator=(const NewCopyGuard&) = delete;
    void arm() { armed_ = true; }
    void keep() { armed_ = false; }

private:
    fs::path copy_;
    bool armed_ = false;
};

bool entry_present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

void install(const fs::path& image, ImageStorage storage, const fs::path& data_folder,
             const ProgressCallback& progress) {
    try {
        install_checked(image, storage, data_folder, progress);
    } catch (const InstallError&) {
        throw;
    } catch (const InstallCancelled&) {
        // The writers have removed their own temps already; this one may be
        // left from an earlier run that crashed.
        remove_quietly(data_folder / "EBOOT.ELF.part");
        throw;
    } catch (const fs::filesystem_error& error) {
        // Named by the file the failure was about, when it says one.
        const fs::path about = error.path1().empty() ? data_folder : error.path1();
        throw InstallError("Setup could not write to \"" + display_text(about) + "\": " + error.code().message() +
                           ".");
    } catch (const std::exception& error) {
        // Both callers put "Setup failed: " or "Setup: " before the text.
        throw InstallError(std::string(error.what()) + ".");
    }
}

void install_checked(const fs::path& image, ImageStorage storage, const fs::path& data_folder,
                     const ProgressCallback& progress) {
    refuse_setup_files(image, data_folder);
    CheckedImage checked = inspect_image(image);
    fs::create_directories(data_folder);
    // A settings.ini that cannot be read stops setup before a long copy, not
    // after it: recording the image would have to replace it.
    read_settings_file_checked(data_folder);

    const fs::path copy = data_folder / "disc.iso";
    vosk::platform::AtomicFileWriter copy_writer(copy);
    NewCopyGuard new_copy(copy);
    bool copied = false;
    if (storage == ImageStorage::copy && !same_existing_file(image, copy)) {
        const std::uint64_t needed = space_needed_to_copy(checked.info);
        const std::optional<std::uint64_t> available = available_space(data_folder);
        if (available && *available < needed) {
            throw InstallError("Not enough free space to copy the disc image: it needs " + format_megabytes(needed) +
                               " in \"" + display_text(data_folder) + "\" and " + format_megabytes(*available) +
                               " is free. Free up space, or choose to use the image where it is.");
        }
        // On any failure below the writer removes disc.iso.part.
        copy_into(image, copy_writer, checked.info.size_bytes, progress);
        // The copy is checked like the original, which proves it; from here
        // on setup uses what the copy holds.
        try {
            checked = inspect_image(copy_writer.temp_path());
        } catch (const InstallError&) {
            throw InstallError("The copy of the disc image does not match the original. Check the disk and try again.");
        }
        copied = true;
    }

    vosk::platform::AtomicFileWriter executable(data_folder / "EBOOT.ELF");
    write_executable(executable, checked.executable);

    UserSettings record;
    if (storage == ImageStorage::in_place) {
        record.disc_image = fs::absolute(image);
    } else {
        if (copied) {
            const bool had_copy = entry_present(copy);
            std::string error;
            if (!copy_writer.commit(&error)) {
                throw fs::filesystem_error("rename", copy_writer.temp_path(), copy,
                                           std::error_code(errno, std::generic_category()));
            }
            if (!had_copy) new_copy.arm();
        }
        record.disc_image = "disc.iso";
    }
    save_settings(data_folder, record);
    std::string error;
    if (!executable.commit(&error)) {
        throw fs::filesystem_error("rename", executable.temp_path(), data_folder / "EBOOT.ELF",
                                   std::error_code(errno, std::generic_category()));
    }
    new_copy.keep();

    if (storage == ImageStorage::in_place) {
        if (entry_present(copy) && !same_existing_file(image, copy)) remove_quietly(copy);
    }
}

void copy_image(const fs::path& source, const fs::path& target, std::uint64_t total,
                const ProgressCallback& progress) {
    vosk::platform::AtomicFileWriter out(target);
    copy_into(source, out, total, progress);
    std::string error;
    if (!out.commit(&error)) throw InstallError("Cannot write \"" + display_text(target) + "\".");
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

void remove_setup_leftovers(const fs::path& data_folder) {
    for (const char* name : setup_temps) {
        const fs::path temp = data_folder / name;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(temp, error);
        // A folder of that name is not a leftover of ours.
        if (error || (status.type() != fs::file_type::regular && status.type() != fs::file_type::symlink)) continue;
        const std::uint64_t size = status.type() == fs::file_type::regular ? fs::file_size(temp, error) : 0;
        if (fs::remove(temp, error) && !error) {
            std::cout << "[data] removed " << name << " (" << format_megabytes(error ? 0 : size)
                      << "), left by a setup that did not finish\n";
        }
    }
    std::cout.flush();
}

std::string format_megabytes(std::uint64_t bytes) {
    // Split so the rounding cannot overflow for the largest sizes.
    const std::uint64_t whole = (bytes >> 20) + ((bytes & 0xFFFFF) >= 524288 ? 1 : 0);
    return std::to_string(whole) + " MB";
}

}  // namespace zorvik::install
