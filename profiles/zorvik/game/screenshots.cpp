/*
 * Encodes RGBA pictures as PNG files on a background thread and picks names for them. A caller
 * gets a path from free_path and passes it to save_png_later, which records it and starts a thread
 * that runs write_png. One Writer, guarded by its mutex, holds the latest thread and the recorded
 * paths. Each save joins the thread before it, so at most one background write runs at a time.
 */
#include "profiles/zorvik/game/screenshots.h"

#include <stb_image_write.h>

#include <ctime>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"

namespace zorvik::screenshot {

namespace {

struct Writer {
    std::mutex mutex;
    std::thread last;
    // Filled by save_png_later, not by free_path; a path stays taken even if its write fails.
    std::set<std::filesystem::path> handed_out;

    // Quitting right after a screenshot still finishes its file.
    ~Writer() {
        if (last.joinable()) last.join();
    }
};

Writer& writer() {
    static Writer state;
    return state;
}

std::string utf8(const std::filesystem::path& path) {
    // The writer thread calls this for its messages, and an exception leaving that thread would
    // end the process, so a failed conversion falls back to the native string.
    try {
        return path_to_utf8(path);
    } catch (const std::exception&) {
        return path.string();
    }
}

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool missing(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A status that cannot be read counts as missing, so the search in free_path ends instead of
    // counting on through a folder it cannot examine.
    return ec || status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path folder() { return install::user_data_directory() / "screenshots"; }

std::string file_name(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "Vosk_%Y-%m-%d_%H-%M-%S", &local);
    return std::string(text, n) + ".png";
}

std::filesystem::path free_path(const std::filesystem::path& folder, std::chrono::system_clock::time_point time) {
    const std::string name = file_name(time);
    const std::string stem = name.substr(0, name.size() - 4);
    std::filesystem::path candidate = folder / name;
    Writer& w = writer();
    const std::lock_guard lock(w.mutex);
    // The first try is the plain name; if that is taken, the stem without its four-character
    // ".png" gets _2, then _3.
    for (std::uint64_t n = 2;; ++n) {
        if (missing(candidate) && !w.handed_out.contains(candidate)) return candidate;
        candidate = folder / (stem + "_" + std::to_string(n) + ".png");
    }
}

bool write_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels, std::uint32_t width,
               std::uint32_t height, std::string& error) {
    // Dividing avoids an overflow in width * height * 4. For 4x2, 32 bytes give 32 / 4 / 4 = 2
    // rows and pass; 31 bytes give 1 and are refused.
    if (width == 0 || height == 0 || pixels.size() / 4 / width < height) {
        error = "no picture";
        return false;
    }
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
        rgb[i * 3 + 0] = pixels[i * 4 + 0];
        rgb[i * 3 + 1] = pixels[i * 4 + 1];
        rgb[i * 3 + 2] = pixels[i * 4 + 2];
    }
    std::string png;
    if (stbi_write_png_to_func(append, &png, static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                               static_cast<int>(width * 3)) == 0 ||
        png.empty()) {
        error = "the picture could not be encoded";
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // A temporary name, synced and renamed: a crash never leaves half a PNG.
    std::string reason;
    if (!vosk::platform::write_file_atomic(path, png, &reason)) {
        error = "cannot write " + utf8(path);
        return false;
    }
    return true;
}

void save_png_later(const std::filesystem::path& path, std::vector<std::uint8_t> pixels, std::uint32_t width,
                    std::uint32_t height) {
    Writer& w = writer();
    const std::lock_guard lock(w.mutex);
    // Assigning to a std::thread that is still joinable terminates the program, so the join must
    // come first. Joining under the lock cannot deadlock because the writer thread never takes
    // this mutex.
    if (w.last.joinable()) w.last.join();
    w.handed_out.insert(path);
    w.last = std::thread([path, pixels = std::move(pixels), width, height] {
        std::string error;
        if (write_png(path, pixels, width, height, error)) {
            std::cout << "[screenshot] " << utf8(path) << " (" << width << "x" << height << ")\n" << std::flush;
        } else {
            std::cout << "[screenshot] not saved: " << error << "\n" << std::flush;
        }
    });
}

void wait_for_writer() {
    Writer& w = writer();
    const std::lock_guard lock(w.mutex);
    if (w.last.joinable()) w.last.join();
}

}  // namespace zorvik::screenshot
